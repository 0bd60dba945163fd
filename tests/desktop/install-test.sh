#!/usr/bin/env bash
# Installs the build into temporary prefixes and removes it again:
#   install-test.sh BUILD_DIR SOURCE_DIR
# cmake --install and the release archive lay out the same tree, the desktop entry is
# valid and names the installed program, a reinstall keeps the operator's configuration,
# and scripts/install.sh --uninstall leaves nothing of Loftwing behind.
set -euo pipefail
build=$1
source=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (desktop-file-utils)"

# 1. cmake --install into a prefix whose name needs quoting in the desktop entry.
prefix="$tmp/pre fix \$HOME"
cmake --install "$build" --prefix "$prefix" >/dev/null
app=$prefix/lib/loftwing
for f in loftwing UpdateAgentV1.exe swapper.exe loftwing-mac; do
  [[ -f $app/$f && -x $app/$f ]] || fail "$app/$f is not an installed program"
done
[[ -f $app/loftwing.ini ]] || fail "no configuration beside the program"
[[ -f $prefix/share/man/man1/loftwing.1.gz ]] || fail "no man page"
[[ $(readlink "$prefix/share/man/man1/loftwing-mac.1.gz") == loftwing.1.gz ]] || fail "no man page for loftwing-mac"
[[ ! -e $app/installed-by-package ]] || fail "cmake --install marked the program as the package's"
[[ $(readlink -f "$prefix/bin/loftwing") == "$(readlink -f "$app/loftwing")" ]] || fail "bin/loftwing does not lead to the program"
[[ $(readlink -f "$prefix/bin/loftwing-mac") == "$(readlink -f "$app/loftwing-mac")" ]] || fail "bin/loftwing-mac does not lead to loftwing-mac"
entry=$prefix/share/applications/loftwing.desktop
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'Exec="'"$tmp"'/pre fix \\\\$HOME/lib/loftwing/loftwing"' "$entry" || fail "Exec does not name the installed program: $(grep ^Exec "$entry")"
grep -qx 'Icon=loftwing' "$entry" || fail "the entry names another icon"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/loftwing.svg" || fail "no SVG icon"

# 2. `loftwing --version`, where this build's command line offers it.
run_home=$tmp/run-home
mkdir -p "$run_home/run" && chmod 700 "$run_home/run"
version=$(HOME=$run_home XDG_CONFIG_HOME=$run_home/config XDG_RUNTIME_DIR=$run_home/run \
          XDG_CACHE_HOME=$run_home/cache LOFTWING_MSGBOX_LOG=$run_home/boxes \
          QT_QPA_PLATFORM=offscreen timeout 60 "$prefix/bin/loftwing" --version 2>/dev/null) || true
if [[ $version == *Loftwing* ]]; then
  [[ $version == "Loftwing 1.0.2" ]] || fail "--version printed '$version'"
else
  echo "note: this build has no --version yet"
fi

# 3. A reinstall (or an upgrade) keeps the configuration the operator edited.
printf '[Loftwing]\ndb_host=db.example:3307\n' > "$app/loftwing.ini"
cmake --install "$build" --prefix "$prefix" >/dev/null
grep -q '^db_host=db.example:3307$' "$app/loftwing.ini" || fail "a reinstall overwrote loftwing.ini"

# 4. The release archive holds the same tree, with a desktop entry that works wherever
#    it is unpacked.
cpack --config "$build/CPackConfig.cmake" -B "$tmp/package" >/dev/null
archive=$(ls "$tmp"/package/loftwing-*.tar.gz)
mkdir "$tmp/unpacked"
tar -xzf "$archive" -C "$tmp/unpacked"
top=$(ls "$tmp/unpacked")
diff <(cd "$prefix" && find . ! -type d | sort) <(cd "$tmp/unpacked/$top" && find . ! -type d | sort) ||
  fail "the archive's tree differs from the installed one"
desktop-file-validate "$tmp/unpacked/$top/share/applications/loftwing.desktop" || fail "the archive's entry is not valid"
grep -qx 'Exec=loftwing' "$tmp/unpacked/$top/share/applications/loftwing.desktop" || fail "the archive's entry names a build path"
[[ $(readelf -S "$tmp/unpacked/$top/lib/loftwing/loftwing") == *.loftwing_version* ]] ||
  fail "the archive's program lost its version block"

# 4b. cpack run from anywhere (here: the source root's place) writes only into the build
#     folder, and git ignores what an older cpack left in the source root.
mkdir "$tmp/cwd"
had_staging=; [[ -e $build/_CPack_Packages ]] && had_staging=1
(cd "$tmp/cwd" && cpack --config "$build/CPackConfig.cmake" >/dev/null)
[[ -z $(ls -A "$tmp/cwd") ]] || fail "cpack wrote into the folder it ran in: $(ls -A "$tmp/cwd")"
made=$build/$(basename "$archive")
[[ -f $made ]] || fail "cpack did not write $made"
rm -f "$made"
[[ -n $had_staging ]] || rm -rf "$build/_CPack_Packages"
if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  for name in _CPack_Packages/TGZ/x "$(basename "$archive")" loftwing_1.0.2_amd64.deb; do
    git -C "$source" check-ignore -q "$name" || fail "git does not ignore $name in the source root"
  done
fi

# 5. scripts/install.sh for a user: ~/.local, or $XDG_DATA_HOME for the menu entry and
#    icon; --uninstall removes all of it, including what the program wrote into its own
#    folder, and keeps what was there before.
for data_home in "" "$tmp/data-home"; do
  home=$tmp/home-${data_home:+xdg}
  mkdir -p "$home/.local/bin"
  echo 'not ours' > "$home/.local/bin/other-tool"
  env HOME="$home" ${data_home:+XDG_DATA_HOME=$data_home} \
    bash "$source/scripts/install.sh" --no-build --build "$build" >/dev/null
  share=${data_home:-$home/.local/share}
  desktop-file-validate "$share/applications/loftwing.desktop" || fail "the user's entry is not valid"
  [[ -f $share/icons/hicolor/scalable/apps/loftwing.svg ]] || fail "no icon in $share"
  [[ -x $home/.local/bin/loftwing ]] || fail "no loftwing in ~/.local/bin"
  [[ -f $home/.local/share/man/man1/loftwing.1.gz ]] || fail "no man page in ~/.local/share/man"
  # What running it leaves in the program folder.
  touch "$home/.local/lib/loftwing/config.ini" "$home/.local/lib/loftwing/New_loftwing"
  env HOME="$home" ${data_home:+XDG_DATA_HOME=$data_home} \
    bash "$source/scripts/install.sh" --uninstall >/dev/null
  left=$(cd "$home" && find . -mindepth 1 | sort | tr '\n' ' ')
  [[ $left == "./.local ./.local/bin ./.local/bin/other-tool " ]] || fail "uninstall left: $left"
  if [[ -n $data_home && -e $data_home ]]; then fail "uninstall left $(find "$data_home")"; fi
done
echo "install test passed"
