#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those missing.
# Usage: tools/deps.sh run|package|test|ci        install what that use needs
#        tools/deps.sh --list run|package|test|ci print those packages, one a line
set -euo pipefail

run_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
          libcli11-dev nlohmann-json3-dev libcpp-httplib-dev fonts-dejavu-core)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev iproute2 xvfb xauth qt6-qpa-plugins
           imagemagick x11-utils procps dbus-daemon prometheus systemd)
# Making the Debian package: dpkg-shlibdeps computes its dependencies, CPack finds the
# binaries with file.
package_pkgs=(dpkg-dev file)
# CI only: clang for the sanitizer and fuzz builds, strace for the package test.
ci_pkgs=(clang libclang-rt-14-dev strace)

list=false
if [ "${1:-}" = "--list" ]; then
    list=true
    shift
fi
case "${1:-run}" in
    run) want=("${run_pkgs[@]}") ;;
    package) want=("${run_pkgs[@]}" "${package_pkgs[@]}") ;;
    test) want=("${run_pkgs[@]}" "${test_pkgs[@]}") ;;
    ci) want=("${run_pkgs[@]}" "${test_pkgs[@]}" "${package_pkgs[@]}" "${ci_pkgs[@]}") ;;
    *) echo "usage: $0 [--list] run|package|test|ci" >&2; exit 2 ;;
esac
if $list; then
    printf '%s\n' "${want[@]}"
    exit 0
fi

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing missing Debian packages: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
