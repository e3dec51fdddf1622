#!/usr/bin/env bash
# Runs inside the private network that scripts/run.sh creates: brings up
# loopback, gives it the router's address, starts the simulated router and
# then the tool. Not meant to be started by hand.
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"

router=192.168.100.1
sim=build/sim/qtn5570-sim
tool=build/app/qtn5570-tool

ip link set lo up
ip addr add "$router/32" dev lo

fifo=$(mktemp -u)
mkfifo "$fifo"
exec 4<>"$fifo"  # kept open: the router may write more than its "ready" line
"$sim" --address "$router" \
  --memory abnormal \
  --expected-image data/countermeasure_image.bin \
  --flash-write-ms 5000 --restart-refuse-ms 3000 \
  --transcript build/demo-transcript.json "$@" >"$fifo" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 10 line <&4 || line="no answer"
if [[ "$line" != ready ]]; then
  echo "the simulated router did not start: $line" >&2
  exit 1
fi
echo "simulated QTN5570 listening at $router (console TCP 23, TFTP UDP 69)"

# The same router for every run: after a repair, a second run finds
# BootROM 1.04 and says the router is already repaired.
while :; do
  "$tool" || echo "qtn5570-tool ended with status $?" >&2
  [[ -t 0 ]] || break
  read -r -p "Run the tool again against the same simulated router? [y/N] " again || break
  [[ "$again" == [yY]* ]] || break
done
echo "(what the router received: build/demo-transcript.json)"
