#!/usr/bin/env bash
# The main job: sets up the machine, builds the program folder build/dist/
# and asks the plugin for its info record through the host stand-in.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" build
echo "program folder: $root/build/dist"
"$root/build/dist/tavmir-host" info
