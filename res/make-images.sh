#!/usr/bin/env bash
# Draws the stub's icon (100) and side bitmap (101) with ImageMagick. The
# results are committed; run this again only to change the pictures.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# A parcel with an arrow pointing out of it.
box() {  # size
  local s=$1
  convert -size "${s}x${s}" xc:none \
    -fill '#2a6f7f' -stroke '#16414b' -strokewidth 1 \
    -draw "roundrectangle $((s/8)),$((s*3/8)) $((s*7/8)),$((s-2)) $((s/16+1)),$((s/16+1))" \
    -fill '#3f93a6' -draw "polygon $((s/8)),$((s*3/8)) $((s/2)),$((s/5)) $((s*7/8)),$((s*3/8))" \
    -fill '#f2b33d' -stroke '#8a5a0b' \
    -draw "polygon $((s*3/8)),$((s*5/8)) $((s*5/8)),$((s*5/8)) $((s*5/8)),$((s/4)) $((s*3/4)),$((s/4)) $((s/2)),2 $((s/4)),$((s/4)) $((s*3/8)),$((s/4))" \
    "$tmp/box$s.png"
}
box 32
box 16
convert "$tmp/box32.png" "$tmp/box16.png" tevsfx.ico

# The side column of the start and licence dialogs: a dusk gradient with
# the parcel at the bottom.
convert -size 112x336 gradient:'#0d2b33'-'#3f93a6' \
  -fill '#ffffff22' -draw 'circle 56,92 56,40' \
  \( "$tmp/box32.png" -filter point -resize 64x64 \) -gravity south -geometry +0+24 -composite \
  -colors 16 -type Palette BMP3:tevsfx.bmp
