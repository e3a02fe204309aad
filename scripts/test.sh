#!/usr/bin/env bash
# Builds everything and runs every test against real components: a
# throwaway PostgreSQL 15 cluster with orafce on loopback (started here as a
# non-root user and stopped again, also when tests fail).
#
#   scripts/test.sh            build + all tests, then the same again built with
#                              the address+undefined sanitizers (build-asan/);
#                              KALDO_PLAIN_ONLY=1 skips the sanitizer run
#   KALDO_SANITIZE=1 scripts/test.sh   only the run with address+undefined sanitizers
#   (a run of all tests also fuzzes the OPC client's decoder, the scale
#   parser, the controllers' framing and the label preview's ZPL renderer,
#   30 s each)
#   KALDO_TSAN=1 scripts/test.sh       the thread sanitizer on the threaded test
#                                      programs (production, labels, db), each run
#                                      whole in one process; extra arguments go to
#                                      them (--gtest_shuffle --gtest_random_seed=N)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/packages.sh test

build=${KALDO_BUILD_DIR:-build}
cmake_args=(-S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDO_BUILD_TESTS=ON)
build_targets=()
if [ "${KALDO_SANITIZE:-0}" = 1 ]; then
  build=${KALDO_BUILD_DIR:-build-asan}
  cmake_args=(-S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALDO_BUILD_TESTS=ON -DKALDO_SANITIZE=ON)
fi
tsan_programs=(kaldo_tests_production kaldo_tests_labels kaldo_tests_db kaldo_tests_platform kaldo_tests_library kaldo_tests_devices)
if [ "${KALDO_TSAN:-0}" = 1 ]; then
  if [ "${KALDO_SANITIZE:-0}" = 1 ]; then
    echo "KALDO_SANITIZE and KALDO_TSAN cannot be combined" >&2
    exit 1
  fi
  build=${KALDO_BUILD_DIR:-build-tsan}
  cmake_args=(-S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALDO_BUILD_TESTS=ON -DKALDO_TSAN=ON)
  build_targets=(--target "${tsan_programs[@]}")
fi
cmake "${cmake_args[@]}" >/dev/null
cmake --build "$build" -j "${KALDO_JOBS:-2}" "${build_targets[@]}"
# The OPC UA server the OPC client library and the Asuan line are tested
# against (also under the thread sanitizer: the production tests play the
# Asuan controller with it).
scripts/opcua-peer.sh "$build"
# playwright-core for the dashboard's browser test (Debian's chromium).
scripts/browser-peer.sh "$build"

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

# --- CUPS schedulers for the printing tests ---------------------------------
# Two cupsd of our own, with their configuration, spool, state and logs under
# the run dir and listening on loopback only:
#   main:  raw queue KALDO_GENERIC_ZEBRA and raw default queue KALDO_PADRAO,
#          on socket://127.0.0.1:PORT devices that the tests listen on
#          (a file: device never writes for raw queues);
#   empty: no printer at all, hence no default destination.
# Only the tests that are told (KALDO_TEST_CUPS_*) use them; CUPS_SERVER is
# left alone, so no other test prints to them by accident.
cups_pids=()
stop_cups() {
  local pid
  for pid in "${cups_pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${cups_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
}
trap 'stop_cups; stop_all' EXIT

