#!/usr/bin/env bash
# Builds the picture loader's fuzz targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds, seeded with pictures the tests make (and the
# shared corpora when they are beside the project).
#   bash picture/fuzz/run.sh 600
# A crash leaves its input as <build>/fuzz/picture_<kind>_fuzz-crash-*; turn it into a test.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ORV14_FUZZ_BUILD:-$root/build-fuzz}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DORV14_FUZZ=ON -DORV14_TESTS=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORV14_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" -j2 --target picture_jpeg_fuzz picture_dc_fuzz picture_bmp_fuzz
(cd "$build" && ctest --output-on-failure -R '^picture_(jpeg|dc|bmp)_fuzz_run$')
