#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
# Width and height of a PNG file, from its header.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }

[ -x "$prefix/bin/TOLVARK" ] || fail "bin/TOLVARK missing"
[ "$(readlink "$prefix/bin/tolvark")" = TOLVARK ] || fail "bin/tolvark is not a link to TOLVARK"
# What a packager or an uninstall goes by.
grep -qx "$prefix/bin/tolvark" "$build/install_manifest.txt" || fail "bin/tolvark not in the install manifest"

desktop="$prefix/share/applications/tolvark.desktop"
[ -f "$desktop" ] || fail "desktop entry missing"
grep -qx 'Exec=tolvark' "$desktop" || fail "desktop entry does not start tolvark"
grep -qx 'Icon=tolvark' "$desktop" || fail "desktop entry names no icon"
# The windows' class, which the desktop matches to the entry.
grep -qx 'StartupWMClass=TOLVARK' "$desktop" || fail "desktop entry names no window class"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

icons="$prefix/share/icons/hicolor"
for size in 16 22 24 32 48 64 128 256; do
  png="$icons/${size}x${size}/apps/tolvark.png"
  [ -f "$png" ] || fail "icon of $size pixels missing"
  [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$png is no PNG file"
  [ "$(png_size "$png")" = "${size}x${size}" ] || fail "$png is $(png_size "$png"), not ${size}x${size}"
done
grep -q '<svg' "$icons/scalable/apps/tolvark.svg" || fail "scalable icon missing"

docs="$prefix/share/doc/Tolvark"
[ -f "$docs/LICENSE" ] && [ -f "$docs/README.md" ] || fail "LICENSE and README.md missing from share/doc/Tolvark"
echo "install layout: 1 passed, 0 failed"
