#!/usr/bin/env bash
# Builds the window program (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh run
cmake --preset release >/dev/null
cmake --build --preset release
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display: the window needs a graphical session (DISPLAY or WAYLAND_DISPLAY is not set)." >&2
    exit 1
fi
exec build/release/iptv-velmora
