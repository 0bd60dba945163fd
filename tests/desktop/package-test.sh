#!/usr/bin/env bash
# The Debian package, as an administrator meets it:
#   package-test.sh BUILD_DIR SOURCE_DIR check|apt
# check: `cpack -G DEB` builds loftwing_<version>_<arch>.deb with stripped programs, the files
# and dependencies it must carry, no lintian error and valid AppStream metadata.
# apt: the same package, in a throwaway Debian 12 root (mmdebstrap from Debian's archive, kept as a tarball in the build
# folder for the next run), `apt-get install ./loftwing_*.deb` pulls every dependency, the
# program starts from /usr/bin, reads /etc/loftwing/loftwing.ini and runs no self-update; an
# edited configuration survives a reinstall and a removal, and a purge leaves the root as it
# was before the install.
# The apt part needs root (chroot, mounts) and Debian's archive; without them it is skipped
# (status 77).
set -euo pipefail
build=$(cd "$1" && pwd)
part=$3
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
if [[ $part == apt ]]; then
  [[ $(id -u) == 0 ]] || skip "needs root to build the throwaway root and chroot into it"
  command -v mmdebstrap >/dev/null || skip "mmdebstrap is missing (scripts/install-deps.sh installs it)"
fi
for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli readelf; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done

tmp=$(mktemp -d)
root=$tmp/root
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT

# 1. The package, built as an administrator would: cpack in the build folder.
(cd "$build" && cpack -G DEB -B "$tmp/package" >/dev/null) || fail "cpack -G DEB failed"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$tmp/package/loftwing_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb"); cpack made: $(ls "$tmp/package")"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

contents=$(dpkg-deb --contents "$deb" | awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }')
for path in ./usr/lib/loftwing/loftwing ./usr/lib/loftwing/loftwing-mac ./usr/lib/loftwing/UpdateAgentV1.exe \
            ./usr/lib/loftwing/swapper.exe ./usr/lib/loftwing/installed-by-package \
            "./usr/bin/loftwing -> ../lib/loftwing/loftwing" "./usr/bin/loftwing-mac -> ../lib/loftwing/loftwing-mac" \
            ./etc/loftwing/loftwing.ini ./usr/share/applications/loftwing.desktop \
            ./usr/share/icons/hicolor/scalable/apps/loftwing.svg ./usr/share/man/man1/loftwing.1.gz \
            "./usr/share/man/man1/loftwing-mac.1.gz -> loftwing.1.gz" \
            ./usr/share/metainfo/kr.loftwing.loftwing.metainfo.xml ./usr/share/doc/loftwing/copyright \
            ./usr/share/doc/loftwing/changelog.gz; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -q 'loftwing.ini' <<<"$(grep '^./usr/' <<<"$contents")"; then fail "a configuration outside /etc"; fi
[[ $(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles) == /etc/loftwing/loftwing.ini ]] ||
  fail "/etc/loftwing/loftwing.ini is not a conffile"
depends=$(dpkg-deb --field "$deb" Depends)
for library in libc6 libqt6widgets6 libcurl4 libmariadb3 qt6-qpa-plugins; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done

mkdir "$tmp/unpacked"
dpkg-deb --extract "$deb" "$tmp/unpacked"
for program in loftwing loftwing-mac UpdateAgentV1.exe swapper.exe; do
  sections=$(readelf -S "$tmp/unpacked/usr/lib/loftwing/$program")
  [[ $sections != *.symtab* && $sections != *.debug_info* ]] || fail "$program is not stripped"
done
[[ $(readelf -S "$tmp/unpacked/usr/lib/loftwing/loftwing") == *.loftwing_version* ]] ||
  fail "stripping took the version block"

if [[ $part == check ]]; then
# 2. lintian: no error (the warnings kept are listed with their reasons in the notes);
#    AppStream: valid without the network.
lintian --fail-on error --no-tag-display-limit "$deb" || fail "lintian reports an error"
appstreamcli validate --no-net "$tmp/unpacked/usr/share/metainfo/kr.loftwing.loftwing.metainfo.xml" ||
  fail "the AppStream metadata is not valid"

echo "package checks passed"
exit 0
fi

# 3. A throwaway Debian 12 root. The tarball is kept in the build folder: the bootstrap
#    downloads about 160 MB.
cache=$build/package-test-cache
tarball=$cache/debian12-apt.tar
if [[ ! -f $tarball ]]; then
  mkdir -p "$cache"
  mmdebstrap --quiet --variant=apt --mode=root --format=tar bookworm "$tarball.part" \
    "deb http://deb.debian.org/debian bookworm main" \
    "deb http://deb.debian.org/debian bookworm-updates main" \
    "deb http://deb.debian.org/debian-security bookworm-security main" ||
    { rm -f "$tarball.part"; skip "mmdebstrap cannot bootstrap Debian 12 (is Debian's archive reachable?)"; }
  mv "$tarball.part" "$tarball"
