#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds, seeded
# with pictures the tests make (and the shared corpora when they are beside the project). A crash
# leaves its input in build-fuzz/fuzz/; turn it into a test.
#   bash scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DORV14_FUZZ=ON -DORV14_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV14_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build build-fuzz -j"$(nproc)" \
  --target inifile_fuzz picture_jpeg_fuzz picture_dc_fuzz picture_region_fuzz \
  picture_bmp_fuzz picture_profile_fuzz
(cd build-fuzz && ctest --output-on-failure -R '_fuzz_run$')
