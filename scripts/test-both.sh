#!/usr/bin/env bash
# `make test`: builds and tests the plain tree and the sanitizer tree.
# The sanitizer tree builds at the lowest CPU priority beside the plain tree's build and tests, so
# it runs on the time they leave a core idle (configuring, a link or the last long compile holding
# one core, cases that wait on sockets and timers) and takes hardly any from them. Its tests run
# once both are done. Its build output is kept and shown when it ends.
set -uo pipefail
cd "$(dirname "$0")/.."
make=${MAKE:-make}
build=${BUILD:-build}
asan=${ASAN:-build-asan}
log=$(mktemp "${TMPDIR:-/tmp}/zindle-sanitizer-build.XXXXXX")
asan_build=
finish() {
  # Its own process group (job control below): a failed plain build stops all of it.
  [ -n "$asan_build" ] && kill -- "-$asan_build" 2>/dev/null
  rm -f "$log"
}
trap finish EXIT

$make --no-print-directory setup || exit 1
set -m
nice -n 19 $make --no-print-directory build-asan >"$log" 2>&1 &
asan_build=$!
set +m

$make --no-print-directory build || exit 1
scripts/run-tests.sh "$build"
plain=$?

wait "$asan_build"
asan_built=$?
asan_build=
echo "== the sanitizer tree's build ($asan)"
cat "$log"
[ "$asan_built" -eq 0 ] || { echo "the sanitizer tree did not build" >&2; exit 1; }
scripts/run-tests.sh "$asan"
sanitized=$?

[ "$plain" -eq 0 ] || echo "tests failed in the plain tree ($build)" >&2
[ "$sanitized" -eq 0 ] || echo "tests failed in the sanitizer tree ($asan)" >&2
[ "$plain" -eq 0 ] && [ "$sanitized" -eq 0 ]
