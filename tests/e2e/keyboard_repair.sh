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
#   A portable copy: TOOL is copied into WORKDIR and started there; the
#   history file must appear beside the copy.
# usage: keyboard_repair.sh --installed DESKTOP_ENTRY USER SIM IMAGE WORKDIR
#   An installed program: started as USER with the command of the desktop
#   entry's Exec line, from USER's home folder. The history file must appear
#   in USER's ~/.config/qtn5570/ and nowhere beside the program. Needs root
#   (to start the program as USER).
# usage: keyboard_repair.sh --wine EXE SIM IMAGE WORKDIR
#   The Windows program under Wine (EXE: qtn5570-tool.exe of a Windows build;
#   the Wine prefix is that build's, see scripts/wine-env.sh), in the
#   Japanese locale; the history file must appear beside the copy. Without a
#   window manager no window has the focus by itself: the newest window is
#   given it before each key.
# Runs itself again inside a private network namespace (with a user
# namespace of its own where it can). With QTN_E2E_SCREENSHOTS=DIR it also
# leaves a PNG of the screen at each step there (the README's pictures are
# made this way).
set -euo pipefail

installed="" wine=""
if [[ "$1" == --wine ]]; then
  wine=1
  shift
fi
if [[ "$1" == --installed ]]; then
  installed=1 entry=$(realpath "$2") user=$3
  shift 3
  tool=""
else
  tool=$(realpath "$1")
  shift
fi
sim=$(realpath "$1") image=$(realpath "$2") work=$3
xwd2png=$(realpath "$(dirname "$0")/../../scripts/xwd2png.py")
shots=${QTN_E2E_SCREENSHOTS:+$(realpath -m "$QTN_E2E_SCREENSHOTS")}
router=192.168.100.1

if [[ "${QTN_E2E_INSIDE:-}" != 1 ]]; then
  export QTN_E2E_INSIDE=1
  if [[ -n "$installed" ]]; then
    # The program runs as another user: only root can start it so, and in a
    # namespace of its own root would map no other user.
    [[ $(id -u) -eq 0 ]] || { echo "keyboard_repair.sh --installed needs root" >&2; exit 2; }
    exec unshare --net --kill-child -- bash "$0" --installed "$entry" "$user" "$sim" "$image" "$work"
  fi
  mode=()
  [[ -n "$wine" ]] && mode=(--wine)
  # Root inside a chroot gets no user namespace; a network namespace will do.
  if unshare --user --map-root-user --net true 2>/dev/null; then
    exec unshare --user --map-root-user --net --kill-child -- bash "$0" "${mode[@]}" "$tool" "$sim" "$image" "$work"
  fi
  exec unshare --net --kill-child -- bash "$0" "${mode[@]}" "$tool" "$sim" "$image" "$work"
fi

export PATH="$PATH:/usr/sbin:/sbin"
ip link set lo up
ip addr add "$router/32" dev lo

rm -rf "$work"
mkdir -p "$work"
if [[ -n "$wine" ]]; then
  source "$(dirname "$0")/../../scripts/wine-env.sh"
  windows_build=$(dirname "$(dirname "$tool")")
  qtn_wine_env "$windows_build"
  qtn_wine_japanese "$windows_build"
  cp "$tool" "$work/qtn5570-tool.exe"  # the history file is written next to it
  command=(wine "$work/qtn5570-tool.exe")
  history=$work/qtn5570_dedovov.dat
elif [[ -z "$installed" ]]; then
  cp "$tool" "$work/qtn5570-tool"  # the history file is written next to it
  command=("$work/qtn5570-tool")
  history=$work/qtn5570_dedovov.dat
else
  # The desktop entry's command line, without its field codes (%f, %U, ...).
  exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/s/^Exec=//p' "$entry" | head -n 1)
  [[ -n "$exec_line" ]] || { echo "no Exec line in $entry" >&2; exit 1; }
  read -ra words <<<"$exec_line"
  command=()
  for w in "${words[@]}"; do [[ "$w" == %? ]] || command+=("$w"); done
  program=$(command -v "${command[0]}") || { echo "${command[0]} is not installed" >&2; exit 1; }
  home=$(getent passwd "$user" | cut -d: -f6)
  [[ -n "$home" && -d "$home" ]] || { echo "user $user has no home folder" >&2; exit 1; }
  history=$home/.config/qtn5570/qtn5570_dedovov.dat
  beside=$(dirname "$(realpath "$program")")/qtn5570_dedovov.dat
  rm -f "$history"
  [[ ! -e "$beside" ]] || { echo "a history file is already there: $beside" >&2; exit 1; }
  chmod 755 "$work"  # the log of the program, written by root, stays readable
  echo "starting as $user: ${command[*]}"
