#!/usr/bin/env bash
# Benchmarks of picture loading and of the program, against reference tools from the same run:
#
#   bash scripts/bench.sh
#
# Builds a Release build in build-bench/, makes the benchmark pictures once (into
# $ORV14_BENCH_DATA, by default ~/.cache/orv14-bench-v1; never into the project), runs every
# benchmark on its own Xvfb display, prints the table of figures with their gates and writes it to
# bench/RESULTS.md. The exit status is 1 when a gate fails.
#
#   F1  fitted 24 MP JPEG load, instructions (callgrind) over djpeg -scale 1/8 of the same file
#   F2  natural-size 24 MP JPEG load over djpeg -crop 385x209+0+0
#   F3  peak memory of the program on six 24 MP pictures, all prepared, minus six 16 x 16 ones
#   F4  answer click to the next picture painted, worker's picture ready, over a pixmap swap
#   F5  fitted 72 MB bitmap load over cat of the file (page cache warm)
#   F6  answers by real key presses (XTEST) to the next picture on the X server, from the first
#       showing of the window (the worker not waited for), at two paces, camera-like 24 and 100 MP
#   F7  memory bounded by the screen: fitted progressive over baseline of the same content, a
#       160 MP progressive photo, a tiny file declaring a huge progressive picture, the program's
#       peak with fifty camera-like photos prepared, natural size of a turned photo over upright
#   Start-up with a set of 50 24 MP pictures, over an empty Qt window of the same build
#
# Reference tools' figures are their process's time (or instructions) less the same tool's on a
# tiny input, so that both sides count the work on the picture alone; ours are the load itself,
# after an untimed load of a tiny picture in the same process.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh

build=$root/build-bench
bench=$build/bench
data=${ORV14_BENCH_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/orv14-bench-v1}
pairs=${ORV14_BENCH_PAIRS:-15}

echo "== Building (Release) in $build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target orv14 orv14_bench_pictures orv14_bench_load orv14_bench_wall \
  orv14_bench_empty_window orv14_bench_startup orv14_bench_click orv14_bench_pace >/dev/null

echo "== Pictures in $data"
"$bench/orv14_bench_pictures" "$data"

work=$(mktemp -d /tmp/orv14-bench-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own; Xvfb writes its number once it accepts connections.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "bench: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# Floating-point arithmetic and comparisons.
calc() { awk "BEGIN { printf \"%.3f\", $* }"; }
holds() { awk "BEGIN { exit !($*) }"; }

rows=()
failed=0
# row <figure> <what> <ours> <reference> <ratio> <gate text> <PASS|FAIL|->
row() {
  rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 |")
  [ "$7" != FAIL ] || failed=1
  printf '%-9s %-44s %-22s %-22s %-9s %-18s %s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7"
}
verdict() { if holds "$1"; then echo PASS; else echo FAIL; fi; }

# Instructions of a whole process, or of the load only with --toggle-collect.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p' | tail -1
}
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p" <<<"$2"; }
mega() { calc "$1 / 1000000"; }

cd "$data"
tiny=tiny16.jpg
# Other work on the machine shares its cores: its load is noted beside the figures.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

echo "== F1, F2: JPEG loads (callgrind, then $pairs wall-clock pairs each)"
echo
# name, file, is it a gated 24-megapixel file
jpegs=("24 MP baseline 4:2:0|base24.jpg|1" "24 MP noisy camera-like|noisy24.jpg|1"
       "24 MP progressive|prog24.jpg|1" "12 MP baseline|mid12.jpg|0" "2 MP baseline|small2.jpg|0")
