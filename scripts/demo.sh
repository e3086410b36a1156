#!/usr/bin/env bash
# The main job: sets up the machine, builds the program folder build/dist/
# and renders the demo song build/dist/MIDI/Demo.mid through a new
# instance's own state, at render quality, into a 32-bit float stereo WAV
# file at 44100 Hz. Usage: demo.sh [OUT.wav] (demo.wav by default).
# The master level (parameter 0) is lowered to 48 so that the song's chords
# peak near -2 dBFS: at the patch's own level they add up far above full scale.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-demo.wav}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
echo "program folder: $root/build/dist"
"$root/build/dist/tavmir-host" render --midi "$root/build/dist/MIDI/Demo.mid" --quality render --param 0=48 -o "$out"
echo "wrote $out"
