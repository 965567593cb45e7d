#!/usr/bin/env bash
# Builds the decoder fuzzers with clang in their own tree and runs each for a while.
#   tools/fuzz/run.sh [SECONDS_EACH=60] [BUILD_DIR=build-fuzz]
# Findings (crashing inputs) are written to BUILD_DIR/fuzz-findings/<fuzzer>/.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${2:-$root/build-fuzz}
if ! command -v clang++ >/dev/null; then
  echo "clang++ not found: no fuzzing" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers
corpus="$build/fuzz-corpus"
"$build/tools/fuzz/fuzz_seeds" "$corpus"
status=0
for name in byte_array_to_object unzip decompress room_protocol; do
  findings="$build/fuzz-findings/$name"
  mkdir -p "$findings" "$corpus/$name"
  echo "== fuzz_$name for ${seconds}s"
  if ! "$build/tools/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
       -artifact_prefix="$findings/" -print_final_stats=1 "$corpus/$name" 2>"$build/fuzz_$name.log"; then
    status=1
    echo "fuzz_$name found a problem; see $build/fuzz_$name.log and $findings" >&2
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$build/fuzz_$name.log" || true
done
exit $status
