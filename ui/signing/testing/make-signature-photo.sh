#!/bin/sh
# Makes signature-photo.jpg: a handwritten-looking signature in blue ink on off-white paper,
# lit unevenly and slightly noisy, as a phone photo of a signed sheet looks. Needs ImageMagick.
set -eu
cd "$(dirname "$0")"
convert -size 1200x800 radial-gradient:'#fefdf9'-'#f1eee7' \
  \( -size 1200x800 gradient:'#ffffff'-'#f7f5f0' -rotate 90 -resize 1200x800! \) -compose multiply -composite \
  -attenuate 0.15 +noise Gaussian \
  -draw "fill none stroke '#1d2a70' stroke-width 7 stroke-linecap round stroke-linejoin round
         path 'M 260,520 C 300,300 380,260 400,420 C 420,560 360,600 350,500 C 340,400 470,330 520,460 C 560,560 600,380 640,430 C 680,480 700,520 760,400 C 800,320 840,470 900,440 C 940,420 960,410 990,380'" \
  -draw "fill none stroke '#1d2a70' stroke-width 5 stroke-linecap round path 'M 300,600 Q 620,560 940,578'" \
  -blur 0x1.1 -quality 85 -strip signature-photo.jpg