free_port() {   # a loopback TCP port nobody listens on now
  local p
  while :; do
    p=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

# start_cupsd NAME: starts a scheduler in $run_dir/cups-NAME; sets cups_port.
start_cupsd() {
  local dir="$run_dir/cups-$1" attempt pid
  mkdir -p "$dir/conf" "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/tmp"
  cp /etc/cups/raw.types /etc/cups/raw.convs "$dir/conf/" 2>/dev/null || true
  chgrp lp "$dir/spool" "$dir/tmp" "$dir/cache" 2>/dev/null || true
  chmod 1770 "$dir/spool" "$dir/tmp"
  chmod 775 "$dir/cache" "$dir/state"
  printf '%s\n' "ServerRoot $dir/conf" "RequestRoot $dir/spool" "CacheDir $dir/cache" \
    "StateDir $dir/state" "TempDir $dir/tmp" "AccessLog $dir/log/access_log" \
    "ErrorLog $dir/log/error_log" "PageLog $dir/log/page_log" > "$dir/conf/cups-files.conf"
  for attempt in 1 2 3 4 5; do
    cups_port=$(free_port)
    printf '%s\n' "LogLevel warn" "Listen 127.0.0.1:$cups_port" "Browsing No" "WebInterface No" \
      "DefaultAuthType None" "IdleExitTimeout 0" "ErrorPolicy abort-job" \
      "<Location />" "  Order allow,deny" "  Allow 127.0.0.1" "</Location>" \
      "<Policy default>" "  JobPrivateAccess all" "  JobPrivateValues none" \
      "  SubscriptionPrivateAccess all" "  SubscriptionPrivateValues none" \
      "  <Limit All>" "    Order deny,allow" "  </Limit>" "</Policy>" > "$dir/conf/cupsd.conf"
    /usr/sbin/cupsd -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" >"$dir/log/stdout" 2>&1 &
    pid=$!
    for _ in $(seq 50); do
      if lpstat -h "127.0.0.1:$cups_port" -r 2>/dev/null | grep -q "is running"; then
        cups_pids+=("$pid")
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  done
  echo "cupsd ($1) could not be started for the tests; its log follows:" >&2
  cat "$dir/log/error_log" "$dir/log/stdout" >&2 2>/dev/null || true
  exit 1
}

start_cupsd main
cups_main=127.0.0.1:$cups_port
generic_port=$(free_port)
default_port=$(free_port)
while [ "$default_port" = "$generic_port" ]; do default_port=$(free_port); done
lpadmin -h "$cups_main" -p KALDO_GENERIC_ZEBRA -E -v "socket://127.0.0.1:$generic_port" 2>/dev/null
lpadmin -h "$cups_main" -p KALDO_PADRAO -E -v "socket://127.0.0.1:$default_port" 2>/dev/null
lpadmin -h "$cups_main" -d KALDO_PADRAO
start_cupsd empty
export KALDO_TEST_CUPS_SERVER=$cups_main
export KALDO_TEST_CUPS_EMPTY_SERVER=127.0.0.1:$cups_port
export KALDO_TEST_CUPS_GENERIC_QUEUE=KALDO_GENERIC_ZEBRA KALDO_TEST_CUPS_GENERIC_PORT=$generic_port
export KALDO_TEST_CUPS_DEFAULT_QUEUE=KALDO_PADRAO KALDO_TEST_CUPS_DEFAULT_PORT=$default_port
echo "Test CUPS schedulers on $cups_main (queues) and 127.0.0.1:$cups_port (no printers)"
# --- end of the CUPS section ------------------------------------------------

export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: the sanitizer runtime of GCC 12 (and up to 13)
# takes a thread-local block of a library loaded with dlopen (libWTClient.so,
# the module in the host tests) for a pre-2.25 glibc header when its address
# happens to fall on a certain offset in its page, and reads its size from
# the two words before it; the leak checker's stop-the-world tracer then
# dies at exit ("Tracer caught signal 11") after a test that passed. The
# blocks themselves are still found through the threads' TLS pointers.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:intercept_tls_get_addr=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export ASAN_OPTIONS="intercept_tls_get_addr=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export KALDO_TEST_RUN_DIR="$run_dir"
cd "$build"
if [ "${KALDO_TSAN:-0}" = 1 ]; then
  # The first race ends the program with a failure; what tests/tsan.supp
  # leaves out (and why) is written there. Each program runs all its tests
  # in one process, so that one test's threads meet the next test's.
  export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
  for program in "${tsan_programs[@]}"; do
    echo "== $program (thread sanitizer)"
    timeout 1800 "bin/$program" "$@"
  done
  exit 0
fi
ctest --output-on-failure -j "${KALDO_JOBS:-2}" --timeout 300 "$@"

# The OPC client's message decoder under libFuzzer, built with clang in a
# folder of its own, for a bounded time (KALDO_FUZZ_SECONDS, 30 by default);
# only when the whole suite runs. Inputs that failed are kept in the folder.
if [ "${KALDO_SANITIZE:-0}" != 1 ] && [ $# -eq 0 ]; then
  cd "$root"
  fuzz=${KALDO_FUZZ_DIR:-build-fuzz}
  echo "== fuzzing the OPC client's decoder (${KALDO_FUZZ_SECONDS:-30} s, $fuzz)"
  cmake -S tests/opc/fuzz -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build "$fuzz"
  mkdir -p "$fuzz/corpus"
  if ! (cd "$fuzz" && ./opc_decoder_fuzz -max_total_time="${KALDO_FUZZ_SECONDS:-30}" -rss_limit_mb=1024 \
          corpus >fuzz.log 2>&1); then
    tail -40 "$fuzz/fuzz.log" >&2
    echo "the OPC decoder fuzz run found a fault; the input is in $fuzz" >&2
    exit 1
  fi
  grep -E '^Done' "$fuzz/fuzz.log" || true

  # The device parsers the same way: the scale parser, and the controllers'
  # framing and the Aplipack reply, each from the seeds in
  # tests/devices/fuzz/seeds (cases of the parsers' test tables).
  fuzz=${KALDO_DEVICES_FUZZ_DIR:-build-fuzz-devices}
  cmake -S tests/devices/fuzz -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build "$fuzz"
  for target in balanca enquadrador; do
    echo "== fuzzing the device parsers: $target (${KALDO_FUZZ_SECONDS:-30} s, $fuzz)"
    mkdir -p "$fuzz/corpus-$target"
    if ! (cd "$fuzz" && ./${target}_fuzz -max_total_time="${KALDO_FUZZ_SECONDS:-30}" -rss_limit_mb=1024 \
            "corpus-$target" "$root/tests/devices/fuzz/seeds/$target" >"$target.log" 2>&1); then
      tail -40 "$fuzz/$target.log" >&2
      echo "the $target fuzz run found a fault; the input is in $fuzz" >&2
      exit 1
    fi
    grep -E '^Done' "$fuzz/$target.log" || true
  done

  # The label preview's ZPL renderer the same way, from the seeds in
  # tests/labels/fuzz/seeds/zpl (the demo layouts, graphics, barcodes and a
  # hostile label).
  fuzz=${KALDO_LABELS_FUZZ_DIR:-build-fuzz-labels}
  cmake -S tests/labels/fuzz -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
  cmake --build "$fuzz"
  echo "== fuzzing the label preview's ZPL renderer (${KALDO_FUZZ_SECONDS:-30} s, $fuzz)"
  mkdir -p "$fuzz/corpus"
  if ! (cd "$fuzz" && QT_QPA_PLATFORM=offscreen ./zpl_fuzz -max_total_time="${KALDO_FUZZ_SECONDS:-30}" -rss_limit_mb=1024 \
          corpus "$root/tests/labels/fuzz/seeds/zpl" >fuzz.log 2>&1); then
    tail -40 "$fuzz/fuzz.log" >&2
    echo "the ZPL renderer fuzz run found a fault; the input is in $fuzz" >&2
    exit 1
  fi
  grep -E '^Done' "$fuzz/fuzz.log" || true
fi

# The whole suite again under the address and undefined-behaviour
# sanitizers, in its own build folder, on the same cluster and schedulers:
# every change is checked for memory faults.
if [ "${KALDO_SANITIZE:-0}" != 1 ] && [ "${KALDO_PLAIN_ONLY:-0}" != 1 ] && [ -z "${KALDO_BUILD_DIR:-}" ]; then
  cd "$root"
  asan=build-asan
  echo "== the same tests under the address and undefined-behaviour sanitizers ($asan)"
  cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALDO_BUILD_TESTS=ON -DKALDO_SANITIZE=ON \
    -DKALDO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$asan" -j "${KALDO_JOBS:-2}"
  scripts/opcua-peer.sh "$asan"
  cd "$asan"
  ctest --output-on-failure -j "${KALDO_JOBS:-2}" --timeout 300 "$@"
fi
