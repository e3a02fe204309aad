#!/usr/bin/env bash
# Builds the station and runs it on the demo plant database (demo.db, made
# on the first run). Extra arguments go to kaldo, e.g. --language 3.
#
#   scripts/run.sh                       build + run on demo.db
#   KALDO_BUILD_DIR=DIR scripts/run.sh   build in DIR instead of build/
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/packages.sh run

build=${KALDO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${KALDO_JOBS:-2}"

kaldo="$build/bin/kaldo"
if [ ! -f demo.db ]; then
  "$kaldo" db init --db sqlite:demo.db --demo
fi
exec "$kaldo" --db sqlite:demo.db "$@"
