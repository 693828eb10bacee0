#!/usr/bin/env bash
# Live throughput, side by side. In a private network namespace our sender sends RATE Mbit/s
# (7 packets a datagram) for SECONDS to a group on lo, once to iptvprobe and once to a bare loop
# that only reads (bench_bare_receiver, the floor). For each rate prints the packets sent and,
# for both receivers, the packets counted, the kernel's drops and the CPU seconds used.
# Needs root. Usage: bench/live.sh [BUILD_DIR] [SECONDS] [RATE...]  (build/dev 8 1000 2000)
set -euo pipefail
build=${1:-build/dev}
seconds=${2:-8}
rates=("${@:3}")
[ ${#rates[@]} -gt 0 ] || rates=(1000 2000)
if [ "$(id -u)" -ne 0 ]; then
    echo "bench/live.sh needs root for a private network namespace" >&2
    exit 1
fi
exec unshare -n bash -s "$build" "$seconds" "${rates[@]}" <<'INNER'
set -euo pipefail
build=$1 seconds=$2
shift 2
ip link set lo up multicast on
ip route add 239.0.0.0/8 dev lo
group=239.77.0.1:5500
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Runs the receiver command under bench_measure while tssend sends RATE for the time.
receive() {
    local rate=$1
    shift
    "$build/bench/live/bench_measure" "$@" >"$tmp/rx" 2>"$tmp/cost" &
    local rx=$!
    sleep 0.5
    "$build/tools/tssend/tssend" --interface lo --group "$group" --bitrate "$rate" \
        --duration "$seconds" >"$tmp/tx"
    wait "$rx" || true  # the probe exits 1 on drops: that is in the table
}
sent() { sed -n 's/^sent .* bytes, \([0-9]*\) packets in .*/\1/p' "$tmp/tx"; }
cpu() { sed -n 's/^cpu_s \([0-9.]*\) .*/\1/p' "$tmp/cost"; }
# A number from the probe's final JSON record.
final() { grep '"type":"final"' "$tmp/rx" | sed "s/.*,\"$1\":\([0-9]*\).*/\1/"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-8s %12s | %12s %10s %6s | %12s %10s %6s\n' "Mbit/s" "sent" \
    "probe count" "drops" "CPU s" "floor count" "drops" "CPU s"
for rate in "$@"; do
    receive "$rate" "$build/iptvprobe" --interface lo --group "$group" \
        --duration "$((seconds + 2))" --format json
    probe=("$(final packets)" "$(final kernel_drops)" "$(cpu)")
    sent_probe=$(sent)
    receive "$rate" "$build/bench/live/bench_bare_receiver" lo "$group" "$((seconds + 2))"
    read -r _ floor_packets _ floor_drops _ < "$tmp/rx"
    sent_floor=$(sent)
    # The generator is deterministic, so both runs send the same packets unless the sender
    # fell behind; then the two counts differ and both are shown.
    sent_text=$sent_probe
    [ "$sent_probe" = "$sent_floor" ] || sent_text="$sent_probe/$sent_floor"
    printf '%-8s %12s | %12s %10s %6s | %12s %10s %6s\n' "$rate" "$sent_text" \
        "${probe[0]}" "${probe[1]}" "${probe[2]}" "$floor_packets" "$floor_drops" "$(cpu)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
INNER
