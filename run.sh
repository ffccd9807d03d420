#!/usr/bin/env bash
# Builds Kardel and starts it: the window when a display is present, else the command line.
set -euo pipefail
cd "$(dirname "$0")"
source tools/deps.sh
kardel_install_deps

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null
sample=examples/spherical-18.out
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x build/release/gui/kardel ]; then
  exec build/release/gui/kardel "$@"
fi
echo "No display: fitting $sample with kardel-fit instead of starting the window."
build/release/cli/kardel-fit "$sample" --models nugget,spherical
