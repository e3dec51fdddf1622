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
"$sim" --address "$router" \
  --memory abnormal \
  --expected-image data/countermeasure_image.bin \
  --flash-write-ms 5000 --restart-refuse-ms 3000 \
  --transcript build/demo-transcript.json "$@" >"$fifo" &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r line <"$fifo"
if [[ "$line" != ready ]]; then
  echo "the simulated router did not start: $line" >&2
  exit 1
fi
echo "simulated QTN5570 listening at $router (console TCP 23, TFTP UDP 69)"

if [[ -x "$tool" ]]; then
  "$tool"
else
  echo "The tool's dialogs are not built yet; checking the simulated router instead:"
  curl -s --max-time 5 "tftp://$router/config" | head -n 5
  echo "(transcript of the router: build/demo-transcript.json)"
fi
