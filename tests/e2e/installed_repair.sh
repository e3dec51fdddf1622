#!/usr/bin/env bash
# The installed program, end to end. Installs the Debian package on this
# machine with apt (root; meant for CI and other disposable machines: the
# package and the user stay), then repairs the simulated router with the
# program the package's desktop entry starts, as an ordinary user, operated
# with the keyboard alone (keyboard_repair.sh --installed). The history file
# must appear in that user's ~/.config/qtn5570/, created by the program.
#
# usage: installed_repair.sh DEB SIM IMAGE WORKDIR
set -euo pipefail

deb=$(realpath "$1") sim=$(realpath "$2") image=$(realpath "$3") work=$4
here=$(dirname "$(realpath "$0")")
user=qtn5570-e2e
entry=/usr/share/applications/qtn5570-tool.desktop

if [[ $(id -u) -ne 0 ]]; then
  echo "installed_repair.sh installs a package and adds a user: it needs root" >&2
  exit 2
fi

export DEBIAN_FRONTEND=noninteractive
# --reinstall: the same version built again replaces the one installed.
apt-get install -y -q --reinstall --no-install-recommends "$deb"
[[ -x /usr/bin/qtn5570-tool && -f "$entry" ]] || { echo "the package did not install the program and its entry" >&2; exit 1; }

if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user"
fi
home=$(getent passwd "$user" | cut -d: -f6)
rm -rf "$home/.config/qtn5570"  # the program creates it

bash "$here/keyboard_repair.sh" --installed "$entry" "$user" "$sim" "$image" "$work"
ls -l "$home/.config/qtn5570/"
echo "installed repair: passed"
