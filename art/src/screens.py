"""Backgrounds (380 x 570, so that they cover the letterbox bars), the company logo, the panels of
the game screens and the board textures."""
import math
import random

from kit import (PAL, solid_counters, darker, lighter, mix, panel, poly_d, rrect_d, circle_d, ellipse_d, fmt, star,
                 OUTLINE, FONT_DISPLAY, FONT_ROUND)
from registry import add_picture
from buttons import tandrel_mark
from gems import draw_gem, sparkle

BW, BH = 380, 570
OX, OY = 30, 45          # where the 320 x 480 screen lies on the background


def cloud(pic, x, y, s, opacity=1.0):
    pic.open(transform="translate(%s %s) scale(%s)" % (fmt(x), fmt(y), fmt(s)), opacity=opacity)
    pic.path("M10 40 Q0 40 2 30 Q4 20 16 22 Q18 6 36 8 Q50 -4 64 10 Q82 6 84 22 Q98 24 96 36 Q94 44 84 42 Z",
             pic.vsoft("#ffffff", 0, 0.06), "#b9dff5", 2.5)
    pic.close()


def sky(pic, top="#4fb8f5", bottom="#c8f0ff"):
    pic.rect(0, 0, BW, BH, fill=pic.lin([(0, top), (1, bottom)]))
    pic.path(circle_d(62, 70, 46), pic.rad([(0, "#fff7c0", 0.9), (1, "#fff7c0", 0)], 0.5, 0.5, 0.5))
    pic.path(circle_d(62, 70, 26), pic.soft(PAL["yellow"], 0.4, 0.05), darker(PAL["yellow"], 0.3), OUTLINE)


def hills(pic, y0):
    g1, g2 = PAL["grass"], lighter(PAL["grass"], 0.2)
    pic.path("M0 %d Q95 %d 190 %d T380 %d V570 H0 Z" % (y0 + 20, y0 - 30, y0 + 10, y0 - 10),
             pic.vsoft(g2, 0.15, 0.15), darker(g2, 0.4), OUTLINE)
    pic.path("M0 %d Q120 %d 240 %d T380 %d V570 H0 Z" % (y0 + 70, y0 + 20, y0 + 60, y0 + 40),
             pic.vsoft(g1, 0.1, 0.2), darker(g1, 0.4), OUTLINE)
    rnd = random.Random(3)
    for k in range(18):
        x, y = rnd.uniform(10, 370), rnd.uniform(y0 + 90, 560)
        c = ["#ffffff", "#ffd23c", "#ff8fb8"][k % 3]
        for a in range(5):
            ang = 2 * math.pi * a / 5
            pic.path(circle_d(x + 3.2 * math.cos(ang), y + 3.2 * math.sin(ang), 2.4), c)
        pic.path(circle_d(x, y, 1.8), "#ffb020")


def title(pic, x, y, size=58):
    word = "Quarrimo"
    pic.text(x + 3, y + 5, word, size, fill="#000000", opacity=0.2)
    solid_counters(pic, x, y, word, size, "#8a3a0c", 4)
    pic.text(x, y, word, size, fill=pic.lin([(0, "#ffd23c"), (1, "#ff7a1a")]), stroke="#8a3a0c", sw=8)
    pic.text(x, y, word, size, fill=pic.lin([(0, "#ffe680"), (1, "#ff8a1a")]))


def gem_at(pic, kind, x, y, s, rot=0):
    pic.open(transform="translate(%s %s) rotate(%s) scale(%s) translate(-50 -50)" % (
        fmt(x), fmt(y), fmt(rot), fmt(s / 100.0)))
    draw_gem(pic, kind)
    pic.close()


def bg_main(pic):
    sky(pic)
    cloud(pic, 250, 60, 1.1)
    cloud(pic, 150, 250, 0.7, 0.9)
    hills(pic, 430)
    title(pic, 190, 205)
    for kind, x, y, s, r in [("Ruby", 78, 118, 40, -12), ("Emerald", 300, 128, 40, 10),
                             ("Topaz", 112, 250, 34, 8), ("Sapphire", 270, 252, 34, -8),
                             ("Amethyst", 190, 108, 36, 0)]:
        gem_at(pic, kind, x, y, s, r)


def bg_main1(pic):
    sky(pic)
    cloud(pic, 240, 110, 1.0)
    cloud(pic, 30, 250, 0.8, 0.9)
    cloud(pic, 260, 330, 0.6, 0.8)
    hills(pic, 450)
    for kind, x, y, s, r in [("Teal", 60, 420, 30, 10), ("Amber", 330, 430, 30, -10)]:
        gem_at(pic, kind, x, y, s, r)


