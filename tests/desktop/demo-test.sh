#!/usr/bin/env bash
# Runs the demo twice against the build and checks that it leaves the machine as it
# found it: under xvfb-run, which counts as no display (it must not start a window nobody
# can see), and with a window that is interrupted (Ctrl+C) while the login window waits.
#   demo-test.sh BUILD_DIR SOURCE_DIR
# Exit 77: skipped (not root, or a server program missing).
set -euo pipefail
build=$1
source=$2
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; [[ -f ${log:-} ]] && tail -n 30 "$log" >&2; exit 1; }
[[ $(id -u) == 0 ]] || skip "the demo adds a system account; it needs root"
for program in vsftpd lighttpd mariadb-install-db runuser xvfb-run; do
  command -v "$program" >/dev/null || skip "$program is not installed"
done

# What the demo may touch outside its folder, as it is now.
machine_state() {
  if id -u vrc1 >/dev/null 2>&1; then echo "account vrc1 $(getent shadow vrc1 | cut -d: -f2)"; else echo "no account vrc1"; fi
  if [[ -e /etc/pam.d/loftwing-vsftpd ]]; then echo "pam $(md5sum < /etc/pam.d/loftwing-vsftpd)"; else echo "no pam file"; fi
  ls -d /tmp/loftwing-demo-ftp* /tmp/loftwing.lock 2>/dev/null || true
}
before=$(machine_state)
# mktemp -d makes a private folder: the FTP account cannot enter it, the case in which the
# FTP server has to work from the temporary folder.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
real_home=$tmp/real-home
mkdir -p "$real_home"
demo_env=(env -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME
          -u XDG_DATA_HOME -u XDG_RUNTIME_DIR HOME="$real_home" LOFTWING_DEMO_NO_BUILD=1
          LOFTWING_BUILD_DIR="$build" QT_QPA_PLATFORM=offscreen)

check_left_alone() {
  [[ $(machine_state) == "$before" ]] || fail "the demo changed the machine: before <$before> after <$(machine_state)>"
  [[ -z $(find "$real_home" -mindepth 1) ]] || fail "the demo wrote into the real home: $(find "$real_home" -mindepth 1)"
  [[ -d $1/ftp/root/public_html/download/zipcode2/db/old && ! -L $1/ftp ]] ||
    fail "the FTP server's folder is not in $1/ftp"
  if pgrep -f -- "$1" >/dev/null; then fail "a demo server still runs: $(pgrep -a -f -- "$1")"; fi
}

# 1. A virtual display only: the demo says there is none and shows no window (a window
#    there would keep the demo waiting for ever).
demo=$tmp/headless/demo-run
log=$tmp/headless.log
xvfb-run -a "${demo_env[@]}" LOFTWING_DEMO_DIR="$demo" bash "$source/scripts/demo.sh" >"$log" 2>&1 ||
  fail "the demo failed under xvfb-run"
grep -q 'No display\|headless' "$log" || fail "the demo did not say it has no display"
# Instead it publishes through the command line, and shows the server's folder after.
grep -q '^-- loftwing publish ended with exit status 0$' "$log" || fail "the headless publish did not succeed"
grep -q '^version.txt: 2016-09-20$' "$log" || fail "the headless publish did not reach the server"
check_left_alone "$demo"

# 2. A window, interrupted while the login window waits for a password: from a terminal
#    (Ctrl+C reaches the whole session), and by a signal to the demo script alone, which
#    must not wait until someone closes the window.
interrupted_window_run() {
  local name=$1 target=$2
  demo=$tmp/$name/demo-run
  log=$tmp/$name.log
  # In a session of its own with Ctrl+C's signal back to its default (a background job
  # starts with it ignored), so that the interrupt reaches the demo as from a terminal.
  /usr/bin/python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' \
    env -u DISPLAY "${demo_env[@]}" LOFTWING_DEMO_DIR="$demo" LOFTWING_DEMO_WINDOW=1 bash "$source/scripts/demo.sh" >"$log" 2>&1 &
  demo_pid=$!
  local started=
  for _ in $(seq 1200); do
    # The update gate has fetched the updater programs: Loftwing is past it, at the login.
    if [[ -f $demo/app/swapper.exe ]] && grep -q 'Loftwing demo: program in' "$log"; then started=1; break; fi
    kill -0 "$demo_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ -z $started ]]; then kill -TERM -- -"$demo_pid" 2>/dev/null || true; wait "$demo_pid" || true; fail "Loftwing did not start in the demo"; fi
  sleep 1
  grep -q 'To stop the demo' "$log" || fail "the demo with a window did not say how to stop it"
  [[ -n $(find "$demo" -path "$demo/home" -prune -o -name '*.lock' -print) ]] || fail "no lock of the running program inside the demo folder"
  if [[ $target == session ]]; then kill -INT -- -"$demo_pid"; else kill -INT "$demo_pid"; fi
  # Generous: the cleanup stops three servers on a loaded machine.
  # (An ended demo stays a zombie until waited for: kill -0 would still find it.)
  for _ in $(seq 600); do [[ $(ps -o stat= -p "$demo_pid") == [^Z]* ]] || break; sleep 0.1; done
  if [[ $(ps -o stat= -p "$demo_pid") == [^Z]* ]]; then
    kill -TERM -- -"$demo_pid" 2>/dev/null || true
    wait "$demo_pid" || true
    fail "the demo went on after an interrupt sent to the $target"
  fi
  local status=0
  wait "$demo_pid" || status=$?
  [[ $status != 0 ]] || fail "an interrupted demo reported success"
  check_left_alone "$demo"
}
interrupted_window_run window session
interrupted_window_run window-script script
echo "demo test passed ($(machine_state | head -n 1 | cut -d' ' -f1-2) before and after)"
