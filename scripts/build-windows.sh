#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64 (build-windows/).
#   scripts/build-windows.sh               everything: build-windows/app/qtn5570-tool.exe and the tests
#   scripts/build-windows.sh <target>...   only these targets
# The tests run under Wine with scripts/test-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --windows

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-windows -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
if [[ $# -gt 0 ]]; then
  targets=()
  for t in "$@"; do targets+=(-t "$t"); done
  cmake --build build-windows "${targets[@]}"
else
  cmake --build build-windows
fi
