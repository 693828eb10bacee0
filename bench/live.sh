#!/usr/bin/env bash
# Live throughput: in a private network namespace, our sender sends RATE Mbit/s for SECONDS to a
# group on lo while the engine receives it. Prints packets sent and counted, kernel drops and the
# receiver's CPU seconds. Needs root. Usage: bench/live.sh [BUILD_DIR] [RATE] [SECONDS]
set -euo pipefail
build=${1:-build/dev}
rate=${2:-1000}
seconds=${3:-10}
if [ "$(id -u)" -ne 0 ]; then
    echo "bench/live.sh needs root for a private network namespace" >&2
    exit 1
fi
exec unshare -n bash -s "$build" "$rate" "$seconds" <<'INNER'
set -euo pipefail
build=$1 rate=$2 seconds=$3
ip link set lo up multicast on
ip route add 239.0.0.0/8 dev lo
"$build/bench/live/bench_live_receiver" lo 239.77.0.1:5500 "$((seconds + 2))" &
receiver=$!
sleep 0.5
"$build/tools/tssend/tssend" --interface lo --group 239.77.0.1:5500 --bitrate "$rate" --duration "$seconds"
wait "$receiver"
INNER
