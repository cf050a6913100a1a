#!/usr/bin/env python3
"""Draws the installer's pictures (background, side picture, top band, picture buttons) as PNG files.
Run once by hand when a picture changes; the PNG files are committed beside this script."""
import struct, zlib, math

def png(name, w, h, pixel):
    rows = b''
    for y in range(h):
        rows += b'\x00' + bytes(c for x in range(w) for c in pixel(x, y))
    def chunk(kind, data):
        c = struct.pack('>I', len(data)) + kind + data
        return c + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
    open(name, 'wb').write(data)

def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))

# 134: the tile behind every page, light blue with a faint diagonal weave.
def background(x, y):
    base = mix((232, 240, 250), (214, 226, 242), y / 85)
    if (x + y) % 10 == 0 or (x - y) % 10 == 0:
        base = mix(base, (190, 205, 230), 0.5)
    return base
png('134.png', 100, 86, background)

# 131: the tall picture at the left, deep blue with a lens.
def side(x, y):
    c = mix((20, 50, 110), (60, 110, 180), y / 249)
    d = math.hypot(x - 55, y - 90)
    if d < 30: c = mix((10, 10, 30), (80, 90, 120), d / 30)
    elif d < 34: c = (200, 210, 230)
    if 150 <= y <= 152 and 15 <= x <= 95: c = (200, 210, 230)
    return c
png('131.png', 110, 250, side)

# 172: the band along the top.
def band(x, y):
    c = mix((30, 70, 140), (120, 170, 220), x / 449)
    if y >= 36: c = (250, 200, 0)
    return c
png('172.png', 450, 40, band)

# Picture buttons, 64 x 24: a rounded plate with a sign; the pressed picture is darker and shifted.
def button(name, sign, pressed):
    w, h = 64, 24
    def inside_sign(x, y):
        cx, cy = 32, 12
        dx, dy = x - cx, y - cy
        if sign == 'next': return -6 <= dx <= 6 and abs(dy) <= (6 - dx) * 0.6 + 0.5 and dx >= -6
        if sign == 'back': return -6 <= dx <= 6 and abs(dy) <= (dx + 6) * 0.6 + 0.5
        if sign == 'cancel': return abs(dx) <= 6 and abs(dy) <= 6 and (abs(dx - dy) <= 1.5 or abs(dx + dy) <= 1.5)
        if sign == 'finish': return (-6 <= dx <= -1 and abs(dy - (dx + 6) - 0) <= 1.5 - 0) or (-1 <= dx <= 7 and abs(dy - (4 - (dx + 1))) <= 1.5)
        return False
    def pixel(x, y):
        off = 1 if pressed else 0
        xx, yy = x - off, y - off
        top, bottom = ((70, 120, 190), (30, 70, 140)) if not pressed else ((40, 80, 150), (20, 50, 110))
        corner = min(xx, w - 1 - xx, yy, h - 1 - yy)
        if x < off or y < off or corner < 0: return (160, 170, 190)
        if corner == 0: return (20, 40, 80)
        c = mix(top, bottom, yy / (h - 1))
        if inside_sign(xx, yy): c = (255, 255, 255)
        return c
    png(name, w, h, pixel)

for ident, sign in ((137, 'next'), (139, 'cancel'), (145, 'back'), (149, 'finish')):
    button('%d.png' % ident, sign, False)
    button('%d.png' % (ident + 1), sign, True)