for entry in "${jpegs[@]}"; do
  IFS='|' read -r name file gated <<<"$entry"
  # The reference decodes at the DCT scale our loader picks for the same fit.
  out=$("$bench/orv14_bench_load" fit "$file" --warm "$tiny")
  scale=$(field scale "$out")
  ours=$(instructions --toggle-collect=orv14_bench_measured_load \
    "$bench/orv14_bench_load" fit "$file" --warm "$tiny")
  ref=$(instructions djpeg -scale "$scale" "$file")
  base=$(instructions djpeg -scale "$scale" "$tiny")
  ratio=$(calc "$ours / ($ref - $base)")
  gate="-"; result="-"
  if [ "$gated" = 1 ]; then gate="<= 1.10"; result=$(verdict "$ratio <= 1.10"); fi
  row F1 "fitted $name, instructions" "$(mega "$ours") M" \
    "$(mega $((ref - base))) M (-scale $scale)" "$ratio" "$gate" "$result"
  wall=$("$bench/orv14_bench_wall" "$pairs" \
    --ours "$bench/orv14_bench_load" fit "$file" --warm "$tiny" \
    --ref djpeg -scale "$scale" "$file" --base djpeg -scale "$scale" "$tiny")
  row F1 "fitted $name, wall clock (paired)" "$(field ours_ms "$wall") ms" \
    "$(field ref_ms "$wall") ms" "$(field ratio "$wall")" "reported" "-"
done
for entry in "${jpegs[@]:0:3}"; do
  IFS='|' read -r name file gated <<<"$entry"
  ours=$(instructions --toggle-collect=orv14_bench_measured_load \
    "$bench/orv14_bench_load" natural "$file" --warm "$tiny")
  ref=$(instructions djpeg -crop 385x209+0+0 "$file")
  base=$(instructions djpeg -crop 16x16+0+0 "$tiny")
  ratio=$(calc "$ours / ($ref - $base)")
  row F2 "natural-size $name, instructions" "$(mega "$ours") M" "$(mega $((ref - base))) M" \
    "$ratio" "<= 1.25" "$(verdict "$ratio <= 1.25")"
  wall=$("$bench/orv14_bench_wall" "$pairs" \
    --ours "$bench/orv14_bench_load" natural "$file" --warm "$tiny" \
    --ref djpeg -crop 385x209+0+0 "$file" --base djpeg -crop 16x16+0+0 "$tiny")
  row F2 "natural-size $name, wall clock (paired)" "$(field ours_ms "$wall") ms" \
    "$(field ref_ms "$wall") ms" "$(field ratio "$wall")" "reported" "-"
done

