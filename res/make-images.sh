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
# The icon keeps 16 colours and a 1-bit mask per size (4 bits a pixel): the
# flat drawing looks the same at a fifth of the bytes of 32-bit colour.
for s in 32 16; do
  convert "$tmp/box$s.png" -alpha extract -threshold 50% -depth 8 "gray:$tmp/mask$s"
  convert "$tmp/box$s.png" -background '#2a6f7f' -alpha remove +dither -colors 16 \
    -depth 8 "rgb:$tmp/colour$s"
done
python3 - "$tmp" tevsfx.ico <<'PY'
import struct, sys
tmp, out = sys.argv[1:]
sizes = (32, 16)
images = []
for size in sizes:
    mask = open(f'{tmp}/mask{size}', 'rb').read()
    rgb = open(f'{tmp}/colour{size}', 'rb').read()
    pixels = [rgb[3 * i:3 * i + 3] if mask[i] else b'\0\0\0' for i in range(size * size)]
    palette = sorted(set(pixels))
    if len(palette) > 16:
        sys.exit(f'make-images: {len(palette)} colours at {size} px')
    palette += [b'\0\0\0'] * (16 - len(palette))
    colour_row, mask_row = (size * 4 + 31) // 32 * 4, (size + 31) // 32 * 4
    colours = bits = b''
    for y in reversed(range(size)):  # rows bottom-up
        indices = [palette.index(p) for p in pixels[y * size:(y + 1) * size]]
        colours += bytes(a << 4 | b for a, b in zip(indices[::2], indices[1::2])).ljust(colour_row, b'\0')
        transparent = bytearray(mask_row)
        for x in range(size):
            if not mask[y * size + x]:
                transparent[x // 8] |= 0x80 >> x % 8
        bits += bytes(transparent)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, len(colours) + len(bits), 0, 0, 0, 0)
    images.append(header + b''.join(rgb[::-1] + b'\0' for rgb in palette) + colours + bits)
ico = struct.pack('<HHH', 0, 1, len(images))
offset = len(ico) + 16 * len(images)
for size, image in zip(sizes, images):
    ico += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(image), offset)
    offset += len(image)
open(out, 'wb').write(ico + b''.join(images))
PY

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
