#!/usr/bin/env bash
# Fails when a source or build file of the tree uses a forbidden rounding or
# floating-point switch. Usage: check_sources.sh DIR
set -u
dir=${1:?usage: check_sources.sh DIR}
self=$(basename "$0")
pattern='std::round\b|\bl?lround[fl]?\b|\bfesetround\b|-ffast-math'
hits=$(grep -rnE "$pattern" "$dir" \
  --include='*.cpp' --include='*.h' --include='*.c' --include='*.hpp' \
  --include='*.cmake' --include='CMakeLists.txt' --include='*.sh' \
  --exclude="$self" --exclude-dir='.git' --exclude-dir='build*' 2>/dev/null)
if [ -n "$hits" ]; then
  echo "forbidden rounding or fast-math in the sources:"
  echo "$hits"
  exit 1
fi
# The engine and the audio foundation build without any window system: nothing
# under foundation/ or synth/ includes the GUI layer, the window layer, the
# X11 backend or X11 itself.
gui_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<](gui|vcl|x11|X11)/'
gui_hits=""
for area in foundation synth; do
  [ -d "$dir/$area" ] || continue
  found=$(grep -rnE "$gui_pattern" "$dir/$area" \
    --include='*.cpp' --include='*.h' --include='*.c' --include='*.hpp' 2>/dev/null)
  [ -n "$found" ] && gui_hits="$gui_hits$found"$'\n'
done
if [ -n "$gui_hits" ]; then
  echo "foundation or synth includes a window-system header:"
  printf '%s' "$gui_hits"
  exit 1
fi
echo "source check: clean"
