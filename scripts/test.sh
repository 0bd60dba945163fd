#!/usr/bin/env bash
# Installs what is needed, builds Loftwing and runs every test: once in a normal build,
# once with AddressSanitizer and UndefinedBehaviorSanitizer; the version-block reader is
# also fuzzed for a bounded time. First the documents' links are checked.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

echo "== links of the README and the documents"
"$root/scripts/check-links.sh"
# The tests must leave the machine as they found it: a system account or a PAM service
# that a test made and left behind would be a login on every developer and CI machine, and
# a test program's temporary folder ("<program>_tests-XXXXXX") would fill the disk run by
# run. Taken after the packages are installed (installing may add accounts of its own) and
# compared when the script ends, also after a failure or Ctrl+C.
state=$(mktemp -d)
machine_state() {
  { getent passwd | cut -d: -f1; ls -A /etc/pam.d | sed 's|^|/etc/pam.d/|'
    compgen -G "${TMPDIR:-/tmp}/*_tests-*" || true; } | sort
}
machine_state > "$state/before"
check_machine_state() {
  local status=$? left waited=0
  # A crashed test program's account goes a moment after it ended (its watcher polls).
  while left=$(machine_state | comm -13 "$state/before" -) && [[ -n $left ]] && ((waited++ < 30)); do sleep 1; done
  rm -rf "$state"
  if [[ -n $left ]]; then
    echo "== the tests left these system accounts, PAM services or temporary folders behind:" >&2
    printf '%s\n' "$left" >&2
    status=1
  fi
  exit "$status"
}
trap check_machine_state EXIT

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

