"""The cross-promotion overlay: toolbar, "Back" button and the icons of the maker's seven games."""
import json
import os

from kit import PAL, darker, lighter, pill, poly_d, rrect_d, circle_d, ellipse_d, fmt, star, OUTLINE
from registry import add_picture
from gems import draw_gem
from tiles import snail, rocket
from avatars import dog, owl, bear
from splash import kite

C = "images/crosspromote/"

add_picture(C + "btn_blue2.png", 95, 33, lambda p: pill(p, 0, 0, p.w, p.h, PAL["blue"], False), note="Back")
add_picture(C + "btn_blue2_roll.png", 95, 33, lambda p: pill(p, 0, 0, p.w, p.h, PAL["blue"], True),
            note="Back (pressed)")


def toolbar(pic):
    c = "#7c91ad"
    pic.rect(0, 0, pic.w, pic.h, fill=pic.lin([(0, lighter(c, 0.35)), (0.5, c), (1, darker(c, 0.2))]))
    pic.path("M0 0.5 H%d" % pic.w, "none", "#ffffff", 1, opacity=0.6)
    pic.path("M0 %s H%d" % (fmt(pic.h - 0.5), pic.w), "none", darker(c, 0.5), 1)


add_picture(C + "toolbargradient-bg.png", 380, 44, toolbar, note="toolbar, full background width x 44")


def icon(bg, inner):
    def draw(pic):
        k = pic.w / 100.0
        pic.open(transform="scale(%s)" % fmt(k))
        pic.path(rrect_d(3, 3, 94, 94, 22), pic.vsoft(bg, 0.35, 0.15), darker(bg, 0.45), 2.0 / k)
        inner(pic)
        pic.path(rrect_d(10, 6, 80, 30, 14), "#ffffff", opacity=0.18)
        pic.close()
    return draw


def part(fn, x, y, s, *args):
    def draw(pic):
        pic.open(transform="translate(%s %s) scale(%s)" % (fmt(x), fmt(y), fmt(s)))
        fn(pic, *args)
        pic.close()
    return draw


def quarrimo(pic):
    for kind, x, y, s in (("Ruby", 8, 10, 0.5), ("Emerald", 44, 14, 0.46), ("Topaz", 14, 50, 0.44),
                          ("Sapphire", 50, 48, 0.46)):
        part(draw_gem, x, y, s, kind)(pic)


def bubbles(pic):
    pic.path("M3 74 Q50 60 97 74 V75 Q97 97 75 97 H25 Q3 97 3 75 Z", PAL["grass"])
    pic.path("M30 78 V52 L44 40 L58 52 V78 Z", PAL["red"], darker(PAL["red"], 0.45), 2.5)
    pic.path("M40 78 V64 H48 V78 Z", "#ffffff")
    for x, y, r in ((70, 30, 12), (52, 18, 8), (82, 54, 7), (22, 30, 9)):
        pic.path(circle_d(x, y, r), "#ffffff", "#ffffff", 2, fill_opacity=0.25)
        pic.path(circle_d(x - r * 0.35, y - r * 0.35, r * 0.25), "#ffffff")


def cupcake(pic):
    part(bear, 6, 2, 0.62, 3)(pic)
    pic.path("M50 70 L56 96 H84 L90 70 Z", "#e2b27a", darker("#e2b27a", 0.45), 2.5)
    pic.path("M46 72 Q46 52 70 52 Q94 52 94 72 Z", "#ff8fb8", darker("#ff8fb8", 0.45), 2.5)
    pic.path(circle_d(70, 48, 5), PAL["red"])


def night(pic):
    pic.path("M70 14 A18 18 0 1 0 86 38 A14 14 0 1 1 70 14 Z", PAL["yellow"])
    for x, y in ((20, 16), (40, 10), (88, 70)):
        pic.path(poly_d(star(x, y, 5, 2)), "#ffffff")
    part(owl, 14, 24, 0.66, 3)(pic)


def rocket_pup(pic):
    part(rocket, 52, 8, 0.44)(pic)
    part(dog, 4, 30, 0.64, 3)(pic)


GAMES = [
    ("quarrimo", "Quarrimo", PAL["orange"], quarrimo),
    ("kitecatch", "Kite Catch", PAL["sky"], part(kite, -23, 5, 0.62, 0)),
    ("snailsprint", "Snail Sprint", "#9ad35a", part(snail, 8, 8, 0.84, 0)),
    ("bubblefarm", "Bubble Farm", "#4fb8f5", bubbles),
    ("rocketpup", "Rocket Pup", PAL["purple"], rocket_pup),
    ("owlnight", "Owl Night Letters", "#3a3f8f", night),
    ("bakerbear", "Baker Bear", "#ffd23c", cupcake),
]

for _id, _name, _bg, _inner in GAMES:
    add_picture(C + _id + ".png", 60, 60, icon(_bg, _inner), note="icon of %s" % _name)
