#!/usr/bin/env bash
# Many groups in one probe. In a private network namespace one sender process feeds GROUPS
# groups (239.77.1.1 on, one port) at MBITS each for SECONDS, all received by one iptvprobe.
# Prints whether every group was counted exactly and without kernel drops, and the probe's CPU
# seconds, most threads at once and peak resident memory.
# Needs root. Usage: bench/live_groups.sh [BUILD_DIR] [SECONDS] [GROUPS] [MBITS]  (build/dev 10 64 15)
set -euo pipefail
build=${1:-build/dev}
seconds=${2:-10}
groups=${3:-64}
mbits=${4:-15}
if [ "$(id -u)" -ne 0 ]; then
    echo "bench/live_groups.sh needs root for a private network namespace" >&2
    exit 1
fi
exec unshare -n bash -s "$build" "$seconds" "$groups" "$mbits" <<'INNER'
set -euo pipefail
build=$1 seconds=$2 groups=$3 mbits=$4
ip link set lo up multicast on
ip route add 239.0.0.0/8 dev lo
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

args=()
for ((i = 1; i <= groups; i++)); do args+=(--group "239.77.1.$i:5500"); done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/live/bench_measure" "$build/iptvprobe" --interface lo "${args[@]}" \
    --duration "$((seconds + 3))" --format json >"$tmp/rx" 2>"$tmp/cost" &
probe=$!
sleep 1
"$build/bench/live/bench_group_sender" lo 239.77.1.1 "$groups" 5500 "$mbits" "$seconds" \
    >"$tmp/expected"
wait "$probe" || true  # exit code 1 or 2 is a finding, reported below

grep '"type":"final"' "$tmp/rx" >"$tmp/finals"
value() { sed "s/.*,\"$2\":\([0-9]*\).*/\1/" <<<"$1"; }
exact=0 drops=0 packets=0
while read -r group _ want _ want_video; do
    record=$(grep "\"group\":\"$group\"" "$tmp/finals" || true)
    if [ -z "$record" ]; then
        echo "$group: no final record"
        continue
    fi
    got=$(value "$record" packets) video=$(value "$record" video_packets)
    errors=$(value "$record" errors) dropped=$(value "$record" kernel_drops)
    drops=$((drops + dropped))
    packets=$((packets + got))
    if [ "$got" = "$want" ] && [ "$video" = "$want_video" ] && [ "$errors" = 0 ] &&
        [ "$dropped" = 0 ]; then
        exact=$((exact + 1))
    else
        echo "$group: packets $got of $want, video $video of $want_video, errors $errors, kernel drops $dropped"
    fi
done <"$tmp/expected"
echo "groups counted exactly: $exact of $groups; packets $packets; kernel drops $drops"
sed -n 's/^cpu_s \([0-9.]*\) threads \([0-9]*\) peak_rss_mib \([0-9.]*\)$/probe: CPU seconds \1, threads \2, peak RSS \3 MiB/p' \
    "$tmp/cost"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
INNER
