"""Buttons of the game screens: rounded pills in a normal and a pressed state (the pressed twin is
darker and moved down), the menu switches and the small picture buttons."""
import math

from kit import (PAL, darker, lighter, grey, pill, poly_d, rrect_d, circle_d, ellipse_d, fmt, star,
                 OUTLINE, FONT_DISPLAY)
from registry import add_picture


def pill_recipe(colour, pressed, body_h=None):
    def draw(pic):
        pill(pic, 0, 0, pic.w, body_h or pic.h, colour, pressed)
    return draw


def pill_pair(up, down, w, h, colour, body_h=None, note=""):
    add_picture(up, w, h, pill_recipe(colour, False, body_h), note=note)
    add_picture(down, w, h, pill_recipe(colour, True, body_h), note=note + " (pressed)")


# Standard buttons: 240 wide at most (the menu), 40 high; the "_ios" twins are 47.74 high with
# 40 drawn (the rest is the shadow's room).
pill_pair("images/btn_up.png", "images/btn_down.png", 240, 40, PAL["orange"], note="standard button")
pill_pair("images/btn_up_ios.png", "images/btn_down_ios.png", 240, 48, PAL["orange"], body_h=43,
          note="standard button, iOS height 47.74 with 40 drawn")
pill_pair("images/small_btn_up.png", "images/small_btn_down.png", 82, 32, PAL["blue"], note="small button")
pill_pair("images/small_btn_up_ios.png", "images/small_btn_down_ios.png", 82, 35, PAL["blue"],
          note="small button, iOS height 35.1")
pill_pair("images/buttons/BiGbtn1.png", "images/buttons/BiGbtn_ROLL.png", 133, 54, PAL["green"],
          note="large button 132.5 x 53.5")


# ---- menu switches (36 x 31, grown to 1.2 while pressed) ------------------------------------------
def note_glyph(pic, c="#ffffff"):
    pic.path("M44 68 V24 L74 18 V60", "none", c, 7)
    pic.path(ellipse_d(36, 70, 10, 8), c)
    pic.path(ellipse_d(66, 62, 10, 8), c)


def speaker_glyph(pic, c="#ffffff"):
    pic.path("M22 40 H36 L54 24 V76 L36 60 H22 Z", c, c, 4)
    pic.path("M64 36 Q72 50 64 64", "none", c, 6)
    pic.path("M72 28 Q86 50 72 72", "none", c, 6)


def mail_glyph(pic, c="#ffffff"):
    pic.path(rrect_d(20, 28, 60, 44, 6), c)
    pic.path("M22 32 L50 54 L78 32", "none", PAL["purple"], 5)


def calm_glyph(pic, c="#ffffff"):
    # Three soft waves: the calm-effects switch.
    for y in (32, 50, 68):
        pic.path("M22 %d Q32 %d 42 %d T62 %d T82 %d" % (y, y - 9, y, y, y), "none", c, 7)


def switch(glyph, colour, off=False, pressed=False):
    def draw(pic):
        body = grey(colour) if off else colour
        if pressed:
            body = darker(body, 0.2)
        pic.open(transform="scale(%s %s)" % (fmt(pic.w / 100.0), fmt(pic.h / 100.0)))
        dy = 4 if pressed else 0
        if not pressed:
            pic.path(rrect_d(4, 10, 92, 88, 26), darker(colour, 0.55), opacity=0.4)
        pic.path(rrect_d(4, 4 + dy, 92, 86, 26), pic.vsoft(body, 0.35, 0.15), darker(body, 0.45), 6)
        pic.path(rrect_d(16, 10 + dy, 68, 28, 14), "#ffffff", opacity=0.25)
        pic.open(transform="translate(0 %d)" % dy)
        glyph(pic)
        if off:
            pic.path("M20 82 L80 16", "none", "#ffffff", 15)
            pic.path("M20 82 L80 16", "none", PAL["red"], 8)
        pic.close()
        pic.close()
    return draw


add_picture("images/button-music-on.png", 36, 31, switch(note_glyph, PAL["purple"]), note="music on")
add_picture("images/button-music-off.png", 36, 31, switch(note_glyph, PAL["purple"], off=True),
            note="music off")
add_picture("images/button-sound-on.png", 36, 31, switch(speaker_glyph, PAL["purple"]), note="sound on")
add_picture("images/button-sound-off.png", 36, 31, switch(speaker_glyph, PAL["purple"], off=True),
            note="sound off")
add_picture("images/button-calm-on.png", 36, 31, switch(calm_glyph, PAL["purple"]), note="calm effects on")
add_picture("images/button-calm-off.png", 36, 31, switch(calm_glyph, PAL["purple"], off=True),
            note="calm effects off")
