#!/usr/bin/env bash
# Makes the Debian package of the build with cpack, unpacks it into a
# throwaway root with dpkg-deb -x (no root rights needed, nothing of the
# system touched), checks what lands there and runs the programs from it.
# Usage: check-package.sh BUILD-FOLDER. Exits 77 (skipped) without dpkg-deb.
set -euo pipefail
build=$1
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack could not make the package"; }
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$version" ] || fail "no version in $build/CPackConfig.cmake"
deb="$work/out/tolvark_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made $(cd "$work/out" && echo *.deb), not $(basename "$deb")"

# What the package says of itself.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tolvark ] || fail "the package is called $(field Package)"
[ "$(field Version)" = "$version" ] || fail "the package's version is $(field Version), not $version"
[ "$(field Section)" = web ] || fail "the package's section is $(field Section), not web"
[ -n "$(field Maintainer)" ] || fail "the package names no maintainer"
depends=$(field Depends)
# libcurl4 is the OpenSSL flavour of libcurl (libcurl3-gnutls the other).
for needed in libqt6widgets6 libqt6gui6 libqt6network6 libqt6core6 libcurl4 libssl3 libssh-4 libsecret-1-0 libglib2.0-0 qt6-qpa-plugins ca-certificates; do
  grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends has no $needed: $depends"
done
# Everything belongs to root, whoever made the package.
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print $2, $6 }')
[ -z "$owners" ] || fail "not owned by root: $owners"

root="$work/root"
dpkg-deb -x "$deb" "$root"
[ "$(ls -A "$root")" = usr ] || fail "the package puts files outside /usr: $(ls -A "$root")"
usr="$root/usr"

[ -x "$usr/bin/TOLVARK" ] || fail "usr/bin/TOLVARK missing"
[ "$(readlink "$usr/bin/tolvark")" = TOLVARK ] || fail "usr/bin/tolvark is not a link to TOLVARK"
if command -v readelf >/dev/null; then
  ! readelf -S "$usr/bin/TOLVARK" | grep -q '\.debug_info' || fail "usr/bin/TOLVARK is not stripped"
fi
man1="$usr/share/man/man1"
for page in TOLVARK.1.gz tolvark-sync.1.gz; do
  gzip -t "$man1/$page" 2>/dev/null || fail "usr/share/man/man1/$page missing or no gzip file"
done
[ "$(readlink "$man1/tolvark.1.gz")" = TOLVARK.1.gz ] || fail "usr/share/man/man1/tolvark.1.gz is not a link to TOLVARK.1.gz"
docs="$usr/share/doc/tolvark"
for doc in manual.html copyright changelog.gz LICENSE README.md examples/tolvark-sync.service examples/tolvark-sync.timer; do
  [ -f "$docs/$doc" ] || fail "usr/share/doc/tolvark/$doc missing"
done
# The changelog's newest entry is this version.
newest=$(zcat "$docs/changelog.gz") || fail "usr/share/doc/tolvark/changelog.gz is no gzip file"
[[ "${newest%%$'\n'*}" == "tolvark ($version) "* ]] || fail "the changelog starts with ${newest%%$'\n'*}, not version $version"
[ -f "$usr/share/doc-base/tolvark" ] || fail "usr/share/doc-base/tolvark missing"
# Where the program looks for its manual.
[ -f "$usr/bin/../share/doc/tolvark/manual.html" ] || fail "no manual beside usr/bin"
grep -qx 'Exec=tolvark' "$usr/share/applications/tolvark.desktop" || fail "desktop entry missing"
for size in 16 22 24 32 48 64 128 256; do
  [ -f "$usr/share/icons/hicolor/${size}x${size}/apps/tolvark.png" ] || fail "icon of $size pixels missing"
done
[ -f "$usr/share/icons/hicolor/scalable/apps/tolvark.svg" ] || fail "scalable icon missing"

# The programs run from the package, in a home of their own.
home="$work/home"
mkdir -p "$home"
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state" \
    LANG=C.UTF-8 "$@"
}
out=$(run "$usr/bin/TOLVARK" --version) || fail "TOLVARK --version failed"
[ "$out" = "TOLVARK $version" ] || fail "TOLVARK --version said: $out"

sync="$usr/bin/tolvark-sync"
[ -x "$sync" ] || fail "usr/bin/tolvark-sync missing or cannot be run"

out=$(run "$sync" --version) || fail "tolvark-sync --version failed"
[ "$out" = "tolvark-sync $version" ] || fail "tolvark-sync --version said: $out"

# A small site, and settings that name it; the host is never reached.
site="$work/site"
mkdir -p "$site"
printf '<h1>Welcome</h1>\n' >"$site/index.htm"
printf 'h1 { color: teal }\n' >"$site/style.css"
settings="$work/settings.conf"
cat >"$settings" <<EOF
[HostData]
Host=ftp.example.invalid
User=ann
Password=secret
[Files]
Folder=$site
EOF
chmod 600 "$settings"
state="$work/state/Tolvark.cfg"
mkdir -p "$(dirname "$state")"

status=0
out=$(run "$sync" --settings "$settings" --state "$state" status 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "status with two new files exited $status, not 1: $out"
for file in index.htm style.css; do
  grep -q "^$file" <<<"$out" || fail "status does not name $file: $out"
done
[ ! -e "$state" ] || fail "status wrote the record"
[ ! -e "$home/.config/Kestrin" ] || fail "status with --settings touched the usual settings folder"

echo "package: 1 passed, 0 failed"
