#!/usr/bin/env bash
# Builds the tool and runs it against the simulated QTN5570.
#
# Both run inside a private network (a user + network namespace made here,
# no root needed) in which the simulated router holds the tool's default
# address 192.168.100.1, so the operator just follows the dialogs. The
# router starts with the fault; after a successful write it reports
# BootROM 1.04.
#   scripts/run.sh [simulator options]   (see: build/sim/qtn5570-sim --help)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

# A user namespace is refused inside a chroot; root can do with a network
# namespace alone.
if unshare --user --map-root-user --net true 2>/dev/null; then
  exec unshare --user --map-root-user --net --kill-child -- bash scripts/private-run.sh "$@"
fi
exec unshare --net --kill-child -- bash scripts/private-run.sh "$@"
