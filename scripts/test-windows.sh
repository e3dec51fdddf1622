#!/usr/bin/env bash
# Runs the Windows build's tests (build-windows/, from scripts/build-windows.sh)
# under Wine, through CTest, inside a private network namespace of their own.
#   scripts/test-windows.sh [-- ctest arguments, e.g. -L console]
#
# Wine makes every socket in wineserver, so the prefix's wineserver is
# started here, inside the namespace; a wineserver of the same prefix
# running elsewhere is ended first. The Wine prefix (build-windows/wine) is
# made once per build folder, with the Japanese font mapping and Wine's own
# fonts, and then reused.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$PWD/build-windows
export PATH="$PATH:/usr/sbin:/sbin"

ctest_args=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --) shift; ctest_args=("$@"); break ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

if [[ ! -f "$build/CTestTestfile.cmake" ]]; then
  echo "no Windows build in $build: run scripts/build-windows.sh first" >&2
  exit 2
fi

source scripts/wine-env.sh
qtn_wine_env "$build"

# --- Into a private network namespace (once) ---------------------------------
if [[ "${QTN_WINE_NAMESPACE:-}" != "$$" && "${QTN_WINE_NAMESPACE:-}" != inside ]]; then
  # Whatever wineserver serves this prefix (outside, say) must not be used.
  qtn_wine_stop
  if [[ $(id -u) -eq 0 ]]; then
    exec unshare --net -- env QTN_WINE_NAMESPACE=inside "$0" -- "${ctest_args[@]}"
  else
    exec unshare --user --map-root-user --net -- env QTN_WINE_NAMESPACE=inside "$0" -- "${ctest_args[@]}"
  fi
fi
ip link set lo up

# --- The prefix's wineserver, inside; the prefix once -----------------------
# Both end with the script: the wineserver and the simulated router's
# control server (started below).
sim_control_pid=
qtn_sim_control_stop() {
  if [[ -n $sim_control_pid ]]; then
    kill "$sim_control_pid" 2>/dev/null || true
    wait "$sim_control_pid" 2>/dev/null || true
    sim_control_pid=
  fi
}
qtn_wine_start
trap 'qtn_sim_control_stop; qtn_wine_stop' EXIT

# --- The simulated router, a Linux program (the Linux build's) --------------
# The Windows suites that drive sim::Simulator reach it through its control
# server, here in the same namespace, named by QTN_SIM_CONTROL.
sim_program=$PWD/build/sim/qtn5570-sim
if [[ ! -x $sim_program ]]; then
  cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -t qtn5570-sim
fi
export QTN_SIM_CONTROL=127.0.0.1:5570
sim_control_log=$build/sim-control.log
"$sim_program" --control "$QTN_SIM_CONTROL" </dev/null >"$sim_control_log" 2>&1 &
sim_control_pid=$!
for _ in $(seq 100); do
  grep -qx ready "$sim_control_log" && break
  kill -0 "$sim_control_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -qx ready "$sim_control_log"; then
  echo "qtn5570-sim --control did not start:" >&2
  cat "$sim_control_log" >&2
  exit 1
fi

cd "$build"
# The UI tests draw with Wine's null driver; each test process has a desktop
# of its own (TestUi), so they run side by side.
(qtn_wine_headless; ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}")
cd ..
qtn_sim_control_stop

# --- The whole program: a keyboard-only repair of the simulated router ------
# Only for the whole suite (no ctest arguments). It makes a namespace and a
# wineserver of its own, so this one's goes first. The simulated router is a
# Linux program, from the Linux build.
if [[ ${#ctest_args[@]} -eq 0 ]]; then
  qtn_wine_stop
  QTN_E2E_SCREENSHOTS=${QTN_E2E_SCREENSHOTS:-$build/e2e/screenshots} \
    bash tests/e2e/keyboard_repair.sh --wine "$build/app/qtn5570-tool.exe" build/sim/qtn5570-sim \
      data/countermeasure_image.bin "$build/e2e/keyboard_repair"
fi
