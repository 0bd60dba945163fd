#!/usr/bin/env bash
# Installs what is needed, builds Loftwing, prepares a local demo environment under
# demo-run/ (servers with sample data, a copy of the program with its configuration)
# and starts Loftwing in it. The demo servers stop when Loftwing ends.
#
# Each script in scripts/demo.d/ prepares one part of the environment; it is sourced
# with these variables set and may call demo_config KEY VALUE, demo_background PID,
# demo_free_port and demo_wait_port PORT NAME:
#   ROOT  the source tree          DEMO  the demo folder (wiped at every start)
#   APP   the demo program folder  DATA  the demo data root
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
"$ROOT/scripts/install-deps.sh"
"$ROOT/scripts/build.sh" "$ROOT/build"

DEMO=${LOFTWING_DEMO_DIR:-$ROOT/demo-run}
APP=$DEMO/app
DATA=$DEMO/data
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

demo_background() { pids+=("$1"); }
demo_config() { printf '%s=%s\n' "$1" "$2" >> "$APP/loftwing.ini"; }
# A loopback port that nothing listens on now.
demo_free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits until a server accepts connections on PORT; fails the demo after 30 s.
demo_wait_port() {
  for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the demo's $2 did not start on port $1" >&2
  exit 1
}

rm -rf "$DEMO"
mkdir -p "$APP" "$DATA/도로명주소/upload"
# The demo runs its own copy of the program, with its own configuration beside it.
cp "$ROOT/build/bin/loftwing" "$APP/"
printf '[Loftwing]\n' > "$APP/loftwing.ini"
demo_config data_root "$DATA"

for part in "$ROOT"/scripts/demo.d/*.sh; do
  [[ -e $part ]] || continue
  echo "== demo: $(basename "$part")"
  # shellcheck source=/dev/null
  source "$part"
done

echo "Loftwing demo: program in $APP, data in $DATA"
if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  "$APP/loftwing"
else
  source "$ROOT/scripts/demo-headless.sh"
fi
