#!/usr/bin/env bash
# The main job: sets up the machine and builds the program folder build/dist/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
echo "program folder: $root/build/dist"
