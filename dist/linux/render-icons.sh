#!/bin/sh
# render-icons.sh OUTDIR NAME SIZE...
# Draws the program's icon (the picture of quillmoss.svg, and of the icon the
# program draws for its windows) with ImageMagick as OUTDIR/SIZE/NAME.png for
# every SIZE: drawn once at 256 pixels, then scaled down.
set -eu
out=$1 name=$2
shift 2
mkdir -p "$out"
big="$out/$name-256.png"
s=4
convert -size 256x256 xc:none \
  -fill '#28799b' -draw "roundrectangle 0,0 255,255 40,40" \
  \( -size 256x256 xc:none \
     -fill '#5ca03c' -draw "scale $s,$s ellipse 32,57 28,17 0,360" \
     -fill '#78be50' -draw "scale $s,$s ellipse 24,50 10,6 0,360" \
     \( -size 256x256 xc:none -fill white -draw "roundrectangle 0,0 255,255 40,40" \) \
     -compose DstIn -composite \) \
  -compose Over -composite \
  -fill '#faf8eb' -stroke '#3c3c3c' -strokewidth 1.2 \
  -draw "scale $s,$s path 'M18 48 C24 30 40 12 56 6 C50 22 36 38 18 48 Z'" \
  -draw "scale $s,$s line 18,48 48,14" \
  -depth 8 "PNG32:$big"
for size in "$@"; do
  mkdir -p "$out/$size"
  convert "$big" -filter Lanczos -resize "${size}x${size}" -strip -depth 8 "PNG32:$out/$size/$name.png"
done
rm -f "$big"
