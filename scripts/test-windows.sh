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

export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

# --- Into a private network namespace (once) ---------------------------------
if [[ "${QTN_WINE_NAMESPACE:-}" != "$$" && "${QTN_WINE_NAMESPACE:-}" != inside ]]; then
  # Whatever wineserver serves this prefix (outside, say) must not be used.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  if [[ $(id -u) -eq 0 ]]; then
    exec unshare --net -- env QTN_WINE_NAMESPACE=inside "$0" -- "${ctest_args[@]}"
  else
    exec unshare --user --map-root-user --net -- env QTN_WINE_NAMESPACE=inside "$0" -- "${ctest_args[@]}"
  fi
fi
ip link set lo up

# --- The prefix's wineserver, inside; no stdio of ctest's --------------------
mkdir -p "$WINEPREFIX"
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true; wineserver -w >/dev/null 2>&1 || true' EXIT

if [[ ! -f "$WINEPREFIX/.qtn-ready" ]]; then
  echo "Making the Wine prefix $WINEPREFIX (once per build folder)"
  wine wineboot -i </dev/null >/dev/null 2>&1
  # Japanese dialog fonts: the template's faces drawn with the IPA fonts.
  reg=$(mktemp --suffix=.reg)
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]\r\n'
    printf '"ＭＳ Ｐゴシック"="IPAPGothic"\r\n"MS PGothic"="IPAPGothic"\r\n"MS UI Gothic"="IPAPGothic"\r\n'
    printf '"ＭＳ ゴシック"="IPAGothic"\r\n"MS Gothic"="IPAGothic"\r\n\r\n'
  } | iconv -f UTF-8 -t UTF-16LE | { printf '\xff\xfe'; cat; } >"$reg"
  wine regedit /S "$(winepath -w "$reg")" </dev/null >/dev/null 2>&1
  rm -f "$reg"
  # Wine's own fonts (Marlett, Tahoma, ...), which Debian's Wine does not find.
  fonts="$WINEPREFIX/drive_c/windows/Fonts"
  mkdir -p "$fonts"
  cp -n /usr/share/wine/fonts/*.ttf "$fonts"/ 2>/dev/null || true
  touch "$WINEPREFIX/.qtn-ready"
else
  wine wineboot </dev/null >/dev/null 2>&1
fi

cd "$build"
ctest --output-on-failure -j "$(nproc)" "${ctest_args[@]}"
