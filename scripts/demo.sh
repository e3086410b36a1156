#!/usr/bin/env bash
# The main job: sets up the machine, builds the program folder build/dist/
# and renders the demo song build/dist/MIDI/Demo.mid through a new
# instance's own state, at render quality, into a 32-bit float stereo WAV
# file at 44100 Hz. Usage: demo.sh [OUT.wav] (demo.wav by default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-demo.wav}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
echo "program folder: $root/build/dist"
"$root/build/dist/tavmir-host" render --midi "$root/build/dist/MIDI/Demo.mid" --quality render -o "$out"
echo "wrote $out"
