#!/usr/bin/env bash
# Records recording_h264_16audio.ts: 2 s of an H.264 test picture and sixteen MP2 tone tracks,
# each with its language, so that the PMT (sixteen ISO 639 language descriptors) spans two
# packets.
set -euo pipefail
cd "$(dirname "$0")"
langs=(rus eng deu fra spa ita por pol ukr tur ara chi jpn kor hin nld)
inputs=()
maps=(-map 0:v)
meta=()
for i in "${!langs[@]}"; do
    inputs+=(-f lavfi -i "sine=frequency=$((300 + 50 * i)):sample_rate=48000")
    maps+=(-map "$((i + 1)):a")
    meta+=("-metadata:s:a:$i" "language=${langs[$i]}")
done
ffmpeg -hide_banner -loglevel error -y -fflags +bitexact \
    -f lavfi -i testsrc=size=160x120:rate=25 "${inputs[@]}" \
    -t 2 "${maps[@]}" "${meta[@]}" \
    -c:v libx264 -preset veryfast -threads 1 -g 25 -b:v 200k -pix_fmt yuv420p \
    -c:a mp2 -b:a 32k -ac 1 -flags +bitexact \
    -f mpegts recording_h264_16audio.ts
