# Sourced by the scripts that run the Windows program under Wine
# (scripts/test-windows.sh, tests/e2e/keyboard_repair.sh --wine).
#
#   qtn_wine_env BUILD_DIR     the environment: the prefix BUILD_DIR/wine,
#                              no debug output, no Mono or Gecko prompts
#   qtn_wine_start             inside the private network namespace: the
#                              prefix's wineserver (Wine makes every socket in
#                              it, so it must run in the namespace), and the
#                              prefix itself, made once per build folder with
#                              the Japanese font mapping and Wine's own fonts
#   qtn_wine_japanese BUILD_DIR   the Japanese locale (code page 932 and
#                              Japanese message box buttons), compiled once
#   qtn_wine_headless          no X display for the programs: Wine draws with
#                              its null graphics driver (windows, input and
#                              drawing all work, in memory), so UI tests run
#                              headless and side by side
#   qtn_wine_stop              ends the prefix's wineserver

qtn_wine_env() {
  export WINEPREFIX="$1/wine"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
}

qtn_wine_start() {
  mkdir -p "$WINEPREFIX"
  # Its stdio away from the caller's: ctest and pipes would wait for it.
  wineserver -p </dev/null >/dev/null 2>&1
  if [[ ! -f "$WINEPREFIX/.qtn-ready" ]]; then
    echo "Making the Wine prefix $WINEPREFIX (once per build folder)"
    wine wineboot -i </dev/null >/dev/null 2>&1
    # Japanese dialog fonts: the template's faces drawn with the IPA fonts.
    local reg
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
    local fonts="$WINEPREFIX/drive_c/windows/Fonts"
    mkdir -p "$fonts"
    cp -n /usr/share/wine/fonts/*.ttf "$fonts"/ 2>/dev/null || true
    touch "$WINEPREFIX/.qtn-ready"
  else
    wine wineboot </dev/null >/dev/null 2>&1
  fi
  # The X driver where a display is set (the end-to-end run on Xvfb), else
  # the null driver (the tests under ctest): without a driver a program
  # cannot make a window at all. The desktop reads it as it starts: once
  # set, the prefix's processes start anew.
  if [[ ! -f "$WINEPREFIX/.qtn-drivers" ]]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f </dev/null >/dev/null 2>&1
    qtn_wine_stop
    wineserver -p </dev/null >/dev/null 2>&1
    wine wineboot </dev/null >/dev/null 2>&1
    touch "$WINEPREFIX/.qtn-drivers"
  fi
}

qtn_wine_headless() {
  unset DISPLAY WAYLAND_DISPLAY
}

qtn_wine_japanese() {
  local dir="$1/locale"
  if [[ ! -d "$dir/ja_JP.UTF-8" ]]; then
    mkdir -p "$dir"
    localedef -i ja_JP -f UTF-8 "$dir/ja_JP.UTF-8" >/dev/null 2>&1 || true
  fi
  export LOCPATH="$dir" LANG=ja_JP.UTF-8
  unset LC_ALL
}

qtn_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
}
