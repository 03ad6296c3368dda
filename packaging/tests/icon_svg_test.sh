#!/bin/sh
# The scalable icon is written by hand and the PNG sizes are drawn by the build: render the SVG
# and check it shows the same design as the 256 pixel PNG. Both are reduced to 32 pixels first,
# so the renderers' different edge smoothing does not count, while a moved shape or a changed
# colour does.
#   icon_svg_test.sh <icon.svg> <icon-256.png>
set -eu
svg=$1
png=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -background none "$svg" -resize 256x256 -filter box -resize 32x32 "$tmp/svg.png"
convert "$png" -filter box -resize 32x32 "$tmp/png.png"
# compare exits 1 when the pictures differ at all; the count is what matters.
differing=$(compare -metric AE -fuzz 12% "$tmp/svg.png" "$tmp/png.png" null: 2>&1 || true)
echo "pixels differing at 32x32: $differing"
case $differing in
    '' | *[!0-9]*) echo "FAIL: compare did not give a count: $differing" >&2; exit 1 ;;
esac
[ "$differing" -le 2 ] || { echo "FAIL: the SVG and the drawn icon differ" >&2; exit 1; }