fi

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [[ -z "$wine" ]] || qtn_wine_stop
  wait 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*" >&2
  echo "windows:" >&2
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    echo "  $w $(xdotool getwindowgeometry "$w" | sed -n 's/.*Geometry: //p')" >&2
  done
  exit 1
}

# A display of our own (the number Xvfb picks is free on this host). Two
# servers started at the same moment elsewhere on the host can race for the
# same number; the loser exits at once, and a second try gets another one.
display=""
for attempt in 1 2 3; do
  exec 3<> <(:)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  # Ready, and really taking connections (the number once went to a server
  # that a client could not reach).
  if read -r -t 10 display <&3 && kill -0 "$xvfb_pid" 2>/dev/null &&
     DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1; then
    pids+=($xvfb_pid)
    break
  fi
  display=""
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
done
[[ -n "$display" ]] || fail "Xvfb did not start"
export DISPLAY=":$display"

mkfifo "$work/sim.out"
"$sim" --address "$router" --memory abnormal --expected-image "$image" \
  --flash-write-ms 1500 --transcript "$work/transcript.json" >"$work/sim.out" &
sim_pid=$!
pids+=($sim_pid)
read -r -t 10 line <"$work/sim.out" || true
[[ "$line" == ready ]] || fail "the simulated router did not start"

start_tool() {
  if [[ -n "$wine" ]]; then
    (cd "$work" && exec "${command[@]}") >"$work/tool.log" 2>&1 &
  elif [[ -z "$installed" ]]; then
    "${command[@]}" >"$work/tool.log" 2>&1 &
  else
    # As the user would from the menu: the user's own identity and home, the
    # default configuration folder, the home folder as working folder.
    (cd "$home" && exec setpriv --reuid="$user" --regid="$(id -g "$user")" --init-groups \
       env -u XDG_CONFIG_HOME -u XDG_RUNTIME_DIR HOME="$home" USER="$user" LOGNAME="$user" \
       "${command[@]}") >"$work/tool.log" 2>&1 &
  fi
  tool_pid=$!
  pids+=($tool_pid)
}

[[ -z "$wine" ]] || qtn_wine_start
start_tool
# Now and then (about one start in twenty on this host) the Qt program finds
# the fresh display refusing it although it just took a client. That is the
# test bed, not the program: a start that ends at once for that reason is
# made again, at most twice.
for retry in 1 2; do
  sleep 1.5
  kill -0 "$tool_pid" 2>/dev/null && break
  grep -q "could not connect to display" "$work/tool.log" 2>/dev/null || break
  echo "the program could not reach the display; starting it again ($retry)"
  wait "$tool_pid" 2>/dev/null || true
  start_tool
done

# Sizes of the dialogs (template size in dialog units through the font).
TARGET=348x226 PROBE=369x190 MAIN=401x245

# The window the operator acts on: the focused one, or under Wine (no
# window manager gives the focus) the newest visible one.
current_window() {
  if [[ -n "$wine" ]]; then
    xdotool search --onlyvisible --name '.' 2>/dev/null | tail -n 1
  else
    xdotool getwindowfocus 2>/dev/null
  fi
}

focused_size() {
  local w
  w=$(current_window) || return 1
  [[ -n "$w" ]] || return 1
  xdotool getwindowgeometry "$w" 2>/dev/null | sed -n 's/.*Geometry: //p'
}

# A key for the window acted on (given the focus first under Wine).
press() {
  if [[ -n "$wine" ]]; then
    xdotool windowfocus --sync "$last" >/dev/null 2>&1 || true
    sleep 0.2
  fi
  xdotool key "$1"
}

# Waits until the focused window is of the given kind ("box": no dialog
# size) and is another window than the one acted on last.
last=""
await() {
  local kind=$1 what=$2 deadline=$((SECONDS + ${3:-20})) w size
  while ((SECONDS < deadline)); do
    kill -0 "$tool_pid" 2>/dev/null || fail "the program ended while waiting for $what"
    w=$(current_window || true)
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
press Return
await box "box: device found"
shot 2-device-found
press Return
await "$MAIN" "main dialog"
shot 3-main-dialog
press alt+t
await box "the write question" 30
shot 4-write-question
press y
await box "box: write finished" 60
shot 5-write-finished
press Return
last=""  # the main dialog again
await "$MAIN" "main dialog after the write"
shot 6-main-dialog-after-the-write
press alt+e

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
[[ -f "$history" ]] || fail "no history file at $history"
grep -qa "$router" "$history" || fail "the history file $history does not hold $router"
if [[ -n "$installed" ]]; then
  [[ $(stat -c %U "$history") == "$user" ]] || fail "the history file does not belong to $user"
  [[ ! -e "$beside" ]] || fail "a history file was written beside the program: $beside"
fi
echo "keyboard repair: passed"
