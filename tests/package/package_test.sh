#!/usr/bin/env bash
# The Debian package of the normal build: built by scripts/package, checked
# by lintian (when present; its findings are printed, errors and warnings
# fail), installed with dpkg -i, the installed programs run (--version,
# keyrental-admin init from /usr/share/keyrental), removed with dpkg -r, and
# nothing of it left behind. Needs root and dpkg; refuses to replace a
# keyrental package that was installed before.
# usage: tests/package/package_test.sh [BUILD_DIR]   (default build)
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
if [ "$(id -u)" -ne 0 ]; then echo "package_test: skipped, needs root for dpkg -i"; exit 0; fi
if dpkg-query -W -f='${Status}' keyrental 2>/dev/null | grep -q 'install ok installed'; then
  echo "package_test: a keyrental package is installed already; not replacing it"; exit 1
fi
tmp=$(mktemp -d /tmp/keyrental-package-XXXXXX)
installed=0
cleanup() {
  [ "$installed" -eq 1 ] && dpkg -r keyrental >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

deb=$(scripts/package "$build") || { echo "FAIL: scripts/package"; exit 1; }
echo "package: $deb"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libncursesw6 libstdc++6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
for lib in libgtest libsqlite3 libbenchmark; do
  grep -q "$lib" <<<"$depends" && fail "Depends names the test library $lib"
done

if command -v lintian >/dev/null; then
  lintian -I "$deb" >"$tmp/lintian" 2>/dev/null
  if [ -s "$tmp/lintian" ]; then echo "lintian:"; sed 's/^/  /' "$tmp/lintian"; else echo "lintian: nothing"; fi
  grep -q '^[EW]:' "$tmp/lintian" && fail "lintian reports errors or warnings"
fi

dpkg -i "$deb" >"$tmp/dpkg" 2>&1 || { cat "$tmp/dpkg"; fail "dpkg -i"; }
installed=1
[ "$(/usr/bin/keyrental --version)" = "keyrental 1.0.0" ] || fail "installed keyrental --version: $(/usr/bin/keyrental --version 2>&1)"
[ "$(/usr/bin/keyrental-admin --version)" = "keyrental-admin 1.0.0" ] || fail "installed keyrental-admin --version"
out=$(env -u KEYRENTAL_ROOT /usr/bin/keyrental-admin init --root "$tmp/root" 2>&1) || fail "installed init: $out"
grep -qF "samples from /usr/share/keyrental/printers" <<<"$out" || fail "installed init did not use /usr/share/keyrental: $out"
for f in C/ZEK/NYCKEL/DATA/NYCKREG.SYS C/ZEK/PRINTER/SYSTEM.KOD; do
  [ -f "$tmp/root/$f" ] || fail "installed init made no $f"
done
cmp -s /usr/share/keyrental/printers/SYSTEM.KOD "$tmp/root/C/ZEK/PRINTER/SYSTEM.KOD" || fail "SYSTEM.KOD differs"
man -w keyrental-admin >/dev/null 2>&1 || fail "man does not find keyrental-admin"
dpkg -L keyrental >"$tmp/files"

dpkg -r keyrental >"$tmp/dpkg" 2>&1 || { cat "$tmp/dpkg"; fail "dpkg -r"; }
installed=0
dpkg-query -W -f='${Status}' keyrental 2>/dev/null | grep -q 'install ok installed' && fail "still installed after dpkg -r"
while read -r path; do
  [ -f "$path" ] && fail "left behind after dpkg -r: $path"
done <"$tmp/files"
[ -e /usr/share/keyrental ] && fail "/usr/share/keyrental left behind"

if [ "$failures" -ne 0 ]; then echo "package_test: $failures failures"; exit 1; fi
echo "package_test: installed, ran and removed cleanly"
