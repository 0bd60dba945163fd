#!/usr/bin/env bash
# Builds the version-block fuzz target with clang and libFuzzer and runs it for a bounded
# time. Usage: fuzz/run.sh BUILD_DIR [SECONDS]
# BUILD_DIR is a configured and built Loftwing build (for BuildInfo.h and the version
# source of a real program, used as a seed).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
out=$build/fuzz
mkdir -p "$out/seeds" "$out/corpus"

sanitize=-fsanitize=fuzzer,address,undefined
clang++ -std=c++20 -g -O1 -fPIC $sanitize -fno-sanitize-recover=undefined \
  -DQT_NO_KEYWORDS -I"$root/src" -I"$build/src/generated" $(pkg-config --cflags Qt6Core) \
  "$root/fuzz/VersionBlockFuzz.cpp" \
  "$root/src/platform/VersionBlock.cpp" "$root/src/platform/MessageBox.cpp" \
  "$root/src/platform/SecretMask.cpp" \
  "$root/src/update/modFile.cpp" "$root/src/platform/RoutineError.cpp" \
  $(pkg-config --libs Qt6Core) -o "$out/version_block_fuzz"

# Seeds: a real Loftwing version section in an ELF object, and a Windows executable with
# a version resource when the Windows toolchain is there.
clang++ -c -o "$out/seeds/loftwing_version.o" "$build/src/loftwing_version.cpp"
if command -v x86_64-w64-mingw32-windres >/dev/null; then
  cat > "$out/seed.rc" <<'RC'
1 VERSIONINFO
FILEVERSION 1,0,0,12
PRODUCTVERSION 1,0,0,12
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041204B0"
    BEGIN
      VALUE "CompanyName", "Loftwing"
      VALUE "FileVersion", "1.00.0012"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x412, 1200
  END
END
RC
  x86_64-w64-mingw32-windres --preprocessor=cat "$out/seed.rc" -O coff -o "$out/seed.res.o"
  x86_64-w64-mingw32-ld -e 0 -o "$out/seeds/seed.exe" "$out/seed.res.o"
fi

ASAN_OPTIONS=detect_leaks=0 "$out/version_block_fuzz" -max_total_time="$seconds" -max_len=16384 \
  -print_final_stats=1 "$out/corpus" "$out/seeds"
