#!/usr/bin/env bash
# Installs what is needed, builds Loftwing, prepares a local demo environment under
# demo-run/ and starts Loftwing in it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"

demo=${LOFTWING_DEMO_DIR:-$root/demo-run}
app=$demo/app
mkdir -p "$app" "$demo/data/도로명주소/upload"
# The demo runs its own copy of the program, with its own configuration beside it.
cp "$root/build/bin/loftwing" "$app/"
cat > "$app/loftwing.ini" <<INI
[Loftwing]
data_root=$demo/data
INI

echo "Loftwing demo: program in $app, data in $demo/data"
exec "$app/loftwing"
