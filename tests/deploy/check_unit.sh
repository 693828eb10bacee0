#!/usr/bin/env bash
# Checks a probe service unit: systemd-analyze verify accepts it without a single complaint
# (its ExecStart program must exist), and its sandbox scores "OK" or better in
# systemd-analyze security; prints the score.
# Usage: check_unit.sh UNIT_FILE
set -euo pipefail
unit=${1:?unit file}
if ! command -v systemd-analyze >/dev/null; then
    echo "check_unit: systemd-analyze is missing (tools/deps.sh test installs it)" >&2
    exit 1
fi

# verify also loads the units the file names (network-online.target, ...) from this machine.
if ! complaints=$(timeout 60 systemd-analyze verify "$unit" 2>&1) || [ -n "$complaints" ]; then
    echo "check_unit: systemd-analyze verify refuses $unit:" >&2
    echo "$complaints" >&2
    exit 1
fi
echo "check_unit: systemd-analyze verify accepts $unit"

report=$(timeout 60 systemd-analyze security --offline=true "$unit")
score=$(grep 'Overall exposure level' <<<"$report")
echo "check_unit: $score"
case "$score" in
    *" PERFECT"* | *" SAFE"* | *" OK"*) ;;
    *)
        echo "check_unit: $unit is exposed more than \"OK\"; what it leaves open:" >&2
        grep '^✗' <<<"$report" >&2
        exit 1
        ;;
esac