fi
mkdir "$root"
tar -xf "$tarball" -C "$root"
for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
  mounted+=("$root/$fs")
done
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -qq >/dev/null || skip "apt-get update in the throwaway root failed (Debian's archive unreachable?)"
# What the root holds, but for the places that change by themselves (logs, caches, apt's
# and dpkg's own records).
files() {
  (cd "$root" && find . -xdev \( -path ./proc -o -path ./sys -o -path ./dev -o -path ./run -o -path ./tmp \
    -o -path ./var/log -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \) -prune \
    -o -print | LC_ALL=C sort)
}
files > "$tmp/before"

# 4. apt installs the package and everything it needs; Recommends are left out, so that
#    what the program needs to start must be in Depends. Packages this machine's apt has
#    already downloaded are lent to the root's apt (which checks their hashes) to save the
#    download.
cp "$deb" "$root/tmp/"
in_root apt-get install -y -q --no-install-recommends --print-uris "/tmp/$(basename "$deb")" |
  sed -n "s/^'[^']*' \([^ ]*\.deb\) .*/\1/p" | while read -r file; do
    [[ -f /var/cache/apt/archives/$file ]] && cp "/var/cache/apt/archives/$file" "$root/var/cache/apt/archives/"
  done || true
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" > "$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log"; fail "apt-get install of the package failed"; }
echo "apt installed $(grep -c '^Setting up' "$tmp/apt.log") packages"

# 5. It starts: --version from /usr/bin says who updates it ...
out=$(in_root /usr/bin/loftwing --version) || fail "loftwing --version failed in the root"
[[ $out == "Loftwing $version"$'\n'*"패키지 관리자"* ]] || fail "--version printed: $out"
in_root /usr/bin/loftwing-mac >/dev/null 2>&1 || true   # no network adapter in a chroot is fine
in_root man -w loftwing >/dev/null 2>&1 || [[ -f $root/usr/share/man/man1/loftwing.1.gz ]] || fail "no man page"

# ... and the window's start reads /etc/loftwing/loftwing.ini and goes past the update gate
# without any contact to the update server (its address answers nothing), to the sign-in,
# which cannot reach the database of this configuration.
printf '[Loftwing]\ndb_host=127.0.0.1:1\ndb_timeout=2\nupdate_url=127.0.0.1:1\nftp_host=127.0.0.1:1\n' \
  > "$root/etc/loftwing/loftwing.ini"
mkdir -p "$root/tmp/run" && chmod 700 "$root/tmp/run"
in_root QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/run LOFTWING_MSGBOX_LOG=/tmp/boxes \
  timeout 120 /usr/bin/loftwing >/dev/null 2>&1 || true
boxes=$(cat "$root/tmp/boxes" 2>/dev/null || true)
[[ -n $boxes ]] || fail "the window's start showed nothing"
if grep -q '최신버전' <<<"$boxes"; then fail "the package's program tried to update itself: $boxes"; fi
grep -q '^{"caption":"Loftwing","icon":"none","text":"Error 200[23] ' <<<"$boxes" || fail "the start did not reach the sign-in with /etc/loftwing/loftwing.ini: $boxes"
rm -rf "$root/tmp/run" "$root/tmp/boxes" "$root/root/.config" "$root/root/.cache" "$root/root/.local"

# 6. The edited configuration survives a reinstall and a removal; purge takes it.
in_root apt-get install -y -q --no-install-recommends --reinstall "/tmp/$(basename "$deb")" >/dev/null 2>&1 || fail "reinstall failed"
grep -q '^db_host=127.0.0.1:1$' "$root/etc/loftwing/loftwing.ini" || fail "a reinstall replaced the edited configuration"
# What a run as root writes beside the program goes with it.
printf '[LPID]\nroot=7\n' > "$root/usr/lib/loftwing/config.ini"
echo 2016-09-20 > "$root/usr/lib/loftwing/version.txt"
in_root apt-get remove -y -q loftwing >/dev/null 2>&1 || fail "apt-get remove failed"
[[ ! -e $root/usr/lib/loftwing && ! -e $root/usr/bin/loftwing && ! -e $root/usr/share/man/man1/loftwing.1.gz ]] ||
  fail "apt-get remove left the program"
grep -q '^db_host=127.0.0.1:1$' "$root/etc/loftwing/loftwing.ini" || fail "apt-get remove took the configuration"
in_root apt-get purge -y -q --autoremove loftwing >/dev/null 2>&1 || fail "apt-get purge failed"
rm -f "$root/tmp/$(basename "$deb")"
files > "$tmp/after"
diff "$tmp/before" "$tmp/after" || fail "install and purge changed the root (above: < gone, > left)"
echo "package test passed"
