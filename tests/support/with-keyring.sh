#!/usr/bin/env bash
# Runs a command beside a real Secret Service: a D-Bus session of its own and a
# gnome-keyring-daemon whose keyring lives in a throwaway folder, unlocked with a
# throwaway password. Both end with the command; the folder is removed.
#   with-keyring.sh COMMAND [ARGUMENT...]
# The command finds the session's address in LOFTWING_TEST_BUS and the keyring's folder
# in LOFTWING_TEST_KEYRING_DIR; when no keyring could be started, LOFTWING_TEST_KEYRING_PROBLEM
# says why (and the command runs anyway, to report it).
set -euo pipefail
if [[ -z ${LOFTWING_KEYRING_SESSION:-} ]]; then
  for program in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$program" >/dev/null; then
      LOFTWING_TEST_KEYRING_PROBLEM="$program is not installed (apt-get install dbus gnome-keyring)" exec "$@"
    fi
  done
  LOFTWING_KEYRING_SESSION=1 exec dbus-run-session -- bash "$0" "$@"
fi

folder=$(mktemp -d)
daemon=
finish() {
  local status=$?
  if [[ -n $daemon ]]; then kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; fi
  rm -rf "$folder"
  exit "$status"
}
trap finish EXIT
mkdir -m 700 "$folder/run" "$folder/data"
# The daemon keeps its keyrings under XDG_DATA_HOME and its sockets under XDG_RUNTIME_DIR.
XDG_DATA_HOME=$folder/data XDG_RUNTIME_DIR=$folder/run HOME=$folder \
  gnome-keyring-daemon --foreground --unlock --components=secrets <<<"throwaway-keyring-password" \
  >"$folder/daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    LOFTWING_TEST_BUS=$DBUS_SESSION_BUS_ADDRESS LOFTWING_TEST_KEYRING_DIR=$folder/data/keyrings "$@"
    exit
  fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
LOFTWING_TEST_KEYRING_PROBLEM="gnome-keyring-daemon did not start: $(cat "$folder/daemon.log")" "$@"
