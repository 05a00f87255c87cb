"""Effects and markers: the explosion, the flames, the loading spinner, the refresh icon, the
player marker and the count-down pictures."""
import math
import random

from kit import PAL, darker, lighter, poly_d, rrect_d, circle_d, fmt, star, FONT_DISPLAY
from registry import add_picture, add_sheet
from tiles import boxed


def explosion(pic, i):
    t = (i + 1) / 9.0
    cx, cy = 163.5, 140.5
    grow = min(1.0, t * 1.6)
    fade = 1.0 if t < 0.6 else max(0.0, 1 - (t - 0.6) / 0.45)
    r = 40 + 95 * grow
    pic.path(poly_d(star(cx, cy, r, r * 0.62, 12, rot=-90 + i * 7)), "#ff7a1a", "#d8400f", 3,
             opacity=fade)
    pic.path(poly_d(star(cx, cy, r * 0.72, r * 0.45, 10, rot=-70 - i * 5)), "#ffc23a", opacity=fade)
    pic.path(circle_d(cx, cy, r * 0.38), "#fff6c0", opacity=fade)
    rnd = random.Random(7)
    for k in range(10):
        a = rnd.uniform(0, 2 * math.pi)
        d = r * (0.9 + 0.4 * grow) * rnd.uniform(0.8, 1.15)
        s = rnd.uniform(6, 12) * (1.2 - 0.6 * t)
        pic.path(circle_d(cx + d * math.cos(a), cy + d * 0.85 * math.sin(a), s),
                 "#8a7a70" if k % 2 else "#ffb020", opacity=fade)


add_sheet("images/sprites/explosion.png", 327, 281, 9, explosion, note="the dynamite's blast")


def flames(pic, i):
    t = 2 * math.pi * i / 8.0
    base = 128
    for k, (dx, w, h, c) in enumerate([(-24, 40, 70, "#ff6a1a"), (22, 40, 76, "#ff6a1a"),
                                       (0, 60, 110, "#ff8a1a")]):
        hh = h * (1 + 0.12 * math.sin(t + k * 2))
        sway = 6 * math.sin(t + k)
        x = 75 + dx
        d = "M%s %s Q%s %s %s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
            x - w / 2, base, x - w * 0.7 + sway, base - hh * 0.5, x + sway, base - hh,
            x + w * 0.7 + sway, base - hh * 0.5, x + w / 2, base))
        pic.path(d, pic.lin([(0, "#ffd23c"), (1, c)], 0, 1, 0, 0), "#d8400f", 2.4)
    hh = 60 * (1 + 0.15 * math.sin(t * 2))
    pic.path("M58 %s Q56 %s 75 %s Q94 %s 92 %s Z" % (fmt(base), fmt(base - hh * 0.5), fmt(base - hh),
                                                     fmt(base - hh * 0.5), fmt(base)), "#fff3a0")
    pic.path(rrect_d(40, base - 4, 70, 10, 5), "#5a4232", "#3a2a20", 2)


add_sheet("images/sprites/flame1.png", 150, 141, 8, flames, note="flames on an opponent's board")


def loading(pic, i):
    cx = cy = 62.5
    for k in range(8):
        a = 2 * math.pi * k / 8.0 - math.pi / 2
        age = (i - k) % 8
        c = PAL["orange"] if age == 0 else lighter(PAL["orange"], min(0.85, 0.15 + age * 0.12))
        r = 11 - age * 0.6
        pic.path(circle_d(cx + 42 * math.cos(a), cy + 42 * math.sin(a), r), c,
                 darker(PAL["orange"], 0.4), 2)


add_sheet("images/LOADING.png", 125, 125, 8, loading, note="the loading spinner, shown at half size")


def spin(pic):
    c = PAL["blue"]
    pic.path(circle_d(50, 50, 46), pic.soft(c), darker(c, 0.45), 7)
    pic.path("M50 22 A28 28 0 1 1 24 40", "none", "#ffffff", 11)
    pic.path("M12 36 L34 30 L26 52 Z", "#ffffff", "#ffffff", 5)
    pic.shine("M18 30 Q30 12 52 10 Q34 16 24 32 Z", 0.4)


add_picture("images/spin.png", 29, 29, boxed(spin), note="the refresh button of the friends' rooms")


def icon_player(pic):
    c = PAL["green"]
    pic.path(poly_d(star(50, 53, 48, 22)), pic.soft(c, 0.35), darker(c, 0.5), 7)
    pic.shine("M30 40 Q40 28 50 22 Q44 34 38 44 Z", 0.6)


add_picture("images/icon-player.png", 23, 23, boxed(icon_player), note="marks the player's own row")


def big_text(txt, fill, w, h, size):
    def draw(pic):
        y = h * 0.80
        pic.text(w / 2 + 3, y + 4, txt, size, fill="#000000", opacity=0.25)
        pic.text(w / 2, y, txt, size, fill=pic.lin([(0, lighter(fill, 0.35)), (1, darker(fill, 0.1))]),
                 stroke=darker(fill, 0.55), sw=6)
        pic.text(w / 2, y, txt, size, fill=pic.lin([(0, lighter(fill, 0.35)), (1, darker(fill, 0.1))]))
    return draw


add_picture("images/count3.png", 164, 100, big_text("3", "#ec3b3b", 164, 100, 100), note="163.7 x 100 pt")
add_picture("images/count2.png", 161, 100, big_text("2", "#ff9628", 161, 100, 100))
add_picture("images/count1.png", 122, 100, big_text("1", "#ffd23c", 122, 100, 100))
add_picture("images/go.png", 300, 100, big_text("GO!", "#4cc247", 300, 100, 96))
