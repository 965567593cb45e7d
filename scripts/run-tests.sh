#!/usr/bin/env bash
# Runs every test of one build tree through CTest. Tests that need PostgreSQL get a throw-away
# cluster on a free loopback port (scripts/with-postgres.sh) for the length of the run.
set -euo pipefail
build=${1:?usage: run-tests.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Multi-process tests on a loaded two-core machine may lose a race with their own deadlines;
# a case gets one more run, and a fault that fails twice still fails the suite.
# Most cases that start programs wait on sockets and timers, so two more cases than cores run at
# once (on two cores the suite takes two thirds of the time; ZINDLE_TEST_JOBS overrides).
jobs=${ZINDLE_TEST_JOBS:-$(( $(nproc) + 2 ))}
run=(ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 --repeat until-pass:2 "${@:2}")
if [ -x "$here/with-postgres.sh" ]; then
  exec "$here/with-postgres.sh" "${run[@]}"
fi
exec "${run[@]}"
