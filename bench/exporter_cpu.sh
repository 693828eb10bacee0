#!/usr/bin/env bash
# What the exporter costs the probe. In a private network namespace, iptvprobe --listen analyses
# 64 groups while our sender sends RATE Mbit/s to one of them for SECONDS, first without
# scrapes, then scraped every second; then, without traffic, it is scraped 200 times back to
# back. Prints the CPU time the probe's HTTP threads take per scrape of the 64 groups, their
# share of one core when scraped every second at RATE, and the whole probe's CPU in both
# phases (that difference is within the noise of the sender sharing the machine).
# Needs root. Usage: bench/exporter_cpu.sh [BUILD_DIR] [RATE] [SECONDS]
set -euo pipefail
build=${1:-build/dev}
rate=${2:-1000}
seconds=${3:-10}
if [ "$(id -u)" -ne 0 ]; then
    echo "bench/exporter_cpu.sh needs root for a private network namespace" >&2
    exit 1
fi
exec unshare -n bash -s "$build" "$rate" "$seconds" <<'INNER'
set -euo pipefail
build=$1 rate=$2 seconds=$3
ip link set lo up multicast on
ip route add 239.0.0.0/8 dev lo

# CPU nanoseconds of the probe's threads whose name matches the pattern.
cpu_ns() {
    local sum=0 t run rest
    for t in /proc/"$probe"/task/*; do
        [[ $(cat "$t/comm") =~ $1 ]] || continue
        read -r run rest < "$t/schedstat"
        sum=$((sum + run))
    done
    echo "$sum"
}
percent() { awk -v ns="$1" -v s="$2" 'BEGIN { printf "%.3f", ns / (s * 1e9) * 100 }'; }

groups=()
for i in $(seq 1 64); do groups+=(--group "239.78.0.$i:5500"); done
out=$(mktemp)
"$build/iptvprobe" --interface lo "${groups[@]}" --listen 127.0.0.1:9464 --interval 3600 >"$out" &
probe=$!
trap 'kill -INT $probe 2>/dev/null; rm -f "$out"' EXIT
sleep 1
send() { "$build/tools/tssend/tssend" --interface lo --group 239.78.0.1:5500 --bitrate "$rate" \
             --duration "$seconds" >/dev/null; }

all0=$(cpu_ns .); start=$(date +%s.%N)
send
all1=$(cpu_ns .); end=$(date +%s.%N)
quiet_s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

http0=$(cpu_ns '^http-'); all2=$(cpu_ns .); start=$(date +%s.%N)
"$build/bench/probe/bench_scrape" 127.0.0.1 9464 "$seconds" 1 >/dev/null &
scraper=$!
send
wait "$scraper"
http1=$(cpu_ns '^http-'); all3=$(cpu_ns .); end=$(date +%s.%N)
scraped_s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')

sleep 1
http2=$(cpu_ns '^http-')
client=$("$build/bench/probe/bench_scrape" 127.0.0.1 9464 200 0)
http3=$(cpu_ns '^http-')

kill -INT "$probe"
wait "$probe" || true
trap - EXIT
final=$(grep '^final 239.78.0.1:5500 ' "$out" | sed 's/.* packets=\([0-9]*\) .*kernel_drops=\([0-9]*\).*/packets \1, kernel drops \2/')
rm -f "$out"

echo "scrape of 64 groups: $(awk -v ns=$((http3 - http2)) 'BEGIN { printf "%.3f", ns / 200 / 1e6 }') ms of the probe's CPU (HTTP threads, mean of 200 scrapes)"
echo "  $client"
echo "scraped every second at $rate Mbit/s: the HTTP threads took $(percent $((http1 - http0)) "$scraped_s") % of one core"
echo "the whole probe: $(percent $((all1 - all0)) "$quiet_s") % of one core without scrapes, $(percent $((all3 - all2)) "$scraped_s") % with"
echo "the loaded group over both phases: $final"
INNER
