#!/usr/bin/env bash
# Records recording_h264_mp2_cbr.ts: 3 s of an H.264 test picture and a 1 kHz MP2 tone at a
# constant mux rate of 1500 kbit/s (null packets fill it up) with a PCR every 20 ms.
set -euo pipefail
cd "$(dirname "$0")"
ffmpeg -hide_banner -loglevel error -y -fflags +bitexact \
    -f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i sine=frequency=1000:sample_rate=48000 \
    -t 3 -map 0:v -map 1:a \
    -c:v libx264 -preset veryfast -threads 1 -g 25 -b:v 600k -pix_fmt yuv420p \
    -c:a mp2 -b:a 128k -flags +bitexact \
    -f mpegts -muxrate 1500k -pcr_period 20 recording_h264_mp2_cbr.ts
