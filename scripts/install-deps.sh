#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: asks
# the package index only when something is missing. Runs as root or via sudo.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  locales-all
  libfftw3-dev libsoxr-dev
  librubberband-dev libaubio-dev
  g++-multilib
  clang libclang-rt-14-dev
  sox ffmpeg sndfile-programs libsndfile1-dev libmpg123-dev
  libmp3lame-dev libwavpack-dev libvorbis-dev libogg-dev
  lame mpg123 wavpack vorbis-tools id3v2 python3-mutagen
  dragonfly-reverb-vst amsynth
  zlib1g-dev python3
  libpng-dev libjpeg62-turbo-dev python3-pil libpixman-1-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core fonts-liberation2
  libx11-dev libxext-dev libxfixes-dev libxrandr-dev libxcursor-dev libxrender-dev
  xvfb xauth xdotool xclip x11-utils x11-apps x11-xserver-utils imagemagick python3-gi gir1.2-gtk-3.0
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
bash "$(dirname "$0")/fetch-hexter.sh"  # DX7 ROM banks for the tests (data files only)
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
