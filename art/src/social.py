"""The social screens: backgrounds, logo, banner, tab strips, buttons and icons."""
import math
import random

from kit import (PAL, darker, lighter, grey, pill, poly_d, rrect_d, circle_d, ellipse_d, fmt, star,
                 OUTLINE, FONT_DISPLAY, FONT_ROUND)
from registry import add_picture
from avatars import cat, INK, eyes, cheeks, smile

S = "images/social/"
LIGHT_PILL = "#eef6ff"


def pill_pair(name, w, h, colour, note=""):
    add_picture(S + name + ".png", w, h, lambda p: pill(p, 0, 0, p.w, p.h, colour, False), note=note)
    add_picture(S + name + "_roll.png", w, h, lambda p: pill(p, 0, 0, p.w, p.h, colour, True),
                note=(note + " (pressed)").strip())


pill_pair("btn_blue", 106, 33, PAL["blue"], "blue button")
pill_pair("btn_red2_small", 160, 50, PAL["red"], "red button, 102 x 33 up to 160 x 50")
pill_pair("btn_green", 106, 33, PAL["green"], "green button")
pill_pair("btn2_visit", 48, 33, PAL["blue"], "visit, white label")
pill_pair("btn2_refresh", 79, 30, PAL["orange"], "refresh, white label")
pill_pair("btn2_nfvisit", 40, 20, LIGHT_PILL, "visit in a news row, blue label")
pill_pair("btn_add", 63, 30, LIGHT_PILL, "add, blue label")
pill_pair("btn_addeditdone", 63, 30, LIGHT_PILL, "edit / done, blue label")
add_picture(S + "btn_addeditdone2.png", 150, 30, lambda p: pill(p, 0, 0, p.w, p.h, "#ffffff", False),
            note="white button with a black label (birthday, country, facts, invite)")


def round_close(colour, pressed):
    def draw(pic):
        k = pic.w / 100.0
        pic.open(transform="scale(%s)" % fmt(k))
        c = darker(colour, 0.2) if pressed else colour
        dy = 4 if pressed else 0
        ow = 2.0 / k
        if not pressed:
            pic.path(circle_d(50, 54, 44), "#000000", opacity=0.3)
        pic.path(circle_d(50, 48 + dy, 44), pic.soft(c, 0.3, 0.12), darker(c, 0.45), ow)
        pic.path("M33 %d L67 %d M67 %d L33 %d" % (31 + dy, 65 + dy, 31 + dy, 65 + dy), "none", "#ffffff", 13)
        pic.path(ellipse_d(40, 26 + dy, 20, 10), "#ffffff", opacity=0.25)
        pic.close()
    return draw


for _name, _size, _c in (("btn2_close", 33, PAL["red"]), ("btn2_close_small", 29, PAL["red"])):
    add_picture(S + _name + ".png", _size, _size, round_close(_c, False), note="close")
    add_picture(S + _name + "_roll.png", _size, _size, round_close(_c, True), note="close (pressed)")
add_picture(S + "btn_close_purple.png", 30, 30, round_close(PAL["purple"], False), note="purple close cross")


def tall_button(colour, glyph, pressed):
    def draw(pic):
        c = darker(colour, 0.2) if pressed else colour
        dy = 1.5 if pressed else 0
        if not pressed:
            pic.path(rrect_d(1, 3, 23, 34, 8), "#000000", opacity=0.3)
        pic.path(rrect_d(1, 1 + dy, 23, 34, 8), pic.vsoft(c, 0.3, 0.15), darker(c, 0.45), OUTLINE)
        pic.open(transform="translate(0 %s)" % fmt(dy))
        if glyph == "check":
            pic.path("M6 18 L11 24 L19 11", "none", "#ffffff", 4)
        else:
            pic.path("M7 11 L18 24 M18 11 L7 24", "none", "#ffffff", 4)
        pic.close()
    return draw


for _name, _c, _g in (("btn_check", PAL["green"], "check"), ("btn_deny", PAL["red"], "x")):
    add_picture(S + _name + ".png", 25, 38, tall_button(_c, _g, False), note="accept / decline a request")
    add_picture(S + _name + "_roll.png", 25, 38, tall_button(_c, _g, True), note="pressed")


def arrow(colour):
    def draw(pic):
        k = pic.w / 100.0, pic.h / 70.0
        pic.open(transform="scale(%s %s)" % (fmt(k[0]), fmt(k[1])))
        d = "M6 35 L42 4 Q48 0 48 8 V20 H88 Q96 20 96 28 V42 Q96 50 88 50 H48 V62 Q48 70 42 66 Z"
        pic.path("M6 39 L42 8 V24 H92 V54 H48 V70 Z", "#000000", opacity=0.25)
        pic.path(d, pic.soft(colour, 0.3, 0.15), darker(colour, 0.45), 4)
        pic.path("M20 32 L42 12 V24 H88 V30 H42 Z", "#ffffff", opacity=0.35)
        pic.close()
    return draw


