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
echo "source check: clean"
