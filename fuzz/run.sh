#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded number of inputs, seeded
# with packets and sections of the recorded test streams; the whole packet path runs for a
# bounded time instead. Any crash fails the script; the crashing input is kept in
# build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${FUZZ_RUNS:-200000}"
seconds="${FUZZ_SECONDS:-60}"
packet_path_seconds="${FUZZ_PACKET_PATH_SECONDS:-120}"
targets=(fuzz_ts_packet fuzz_pat fuzz_pmt fuzz_sections fuzz_packet_path)

cmake --preset fuzz >/dev/null
# Only the fuzz targets, so that code they do not use cannot stop the fuzzing.
cmake --build --preset fuzz --target "${targets[@]}"

bin=build/fuzz/fuzz
crashes=build/fuzz/crashes
mkdir -p "$crashes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

recording=tests/data/recording_h264_mp2.ts
long_pmt=tests/data/recording_h264_16audio.ts
for t in "${targets[@]}"; do mkdir -p "$work/$t"; done
dd if="$recording" of="$work/fuzz_ts_packet/first" bs=188 count=8 status=none
# The PAT section (16 bytes) and the PMT section (26 bytes) behind the pointer fields.
dd if="$recording" of="$work/fuzz_pat/pat" bs=1 skip=$((188 + 5)) count=16 status=none
dd if="$recording" of="$work/fuzz_pmt/pmt" bs=1 skip=$((2 * 188 + 5)) count=26 status=none
# A selector byte, then the two packets of a PMT section (PID and sync byte are set anyway).
{ printf '\x00'; dd if="$long_pmt" bs=188 skip=2 count=2 status=none; } >"$work/fuzz_sections/pmt"
{ printf '\x06'; dd if="$long_pmt" bs=188 count=40 status=none; } >"$work/fuzz_packet_path/start"

for target in "${targets[@]}"; do
    bound=(-runs="$runs" -max_total_time="$seconds")
    if [ "$target" = fuzz_packet_path ]; then bound=(-max_total_time="$packet_path_seconds"); fi
    echo "== $target: ${bound[*]}"
    log="$work/$target.log"
    if ! "$bin/$target" "${bound[@]}" -max_len=8000 \
        -artifact_prefix="$crashes/$target-" -print_final_stats=1 "$work/$target" >"$log" 2>&1; then
        tail -n 40 "$log"
        echo "$target failed"
        exit 1
    fi
    grep -E '^(Done|stat::number_of_executed_units)' "$log" || true
done
echo "fuzzing passed"