add_picture(S + "arrow.png", 50, 35, arrow(PAL["orange"]),
            note="back arrow 50 x 34; also the avatar arrows 47 x 35 (the right one turned)")
add_picture(S + "arrow_left.png", 50, 35, arrow(PAL["blue"]), note="back arrow of the registration")


def arrow_refresh(pic):
    pic.open(transform="scale(%s %s)" % (fmt(pic.w / 100.0), fmt(pic.h / 74.0)))
    pic.path("M4 24 H56 V4 L96 37 L56 70 V50 H4 Z", PAL["yellow"], darker(PAL["yellow"], 0.5), 7)
    pic.close()


add_picture(S + "arrow_refresh.png", 23, 17, arrow_refresh, note="points at the refresh button")


def bar_refresh(pic):
    w, h = pic.w, pic.h
    pic.path(rrect_d(0, 0, w, h, 0), pic.lin([(0, lighter(PAL["social_deep"], 0.1)),
                                              (1, darker(PAL["social_deep"], 0.2))]))
    pic.path("M0 1 H%d" % w, "none", "#ffffff", 2, opacity=0.5)
    pic.path("M0 %d H%d" % (h - 1, w), "none", darker(PAL["social_deep"], 0.45), 2)


add_picture(S + "bar_refresh.png", 360, 37, bar_refresh, note="the refresh bar, screen wide (360 on iPad)")


def social_bg(line):
    def draw(pic):
        w, h = pic.w, pic.h
        pic.rect(0, 0, w, h, fill=pic.lin([(0, lighter(PAL["social"], 0.1)), (1, PAL["social_deep"])]))
        rnd = random.Random(5)
        for _ in range(26):
            pic.path(circle_d(rnd.uniform(0, w), rnd.uniform(0, h), rnd.uniform(6, 26)), "#ffffff",
                     opacity=rnd.uniform(0.06, 0.16))
        if line:
            pic.path("M0 70 H%d" % w, "none", "#ffffff", 2)
    return draw


add_picture(S + "bg2.png", 320, 480, social_bg(True), note="background of the social window")
add_picture(S + "bg_without_line.png", 320, 480, social_bg(False), note="background of the login")


def logo(pic):
    w, h = pic.w, pic.h
    pic.path(rrect_d(2, 3, w - 4, h - 4, (h - 4) / 2), "#000000", opacity=0.2)
    pic.path(rrect_d(2, 1, w - 4, h - 4, (h - 4) / 2), pic.vsoft("#ffffff", 0, 0.08), PAL["social_deep"], OUTLINE)
    pic.text(w / 2 - 26, h * 0.70, "Pobble", 24, fill=PAL["orange"], stroke=darker(PAL["orange"], 0.45), sw=3)
    pic.text(w / 2 + 48, h * 0.70, "Social", 20, fill=PAL["blue"], font=FONT_ROUND, weight="bold")
    for k, (x, c) in enumerate(((14, PAL["red"]), (w - 14, PAL["green"]))):
        pic.path(circle_d(x, h / 2 - 1, 6), c, darker(c, 0.4), 1.5)


add_picture(S + "logo2_hold.png", 205, 40, logo, note="the social network's logo")


def banner(pic):
    w, h = pic.w, pic.h
    c = PAL["red"]
    for s in (0, 1):
        x = 2 if s == 0 else w - 34
        pts = [(x, 14), (x + 32, 14), (x + 32, h - 2), (x, h - 2), (x + 10, (h + 12) / 2)] if s == 0 else \
            [(x, 14), (x + 32, 14), (x + 22, (h + 12) / 2), (x + 32, h - 2), (x, h - 2)]
        pic.path(poly_d(pts), darker(c, 0.2), darker(c, 0.5), OUTLINE)
    pic.path(rrect_d(20, 4, w - 40, h - 12, 8), pic.vsoft(c, 0.3, 0.1), darker(c, 0.45), OUTLINE)
    pic.text(w / 2, h * 0.62, "Sign Up!", 26, fill="#ffffff", stroke=darker(c, 0.5), sw=4)
    pic.text(w / 2, h * 0.62, "Sign Up!", 26, fill="#ffffff")


add_picture(S + "bnr_signup.png", 290, 50, banner, note="banner of the registration panel")


def strip(widths, sel, labels_h):
    """A tab strip: every tab a rounded-topped segment, the selected one lit."""
    def draw(pic):
        x = 0.0
        for i, wdt in enumerate(widths):
            on = (i == sel)
            c = PAL["orange"] if on else PAL["blue_deep"]
            pic.path("M%s %s V8 Q%s 1 %s 1 H%s Q%s 1 %s 8 V%s Z" % tuple(fmt(float(v)) for v in (
                x + 1, pic.h, x + 1, x + 8, x + wdt - 8, x + wdt - 1, x + wdt - 1, pic.h)),
                pic.vsoft(c, 0.3 if on else 0.15, 0.1), darker(c, 0.45), OUTLINE)
            if on:
                pic.path(rrect_d(x + 6, 3, wdt - 12, pic.h * 0.35, 5), "#ffffff", opacity=0.3)
            x += wdt
    return draw


