#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for SECONDS
# (default 60) on a copy of its seed corpus. A crash input is kept in
# build-fuzz/findings/<target>/; the script then ends with status 1.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# Extra libFuzzer options go in FUZZ_OPTIONS (for example -jobs=2).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(fuzz_telnet_segment fuzz_console_text fuzz_tftp_datagram fuzz_history_file)

scripts/setup.sh

if [[ ! -f build-fuzz/CMakeCache.txt ]]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQTN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build-fuzz -t "${targets[@]}"

# The history file target reads files far larger than libFuzzer's default.
max_len() {
  case "$1" in
    fuzz_history_file) echo 140000 ;;
    *) echo 4096 ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  seeds=fuzz/corpus/$name
  work=build-fuzz/corpus/$name
  findings=build-fuzz/findings/$name
  mkdir -p "$work" "$findings"
  echo "== $t: ${seconds}s"
  inputs=("$work" "$seeds")
  [[ -d fuzz/regressions/$name ]] && inputs+=("fuzz/regressions/$name")
  rc=0
  build-fuzz/fuzz/$t -max_total_time="$seconds" -max_len="$(max_len "$t")" -print_final_stats=1 \
    -artifact_prefix="$findings/" ${FUZZ_OPTIONS:-} "${inputs[@]}" >"build-fuzz/$t.log" 2>&1 || rc=$?
  grep -E '^(stat::|#[0-9]+[[:space:]]+DONE|==[0-9]+==ERROR|SUMMARY)' "build-fuzz/$t.log" || true
  # Crashes, leaks, time-outs and memory blow-ups are findings; a unit that
  # was merely slow (libFuzzer keeps those too) is reported, not failed.
  if compgen -G "$findings/slow-unit-*" >/dev/null; then
    echo "   $t: slow inputs kept in $findings/ (not a failure)"
  fi
  found=no
  for kind in crash leak timeout oom; do
    compgen -G "$findings/$kind-*" >/dev/null && found=yes
  done
  if [[ $rc -ne 0 || $found == yes ]]; then
    echo "!! $t: finding kept in $findings/ (log: build-fuzz/$t.log)"
    status=1
  fi
done
exit $status
