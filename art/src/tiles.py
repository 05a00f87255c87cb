"""What a turned tile shows: the pit, the two kinds of junk and the four power-ups (still pictures
and their frame animations). Contents are drawn in a 100 x 100 box."""
import math

from kit import (PAL, darker, lighter, mix, poly_d, rrect_d, circle_d, ellipse_d, fmt, star,
                 OUTLINE)
from registry import add_picture, add_sheet
from gems import sparkle

O = 3.8     # the outline in 100-box units (2 points at 52 points)


def boxed(fn, box=100.0):
    def draw(pic):
        pic.open(transform="scale(%s %s)" % (fmt(pic.w / box), fmt(pic.h / box)))
        fn(pic)
        pic.close()
    return draw


# ---- the pit ------------------------------------------------------------------------------
def pit(pic):
    pic.path(rrect_d(2, 2, 96, 96, 12), pic.lin([(0, "#6b4a33"), (1, "#9a6d48")], 0, 0, 1, 1),
             "#4a2f1e", 3)
    pic.path(rrect_d(9, 9, 82, 82, 9), pic.rad([(0, "#4a3526"), (0.7, PAL["pit"]), (1, PAL["pit_deep"])],
                                               0.62, 0.66, 0.8))
    # the shadow of the upper-left wall
    pic.path("M9 18 Q9 9 18 9 H91 L80 20 H22 Q20 20 20 22 V80 L9 91 Z", "#000000", opacity=0.35)
    for x, y, r in [(70, 72, 3), (30, 66, 2.2), (58, 38, 1.8), (76, 50, 2.4)]:
        pic.path(circle_d(x, y, r), "#5a4232")


add_picture("images/pit.png", 72, 72, boxed(pit), note="the hole behind a turned tile, 71 x 71.5 pt on 4 x 4")


# ---- junk -----------------------------------------------------------------------------------
def fish_bones(pic):
    bone, line = "#fbf6ea", "#8d8272"
    pic.open(transform="rotate(-35 50 50)")
    # spine
    pic.path("M18 50 H80", "none", line, 9)
    pic.path("M18 50 H80", "none", bone, 5)
    for x in (30, 42, 54, 66):
        for s in (-1, 1):
            d = "M%d 50 Q%d %d %d %d" % (x, x + 4, 50 + s * 14, x - 2, 50 + s * 24)
            pic.path(d, "none", line, 7)
            pic.path(d, "none", bone, 3.4)
    # tail
    pic.path("M14 50 L2 36 Q6 50 2 64 Z", bone, line, O)
    # head
    pic.path("M76 50 Q78 30 92 34 Q100 50 92 66 Q78 70 76 50 Z", bone, line, O)
    pic.path(circle_d(88, 45, 3.6), PAL["ink"])
    pic.path(circle_d(87, 44, 1.2), "#ffffff")
    pic.close()


def apple_core(pic):
    red, line = "#e8413a", "#9a1f1c"
    flesh = "#fff3cf"
    # top and bottom of the apple
    pic.path("M22 24 Q22 6 50 8 Q78 6 78 24 Q70 30 50 30 Q30 30 22 24 Z", pic.soft(red), darker(red, 0.3), O)
    pic.path("M24 80 Q30 72 50 72 Q70 72 76 80 Q74 96 50 96 Q26 96 24 80 Z", pic.soft(red), darker(red, 0.3), O)
    # the bitten core
    pic.path("M30 28 Q44 40 40 52 Q36 64 30 76 Q50 70 70 76 Q64 64 60 52 Q56 40 70 28 Q50 34 30 28 Z",
             pic.lin([(0, "#ffffff"), (1, flesh)], 0, 0, 1, 0), "#c9a76a", O)
    for x, y in ((46, 48), (54, 50), (50, 58)):
        pic.path(ellipse_d(x, y, 2.6, 4), "#5a3316")
    # stem and leaf
    pic.path("M50 10 Q48 4 52 0", "none", "#6b4325", 4)
    pic.path("M52 6 Q64 -2 70 6 Q62 12 52 6 Z", "#5fbf3a", "#2f7a1f", 2)
    pic.shine("M30 16 Q36 10 46 11 Q38 14 33 20 Z", 0.7)


add_picture("images/junk-01.png", 49, 52, boxed(fish_bones), note="junk: fish bones, 0.75 tile x 94/99 wide")
add_picture("images/junk-02.png", 48, 52, boxed(apple_core), note="junk: apple core, 0.75 tile x 91/98 wide")