for _i in range(4):
    add_picture(S + "toptab%d.png" % (_i + 1), 316, 29, strip([71, 78, 106, 61], _i, 29),
                note="the social window's tab strip with tab %d lit" % (_i + 1))
for _i in range(3):
    add_picture(S + "tab_friend%d.png" % (_i + 1), 220, 30, strip([82, 92, 46], _i, 30),
                note="Friends / Requests / Invite with %d lit" % (_i + 1))
for _i, _l in enumerate("abc"):
    add_picture(S + "tab2%s.png" % _l, 220, 30, strip([70, 86, 64], _i, 30),
                note="My Info / My Avatar / More with %d lit" % (_i + 1))


def kid(girl, pale):
    def draw(pic):
        pic.open(transform="scale(%s)" % fmt(pic.w / 100.0), opacity=0.45 if pale else None)
        skin = "#ffd8b4" if not pale else "#e4e4e4"
        hair = ("#8b3a1c" if girl else "#5a3316") if not pale else "#b0b0b0"
        shirt = ("#ff6fa8" if girl else "#3d8ee8") if not pale else "#c0c0c0"
        o = 4
        pic.path("M14 100 Q14 72 50 72 Q86 72 86 100 Z", shirt, darker(shirt, 0.45), o)
        if girl:
            for s in (-1, 1):
                pic.path(circle_d(50 + s * 34, 40, 12), hair, darker(hair, 0.4), o)
        pic.path(circle_d(50, 44, 30), skin, darker(skin, 0.4), o)
        if girl:
            pic.path("M20 42 Q20 12 50 12 Q80 12 80 42 Q70 26 50 28 Q30 26 20 42 Z", hair, darker(hair, 0.4), o)
            pic.path("M58 16 l10 -8 l4 10 Z", "#ffd23c" if not pale else "#d0d0d0")
        else:
            pic.path("M20 40 Q18 12 50 12 Q82 12 80 40 Q74 28 62 30 L56 22 L50 30 Q30 28 20 40 Z",
                     hair, darker(hair, 0.4), o)
        for s in (-1, 1):
            pic.path(circle_d(50 + s * 11, 46, 4), INK)
        pic.path("M42 56 Q50 62 58 56", "none", INK, 3)
        if not pale:
            for s in (-1, 1):
                pic.path(ellipse_d(50 + s * 19, 55, 5, 3), "#ff8fa3", opacity=0.6)
        pic.close()
    return draw


add_picture(S + "boy_icon.png", 50, 50, kid(False, False), note="gender: boy, chosen")
add_picture(S + "boy_icon_disable.png", 50, 50, kid(False, True), note="gender: boy, not chosen")
add_picture(S + "girl_icon.png", 50, 50, kid(True, False), note="gender: girl, chosen")
add_picture(S + "girl_icon_disable.png", 50, 50, kid(True, True), note="gender: girl, not chosen")


def badge_circle(pic, colour):
    pic.path(circle_d(50, 50, 46), pic.soft(colour, 0.3, 0.1), darker(colour, 0.45), 3)


def cat_reg(pic):
    pic.open(transform="scale(%s)" % fmt(pic.w / 100.0))
    badge_circle(pic, PAL["yellow"])
    pic.open(transform="translate(10 10) scale(0.8)")
    cat(pic, 3)
    pic.close()
    pic.close()


def dino(pic):
    pic.open(transform="scale(%s)" % fmt(pic.w / 100.0))
    badge_circle(pic, PAL["sky"])
    g = "#5cc83a"
    o = 3
    for k in range(4):
        x = 30 + k * 12
        pic.path(poly_d([(x, 30 - k), (x + 6, 16 - k * 2), (x + 12, 30 - k)]), PAL["orange"],
                 darker(PAL["orange"], 0.45), o * 0.8)
    pic.path("M18 80 Q14 30 50 28 Q88 28 88 56 Q88 74 66 74 Q62 90 40 90 Q22 90 18 80 Z", pic.soft(g),
             darker(g, 0.5), o)
    pic.path(circle_d(60, 46, 8), "#ffffff", INK, 2)
    pic.path(circle_d(62, 47, 4), INK)
    pic.path("M56 66 Q70 72 84 62", "none", INK, 2.5)
    pic.path(circle_d(80, 54, 1.8), INK)
    pic.path(ellipse_d(38, 62, 6, 4), "#ff8fa3", opacity=0.6)
    pic.close()


add_picture(S + "av_cat_reg.png", 70, 70, cat_reg, note="registration mascot, screen 2")
add_picture(S + "av_dino_reg.png", 70, 70, dino, note="registration mascot, screen 1")
