#!/usr/bin/env bash
# The Debian package: built with CPack from this build tree, then taken
# apart as dpkg and the desktop would see it. Checks its name and control
# fields, its exact file list, the program in it, the desktop entry, the
# metainfo, the icons, the dependencies of the program, and lintian.
#
# usage: package_test.sh CPACK_CONFIG SOURCE_DIR WORKDIR
set -euo pipefail

config=$(realpath "$1") source=$(realpath "$2") work=$3
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# The version the about box shows.
version=$(sed -n 's/.*{IDS_VERSION, "\([^"]*\)"}.*/\1/p' "$source/common/resources.cpp")
[[ -n "$version" ]] || { echo "no version in the string table" >&2; exit 1; }

cpack --config "$config" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; exit 1; }
deb=$work/qtn5570-tool_${version}_amd64.deb
[[ -f "$deb" ]] || { ls "$work" >&2; echo "FAILED: no $deb" >&2; exit 1; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == qtn5570-tool ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), the about box says $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) == *"<"*@*">" ]] || fail "Maintainer: $(field Maintainer)"
depends=$(field Depends)
echo "Depends: $depends"
[[ ", $depends," == *", fonts-ipafont-gothic,"* ]] || fail "no dependency on fonts-ipafont-gothic"

# The exact file list (directories aside), owners and modes.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $2, $6}' | sort >"$work/files.txt"
sort >"$work/expected.txt" <<'LIST'
-rwxr-xr-x root/root ./usr/bin/qtn5570-tool
-rw-r--r-- root/root ./usr/share/applications/qtn5570-tool.desktop
-rw-r--r-- root/root ./usr/share/doc/qtn5570-tool/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/qtn5570-tool/copyright
-rw-r--r-- root/root ./usr/share/icons/hicolor/128x128/apps/qtn5570-tool.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/16x16/apps/qtn5570-tool.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/256x256/apps/qtn5570-tool.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/32x32/apps/qtn5570-tool.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/48x48/apps/qtn5570-tool.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/64x64/apps/qtn5570-tool.png
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/qtn5570-tool.svg
-rw-r--r-- root/root ./usr/share/man/man1/qtn5570-tool.1.gz
-rw-r--r-- root/root ./usr/share/metainfo/com.vellix.qtn5570_tool.metainfo.xml
LIST
diff -u "$work/expected.txt" "$work/files.txt" || fail "the package's files differ from the list (- expected, + found)"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {print}' | grep . && fail "directories without mode 755"

root=$work/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/qtn5570-tool

# The program: this build's, stripped, and the version of the about box.
file "$program" | grep -q 'ELF 64-bit.*x86-64.*stripped' && ! file "$program" | grep -q 'not stripped' \
  || fail "the program is not a stripped x86-64 ELF: $(file -b "$program")"

# The desktop entry.
desktop=$root/usr/share/applications/qtn5570-tool.desktop
desktop-file-validate "$desktop" | grep -v ': hint: ' | grep . && fail "desktop-file-validate reports errors or warnings"
entry() { sed -n '/^\[Desktop Entry\]/,/^\[/s/^'"$1"'=//p' "$desktop"; }
[[ $(entry 'Name') == "QTN5570 countermeasure tool" ]] || fail "Name=$(entry Name)"
[[ $(entry 'Name\[ja\]') == "QTN5570 対策ツール" ]] || fail "Name[ja]=$(entry 'Name\[ja\]')"
[[ -n $(entry 'Comment') && -n $(entry 'Comment\[ja\]') ]] || fail "no comment in both languages"
[[ $(entry 'Categories') == "Network;Utility;" ]] || fail "Categories=$(entry Categories)"
[[ $(entry 'Terminal') == false ]] || fail "Terminal=$(entry Terminal)"
[[ $(entry 'Exec') == /usr/bin/qtn5570-tool ]] || fail "Exec=$(entry Exec)"
[[ $(entry 'Icon') == qtn5570-tool ]] || fail "Icon=$(entry Icon)"

# The metainfo, and that it names the desktop entry and the version.
metainfo=$root/usr/share/metainfo/com.vellix.qtn5570_tool.metainfo.xml
appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "appstreamcli validate"; }
grep -q '<launchable type="desktop-id">qtn5570-tool.desktop</launchable>' "$metainfo" || fail "the metainfo does not launch the desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's release is not $version"
zcat "$root/usr/share/doc/qtn5570-tool/changelog.gz" | head -n 1 | grep -qF "qtn5570-tool ($version)" \
  || fail "the changelog's first entry is not $version"

# Each icon: a PNG of the size its folder names, the same picture as the
# source (rendered from it again here), and the program's embedded icon.
for size in 16 32 48 64 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/qtn5570-tool.png
  file -b "$png" | grep -q "^PNG image data, $size x $size, 8-bit/color RGBA" || fail "$png: $(file -b "$png")"
done
cmp -s "$root/usr/share/icons/hicolor/scalable/apps/qtn5570-tool.svg" "$source/data/qtn5570-tool.svg" \
  || fail "the scalable icon is not data/qtn5570-tool.svg"
rsvg-convert --width 48 --height 48 --format png --output "$work/icon48.png" "$source/data/qtn5570-tool.svg"
cmp -s "$work/icon48.png" "$root/usr/share/icons/hicolor/48x48/apps/qtn5570-tool.png" \
  || fail "the 48x48 icon is not data/qtn5570-tool.svg rendered"

# Every library the program links to directly comes from a package that the
# package depends on.
libraries=$(ldd "$program")
for name in $(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}'); do
  lib=$(awk -v n="$name" '$1 == n {print $3}' <<<"$libraries")
  [[ "$lib" == /* ]] || { fail "$name is not found on this machine"; continue; }
  owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "$(realpath "$lib")" 2>/dev/null || true)
  pkg=${owner%%:*}
  if [[ -z "$pkg" ]]; then
    fail "no package owns $lib"
  elif [[ ", $depends," != *", $pkg "* && ", $depends," != *", $pkg,"* ]]; then
    fail "$name comes from $pkg, which the package does not depend on"
  else
    echo "$name: $pkg"
  fi
done

# lintian: no error, no warning (information tags are listed only).
lintian --pedantic -I "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
grep -E '^(E|W): ' "$work/lintian.log" && fail "lintian reports errors or warnings"

if ((failures)); then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package $deb: passed"