def bg_ingame(pic):
    pic.rect(0, 0, BW, BH, fill=pic.lin([(0, "#4fb8f5"), (1, "#a8e4ff")], 0, 0, 0, 0.2))
    cloud(pic, 250, 8, 0.7, 0.9)
    ground = OY + 40
    pic.path("M0 %d Q95 %d 190 %d T380 %d V570 H0 Z" % (ground, ground - 8, ground, ground - 4),
             PAL["grass"], darker(PAL["grass"], 0.4), OUTLINE)
    soil = ground + 8
    pic.path("M0 %d Q95 %d 190 %d T380 %d V570 H0 Z" % (soil, soil - 6, soil, soil - 3),
             pic.lin([(0, "#f2d7a0"), (1, "#d9ad6c")]))
    rnd = random.Random(11)
    for k in range(60):
        x, y = rnd.uniform(0, BW), rnd.uniform(soil + 10, BH)
        pic.path(ellipse_d(x, y, rnd.uniform(2, 6), rnd.uniform(1.5, 4)), "#c79a5c", opacity=0.6)


add_picture("images/bg-main.png", BW, BH, bg_main, note="the main menu's background, with the title")
add_picture("images/bg-main1.png", BW, BH, bg_main1, note="background of the set-up and social screens")
add_picture("images/bg-ingame.png", BW, BH, bg_ingame, note="background of the game screens")


def company_logo(pic):
    pic.rect(0, 0, pic.w, pic.h, fill=pic.lin([(0, "#ffffff"), (1, "#e3f4ff")]))
    tandrel_mark(pic, 85, 120, 150)
    pic.path("M160 270 Q150 300 168 320 Q150 330 160 350", "none", "#8fa3bd", 3)
    for k, y in enumerate((296, 322, 346)):
        pic.path("M%d %d l10 -6 l0 12 Z" % (160 - 4 + (k % 2) * 6, y),
                 ["#ec3b3b", "#ffd23c", "#4cc247"][k])
    pic.text(160, 405, "Tandrel Labs", 40, fill="#2a5fa8", stroke="#ffffff", sw=6)
    pic.text(160, 405, "Tandrel Labs", 40, fill=pic.lin([(0, "#3d8ee8"), (1, "#1d5fb8")]))
    pic.text(160, 435, "games for little explorers", 15, fill="#6f8199", font=FONT_ROUND, weight="bold")


add_picture("images/CompanyLoadingLogo.png", 320, 480, company_logo, note="the maker's logo screen")


def wood_panel(pic, header=False):
    w, h = pic.w, pic.h
    panel(pic, 0, 0, w, h, PAL["parchment"], PAL["wood"], r=16, rim_w=7)
    if header:
        hh = max(34, h * 0.095)
        pic.path(rrect_d(9, 9, w - 18, hh, 10), pic.vsoft(PAL["orange"], 0.25, 0.15),
                 darker(PAL["orange"], 0.4), OUTLINE)
        pic.path(rrect_d(18, 12, w - 36, hh * 0.4, 6), "#ffffff", opacity=0.25)
    for x, y in ((14, 14), (w - 14, 14), (14, h - 14), (w - 14, h - 14)):
        pic.path(circle_d(x, y, 3.2), "#b98a4a", "#7a5028", 1.2)


add_picture("images/leaderboard.png", 296, 112, lambda p: wood_panel(p),
            note="score board under the board, 296 x 111.5")
add_picture("images/gameover_ovly.png", 295, 365, lambda p: wood_panel(p),
            note="end and results panel, 0.92 W x 0.76 H")
add_picture("images/game_ovly.png", 320, 370, lambda p: wood_panel(p, header=True),
            note="status panel (0.9 W x 0.61 H) and the friends' rooms panel (W x 370)")


def grid_texture(k):
    def draw(pic):
        rnd = random.Random(100 + k)
        ink = "#3a2414"
        if k == 1:      # wood grain
            for i in range(16):
                y = 10 + i * 19
                pic.path("M0 %d Q74 %d 148 %d T296 %d" % (y, y + rnd.uniform(-9, 9), y, y + rnd.uniform(-6, 6)),
                         "none", ink, 2.2)
            for _ in range(6):
                x, y = rnd.uniform(20, 276), rnd.uniform(20, 280)
                pic.path(ellipse_d(x, y, 12, 5), "none", ink, 2)
        elif k == 2:    # cracks
            for _ in range(14):
                x, y = rnd.uniform(0, 296), rnd.uniform(0, 300)
                pts = [(x, y)]
                for _ in range(5):
                    x += rnd.uniform(-22, 22)
                    y += rnd.uniform(-22, 22)
                    pts.append((x, y))
                pic.path("M" + " L".join("%s %s" % (fmt(a), fmt(b)) for a, b in pts), "none", ink, 2)
        elif k == 3:    # pebbles
            for _ in range(90):
                pic.path(ellipse_d(rnd.uniform(0, 296), rnd.uniform(0, 300), rnd.uniform(2, 6),
                                   rnd.uniform(2, 5)), ink)
        else:           # planks
            for i in range(-12, 20):
                x = i * 26
                pic.path("M%d 0 L%d 300" % (x, x + 160), "none", ink, 2.4)
            for _ in range(40):
                pic.path(circle_d(rnd.uniform(0, 296), rnd.uniform(0, 300), 2.2), "#ffffff")
    return draw


for _k in (1, 2, 3, 4):
    add_picture("images/background-grid%d.png" % _k, 296, 300, grid_texture(_k),
                note="a texture laid over the board at alpha 0.3")
