#!/usr/bin/env bash
# Sets up, builds and starts the program from its own folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target orv14
cd build/bin
exec ./orv14 "$@"