# ---- rocket ---------------------------------------------------------------------------------
def rocket(pic):
    red, white, blue = "#ec3b3b", "#f5f7fb", "#49a8f0"
    # fins
    pic.path("M30 58 L8 84 L10 96 L32 86 Z", pic.soft(red), darker(red, 0.45), O)
    pic.path("M70 58 L92 84 L90 96 L68 86 Z", pic.soft(red), darker(red, 0.45), O)
    # body
    pic.path("M50 3 Q80 24 72 74 L66 90 H34 L28 74 Q20 24 50 3 Z", pic.soft(white, 0.3, 0.15),
             "#7d8796", O)
    pic.path("M50 3 Q64 13 69 26 H31 Q36 13 50 3 Z", pic.soft(red), darker(red, 0.45), 2.4)
    # window
    pic.path(circle_d(50, 46, 11), pic.rad([(0, lighter(blue, 0.6)), (1, darker(blue, 0.2))]),
             "#55627a", O)
    pic.path("M43 42 Q46 37 51 37", "none", "#ffffff", 3)
    # middle fin and nozzle
    pic.path("M46 66 H54 V94 Q50 98 46 94 Z", pic.soft(red), darker(red, 0.45), 2.4)
    pic.path("M36 90 H64 L60 98 H40 Z", "#8d96a6", "#5a6272", 2.4)


def flame(pic, x, y, w, h, phase=0.0):
    """A flame pointing down from (x, y): yellow inside orange."""
    wob = 1 + 0.18 * math.sin(phase)
    pic.path("M%s %s Q%s %s %s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
        x - w / 2, y, x - w * 0.6, y + h * 0.55 * wob, x, y + h * wob, x + w * 0.6, y + h * 0.55 * wob,
        x + w / 2, y)), "#ff7a1a", "#e04a10", 2)
    pic.path("M%s %s Q%s %s %s %s Q%s %s %s %s Z" % tuple(fmt(float(v)) for v in (
        x - w * 0.28, y, x - w * 0.3, y + h * 0.4 * wob, x, y + h * 0.68 * wob, x + w * 0.3,
        y + h * 0.4 * wob, x + w * 0.28, y)), "#ffe25a")


add_picture("images/speed_up.png", 90, 90, boxed(rocket),
            note="rocket; 0.75 tile on the board, 90 x 90 pt in the tip of the status panel")


def rocket_blast(pic, i):
    # the rocket is 96 x 97 of the frame with its top 4 below the frame's top; the flame below
    flame(pic, 75, 99, 30, 44 + 6 * (i % 3), phase=i * 1.7)
    pic.open(transform="translate(27 4) scale(0.96 0.97)")
    rocket(pic)
    pic.close()
    for k in range(3):
        a = i * 1.3 + k * 2.1
        pic.path(circle_d(75 + 22 * math.sin(a), 132 + 8 * math.cos(a), 3 + k), "#ffffff", opacity=0.5)


add_sheet("images/sprites/rocket-blast.png", 150, 150, 5, rocket_blast,
          note="the rocket (96 x 97 of the frame, top at 4) with its flame below")


# ---- lamp -----------------------------------------------------------------------------------
def lamp(pic, lit=True):
    yel, grey = "#ffd23c", "#8d96a6"
    # body (a torch lying on its side, shining to the right)
    pic.path(rrect_d(6, 38, 52, 26, 9), pic.vsoft(yel, 0.35, 0.15), darker(yel, 0.5), O)
    pic.path(rrect_d(20, 34, 12, 6, 2), "#ec3b3b", "#9a1f1c", 2)
    for x in (14, 40, 48):
        pic.path("M%d 42 V60" % x, "none", darker(yel, 0.25), 2.4)
    pic.path("M56 34 L80 22 V80 L56 68 Z", pic.vsoft(grey, 0.4, 0.15), "#545b68", O)
    pic.path(ellipse_d(82, 51, 8, 30), pic.rad([(0, "#ffffff"), (0.6, "#fff6b0"), (1, "#ffd23c")],
                                               0.4, 0.4, 0.7) if lit else "#c9d3e0", "#545b68", O)
    pic.shine("M12 42 Q30 40 52 42 V46 Q30 44 12 47 Z", 0.5)


add_picture("images/light.png", 90, 90, boxed(lamp),
            note="lamp (a torch); 0.75 tile on the board, 90 x 90 pt in the tip")


def lampbeam(pic):
    pic.path("M0 38 L100 0 V100 L0 62 Z", pic.lin([(0, "#fff6a8", 0.95), (0.6, "#fff6a8", 0.55),
                                                   (1, "#fff6a8", 0)], 0, 0, 1, 0))
    pic.path("M0 44 L100 24 V76 L0 56 Z", pic.lin([(0, "#ffffff", 0.9), (1, "#ffffff", 0)], 0, 0, 1, 0))


