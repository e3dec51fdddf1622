#!/usr/bin/env bash
# Installs the Debian packages the project needs, once. Safe to run again:
# it installs only what is missing. Needs root for the installation itself.
#   scripts/setup.sh            the Linux build and its tests
#   scripts/setup.sh --windows  also the Windows cross build and Wine
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  python3
  curl        # a real TFTP client, used by the simulator's tests
  iproute2    # private network of the demo run
  inetutils-telnetd             # a real TELNET server for the console tests
  qt6-base-dev                  # dialogs and message boxes (Qt 6 Widgets)
  fonts-ipafont-gothic          # the dialogs' font face (metric-compatible)
  xvfb xdotool                  # end-to-end test: the real program on a virtual X display, driven by keys
  x11-apps                      # xwd: the end-to-end runs' screenshots (Linux and Wine)
  clang libclang-rt-14-dev      # fuzz targets: clang with libFuzzer and the sanitizers (scripts/fuzz.sh)
  librsvg2-bin                  # the build renders the tool's icon from data/qtn5570-tool.svg
  dpkg-dev                      # the Debian package: its dependencies from the program (dpkg-shlibdeps)
  lintian desktop-file-utils appstream file  # the package's test: lintian, the desktop entry, the metainfo
)
if [[ "${1:-}" == "--windows" ]]; then
  packages+=(
    g++-mingw-w64-x86-64-posix   # the cross compiler, posix thread model
    googletest                   # GoogleTest's sources, built for Windows
    wine wine64                  # runs the Windows tests (64-bit only)
    fonts-wine                   # Wine's own fonts (caption buttons), copied into the prefix
    locales                      # localedef: the Japanese locale for Wine
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "These Debian packages are missing: ${missing[*]}" >&2
  echo "Installing them needs root. Run as root once:" >&2
  echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
  echo "or run this script as root: sudo $0 $*" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
