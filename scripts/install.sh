#!/usr/bin/env bash
# Installs Loftwing for the current user, without root, into the user's places by the
# XDG base directory rules, or removes it again:
#   scripts/install.sh [--prefix DIR] [--build DIR] [--no-build]     install
#   scripts/install.sh --uninstall [--prefix DIR]                     remove
# DIR defaults to ~/.local: the program, its updater programs and its configuration go
# into DIR/lib/loftwing (a folder the user owns, so the self-update can replace them),
# links into DIR/bin, the man page into DIR/share/man, the menu entry and the icon into
# $XDG_DATA_HOME (default ~/.local/share; DIR/share when --prefix is given). Without --no-build the build folder
# (default build/) is brought up to date first.
# The per-user settings ($XDG_CONFIG_HOME/Loftwing.ini and the remembered password) and
# the data root belong to the user and are left in place by --uninstall.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=
build=$root/build
mode=install
build_first=1
while (($#)); do
  case $1 in
    --prefix) prefix=${2:?--prefix needs a folder}; shift 2 ;;
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --no-build) build_first=; shift ;;
    --uninstall) mode=uninstall; shift ;;
    -h|--help) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "install.sh: unknown argument: $1 (see --help)" >&2; exit 2 ;;
  esac
done
if [[ -n $prefix ]]; then
  datadir=$prefix/share
else
  prefix=$HOME/.local
  datadir=${XDG_DATA_HOME:-$HOME/.local/share}
fi
[[ $prefix == /* ]] || prefix=$PWD/$prefix
[[ $datadir == /* ]] || datadir=$PWD/$datadir
appdir=$prefix/lib/loftwing
record=$appdir/.installed   # what the install made outside the program folder
entry=$datadir/applications/loftwing.desktop
icon=$datadir/icons/hicolor/scalable/apps/loftwing.svg
links=("$prefix/bin/loftwing" "$prefix/bin/loftwing-mac")
manuals=("$prefix/share/man/man1/loftwing.1.gz" "$prefix/share/man/man1/loftwing-mac.1.gz")
# Folders an install may create, parents first.
folders=("$prefix" "$prefix/bin" "$prefix/lib" "$appdir" "$prefix/share" "$prefix/share/man"
         "$prefix/share/man/man1" "$datadir" "$datadir/applications"
         "$datadir/icons" "$datadir/icons/hicolor" "$datadir/icons/hicolor/scalable"
         "$datadir/icons/hicolor/scalable/apps")

uninstall() {
  local created=()
  if [[ -f $record ]]; then
    mapfile -t created < <(sed -n 's/^folder //p' "$record")
  fi
  for link in "${links[@]}"; do
    # Only our own links: something else of that name is not ours to remove.
    if [[ -L $link && $(readlink "$link") == ../lib/loftwing/* ]]; then rm -f "$link"; fi
  done
  rm -f "$entry" "$icon" "${manuals[@]}"
  # The program folder is Loftwing's own, with whatever it wrote there since (config.ini,
  # an updated program, a left-over version.txt).
  if [[ -d $appdir ]]; then
    if [[ -e $appdir/loftwing || -e $record ]]; then
      rm -rf "$appdir"
    else
      echo "install.sh: $appdir does not hold Loftwing; left alone" >&2
    fi
  fi
  # Folders the install created, deepest first, when nothing else has moved in.
  local i
  for ((i = ${#created[@]} - 1; i >= 0; i--)); do
    rmdir "${created[i]}" 2>/dev/null || true
  done
  echo "Loftwing removed from $prefix (menu entry and icon from $datadir)."
}

install() {
  if [[ -n $build_first ]]; then "$root/scripts/build.sh" "$build"; fi
  [[ -x $build/bin/loftwing ]] || { echo "install.sh: no build in $build (run scripts/build.sh)" >&2; exit 1; }
  local created=() kept=()
  if [[ -f $record ]]; then mapfile -t kept < <(sed -n 's/^folder //p' "$record"); fi
  for folder in "${folders[@]}"; do [[ -d $folder ]] || created+=("$folder"); done
  cmake --install "$build" --prefix "$prefix" --strip
  # cmake puts the entry and the icon under the prefix; the user's data folder may be
  # elsewhere.
  if [[ $datadir != "$prefix/share" ]]; then
    mkdir -p "$(dirname "$entry")" "$(dirname "$icon")"
    mv -f "$prefix/share/applications/loftwing.desktop" "$entry"
    mv -f "$prefix/share/icons/hicolor/scalable/apps/loftwing.svg" "$icon"
    for folder in icons/hicolor/scalable/apps icons/hicolor/scalable icons/hicolor icons applications ""; do
      rmdir "$prefix/share/$folder" 2>/dev/null || true
    done
  fi
  {
    for folder in "${kept[@]}" "${created[@]}"; do printf 'folder %s\n' "$folder"; done
  } | awk '!seen[$0]++' > "$record"
  echo "Loftwing installed: $appdir (configuration: $appdir/loftwing.ini)"
  echo "Menu entry: $entry; command: $prefix/bin/loftwing"
  case ":$PATH:" in *":$prefix/bin:"*) ;; *) echo "Note: $prefix/bin is not on PATH; the menu entry works regardless." ;; esac
}

"$mode"
