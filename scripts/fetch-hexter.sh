#!/usr/bin/env bash
# Provides the DX7 ROM bank files of Debian's hexter package, which the DX7
# reader's tests use as outside data. Only the package's data folder is kept:
# its program is never installed or run, and its dependencies are not needed.
#
# When hexter is installed, its data folder is used as it stands. Otherwise
# the package is downloaded and its data files are unpacked into
# HEXTER_DATA_DIR (/var/cache/tavmir/hexter by default), outside the
# repository. Idempotent: does nothing when the files are already there.
set -euo pipefail
dest=${HEXTER_DATA_DIR:-/var/cache/tavmir/hexter}
marker=dx7_roms.dx7

if dpkg-query -W -f='${Status}' hexter 2>/dev/null | grep -q 'install ok installed' &&
   dpkg -L hexter | grep -q "/$marker\$"; then
  exit 0
fi
[ -f "$dest/$marker" ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write the folder.
chmod 755 "$work"
cd "$work"
if ! apt-get download hexter >/dev/null 2>&1; then
  $sudo apt-get update -q >/dev/null
  apt-get download hexter >/dev/null
fi
deb=$(ls hexter_*.deb)
dpkg -x "$deb" unpacked
src=unpacked/usr/share/hexter
[ -f "$src/$marker" ] || { echo "fetch-hexter: $deb holds no $marker" >&2; exit 1; }
$sudo mkdir -p "$dest"
$sudo cp "$src"/*.dx7 "$dest/"
echo "fetch-hexter: DX7 ROM banks in $dest"
