#!/usr/bin/env bash
# Builds the station and runs the demo: a fresh demo plant, the line
# simulators playing its lines (node-opcua for the Asuan line's controller,
# installed into the build folder) and the plant dashboard on
# http://127.0.0.1:8080/ (kaldo --demo). Extra arguments go to kaldo, e.g.
# --language 3; with --db URL the station opens that plant instead, without
# the demo.
#
#   scripts/run.sh                       build + the demo
#   scripts/run.sh --db sqlite:my.db     build + the station on a given plant
#   KALDO_BUILD_DIR=DIR scripts/run.sh   build in DIR instead of build/
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/packages.sh run

build=${KALDO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "${KALDO_JOBS:-2}"

kaldo="$build/bin/kaldo"
for arg in "$@"; do
  case "$arg" in
    --db|--db=*) exec "$kaldo" "$@" ;;
  esac
done
# The Asuan line's controller simulator needs node-opcua.
scripts/opcua-peer.sh "$build"
exec "$kaldo" --demo "$@"
