#!/usr/bin/env bash
# Builds the project and runs the whole test suite.
#   scripts/test.sh              release build with debug info (build/)
#   scripts/test.sh --sanitize   the same suite under ASan + UBSan (build-asan/)
# Extra arguments after -- go to ctest (for example: -- -L console).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
sanitize=OFF
ctest_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --sanitize) build=build-asan; sanitize=ON ;;
    --) shift; ctest_args=("$@"); break ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

scripts/setup.sh

cmake -S . -B "$build" -G Ninja -DQTN_SANITIZE="$sanitize" >/dev/null
cmake --build "$build"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}"
