#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build, then a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/check_format.sh
python3 scripts/check_includes.py
jobs=$(nproc)
root=$(pwd)

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure --no-tests=error -j"$jobs")
}

run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DORV14_SANITIZE=ON

# Short, bounded fuzz runs of the picture readers and the INI reader (clang, libFuzzer, with
# AddressSanitizer and UndefinedBehaviorSanitizer). A longer run: bash scripts/fuzz.sh <seconds>.
bash scripts/fuzz.sh "${ORV14_FUZZ_SECONDS:-20}"
echo "All tests passed (plain and sanitized builds, fuzz runs)."
