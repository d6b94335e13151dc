#!/bin/sh
# Draws the Quorvane logo (168 x 101 PNG) and the application icon (16, 24,
# 32, 48 and 256 pixel images, as PNGs and as app.ico) with ImageMagick and
# DejaVu Sans. The results are committed; the build only uses them.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
blue='#1F5FA8'
teal='#2BB3A3'
# No time stamps in the files, so that drawing again changes nothing.
png="-depth 8 -define png:exclude-chunks=date,time"
mkdir -p icons

# The mark: a white ring with a teal tail on a blue tile, read as a "Q".
# shellcheck disable=SC2086
convert -size 256x256 xc:none \
  -fill "$blue" -draw "roundrectangle 8,8 247,247 48,48" \
  -fill none -stroke white -strokewidth 26 -draw "circle 128,118 128,58" \
  -stroke "$teal" -strokewidth 28 -draw "line 150,150 200,206" \
  $png icons/icon-256.png

# shellcheck disable=SC2086
convert -size 168x101 xc:none \
  \( icons/icon-256.png -resize 56x56 \) -geometry +56+4 -composite \
  -font "$font" -pointsize 22 -fill "$blue" -gravity south -annotate +0+14 "Quorvane" \
  -font "$font" -pointsize 9 -fill "$teal" -gravity south -annotate +0+2 "SOFTWARE LICENSING" \
  $png logo.png

for size in 16 24 32 48; do
  # shellcheck disable=SC2086
  convert icons/icon-256.png -resize ${size}x${size} $png icons/icon-$size.png
done
convert icons/icon-16.png icons/icon-24.png icons/icon-32.png icons/icon-48.png \
  icons/icon-256.png app.ico
