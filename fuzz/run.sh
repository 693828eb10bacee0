#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded number of inputs, seeded
# with the PAT and PMT packets of the recorded test stream. Any crash fails the script;
# the crashing input is kept in build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${FUZZ_RUNS:-200000}"
seconds="${FUZZ_SECONDS:-60}"

cmake --preset fuzz >/dev/null
# Only the fuzz targets, so that code they do not use cannot stop the fuzzing.
cmake --build --preset fuzz --target fuzz_ts_packet fuzz_pat fuzz_pmt

bin=build/fuzz/fuzz
crashes=build/fuzz/crashes
mkdir -p "$crashes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

recording=tests/data/recording_h264_mp2.ts
packet() { dd if="$recording" of="$2" bs=188 skip="$1" count=1 status=none; }
mkdir -p "$work/fuzz_ts_packet" "$work/fuzz_pat" "$work/fuzz_pmt"
dd if="$recording" of="$work/fuzz_ts_packet/first" bs=188 count=8 status=none
packet 1 "$work/fuzz_pat/pat"
packet 2 "$work/fuzz_pmt/pmt"

for target in fuzz_ts_packet fuzz_pat fuzz_pmt; do
    echo "== $target: $runs inputs, at most $seconds s"
    log="$work/$target.log"
    if ! "$bin/$target" -runs="$runs" -max_total_time="$seconds" -max_len=1600 \
        -artifact_prefix="$crashes/$target-" -print_final_stats=1 "$work/$target" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "$target failed"
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
done
echo "fuzzing passed"
