#!/usr/bin/env bash
# Installs what is needed, builds Loftwing and runs every test: once in a normal build,
# once with AddressSanitizer and UndefinedBehaviorSanitizer; the version-block reader is
# also fuzzed for a bounded time. First the documents' links are checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

echo "== links of the README and the documents"
"$root/scripts/check-links.sh"

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== build and test"
"$root/scripts/build.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== fuzz the version-block reader (libFuzzer, bounded)"
"$root/fuzz/run.sh" "$root/build" "${LOFTWING_FUZZ_SECONDS:-60}"

echo "== build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DLOFTWING_SANITIZE=ON
# Qt and the libraries below it keep some allocations until exit; leaks are not checked here.
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

