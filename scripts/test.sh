#!/usr/bin/env bash
# Builds everything and runs every test against real components: a
# throwaway PostgreSQL 15 cluster with orafce on loopback (started here as a
# non-root user and stopped again, also when tests fail).
#
#   scripts/test.sh            build + all tests
#   KALDO_SANITIZE=1 scripts/test.sh   the same with address+undefined sanitizers
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/packages.sh test

build=${KALDO_BUILD_DIR:-build}
cmake_args=(-S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDO_BUILD_TESTS=ON)
if [ "${KALDO_SANITIZE:-0}" = 1 ]; then
  build=${KALDO_BUILD_DIR:-build-asan}
  cmake_args=(-S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALDO_BUILD_TESTS=ON -DKALDO_SANITIZE=ON)
fi
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "${KALDO_JOBS:-2}"

# --- throwaway PostgreSQL cluster -------------------------------------------
pgbin=/usr/lib/postgresql/15/bin
run_dir=$(mktemp -d /tmp/kaldo-test.XXXXXX)
chmod 755 "$run_dir"
pg_user=$(id -un)
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  pg_user=postgres          # initdb refuses root
  as_pg=(runuser -u postgres --)
fi
mkdir -p "$run_dir/pgdata" "$run_dir/pgsock"
chown "$pg_user" "$run_dir/pgdata" "$run_dir/pgsock"

stop_all() {
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$run_dir/pgdata" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$run_dir"
}
trap stop_all EXIT

"${as_pg[@]}" "$pgbin/initdb" -D "$run_dir/pgdata" -U postgres --auth=trust -E UTF8 --locale=C.UTF-8 >/dev/null
started=0
for attempt in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 30000))
  if "${as_pg[@]}" "$pgbin/pg_ctl" -D "$run_dir/pgdata" -l "$run_dir/pgsock/pg.log" -w -t 30 \
      -o "-k $run_dir/pgsock -p $port -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
      start >/dev/null; then
    started=1
    break
  fi
done
if [ "$started" != 1 ]; then
  echo "PostgreSQL could not be started for the tests; its log follows:" >&2
  cat "$run_dir/pgsock/pg.log" >&2 || true
  exit 1
fi
export KALDO_TEST_PG="postgresql://postgres@127.0.0.1:$port/postgres"
echo "Test PostgreSQL cluster on 127.0.0.1:$port"

export QT_QPA_PLATFORM=offscreen
export KALDO_TEST_RUN_DIR="$run_dir"
cd "$build"
ctest --output-on-failure -j "${KALDO_JOBS:-2}" --timeout 300 "$@"
