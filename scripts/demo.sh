#!/usr/bin/env bash
# Installs what is needed, builds Loftwing, prepares a local demo environment under
# demo-run/ (servers with sample data, a copy of the program with its configuration)
# and starts Loftwing in it. The demo servers stop when Loftwing ends.
#
# Each script in scripts/demo.d/ prepares one part of the environment; it is sourced
# with these variables set and may call demo_config KEY VALUE and demo_background PID:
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
"$APP/loftwing"