add_picture("images/lampbeam.png", 52, 52, boxed(lampbeam), note="the lamp's beam, 0.75 tile x 0.75 v")


# ---- dynamite -------------------------------------------------------------------------------
def dynamite(pic, burn=0.0):
    """burn 0 (full fuse) .. 1 (fuse gone)."""
    red = "#e8413a"
    for x in (22, 40, 58):
        pic.path(rrect_d(x, 36, 20, 60, 6), pic.vsoft(red, 0.3, 0.1), darker(red, 0.5), O)
        pic.path(rrect_d(x + 4, 40, 4, 50, 2), "#ffffff", opacity=0.35)
    pic.path(rrect_d(18, 58, 64, 14, 3), pic.vsoft("#8b5a32", 0.3, 0.1), "#4a2f1e", O)
    # the fuse: a curve from the middle stick, burning down from its end
    pts = [(50 + 26 * math.sin(u * 2.2) * u, 36 - 30 * u) for u in [k / 20.0 for k in range(21)]]
    keep = max(2, int(round(len(pts) * (1 - burn))))
    fuse = pts[:keep]
    pic.path("M" + " L".join("%s %s" % (fmt(x), fmt(y)) for x, y in fuse), "none", "#4a3526", 4.4)
    tx, ty = fuse[-1]
    r = 7 + 3 * math.sin(burn * 20)
    pic.path(poly_d(star(tx, ty, r + 3, r * 0.45, 8)), "#ffb020")
    pic.path(poly_d(star(tx, ty, r * 0.7, r * 0.3, 8, rot=-70)), "#fff7b0")


add_picture("images/dynamite.png", 90, 90, boxed(dynamite), note="dynamite, 90 x 90 pt in the tip")


def dynamite_frame(pic, i):
    pic.open(transform="translate(25 25)")
    dynamite(pic, burn=i / 10.0)
    pic.close()


add_sheet("images/sprites/dynamite-fuse.png", 150, 150, 10, dynamite_frame,
          note="dynamite with its fuse burning down; frame 1 is the still picture")


# ---- snail ----------------------------------------------------------------------------------
def snail(pic, i=0, n=8):
    t = 2 * math.pi * i / n
    stretch = 4 * math.sin(t)
    body, shell = "#9ad35a", "#f2a33a"
    pic.path("M8 86 Q4 74 18 72 H%s Q%s 56 %s 44 Q%s 40 %s 48 Q%s 70 %s 86 Z" % tuple(
        fmt(v) for v in (70 + stretch, 78 + stretch, 82 + stretch, 90 + stretch, 96 + stretch,
                         96 + stretch, 88 + stretch)),
             pic.soft(body), darker(body, 0.45), O)
    # eye stalks
    for k, dx in ((0, 0), (1, 9)):
        wob = 3 * math.sin(t + k)
        ex, ey = 84 + dx + stretch + wob, 16 + k * 3
        pic.path("M%s 46 Q%s 30 %s %s" % (fmt(84 + dx * 0.5 + stretch), fmt(ex - 2), fmt(ex), fmt(ey)),
                 "none", darker(body, 0.45), 6)
        pic.path("M%s 46 Q%s 30 %s %s" % (fmt(84 + dx * 0.5 + stretch), fmt(ex - 2), fmt(ex), fmt(ey)),
                 "none", body, 3)
        pic.path(circle_d(ex, ey, 5), "#ffffff", "#3a2a20", 2)
        pic.path(circle_d(ex + 1, ey + 1, 2.2), "#3a2a20")
    pic.path("M88 58 Q92 62 96 58", "none", "#3a2a20", 2)
    # shell with a spiral
    pic.path(circle_d(42, 50, 32), pic.soft(shell, 0.35, 0.15), darker(shell, 0.5), O)
    spiral = []
    for k in range(60):
        a = k / 60.0 * 4.2 * math.pi + t * 0.15
        r = 28 * (1 - k / 64.0)
        spiral.append((42 + r * math.cos(a) * 0.9, 50 + r * math.sin(a) * 0.9))
    pic.path("M" + " L".join("%s %s" % (fmt(x), fmt(y)) for x, y in reversed(spiral)), "none",
             darker(shell, 0.4), 3.2)
    pic.shine("M20 36 Q28 22 44 20 Q32 26 26 40 Z", 0.6)


add_picture("images/slow_down.png", 90, 90, boxed(snail), note="snail, 90 x 90 pt in the tip")


def snail_frame(pic, i):
    pic.open(transform="translate(1 1)")
    snail(pic, i)
    pic.close()


add_sheet("images/sprites/snail.png", 102, 102, 8, snail_frame, note="the snail crawling")
