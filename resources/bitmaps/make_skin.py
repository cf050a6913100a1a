#!/usr/bin/env python3
"""Draws the viewer's own skin pictures as PNG files: the four pieces laid around the video area
and the side panel on a 1024 x 768 screen (419 top, 417 left, 416 bottom, 418 right) and the one
picture stretched over any other screen (458). Quiet dark panels with a lighter bevel, so the
controls drawn over them stay readable. Run it again after changing a colour; the files are
committed."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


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


def panel(ox, oy, sw, sh):
    """A pixel function for a piece at (ox, oy) of a sw x sh skin: a vertical gradient with a
    bevel line along the video area's frame (9, 9) to (817, 666) on the 1024 x 768 layout."""
    def pixel(x, y):
        gx, gy = x + ox, y + oy
        t = gy / max(1, sh - 1)
        base = (int(0x1A + 0x10 * t), int(0x22 + 0x10 * t), int(0x2E + 0x14 * t))
        fx0, fy0 = sw * 9 // 1024, sh * 9 // 768
        fx1, fy1 = sw * 817 // 1024, sh * 666 // 768
        on_frame = ((gx in (fx0 - 1, fx1) and fy0 - 1 <= gy <= fy1) or
                    (gy in (fy0 - 1, fy1) and fx0 - 1 <= gx <= fx1))
        if on_frame:
            return bytes((0x5A, 0x6A, 0x80))
        return bytes(base)
    return pixel


def main():
    png(os.path.join(HERE, '419.png'), 1024, 9, panel(0, 0, 1024, 768))
    png(os.path.join(HERE, '417.png'), 9, 658, panel(0, 9, 1024, 768))
    png(os.path.join(HERE, '416.png'), 1024, 101, panel(0, 667, 1024, 768))
    png(os.path.join(HERE, '418.png'), 206, 768, panel(818, 0, 1024, 768))
    png(os.path.join(HERE, '458.png'), 1024, 768, panel(0, 0, 1024, 768))


if __name__ == '__main__':
    main()
