"""The eleven gems: each has its own outline shape as well as its own colour, so every pair can be
told apart without colour. Drawn in a 100 x 100 box; a gem is shown at 0.75 of a 4 x 4 tile (52 pt).
"""
import math

from kit import darker, lighter, mix, poly_d, regular, star, circle_d, fmt
from registry import add_picture, add_sheet

LIGHT = (-0.6, -0.8)      # towards the light: top left


def heart(n=32):
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n
        x = 16 * math.sin(t) ** 3
        y = -(13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t))
        pts.append((50 + x * 2.7, 47 + y * 2.7))
    return pts


def teardrop(n=30):
    pts = []
    for i in range(n):
        t = 2 * math.pi * i / n
        x = math.sin(t) * math.sin(t / 2) ** 1.1
        y = -math.cos(t)
        pts.append((50 + x * 46, 52 + y * 44))
    return pts


SHAPES = {
    "Ruby": (heart(), "#e8243c"),
    "Sapphire": (teardrop(), "#2456d8"),
    "Amethyst": (regular(50, 50, 46, 6, rot=0, sy=0.92), "#9b4ddb"),
    "Crystal-Blue": ([(50, 3), (72, 22), (72, 78), (50, 97), (28, 78), (28, 22)], "#5cc6f4"),
    "Emerald": ([(20, 18), (80, 18), (95, 33), (95, 67), (80, 82), (20, 82), (5, 67), (5, 33)],
                "#1fb455"),
    "Topaz": ([(50, 6), (96, 88), (4, 88)], "#ffcc22"),
    "Diamond": ([(27, 14), (73, 14), (96, 38), (50, 95), (4, 38)], "#dff7ff"),
    "Teal": ([(50, 3), (96, 50), (50, 97), (4, 50)], "#12a89e"),
    "Amber": (regular(50, 53, 47, 5), "#f28c1a"),
}


def centroid(pts):
    return sum(p[0] for p in pts) / len(pts), sum(p[1] for p in pts) / len(pts)


def faceted(pic, pts, colour, table=0.5, outline=None):
    """A faceted gem: a ring of facets shaded by the light from the top left, a lighter table
    in the middle, one outline and a highlight."""
    cx, cy = centroid(pts)
    cx, cy = cx - 3, cy - 4           # the table sits a little towards the light
    inner = [(cx + (x - cx) * table, cy + (y - cy) * table) for x, y in pts]
    n = len(pts)
    out = outline or darker(colour, 0.5)
    pic.path(poly_d(pts), colour)
    for i in range(n):
        a, b = pts[i], pts[(i + 1) % n]
        ex, ey = b[0] - a[0], b[1] - a[1]
        ln = math.hypot(ex, ey) or 1
        nx, ny = ey / ln, -ex / ln            # outward normal of a clockwise outline
        lit = nx * LIGHT[0] + ny * LIGHT[1]
        c = lighter(colour, 0.45 * lit) if lit > 0 else darker(colour, -0.35 * lit)
        quad = [a, b, inner[(i + 1) % n], inner[i]]
        pic.path(poly_d(quad), c, c, 0.6)
    pic.path(poly_d(inner), pic.lin([(0, lighter(colour, 0.55)), (1, lighter(colour, 0.1))],
                                     0, 0, 1, 1), lighter(colour, 0.6), 0.8)
    pic.path(poly_d(pts), "none", out, 3.8)
    sparkle(pic, inner[0][0] * 0.4 + cx * 0.6 - 8, inner[0][1] * 0.4 + cy * 0.6 - 6, 9)


def sparkle(pic, x, y, r, opacity=0.95):
    d = "M%s %s Q%s %s %s %s Q%s %s %s %s Q%s %s %s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
        x, y - r, x, y, x + r, y, x, y, x, y + r, x, y, x - r, y, x, y, x, y - r))
    pic.path(d, "#ffffff", opacity=opacity)


def opal(pic):
    pic.path(circle_d(50, 50, 44), pic.rad([(0, "#ffffff"), (0.55, "#f3ecfb"), (1, "#c9bde0")],
                                           0.38, 0.34, 0.7))
    # the play of colour: soft flecks
    for (x, y, r, c) in [(36, 58, 9, "#ff9ecb"), (62, 40, 8, "#8fe3ff"), (60, 66, 10, "#a6f59a"),
                         (42, 36, 6, "#ffe07a"), (72, 56, 6, "#c8a2ff"), (30, 44, 5, "#8fe3ff"),
                         (50, 78, 6, "#ffb07a")]:
        pic.path(circle_d(x, y, r), c, opacity=0.75)
    pic.path("M22 40 A30 30 0 0 1 48 20 A36 36 0 0 0 26 46 Z", "#ffffff", opacity=0.85)
    pic.path(circle_d(50, 50, 44), "none", "#8e7fb0", 3.8)
    sparkle(pic, 33, 30, 8)


def draw_gem(pic, kind):
    if kind == "Opal":
        opal(pic)
        return
    pts, colour = SHAPES[kind]
    faceted(pic, pts, colour, outline="#5d9cb8" if kind == "Diamond" else None)


def gem_recipe(kind):
    def draw(pic):
        pic.open(transform="scale(%s)" % fmt(pic.w / 100.0))
        draw_gem(pic, kind)
        pic.close()
    return draw


for _kind in ["Ruby", "Sapphire", "Amethyst", "Crystal-Blue", "Opal", "Emerald", "Topaz", "Diamond",
              "Teal", "Amber"]:
    add_picture("images/%s.png" % _kind, 52, 52, gem_recipe(_kind),
                note="gem, drawn at 0.75 of a tile (52 pt on 4 x 4)")

SUPER = {1: ("#ffd23c", "#fff3a0"), 2: ("#ff4fb8", "#ffc2e8"), 3: ("#6a5cff", "#bfe8ff")}


def super_frame(number):
    colour, glow = SUPER[number]

    def draw(pic, i):
        t = i / 16.0
        pulse = 0.5 + 0.5 * math.sin(2 * math.pi * t)
        pic.path(circle_d(75, 75, 58 + 8 * pulse),
                 pic.rad([(0, glow, 0.9), (0.6, glow, 0.35), (1, glow, 0)], 0.5, 0.5, 0.5))
        rot = 8 * math.sin(2 * math.pi * t)
        pic.open(transform="translate(75 75) rotate(%s) translate(-50 -50)" % fmt(rot))
        faceted(pic, star(50, 52, 48, 22), colour, table=0.45)
        pic.close()
        # three sparkles circling the star
        for k in range(3):
            a = 2 * math.pi * (t + k / 3.0)
            r = 4 + 5 * (0.5 + 0.5 * math.sin(2 * math.pi * (t * 2 + k / 3.0)))
            sparkle(pic, 75 + 60 * math.cos(a), 75 + 60 * math.sin(a), r)
    return draw


for _n in (1, 2, 3):
    add_sheet("images/sprites/supergem%d.png" % _n, 150, 150, 16, super_frame(_n),
              note="the Super gem (a star), look %d; the star fills the middle 100 of each frame" % _n)
