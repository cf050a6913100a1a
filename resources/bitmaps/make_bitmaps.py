#!/usr/bin/env python3
"""Draws the viewer's own button images as XPM text files (one per bitmap id), so the resource
stays small, readable and diffable. Run it again after changing a shape; the files are committed.
(450 and 451, the CIF button, were drawn by hand and are left as they are.)"""
import math
import os

from pixel_font import text_pixel, text_width

PALETTE = {
    '.': '#1C2430',  # face
    ',': '#101820',  # pressed face
    'o': '#5A6A80',  # rim
    '#': '#D8E0F0',  # glyph
    '+': '#80C0FF',  # lit glyph (pressed / on)
    'r': '#E04040',  # red mark
    'g': '#40D060',  # green mark
    'y': '#E0C040',  # yellow mark
    'd': '#56647A',  # dimmed glyph (a control with nothing to act on)
    ' ': 'None',     # transparent (decorations over the skin)
}


def inside_triangle(px, py, a, b, c):
    def side(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def draw(w, h, look, glyph):
    """A button face with its rim and glyph. `look`: False normal, True pressed (or lit), DIM for a
    control with nothing to act on; BARE draws the glyph alone on a transparent ground."""
    if look == BARE:
        return [''.join(glyph(x + 0.5 - w / 2, y + 0.5 - h / 2, w, h) or ' ' for x in range(w)) for y in range(h)]
    pressed = look is True
    rows = []
    for y in range(h):
        row = ''
        for x in range(w):
            if x == 0 or y == 0 or x == w - 1 or y == h - 1:
                row += 'o'
                continue
            g = glyph(x + 0.5 - w / 2 - (1 if pressed else 0), y + 0.5 - h / 2 - (1 if pressed else 0), w, h)
            if g == '#' and look == DIM:
                row += 'd'
            elif g:
                row += g if g != '#' else ('+' if pressed else '#')
            else:
                row += ',' if pressed else '.'
        rows.append(row)
    return rows


DIM = 'dim'
BARE = 'bare'


def arrow(direction):
    def g(x, y, w, h):
        s = min(w, h) * 0.32
        pts = {
            'up': ((0, -s), (-s * 1.3, s * 0.7), (s * 1.3, s * 0.7)),
            'down': ((0, s), (-s * 1.3, -s * 0.7), (s * 1.3, -s * 0.7)),
            'left': ((-s, 0), (s * 0.7, -s * 1.3), (s * 0.7, s * 1.3)),
            'right': ((s, 0), (-s * 0.7, -s * 1.3), (-s * 0.7, s * 1.3)),
        }[direction]
        return '#' if inside_triangle(x, y, *pts) else None
    return g


def sign(plus):
    def g(x, y, w, h):
        r = min(w, h) * 0.42
        d = math.hypot(x, y)
        if r - 1.5 <= d <= r:
            return 'o'
        bar = min(w, h) * 0.25
        if abs(y) <= 1.5 and abs(x) <= bar:
            return '#'
        if plus and abs(x) <= 1.5 and abs(y) <= bar:
            return '#'
        return None
    return g


def bars(count):
    def g(x, y, w, h):
        for i in range(count):
            cx = (i - (count - 1) / 2) * 8
            if abs(x - cx) <= 1.5 and abs(y) <= h * 0.28:
                return '#'
        return None
    return g


def dot(filled):
    def g(x, y, w, h):
        r = min(w, h) * 0.3
        d = math.hypot(x, y)
        if d <= r and (filled or d >= r - 2):
            return '#'
        return None
    return g


def speaker(on):
    def g(x, y, w, h):
        if -10 <= x <= -5 and abs(y) <= 4:
            return '#'
        if -5 <= x <= 2 and abs(y) <= 4 + (x + 5) * 1.1:
            return '#'
        if on and 5 <= x <= 7 and abs(y) <= 6:
            return '#'
        if on and 10 <= x <= 12 and abs(y) <= 9:
            return '#'
        if not on and abs(x - 10) <= 5 and abs(abs(y) - abs(x - 10)) <= 1.2:
            return 'r'
        return None
    return g


def frame(filled):
    def g(x, y, w, h):
        s = min(w, h) * 0.3
        if abs(x) <= s and abs(y) <= s * 0.75:
            if filled or abs(x) >= s - 2 or abs(y) >= s * 0.75 - 2:
                return '#'
        return None
    return g


def grid(n):
    # a layout button: the n x n panes it gives
    def g(x, y, w, h):
        side = min(w, h) - 10
        left, top = -side / 2, -side / 2
        if not (left <= x <= left + side and top <= y <= top + side):
            return None
        for k in range(n + 1):
            line = left + k * side / n
            if abs(x - line) <= 0.5 or abs(y - (top + k * side / n)) <= 0.5:
                return '#'
        return None
    return g


def corners():
    # full screen: four corners pointing out
    def g(x, y, w, h):
        sx, sy = w * 0.32, h * 0.3
        ax, ay = abs(x), abs(y)
        if sx - 5 <= ax <= sx and sy - 1.5 <= ay <= sy:
            return '#'
        if sx - 1.5 <= ax <= sx and sy - 5 <= ay <= sy:
            return '#'
        return None
    return g


def cross():
    # exit: a red cross
    def g(x, y, w, h):
        s = min(w, h) * 0.3
        if abs(x) <= s and abs(y) <= s and abs(abs(x) - abs(y)) <= 1.2:
            return 'r'
        return None
    return g


def underline():
    # minimise: a bar at the foot
    def g(x, y, w, h):
        if abs(x) <= w * 0.25 and h * 0.12 <= y <= h * 0.12 + 2.5:
            return '#'
        return None
    return g


def plug():
    # connect: two ends joined by a line
    def g(x, y, w, h):
        r = min(w, h) * 0.3
        for cx in (-r, r):
            if math.hypot(x - cx, y) <= 3.2:
                return '#'
        if abs(y) <= 1 and abs(x) <= r:
            return '#'
        return None
    return g


def gear():
    # settings: a ring with teeth
    def g(x, y, w, h):
        d = math.hypot(x, y)
        r = min(w, h) * 0.22
        if r - 2.5 <= d <= r:
            return '#'
        a = math.atan2(y, x)
        if r <= d <= r + 3.5 and math.cos(a * 6) > 0.5:
            return '#'
        return None
    return g


def lamp(colour):
    # a camera tree state: a round lamp of one colour
    def g(x, y, w, h):
        if math.hypot(x, y) <= min(w, h) * 0.32:
            return colour
        return None
    return g


def screen():
    # a recorder (site) in the camera tree: a small screen on a foot
    def g(x, y, w, h):
        if abs(x) <= w * 0.42 and -h * 0.3 <= y <= h * 0.12:
            return '#' if abs(x) >= w * 0.42 - 1.2 or y <= -h * 0.3 + 1.2 or y >= h * 0.12 - 1.2 else None
        if abs(x) <= 1 and h * 0.12 < y <= h * 0.3:
            return '#'
        if abs(x) <= w * 0.25 and h * 0.3 - 1 <= y <= h * 0.3:
            return '#'
        return None
    return g


def tick():
    # OK: a tick
    def g(x, y, w, h):
        s = min(w, h) * 0.3
        if -s <= x <= -s * 0.2 and abs(y - (x + s * 0.2) * -1 - s * 0.3) <= 1.3:
            return '#'
        if -s * 0.2 <= x <= s and abs(y - (s * 0.5 - (x + s * 0.2) * 1.2)) <= 1.3:
            return '#'
        return None
    return g


def blank():
    def g(x, y, w, h):
        return None
    return g

def polygon(*points):
    # a filled triangle, in pixels from the centre
    def g(x, y, w, h):
        return '#' if inside_triangle(x, y, *points) else None
    return g


def union(*glyphs):
    def g(x, y, w, h):
        for part in glyphs:
            c = part(x, y, w, h)
            if c:
                return c
        return None
    return g


def box(x0, y0, x1, y1, filled=True, thick=1.5):
    # a rectangle (inclusive edges, pixel-centre coordinates), filled or as an outline
    def g(x, y, w, h):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return None
        if filled or x - x0 < thick or x1 - x < thick or y - y0 < thick or y1 - y < thick:
            return '#'
        return None
    return g


def ring(cx, cy, r, thick=1.6, colour='#'):
    def g(x, y, w, h):
        return colour if r - thick <= math.hypot(x - cx, y - cy) <= r else None
    return g


# The transport strip (38 x 28): play, pause, stop, fast, single step.
def play():
    return polygon((-5, -7.5), (-5, 7.5), (7, 0))


def pause():
    return union(box(-6, -7, -2, 7), box(2, -7, 6, 7))


def stop():
    return box(-6, -6, 6, 6)


def fast():
    return union(polygon((-10, -6.5), (-10, 6.5), (0, 0)), polygon((0, -6.5), (0, 6.5), (10, 0)))


def step():
    return union(polygon((-7, -6.5), (-7, 6.5), (3, 0)), box(4, -6.5, 7, 6.5))


def camera():
    # snapshot: a camera body with its lens and finder
    def g(x, y, w, h):
        if math.hypot(x, y - 1.5) <= 2:
            return '#'
        if 3.5 <= math.hypot(x, y - 1.5) <= 5.5:
            return '#'
        return box(-12, -6, 12, 10, False)(x, y, w, h) or box(-6, -10, 2, -6)(x, y, w, h) or \
            box(7, -3, 9, -2)(x, y, w, h)
    return g


def printer():
    # print: a sheet going into the printer and one coming out with lines on it
    def g(x, y, w, h):
        if box(-7, -12, 7, -5, False)(x, y, w, h):
            return '#'
        if box(-13, -5, 13, 5, False)(x, y, w, h) or box(8, -2, 10, -1)(x, y, w, h):
            return '#'
        if box(-8, 3, 8, 12, False)(x, y, w, h):
            return '#'
        if -5 <= x <= 5 and (abs(y - 7) <= 0.5 or abs(y - 10) <= 0.5):
            return '#'
        return None
    return g


def folder():
    # open a file: a folder with its tab
    def g(x, y, w, h):
        return box(-10, -5, 10, 8, False)(x, y, w, h) or box(-10, -8, -2, -5)(x, y, w, h)
    return g


# Decorations round the PTZ panel, drawn over the skin (transparent ground).
def rounded(radius):
    # a plate with a rim, its corners rounded by `radius` (half the shorter side: a disc)
    def g(x, y, w, h):
        qx, qy = abs(x) - (w / 2 - radius), abs(y) - (h / 2 - radius)
        outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - radius
        if outside > 0:
            return None
        return 'o' if outside > -1.2 else '.'
    return g


def label(word):
    # a word between a lens button's minus and plus, in the 2x pixel font
    def g(x, y, w, h):
        tx = x + text_width(word, 2) / 2
        ty = y + 7
        return '#' if text_pixel(word, 2, math.floor(tx), math.floor(ty)) else None
    return g


IMAGES = {
    # the direction cross (normal, pressed)
    221: (55, 21, False, arrow('up')), 228: (55, 21, True, arrow('up')),
    223: (55, 21, False, arrow('down')), 222: (55, 21, True, arrow('down')),
    227: (21, 55, False, arrow('left')), 226: (21, 55, True, arrow('left')),
    225: (21, 55, False, arrow('right')), 224: (21, 55, True, arrow('right')),
    # focus, iris and zoom pairs: minus / plus, on the reference screen and on others
    468: (26, 26, False, sign(False)), 467: (26, 26, True, sign(False)),
    466: (26, 26, False, sign(True)), 465: (26, 26, True, sign(True)),
    399: (26, 26, False, sign(False)), 406: (26, 26, True, sign(False)),
    405: (26, 26, False, sign(True)), 404: (26, 26, True, sign(True)),
    # the two toggles (B, A)
    401: (40, 24, False, bars(2)), 400: (40, 24, True, bars(2)),
    403: (40, 24, False, bars(1)), 402: (40, 24, True, bars(1)),
    # button 1093: clear, set
    397: (40, 40, False, dot(False)), 398: (40, 40, True, dot(True)),
    # sound button: on, off
    432: (48, 32, False, speaker(True)), 433: (48, 32, False, speaker(False)),
    # enlarge button: grid shown, pane enlarged
    248: (32, 32, False, frame(False)), 249: (32, 32, True, frame(True)),
    # exit (normal, while the program ends) and minimise (normal, just clicked)
    193: (48, 28, False, cross()), 194: (48, 28, True, cross()),
    269: (36, 24, False, underline()), 270: (36, 24, True, underline()),
    # connect and settings: normal, while their dialog is open
    264: (32, 32, False, plug()), 265: (32, 32, True, plug()),
    395: (32, 32, False, gear()), 396: (32, 32, True, gear()),
    # layouts of 4, 9, 16, 25 and 36 panes, then full screen
    272: (34, 32, False, grid(2)), 273: (34, 32, False, grid(3)), 274: (34, 32, False, grid(4)),
    275: (34, 32, False, grid(5)), 276: (34, 32, False, grid(6)), 277: (34, 32, False, corners()),
    # the layout in use shows its button selected: 4, 9, 16, 25 and 36 panes
    201: (34, 32, True, grid(2)), 202: (34, 32, True, grid(3)), 198: (34, 32, True, grid(4)),
    448: (34, 32, True, grid(5)), 446: (34, 32, True, grid(6)),
    # camera tree states (13 x 16): idle, playing, recording, site; 421, 426 and 427 spare lamps
    423: (13, 16, False, lamp('o')), 422: (13, 16, False, lamp('g')), 425: (13, 16, False, lamp('r')),
    424: (13, 16, False, screen()), 421: (13, 16, False, lamp('y')), 426: (13, 16, False, lamp('+')),
    427: (13, 16, False, lamp('#')),
    # the operator login: its background, OK and Cancel
    456: (322, 178, False, blank()), 454: (60, 26, False, tick()), 455: (60, 26, False, cross()),
    # the local player's strip: play / pause, stop, fast, step; the free-pane looks are dimmed, the
    # pressed looks flash while a command runs, the fast button is lit while fast play runs
    147: (38, 28, False, play()), 261: (38, 28, False, pause()), 413: (38, 28, DIM, play()),
    254: (38, 28, False, stop()), 253: (38, 28, True, stop()), 415: (38, 28, DIM, stop()),
    245: (38, 28, False, fast()), 244: (38, 28, True, fast()), 410: (38, 28, DIM, fast()),
    260: (38, 28, False, step()), 259: (38, 28, True, step()), 411: (38, 28, DIM, step()),
    # snapshot (normal, pressed) and print beside the strip; the open button (normal, while open)
    256: (48, 32, False, camera()), 255: (48, 32, True, camera()), 371: (48, 32, False, printer()),
    370: (32, 32, False, folder()), 368: (32, 32, True, folder()),
    # decorations round the PTZ panel on screens other than 1024 wide: the pad behind the
    # direction cross, the focus, iris and zoom labels, the plates behind the two toggles
    1179: (117, 113, BARE, rounded(113 / 2)),
    1180: (74, 26, BARE, label('FOCUS')), 1181: (74, 26, BARE, label('IRIS')), 1182: (74, 26, BARE, label('ZOOM')),
    1183: (54, 38, BARE, rounded(6)), 1184: (50, 38, BARE, rounded(6)),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for ident, (w, h, pressed, glyph) in sorted(IMAGES.items()):
        rows = draw(w, h, pressed, glyph)
        used = sorted({c for r in rows for c in r})
        name = f'bmp_{ident}'
        lines = [f'"{w} {h} {len(used)} 1",']
        lines += [f'"{c} c {PALETTE[c]}",' for c in used]
        lines += [f'"{r}",' for r in rows]
        lines[-1] = lines[-1].rstrip(',')
        with open(os.path.join(here, f'{ident}.xpm'), 'w') as f:
            f.write('/* XPM */\nstatic char *' + name + '[] = {\n' + '\n'.join(lines) + '\n};\n')


if __name__ == '__main__':
    main()
