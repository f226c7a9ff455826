#!/usr/bin/env bash
# Draws the stub's icon (100) and side bitmap (101) with ImageMagick, and
# packs the bitmap with tev (TEV=path/to/tev, default: the host build's). The
# results are committed; run this again only to change the pictures.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
tev=$(realpath "${TEV:-../build/host/tev}")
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

# The stub keeps the bitmap packed (ui/packed_bitmap.h): its size, CRC-32 and
# unpack version, then the packed data of the one file of a fresh archive.
# PPMd of order 2 packs the dithered picture best; 1 MiB keeps what the stub
# allocates to unpack it small.
"$tev" a --reproducible -mc --ppm-order 2 --ppm-mem 1 "$tmp/side.tev" tevsfx.bmp >/dev/null
python3 - "$tmp/side.tev" tevsfx.bmp.packed <<'PY'
import struct, sys
archive = open(sys.argv[1], 'rb').read()
block = 7 + struct.unpack_from('<H', archive, 7 + 5)[0]  # past the marker and the main header
kind, head_size, packed_size, unpacked_size = struct.unpack_from('<xxBxxHII', archive, block)
crc, version, method = struct.unpack_from('<I4xBB', archive, block + 16)
if kind != 0x74 or method == 0x30:
    sys.exit('make-images: the bitmap was not packed')
data = archive[block + head_size:block + head_size + packed_size]
open(sys.argv[2], 'wb').write(struct.pack('<IIB', unpacked_size, crc, version) + data)
PY
