#!/usr/bin/env bash
# Builds the programs (release) and their Debian package, and prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh package
cmake --preset release >/dev/null
cmake --build --preset release
rm -rf build/release/packages
(cd build/release && cpack -G DEB >&2)
ls build/release/packages/*.deb
