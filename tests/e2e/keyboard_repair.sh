#!/usr/bin/env bash
# End to end: the real program on a virtual X display repairs the simulated
# QTN5570, operated with the keyboard alone, as an operator would:
#   target address dialog: Enter ("開始", default address 192.168.100.1)
#   box "device found":    Enter
#   main dialog:           Alt+T ("実行")
#   write question:        Y ("はい")
#   box "write finished":  Enter
#   main dialog:           Alt+E ("終了") -> the program ends
# Then the simulated router must hold the tool's image, report BootROM 1.04
# and "tftp host" as before, and the program must have exited by itself.
#
# usage: keyboard_repair.sh TOOL SIM IMAGE WORKDIR
# Runs itself again inside a private user + network namespace. With
# QTN_E2E_SCREENSHOTS=DIR it also leaves a PNG of the screen at each step
# there (the README's pictures are made this way).
set -euo pipefail

tool=$(realpath "$1") sim=$(realpath "$2") image=$(realpath "$3") work=$4
xwd2png=$(realpath "$(dirname "$0")/../../scripts/xwd2png.py")
shots=${QTN_E2E_SCREENSHOTS:+$(realpath -m "$QTN_E2E_SCREENSHOTS")}
router=192.168.100.1

if [[ "${QTN_E2E_INSIDE:-}" != 1 ]]; then
  export QTN_E2E_INSIDE=1
  # Root inside a chroot gets no user namespace; a network namespace will do.
  if unshare --user --map-root-user --net true 2>/dev/null; then
    exec unshare --user --map-root-user --net --kill-child -- bash "$0" "$@"
  fi
  exec unshare --net --kill-child -- bash "$0" "$@"
fi

export PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up
ip addr add "$router/32" dev lo

rm -rf "$work"
mkdir -p "$work"
cp "$tool" "$work/qtn5570-tool"  # the history file is written next to it

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  echo "windows:" >&2
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  $w $(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" >&2
  done
  exit 1
}

# A display of our own (the number Xvfb picks is free on this host).
exec 3<> <(:)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 display <&3 || fail "Xvfb did not start"
export DISPLAY=":$display"

mkfifo "$work/sim.out"
"$sim" --address "$router" --memory abnormal --expected-image "$image" \
  --flash-write-ms 1500 --transcript "$work/transcript.json" >"$work/sim.out" &
sim_pid=$!
pids+=($sim_pid)
read -r -t 10 line <"$work/sim.out" || true
[[ "$line" == ready ]] || fail "the simulated router did not start"

"$work/qtn5570-tool" >"$work/tool.log" 2>&1 &
tool_pid=$!
pids+=($tool_pid)

# Sizes of the dialogs (template size in dialog units through the font).
TARGET=348x226 PROBE=369x190 MAIN=401x245

focused_size() {
  local w
  w=$(xdotool getwindowfocus 2>/dev/null) || return 1
  xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p'
}

# Waits until the focused window is of the given kind ("box": no dialog
# size) and is another window than the one acted on last.
last=""
await() {
  local kind=$1 what=$2 deadline=$((SECONDS + ${3:-20})) w size
  while ((SECONDS < deadline)); do
    kill -0 "$tool_pid" 2>/dev/null || fail "the program ended while waiting for $what"
    w=$(xdotool getwindowfocus 2>/dev/null || true)
    size=$(focused_size || true)
    if [[ -n "$w" && "$w" != "$last" && -n "$size" ]]; then
      case "$kind" in
        box) [[ "$size" != "$TARGET" && "$size" != "$PROBE" && "$size" != "$MAIN" ]] && { last=$w; sleep 0.3; return; } ;;
        *) [[ "$size" == "$kind" ]] && { last=$w; sleep 0.3; return; } ;;
      esac
    fi
    sleep 0.1
  done
  fail "no $what within the time allowed"
}

# With QTN_E2E_SCREENSHOTS: the visible windows, bottom to top.
shot() {
  [[ -n "$shots" ]] || return 0
  mkdir -p "$shots"
  local parts=() w n=0 X Y WIDTH HEIGHT
  for w in $(xdotool search --onlyvisible --name '.'); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    ((WIDTH > 1 && HEIGHT > 1)) || continue
    xwd -id "$w" -silent >"$work/shot$n.xwd"
    parts+=("$X,$Y,$work/shot$n.xwd")
    n=$((n + 1))
  done
  python3 "$xwd2png" "$shots/$1.png" "${parts[@]}"
}

await "$TARGET" "target address dialog"
shot 1-target-address
xdotool key Return
await box "box: device found"
shot 2-device-found
xdotool key Return
await "$MAIN" "main dialog"
shot 3-main-dialog
xdotool key alt+t
await box "the write question" 30
shot 4-write-question
xdotool key y
await box "box: write finished" 60
shot 5-write-finished
xdotool key Return
last=""  # the main dialog again
await "$MAIN" "main dialog after the write"
shot 6-main-dialog-after-the-write
xdotool key alt+e

for _ in $(seq 100); do kill -0 "$tool_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$tool_pid" 2>/dev/null && fail "the program did not end after Alt+E"
wait "$tool_pid" || fail "the program exited with status $?"

kill -TERM "$sim_pid"
wait "$sim_pid" || true
python3 - "$work/transcript.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))["state"]
expected = {"image_received": True, "image_length": 131072, "image_matches_expected": True,
            "bootrom_version": "1.04", "tftp_host": "none"}
bad = {k: (state.get(k), v) for k, v in expected.items() if state.get(k) != v}
if bad:
    sys.exit("router state (got, expected): %r" % bad)
PY
[[ -f "$work/qtn5570_dedovov.dat" ]] || fail "no history file was written next to the program"
echo "keyboard repair: passed"
