#!/usr/bin/env bash
# Installs what is missing, builds the terminal and starts it; arguments pass
# through (a console mode such as --wsprobe, or nothing for the window).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target vantrel
exec ./build/vantrel "$@"
