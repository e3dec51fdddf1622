#!/usr/bin/env bash
# Builds the Debian package of the tool with CPack (packaging/):
#   build/qtn5570-tool_<version>_amd64.deb
# the version being the one the about box shows. Install it with
#   sudo apt install ./build/qtn5570-tool_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
cd build
cpack -G DEB
