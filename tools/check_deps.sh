#!/usr/bin/env bash
# Fails when a configured build found a CMake package that a fresh machine would not have:
# every package config under /usr recorded in the build's cache must belong to a Debian
# package that tools/deps.sh installs for that use, or to one they depend on.
# Usage: tools/check_deps.sh BUILD_DIR run|test|ci
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
use=${2:?run, test or ci}
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "check_deps: no $cache; configure first" >&2; exit 2; }

mapfile -t wanted < <(tools/deps.sh --list "$use")
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
              --no-replaces --no-enhances "${wanted[@]}" | grep -v '^[ <]' | sort -u)

missing=()
while IFS= read -r dir; do
    cfg=$(ls "$dir"/*Config.cmake "$dir"/*-config.cmake 2>/dev/null | head -n 1 || true)
    [ -n "$cfg" ] || continue
    owner=$(dpkg -S "$(realpath "$cfg")" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
    [ -n "$owner" ] || owner=$(dpkg -S "$cfg" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
    if [ -z "$owner" ]; then
        missing+=("$cfg (no Debian package owns it)")
    elif ! grep -qx "$owner" <<<"$closure"; then
        missing+=("$owner (for $cfg)")
    fi
done < <(grep -E '^[A-Za-z0-9_]+_DIR:PATH=/usr/' "$cache" | sed 's/^[^=]*=//' | sort -u)

if [ ${#missing[@]} -gt 0 ]; then
    echo "check_deps: $build uses packages that 'tools/deps.sh $use' does not install:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
fi
echo "check_deps: every CMake package of $build comes from 'tools/deps.sh $use'"
