#!/usr/bin/env bash
# Screenshots of the main window on a real X server (Xvfb), saved under docs/:
#   docs/main-window-idle.png  the program as it starts
#   docs/main-window.png       in the middle of a running test, fed by our sender (needs root:
#                              the test runs in a private network namespace)
#   docs/diagram.png           the bitrate chart window during such a test (root too)
# Usage: tools/screenshot.sh [build-dir]   (default build/dev; both programs must be built)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
xvfb=(xvfb-run -a -s "-screen 0 1280x800x24")

# The program itself, idle: start it, let it map its window, grab that window.
"${xvfb[@]}" bash -c '
    "$1" & pid=$!
    trap "kill $pid 2>/dev/null || true" EXIT
    for _ in $(seq 50); do
        xwininfo -name "IP TV Velmora" >/dev/null 2>&1 && break
        sleep 0.2
    done
    sleep 1  # first paint
    import -window "IP TV Velmora" "$2"
' _ "$build/iptv-velmora" docs/main-window-idle.png
echo "saved docs/main-window-idle.png"

"${xvfb[@]}" "$build/tests/ui/window_screenshot" docs/main-window.png
"${xvfb[@]}" "$build/tests/ui/diagram_screenshot" docs/diagram.png
