#!/usr/bin/env python3
"""Draws the viewer's own skin pictures as PNG files: the four pieces laid around the video area
and the side panel on a 1024 x 768 screen (419 top, 417 left, 416 bottom, 418 right) and the one
picture stretched over any other screen (458). Quiet dark panels, so the controls drawn over them
stay readable; the frame line round the video area is not in them (the window draws it where the
video area is, at every screen size). The side panel of the 1024 x 768 layout carries the pad
behind the direction cross and the focus, iris and zoom labels, which other screens show as
decoration pictures. Run it again after changing a colour; the files are committed."""
import os
import struct
import zlib

from make_bitmaps import PALETTE, label, rounded

HERE = os.path.dirname(os.path.abspath(__file__))

# Drawn into the 1024 x 768 skin: (left, top, width, height, glyph) in screen pixels. The pad sits
# round the direction cross (871, 407) .. (968, 504); the labels sit between the lens buttons'
# minus (869) and plus (963) at the rows 530, 566 and 604.
REFERENCE_DECORATIONS = [
    (861, 399, 117, 113, rounded(113 / 2)),
    (892, 530, 74, 26, label('FOCUS')),
    (892, 566, 74, 26, label('IRIS')),
    (892, 604, 74, 26, label('ZOOM')),
]


def png(path, w, h, pixel):
    raw = bytearray()
    for y in range(h):
        raw.append(0)
        for x in range(w):
            raw.extend(pixel(x, y))
    def chunk(kind, data):
        c = struct.pack('>I', len(data)) + kind + data
        return c + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(data)


def panel(ox, oy, sw, sh, decorations=()):
    """A pixel function for a piece at (ox, oy) of a sw x sh skin: a vertical gradient, with the
    decorations drawn over it."""
    def pixel(x, y):
        gx, gy = x + ox, y + oy
        for left, top, w, h, glyph in decorations:
            if left <= gx < left + w and top <= gy < top + h:
                c = glyph(gx - left + 0.5 - w / 2, gy - top + 0.5 - h / 2, w, h)
                if c:
                    return bytes(int(PALETTE[c][k:k + 2], 16) for k in (1, 3, 5))
        t = gy / max(1, sh - 1)
        return bytes((int(0x1A + 0x10 * t), int(0x22 + 0x10 * t), int(0x2E + 0x14 * t)))
    return pixel


def main():
    png(os.path.join(HERE, '419.png'), 1024, 9, panel(0, 0, 1024, 768))
    png(os.path.join(HERE, '417.png'), 9, 658, panel(0, 9, 1024, 768))
    png(os.path.join(HERE, '416.png'), 1024, 101, panel(0, 667, 1024, 768))
    png(os.path.join(HERE, '418.png'), 206, 768, panel(818, 0, 1024, 768, REFERENCE_DECORATIONS))
    png(os.path.join(HERE, '458.png'), 1024, 768, panel(0, 0, 1024, 768))


if __name__ == '__main__':
    main()
