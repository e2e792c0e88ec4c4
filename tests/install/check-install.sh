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

# The documents in the folder Debian names after the package; the manual
# where the program looks for it, beside bin/.
docs="$prefix/share/doc/tolvark"
[ ! -e "$prefix/share/doc/Tolvark" ] || fail "documents in share/doc/Tolvark, not share/doc/tolvark"
for doc in LICENSE README.md copyright changelog.gz manual.html examples/tolvark-sync.service examples/tolvark-sync.timer; do
  [ -f "$docs/$doc" ] || fail "$doc missing from share/doc/tolvark"
done
grep -qx 'Index: /usr/share/doc/tolvark/manual.html' "$prefix/share/doc-base/tolvark" || fail "the manual is not in doc-base"
[ -f "$prefix/bin/../share/doc/tolvark/manual.html" ] || fail "no manual at bin/../share/doc/tolvark/manual.html"
for id in main-window configuration details about; do
  grep -q "<section id=\"$id\"" "$docs/manual.html" || fail "the manual has no part $id"
done
grep -qx 'ExecStart=/usr/bin/tolvark-sync send --quiet' "$docs/examples/tolvark-sync.service" ||
  fail "the example service does not run tolvark-sync send --quiet"
grep -qx 'OnCalendar=hourly' "$docs/examples/tolvark-sync.timer" || fail "the example timer is not hourly"

# The manual pages, gzipped; tolvark.1 a link to TOLVARK.1.
man1="$prefix/share/man/man1"
for page in TOLVARK.1 tolvark-sync.1; do
  [ -f "$man1/$page.gz" ] || fail "share/man/man1/$page.gz missing"
  gzip -t "$man1/$page.gz" || fail "$page.gz is no gzip file"
  name=${page%.1}
  grep -q "^\.TH ${name^^} 1 " <<<"$(zcat "$man1/$page.gz")" || fail "$page.gz is not the page of $name"
done
[ "$(readlink "$man1/tolvark.1.gz")" = TOLVARK.1.gz ] || fail "share/man/man1/tolvark.1.gz is not a link to TOLVARK.1.gz"
grep -qx "$man1/tolvark.1.gz" "$build/install_manifest.txt" || fail "tolvark.1.gz not in the install manifest"

# The version of project() in CMakeLists.txt, as the programs, the manual
# pages and the changelog's newest entry give it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
for program in TOLVARK tolvark-sync; do
  shown=$(env -u DISPLAY -u WAYLAND_DISPLAY "$prefix/bin/$program" --version) || fail "$program --version failed"
  [ "$shown" = "$program $version" ] || fail "$program --version says \"$shown\", not version $version"
done
for page in TOLVARK.1 tolvark-sync.1; do
  grep -q "^\.TH .* \"Tolvark $version\" " <<<"$(zcat "$man1/$page.gz")" ||
    fail "$page.gz does not name version $version"
done
newest=$(zcat "$docs/changelog.gz") || fail "changelog.gz is no gzip file"
newest=${newest%%$'\n'*}
[[ "$newest" == "tolvark ($version) "* ]] ||
  fail "the changelog starts with \"$newest\": a version's entry goes at its top, naming version $version"
echo "install layout: 1 passed, 0 failed"
