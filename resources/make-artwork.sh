#!/bin/sh
# Draws the Quorvane logo (168 x 101 PNG) and the application icon (16, 24,
# 32, 48 and 256 pixel images) with ImageMagick and DejaVu Sans. The results
# are committed; the build only uses them.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
blue='#1F5FA8'
teal='#2BB3A3'

# The mark: a blue disc with a white ring and a teal tail, read as a "Q".
convert -size 256x256 xc:none \
  -fill "$blue" -draw "roundrectangle 8,8 247,247 48,48" \
  -fill none -stroke white -strokewidth 26 -draw "circle 128,118 128,58" \
  -stroke "$teal" -strokewidth 28 -draw "line 150,150 200,206" \
  -depth 8 mark-256.png

convert -size 168x101 xc:none \
  \( mark-256.png -resize 56x56 \) -geometry +56+4 -composite \
  -font "$font" -pointsize 22 -fill "$blue" -gravity south -annotate +0+14 "Quorvane" \
  -font "$font" -pointsize 9 -fill "$teal" -gravity south -annotate +0+2 "SOFTWARE LICENSING" \
  logo.png

for size in 16 24 32 48; do
  # each image 8 bits a channel, which every Windows version reads
  convert mark-256.png -resize ${size}x${size} -depth 8 mark-$size.png
done
convert mark-16.png mark-24.png mark-32.png mark-48.png mark-256.png app.ico
cp mark-256.png app-256.png
rm -f mark-*.png
