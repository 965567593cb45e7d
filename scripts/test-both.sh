#!/usr/bin/env bash
# `make test`: builds and tests the plain tree and the sanitizer tree, and builds the benchmarks.
# Whatever a test does not wait for runs at the lowest CPU priority on the time the rest leaves a
# core idle (configuring, a link or the last long compile holding one core, cases that wait on
# sockets and timers) and takes hardly any from it:
#   the plain tree's programs and tests                       | the sanitizer tree (nice 19)
#   the plain tree's tests                                    |
#   the sanitizer tree's tests  | the benchmarks (nice 19)
# The output of a background build is kept and shown when it ends.
set -uo pipefail
cd "$(dirname "$0")/.."
make=${MAKE:-make}
build=${BUILD:-build}
asan=${ASAN:-build-asan}
jobs=${JOBS:-$(nproc)}
logs=$(mktemp -d "${TMPDIR:-/tmp}/zindle-test-both.XXXXXX")
background=
finish() {
  # A background build is a process group of its own (job control below): stop all of it.
  [ -n "$background" ] && kill -- "-$background" 2>/dev/null
  rm -rf "$logs"
}
trap finish EXIT

# in_background LOG COMMAND...: starts COMMAND at nice 19 as a process group of its own.
in_background() {
  local log=$1
  shift
  set -m
  nice -n 19 "$@" >"$log" 2>&1 &
  background=$!
  set +m
}

# finish_background TITLE LOG: waits for the background build, shows its output, returns its status.
finish_background() {
  local status
  wait "$background"
  status=$?
  background=
  echo "== $1"
  cat "$2"
  [ "$status" -eq 0 ] || echo "$1 failed" >&2
  return "$status"
}

$make --no-print-directory setup || exit 1
in_background "$logs/asan" $make --no-print-directory build-asan
$make --no-print-directory build PLAIN_TARGETS=all || exit 1
scripts/run-tests.sh "$build"
plain=$?
finish_background "the sanitizer tree's build ($asan)" "$logs/asan" || exit 1

# The plain run's times order the sanitizer run (CTest starts the longest cases first), so no
# long case starts last and keeps the other cores waiting; a tree's own times are kept.
if [ -f "$build/Testing/Temporary/CTestCostData.txt" ] && [ ! -f "$asan/Testing/Temporary/CTestCostData.txt" ]; then
  mkdir -p "$asan/Testing/Temporary"
  cp "$build/Testing/Temporary/CTestCostData.txt" "$asan/Testing/Temporary/"
fi
in_background "$logs/bench" cmake --build "$build" -j "$jobs" --target benchmarks
scripts/run-tests.sh "$asan"
sanitized=$?
finish_background "the benchmarks' build ($build)" "$logs/bench"
benches=$?

[ "$plain" -eq 0 ] || echo "tests failed in the plain tree ($build)" >&2
[ "$sanitized" -eq 0 ] || echo "tests failed in the sanitizer tree ($asan)" >&2
[ "$plain" -eq 0 ] && [ "$sanitized" -eq 0 ] && [ "$benches" -eq 0 ]