echo
echo "== F3: peak memory of the program"
# A copy of the program in a folder of its own, its settings file naming the question set; the
# window opens at its default bounds, the form's.
program_on() {
  local dir=$work/prog-$1
  mkdir -p "$dir"
  cp "$build/bin/orv14" "$dir/"
  printf '[Images]\nStretch=Yes\n[Questions]\nWhere=%s/\n' "$2" >"$dir/orv14ini.txt"
  echo "$dir/orv14"
}
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Runs the program until it has been idle for 1.5 s (the worker done), then reads its peak
# resident size (VmHWM, KiB) and ends it.
peak_kib() {
  "$1" >/dev/null 2>&1 &
  local pid=$! last=-1 still=0
  sleep 1
  for _ in $(seq 480); do
    local now
    now=$(cpu_ticks "$pid" 2>/dev/null) || { echo "bench: $1 ended early" >&2; exit 1; }
    if [ "$now" = "$last" ]; then still=$((still + 1)); else still=0; fi
    last=$now
    [ "$still" -ge 6 ] && break
    sleep 0.25
  done
  awk '/^VmHWM/ { print $2 }' "/proc/$pid/status"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
median() {
  sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
big6=$(program_on big6 "$data/set6")
tiny6=$(program_on tiny6 "$data/set6tiny")
big_kib=$(for _ in 1 2 3; do peak_kib "$big6"; done | median)
tiny_kib=$(for _ in 1 2 3; do peak_kib "$tiny6"; done | median)
delta=$(calc "($big_kib - $tiny_kib) / 1024")
row F3 "peak memory, six 24 MP pictures prepared" "$(calc "$big_kib / 1024") MiB" \
  "$(calc "$tiny_kib / 1024") MiB (16x16)" "+$delta MiB" "<= 8 MiB" "$(verdict "$delta <= 8")"

echo
echo "== F4: answer click to the next picture painted (real window, xcb)"
click=$("$bench/orv14_bench_click" "$data/set50" 40 2>"$work/click.log") \
  || { cat "$work/click.log" >&2; exit 1; }
c_ratio=$(field ratio "$click")
c_p95=$(field ready_p95_ms "$click")
row F4 "click to paint, picture ready ($(field ready "$click") clicks)" \
  "median $(field ready_median_ms "$click") ms, p95 $c_p95 ms" \
  "swap median $(field swap_median_ms "$click") ms" \
  "$c_ratio" "<= 2, p95 < 16 ms" "$(verdict "$c_ratio <= 2 && $c_p95 < 16")"
row F4 "click to paint, every click ($(field clicks "$click"); $(field on_the_spot "$click") decoded on the spot)" \
  "median $(field all_median_ms "$click") ms, p95 $(field all_p95_ms "$click") ms" \
  "-" "-" "reported" "-"

echo
echo "== F5: fitted 72 MB bitmap"
wall=$("$bench/orv14_bench_wall" "$pairs" \
  --ours "$bench/orv14_bench_load" fit big.bmp --warm tiny16.bmp \
  --ref cat big.bmp --base cat empty.bin)
f5=$(field ratio "$wall")
row F5 "fitted 6000x4000 24-bit bitmap, wall clock" "$(field ours_ms "$wall") ms" \
  "$(field ref_ms "$wall") ms (cat)" "$f5" "<= 4" "$(verdict "$f5 <= 4")"

echo
echo "== F6: answers by key press at a pace, to the picture on the X server"
# The p95 gate applies where it can hold with the misses allowed (at most 2 of 50 beside a p95).
pace_row() {
  # <set> <answers> <pace ms> <label> <misses allowed> <count misses after the first only: 0|1>
  local out
  out=$("$bench/orv14_bench_pace" "$data/$1" "$2" "$3" 2>"$work/pace.log") \
    || { cat "$work/pace.log" >&2; exit 1; }
  local misses p95
  if [ "$6" = 1 ]; then
    misses=$(field misses_after_first "$out")
  else
    misses=$(field misses "$out")
  fi
  p95=$(field p95_ms "$out")
  local gate="misses <= $5" cond="$misses <= $5"
  if [ "$3" -lt 100 ] && [ "$5" -le 2 ]; then
    gate="$gate, p95 <= 16 ms"
    cond="$cond && $p95 <= 16"
  fi
  [ "$6" = 1 ] && gate="$gate after the first"
  row F6 "$4" \
    "$misses misses of $(field answers "$out"); median $(field median_ms "$out") ms, p95 $p95 ms, max $(field max_ms "$out") ms" \
    "first answer $(field first_ms "$out") ms; $(field decodes "$out") decodes" "-" "$gate" \
    "$(verdict "$cond")"
}
pace_row camera50 50 30 "50 x 24 MP camera-like, answer 30 ms after each picture" 2 0
pace_row camera50 40 1000 "50 x 24 MP camera-like, one answer a second" 0 1
pace_row camera100 50 30 "12 x 100 MP camera-like, answer 30 ms after each picture" 5 0

echo
echo "== F7: memory bounded by the screen"
# Peak resident memory (KiB) and the load's own time (ms) of one fitted or natural load.
load_peak() {   # <fit|natural> <file>
  local out
  out=$( { /usr/bin/time -f 'peak=%M' "$bench/orv14_bench_load" "$1" "$2" --warm "$tiny" \
    --repeat 3; } 2>&1 ) || true
  local ns
  ns=$(field ns "$out" | tr ',' '\n' | median)
  echo "peak=$(field peak "$out") ms=$(calc "${ns:-0} / 1000000") reason=$(sed -n 's/^[^:]*: //p' <<<"$out" | head -1 | tr ' ' '_')"
}
prog=$(for _ in 1 2 3; do field ms "$(load_peak fit same_prog24.jpg)"; done | median)
base=$(for _ in 1 2 3; do field ms "$(load_peak fit same_base24.jpg)"; done | median)
prog_peak=$(field peak "$(load_peak fit same_prog24.jpg)")
base_peak=$(field peak "$(load_peak fit same_base24.jpg)")
ratio=$(calc "$prog / $base")
added=$(calc "($prog_peak - $base_peak) / 1024")
row F7 "fitted 24 MP progressive over baseline, same content" \
  "$prog ms, peak $(calc "$prog_peak / 1024") MiB" \
  "$base ms, peak $(calc "$base_peak / 1024") MiB" "$ratio; +$added MiB" "<= 1.5; <= 16 MiB added" \
  "$(verdict "$ratio <= 1.5 && $added <= 16")"
idle_peak=$(field peak "$(load_peak fit "$tiny")")
big=$(load_peak fit prog160.jpg)
big_added=$(calc "($(field peak "$big") - $idle_peak) / 1024")
row F7 "fitted 160 MP (12600 x 12600) progressive" \
  "$(field ms "$big") ms, +$big_added MiB over a 16x16 load" "-" "-" "<= 1000 ms; <= 256 MiB" \
  "$(verdict "$(field ms "$big") > 0 && $(field ms "$big") <= 1000 && $big_added <= 256")"
bomb_start=$(date +%s%N)
bomb=$(load_peak natural bomb_prog.jpg)
bomb_ms=$(calc "($(date +%s%N) - $bomb_start) / 1000000")
bomb_added=$(calc "($(field peak "$bomb") - $idle_peak) / 1024")
row F7 "17 KB file declaring 65500 x 2442 progressive, natural size" \
  "notice after $bomb_ms ms (whole process), +$bomb_added MiB" \
  "$(field reason "$bomb" | tr '_' ' ' | cut -c1-60)" "-" "refused, <= 256 MiB" \
  "$(verdict "$bomb_added <= 256")"
cam50=$(program_on cam50 "$data/camera50")
cam50tiny=$(program_on cam50tiny "$data/camera50tiny")
cam_kib=$(for _ in 1 2 3; do peak_kib "$cam50"; done | median)
camtiny_kib=$(for _ in 1 2 3; do peak_kib "$cam50tiny"; done | median)
cam_delta=$(calc "($cam_kib - $camtiny_kib) / 1024")
row F7 "peak memory, 50 x 24 MP camera-like prepared" "$(calc "$cam_kib / 1024") MiB" \
  "$(calc "$camtiny_kib / 1024") MiB (50 x 16x16)" "+$cam_delta MiB" "<= 40 MiB" \
  "$(verdict "$cam_delta <= 40")"
turned=$(instructions --toggle-collect=orv14_bench_measured_load \
  "$bench/orv14_bench_load" natural turned6.jpg --warm "$tiny")
upright=$(instructions --toggle-collect=orv14_bench_measured_load \
  "$bench/orv14_bench_load" natural upright1.jpg --warm "$tiny")
norst=$(instructions --toggle-collect=orv14_bench_measured_load \
  "$bench/orv14_bench_load" natural turned6_norst.jpg --warm "$tiny")
t_ratio=$(calc "$turned / $upright")
row F7 "natural size, Exif orientation 6 (restart markers), instructions" "$(mega "$turned") M" \
  "$(mega "$upright") M (upright)" \
  "$t_ratio" "<= 2" "$(verdict "$t_ratio <= 2")"
row F7 "natural size, Exif orientation 6 without restart markers" "$(mega "$norst") M" \
  "$(mega "$upright") M (upright)" \
  "$(calc "$norst / $upright")" "reported" "-"

echo
echo "== Start-up with 50 24 MP pictures (to the first map of the window)"
prog50=$(program_on set50 "$data/set50")
start=$("$bench/orv14_bench_startup" 9 --prog "$prog50" --base "$bench/orv14_bench_empty_window")
row Start-up "program start to first question shown, 50 x 24 MP" "$(field prog_ms "$start") ms" \
  "$(field base_ms "$start") ms (empty window)" "$(field ratio "$start")" "reported" "-"

cd "$root"
{
  echo "# Benchmark results"
  echo
  echo "Measured by \`bash scripts/bench.sh\` on $(date -u +%Y-%m-%d), $(nproc) cores," \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1); libjpeg-turbo $(dpkg-query -W -f='${Version}' libjpeg62-turbo 2>/dev/null || echo '?')."
  echo "Ratios are ours over the reference from the same run; wall-clock ratios are medians of back-to-back pairs."
  echo "Load average (1, 5, 15 min) at the start: $load_before; at the end: $(cut -d' ' -f1-3 /proc/loadavg)." \
    "Other work shared the machine's cores during the run, which lengthens wall-clock figures; instruction counts do not see it."
  echo
  echo "| Figure | What | Ours | Reference | Ratio | Gate | Result |"
  echo "|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
} >bench/RESULTS.md
echo
echo "Table written to bench/RESULTS.md"
if [ "$failed" = 1 ]; then
  echo "Some gates FAIL."
  exit 1
fi
echo "Every gate passes."
