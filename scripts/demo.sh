#!/usr/bin/env bash
# Installs what is needed, builds Loftwing, prepares a local demo environment under
# demo-run/ (servers with sample data, a copy of the program with its configuration)
# and starts Loftwing in it. The demo servers stop when Loftwing ends, and whatever the
# demo changed outside demo-run/ is put back, also when it is interrupted or fails.
#
# Each script in scripts/demo.d/ prepares one part of the environment; it is sourced
# with these variables set and may call demo_config KEY VALUE, demo_background PID,
# demo_undo COMMAND..., demo_free_port and demo_wait_port PORT NAME:
#   ROOT  the source tree          DEMO  the demo folder (wiped at every start)
#   APP   the demo program folder  DATA  the demo data root
#   BUILD the build folder
#
# Environment: LOFTWING_DEMO_DIR (the demo folder, default demo-run/), LOFTWING_BUILD_DIR
# (default build/), LOFTWING_DEMO_NO_BUILD=1 (use the build folder as it is: no package
# install, no build), LOFTWING_DEMO_WINDOW=1 or 0 (show the window or not, whatever the
# display looks like; see demo_has_display).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${LOFTWING_BUILD_DIR:-$ROOT/build}
if [[ -z ${LOFTWING_DEMO_NO_BUILD:-} ]]; then
  "$ROOT/scripts/install-deps.sh"
  "$ROOT/scripts/build.sh" "$BUILD"
fi

DEMO=${LOFTWING_DEMO_DIR:-$ROOT/demo-run}
APP=$DEMO/app
DATA=$DEMO/data
pids=()
undo=()
cleanup() {
  set +e
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  # Last change first.
  local i
  for ((i = ${#undo[@]} - 1; i >= 0; i--)); do eval "${undo[i]}"; done
}
trap cleanup EXIT
# An interrupt (Ctrl+C) or a kill ends the demo through the same cleanup.
trap 'exit 130' INT
trap 'exit 143' TERM

demo_background() { pids+=("$1"); }
# Registers a command that puts back a change the demo made outside $DEMO; the commands
# run when the demo ends, however it ends, after the servers have stopped.
demo_undo() {
  local command
  printf -v command '%q ' "$@"
  undo+=("$command")
}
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

# Whether a window shown now can be seen and closed by someone. A virtual X server
# (xvfb-run) counts as no display: a window there is invisible and nobody can close it.
# LOFTWING_DEMO_WINDOW=1 shows the window anyway (an Xvfb watched over VNC, say), =0 never.
demo_has_display() {
  case ${LOFTWING_DEMO_WINDOW:-} in
    1) return 0 ;;
    0) return 1 ;;
  esac
  [[ -n ${WAYLAND_DISPLAY:-} ]] && return 0
  [[ -n ${DISPLAY:-} ]] || return 1
  local host=${DISPLAY%%:*} number=${DISPLAY#*:}
  number=${number%%.*}
  if [[ -z $host || $host == unix ]] && [[ -r /tmp/.X$number-lock ]]; then
    local server
    server=$(tr -d ' \n' < "/tmp/.X$number-lock")
    [[ $(cat "/proc/$server/comm" 2>/dev/null) == Xvfb ]] && return 1
  fi
  return 0
}

# The program sees a user of its own inside $DEMO: settings, the remembered password,
# the single-instance lock and caches stay there, never in the real home.
demo_isolate_user() {
  # The display's credentials and socket are looked up through HOME and XDG_RUNTIME_DIR;
  # keep pointing at the real ones.
  if [[ -z ${XAUTHORITY:-} && -f $HOME/.Xauthority ]]; then export XAUTHORITY=$HOME/.Xauthority; fi
  if [[ -n ${WAYLAND_DISPLAY:-} && $WAYLAND_DISPLAY != /* && -n ${XDG_RUNTIME_DIR:-} ]]; then
    export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
  fi
  mkdir -p "$DEMO/home" "$DEMO/config" "$DEMO/state" "$DEMO/cache" "$DEMO/share" "$DEMO/run"
  chmod 700 "$DEMO/run"
  export HOME=$DEMO/home XDG_CONFIG_HOME=$DEMO/config XDG_STATE_HOME=$DEMO/state \
         XDG_CACHE_HOME=$DEMO/cache XDG_DATA_HOME=$DEMO/share XDG_RUNTIME_DIR=$DEMO/run
}

rm -rf "$DEMO"
mkdir -p "$APP" "$DATA/도로명주소/upload"
# The demo runs its own copy of the program, with its own configuration beside it.
cp "$BUILD/bin/loftwing" "$APP/"
printf '[Loftwing]\n' > "$APP/loftwing.ini"
demo_config data_root "$DATA"

for part in "$ROOT"/scripts/demo.d/*.sh; do
  [[ -e $part ]] || continue
  echo "== demo: $(basename "$part")"
  # shellcheck source=/dev/null
  source "$part"
done

echo "Loftwing demo: program in $APP, data in $DATA"
demo_isolate_user
if demo_has_display; then
  # Waited for in the background: bash runs a trap only after a foreground program ends,
  # so an interrupt or a kill sent to this script alone would otherwise wait for
  # someone to close the window. The cleanup ends the program too.
  echo "Sign in as $demo_user with the password $demo_password. To stop the demo, close"
  echo "Loftwing's window or press Ctrl+C here: the servers stop and what the demo changed"
  echo "outside $DEMO is put back."
  "$APP/loftwing" &
  demo_background $!
  wait $!
else
  # Without a display the demo walks through a sign-in and a publish on the command line.
  # shellcheck source=scripts/demo-headless.sh
  source "$ROOT/scripts/demo-headless.sh"
fi
