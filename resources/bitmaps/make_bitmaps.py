#!/usr/bin/env python3
"""Draws the viewer's own button images as XPM text files (one per bitmap id), so the resource
stays small, readable and diffable. Run it again after changing a shape; the files are committed."""
import math
import os

PALETTE = {
    '.': '#1C2430',  # face
    ',': '#101820',  # pressed face
    'o': '#5A6A80',  # rim
    '#': '#D8E0F0',  # glyph
    '+': '#80C0FF',  # lit glyph (pressed / on)
    'r': '#E04040',  # red mark
    'g': '#40D060',  # green mark
    'y': '#E0C040',  # yellow mark
}


def inside_triangle(px, py, a, b, c):
    def side(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def draw(w, h, pressed, glyph):
    rows = []
    for y in range(h):
        row = ''
        for x in range(w):
            if x == 0 or y == 0 or x == w - 1 or y == h - 1:
                row += 'o'
                continue
            g = glyph(x + 0.5 - w / 2 - (1 if pressed else 0), y + 0.5 - h / 2 - (1 if pressed else 0), w, h)
            if g:
                row += g if g != '#' else ('+' if pressed else '#')
            else:
                row += ',' if pressed else '.'
        rows.append(row)
    return rows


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
