"""The title animation: a kite floating over a cloud that carries the game's name, and a badge."""
import math

from kit import PAL, darker, lighter, poly_d, rrect_d, circle_d, fmt, solid_counters, OUTLINE, FONT_DISPLAY
from registry import add_picture, add_sheet


def kite(pic, i, n=22):
    t = 2 * math.pi * i / n
    rot = 9 * math.sin(t)
    bob = 6 * math.sin(t + 0.8)
    cx, cy = 112, 66 + bob
    # the string, down to the cloud at the lower left
    pic.path("M%s %s Q%s %s 4 148" % (fmt(cx), fmt(cy + 56), fmt(cx - 50), fmt(cy + 70)),
             "none", "#4a6a8a", 1.8, opacity=0.8)
    pic.open(transform="rotate(%s %s %s)" % (fmt(rot), fmt(cx), fmt(cy)))
    # the tail with its bows
    tail = []
    for k in range(26):
        u = k / 25.0
        tail.append((cx + 2 + u * 84, cy + 58 + u * 20 + 7 * math.sin(t * 2 + u * 7)))
    pic.path("M" + " L".join("%s %s" % (fmt(x), fmt(y)) for x, y in tail), "none", "#3a2a20", 1.8)
    for k, c in ((6, PAL["red"]), (13, PAL["yellow"]), (20, PAL["blue"])):
        x, y = tail[k]
        pic.path("M%s %s l-7 -6 l0 12 Z M%s %s l7 -6 l0 12 Z" % (fmt(x), fmt(y), fmt(x), fmt(y)), c,
                 darker(c, 0.4), 1.2)
    top, right, bottom, left = (cx, cy - 60), (cx + 46, cy - 8), (cx, cy + 58), (cx - 46, cy - 8)
    mid = (cx, cy - 8)
    for a, b, c in ((top, right, PAL["red"]), (right, bottom, PAL["yellow"]),
                    (bottom, left, PAL["green"]), (left, top, PAL["blue"])):
        pic.path(poly_d([a, b, mid]), pic.soft(c, 0.3, 0.1))
    pic.path(poly_d([top, right, bottom, left]), "none", "#3a2a20", OUTLINE + 0.5)
    pic.path("M%s %s L%s %s M%s %s L%s %s" % tuple(fmt(float(v)) for v in
                                                  top + bottom + left + right), "none", "#6b4325", 2)
    pic.path(poly_d([top, (cx + 17, cy - 42), mid, (cx - 17, cy - 42)]), "#ffffff", opacity=0.3)
    pic.close()


add_sheet("images/splash/kite_sprite.png", 210, 150, 22, kite,
          note="the title kite, sequence 'floating' over 3000 ms")


def cloud_title(pic):
    pic.path("M30 128 Q2 126 8 100 Q10 78 36 80 Q34 44 72 44 Q86 12 124 20 Q150 2 178 24 Q214 16 226 50 "
             "Q264 52 262 86 Q274 108 252 124 Q244 140 220 134 Q150 148 70 136 Q44 142 30 128 Z",
             pic.vsoft("#ffffff", 0, 0.08), "#9fd2ef", 3)
    pic.path("M40 84 Q44 62 70 66", "none", "#ffffff", 5)
    word = "Quarrimo"
    pic.text(139, 106, word, 46, fill="#000000", opacity=0.15)
    solid_counters(pic, 137, 102, word, 46, "#8a3a0c", 3.5)
    pic.text(137, 102, word, 46, fill="#ffffff", stroke="#8a3a0c", sw=7)
    pic.text(137, 102, word, 46, fill=pic.lin([(0, "#ffd23c"), (1, "#ff7a1a")]))
    pic.text(250, 70, "TM", 9, fill="#7aa7c4", font="Liberation Sans", weight="bold")


add_picture("images/splash/cloudtm.png", 274, 150, cloud_title, note="the cloud with the game's name")


def badge(pic):
    c = PAL["red"]
    pic.path(rrect_d(1, 2, 100, 27, 13.5), darker(c, 0.5), opacity=0.35)
    pic.path(rrect_d(1, 1, 100, 26, 13), pic.vsoft(c, 0.3, 0.15), darker(c, 0.45), OUTLINE)
    pic.text(51, 20.5, "GAME ON!", 17, fill="#ffffff")


add_picture("images/splash/gameon.png", 102, 30, badge, note="the badge, 101.5 x 30")