add_picture("images/feedback_btn.png", 36, 31, switch(mail_glyph, PAL["purple"]), note="feedback")
add_picture("images/feedback_btn_click.png", 36, 31, switch(mail_glyph, PAL["purple"], pressed=True),
            note="feedback (pressed)")


# ---- the car of the open-rooms strip (an avatar of 24 x 24 sits 5 above its centre) --------------
def car(pressed):
    def draw(pic):
        red = darker(PAL["red"], 0.2) if pressed else PAL["red"]
        dy = 1.5 if pressed else 0
        pic.open(transform="translate(0 %s)" % fmt(dy))
        # the cabin behind the avatar
        pic.path("M10 22 Q10 3 24.5 3 Q39 3 39 22 Z", lighter(PAL["sky"], 0.3), darker(PAL["sky"], 0.45), 1.5)
        pic.path("M2 24 Q2 18 9 18 H40 Q47 18 47 24 V29 Q47 32 44 32 H5 Q2 32 2 29 Z",
                 pic.vsoft(red, 0.35, 0.15), darker(red, 0.45), OUTLINE)
        pic.path("M6 21 H43", "none", "#ffffff", 1.6, opacity=0.45)
        for x in (12, 37):
            pic.path(circle_d(x, 32, 5.5), "#3a3a44", "#1e1e24", 1.5)
            pic.path(circle_d(x, 32, 2.2), "#c9ced8")
        pic.path(circle_d(44, 23.5, 1.8), PAL["yellow"])
        pic.close()
    return draw


add_picture("images/button-multiplayer-up.png", 49, 39, car(False), note="open room in the strip, 48.5 x 38.5")
add_picture("images/button-multiplayer-down.png", 49, 39, car(True), note="pressed")


# ---- a friend's room row (297 x 87.5; white texts lie on it) ----------------------------------------
def room_row(pressed, slot=True):
    def draw(pic):
        c = PAL["blue"] if not pressed else darker(PAL["blue"], 0.2)
        dy = 2 if pressed else 0
        if not pressed:
            pic.path(rrect_d(1, 4, pic.w - 2, pic.h - 5, 16), darker(c, 0.5), opacity=0.4)
        pic.path(rrect_d(1, 1 + dy, pic.w - 2, pic.h - 5, 16), pic.vsoft(c, 0.3, 0.15), darker(c, 0.45),
                 OUTLINE)
        pic.path(rrect_d(8, 5 + dy, pic.w - 16, 26, 12), "#ffffff", opacity=0.18)
        # the slot for "JOIN" on the right
        if slot:
            pic.path(rrect_d(pic.w - 86, 24 + dy, 76, 36, 18), darker(c, 0.25), darker(c, 0.5), 1.5)
    return draw


add_picture("images/friends-room-up.png", 297, 88, room_row(False), note="a row of the friends' rooms")
add_picture("images/friends-room-down.png", 297, 88, room_row(True), note="pressed")
add_picture("images/friends-room-empty.png", 297, 88, room_row(False, slot=False),
            note="the row that says no friend is playing: no JOIN slot under its text")


# ---- the maker's button on the menu ---------------------------------------------------------------
def tandrel_mark(pic, x, y, s, pressed=False):
    """The Tandrel Labs mark: a kite with a T, in s x s at (x, y)."""
    k = s / 100.0
    pic.open(transform="translate(%s %s) scale(%s)" % (fmt(x), fmt(y), fmt(k)))
    c1, c2 = ("#ff9628", "#3d8ee8") if not pressed else (darker("#ff9628", 0.2), darker("#3d8ee8", 0.2))
    pic.path("M50 4 L90 44 L50 96 L10 44 Z", pic.soft(c1), darker(c1, 0.45), 5)
    pic.path("M50 4 L90 44 L50 44 Z", c2, opacity=0.9)
    pic.path("M50 44 L10 44 L50 96 Z", c2, opacity=0.9)
    pic.path("M50 4 L90 44 L50 96 L10 44 Z", "none", darker(c1, 0.45), 5)
    pic.path("M32 30 H68 M50 30 V76", "none", "#ffffff", 10)
    pic.close()


def tandrel_icon(pressed):
    def draw(pic):
        c = "#ffffff" if not pressed else "#d6dde8"
        dy = 2 if pressed else 0
        if not pressed:
            pic.path(rrect_d(2, 4, 44, 43, 11), "#000000", opacity=0.25)
        pic.path(rrect_d(2, 2 + dy, 44, 43, 11), pic.vsoft(c, 0.2, 0.08), "#8fa3bd", OUTLINE)
        tandrel_mark(pic, 6, 5 + dy, 36, pressed)
    return draw


add_picture("images/crosspromote/tandrel_icon.png", 48, 48, tandrel_icon(False),
            note="opens the maker's other games")
add_picture("images/crosspromote/tandrel_icon_press.png", 48, 48, tandrel_icon(True), note="pressed")
