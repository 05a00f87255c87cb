"""Small SVG drawing kit shared by every picture recipe.

A Pic is one SVG document whose user units are points at 1x; the build renders it at 1x and 2x.
Every helper follows the style guide (art/README.md): flat shapes, a soft top-left-to-bottom-right
gradient, one outline of about 2 points in a darker shade of the fill.
"""
import math

OUTLINE = 2.0          # the one outline weight, in points at 1x

# The palette (art/README.md lists the same names).
PAL = {
    "sky": "#66ccff", "sky_deep": "#2a9de0", "cloud": "#ffffff",
    "grass": "#6cc644", "grass_deep": "#3f9a2a",
    "wood": "#c98d55", "wood_light": "#e2b27a", "wood_deep": "#8b5a32",
    "pit": "#3b2a20", "pit_deep": "#1c120c",
    "cream": "#fff4dc", "parchment": "#f7e3b5",
    "orange": "#ff9628", "orange_deep": "#e0600f",
    "red": "#ec3b3b", "red_deep": "#b01c24",
    "blue": "#3d8ee8", "blue_deep": "#1d5fb8",
    "green": "#4cc247", "green_deep": "#2a8a2a",
    "purple": "#9a5ae0", "purple_deep": "#6a2fb0",
    "yellow": "#ffd23c", "yellow_deep": "#e0a000",
    "social": "#61c5f1", "social_deep": "#2f97cf",
    "brown_text": "#643317", "ink": "#3a2a20", "white": "#ffffff",
}

FONT_DISPLAY = "Cherry Bomb"     # chunky display face (the game's default font)
FONT_ROUND = "Quicksand"         # rounded face of the social screens
FONT_CASUAL = "Comic Neue"


def rgb(c):
    c = c.lstrip("#")
    return tuple(int(c[i:i + 2], 16) for i in (0, 2, 4))


def hexc(t):
    return "#%02x%02x%02x" % tuple(max(0, min(255, int(round(v)))) for v in t)


def mix(a, b, f):
    """Blend colour a towards colour b by fraction f."""
    ra, rb = rgb(a), rgb(b)
    return hexc(tuple(x + (y - x) * f for x, y in zip(ra, rb)))


def darker(c, f=0.4):
    return mix(c, "#000000", f)


def lighter(c, f=0.4):
    return mix(c, "#ffffff", f)


def grey(c):
    r, g, b = rgb(c)
    y = 0.3 * r + 0.59 * g + 0.11 * b
    return hexc((y, y, y))


def fmt(v):
    if isinstance(v, float):
        s = ("%.2f" % v).rstrip("0").rstrip(".")
        return s if s not in ("-0", "") else "0"
    return str(v)


def attrs(**kw):
    out = []
    for k, v in kw.items():
        if v is None:
            continue
        k = k.rstrip("_").replace("_", "-")
        out.append('%s="%s"' % (k, fmt(v)))
    return " ".join(out)


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Pic:
    """An SVG document of w x h points."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.defs = []
        self.body = []
        self._n = 0

    def uid(self, prefix="g"):
        self._n += 1
        return "%s%d" % (prefix, self._n)

    def add(self, s):
        self.body.append(s)
        return self

    # ---- paints ---------------------------------------------------------------------------
    def lin(self, stops, x1=0, y1=0, x2=0, y2=1):
        """A linear gradient in the shape's bounding box; stops: list of (offset, colour[, opacity])."""
        gid = self.uid("lg")
        st = "".join('<stop offset="%s" stop-color="%s"%s/>' % (
            fmt(s[0]), s[1], (' stop-opacity="%s"' % fmt(s[2])) if len(s) > 2 else "") for s in stops)
        self.defs.append('<linearGradient id="%s" x1="%s" y1="%s" x2="%s" y2="%s">%s</linearGradient>'
                         % (gid, fmt(x1), fmt(y1), fmt(x2), fmt(y2), st))
        return "url(#%s)" % gid

    def rad(self, stops, cx=0.35, cy=0.3, r=0.75, fx=None, fy=None):
        gid = self.uid("rg")
        st = "".join('<stop offset="%s" stop-color="%s"%s/>' % (
            fmt(s[0]), s[1], (' stop-opacity="%s"' % fmt(s[2])) if len(s) > 2 else "") for s in stops)
        f = ""
        if fx is not None:
            f = ' fx="%s" fy="%s"' % (fmt(fx), fmt(fy))
        self.defs.append('<radialGradient id="%s" cx="%s" cy="%s" r="%s"%s>%s</radialGradient>'
                         % (gid, fmt(cx), fmt(cy), fmt(r), f, st))
        return "url(#%s)" % gid

    def soft(self, c, light=0.3, dark=0.12):
        """The house gradient: lighter at the top left, a little darker at the bottom right."""
        return self.lin([(0, lighter(c, light)), (1, darker(c, dark))], 0.2, 0, 0.8, 1)

    def vsoft(self, c, light=0.3, dark=0.12):
        return self.lin([(0, lighter(c, light)), (1, darker(c, dark))])

    def clip(self, inner):
        cid = self.uid("cp")
        self.defs.append('<clipPath id="%s">%s</clipPath>' % (cid, inner))
        return "url(#%s)" % cid

    def blur(self, sd):
        fid = self.uid("bl")
        self.defs.append('<filter id="%s" x="-50%%" y="-50%%" width="200%%" height="200%%">'
                         '<feGaussianBlur stdDeviation="%s"/></filter>' % (fid, fmt(sd)))
        return "url(#%s)" % fid

    # ---- shapes ---------------------------------------------------------------------------
    def path(self, d, fill="none", stroke=None, sw=None, **kw):
        return self.add('<path d="%s" %s/>' % (d, attrs(fill=fill, stroke=stroke, stroke_width=sw,
                                                        stroke_linejoin="round" if stroke else None,
                                                        stroke_linecap="round" if stroke else None, **kw)))

    def rect(self, x, y, w, h, r=0, fill="none", stroke=None, sw=None, **kw):
        return self.add('<rect %s/>' % attrs(x=x, y=y, width=w, height=h, rx=r if r else None,
                                             fill=fill, stroke=stroke, stroke_width=sw, **kw))

    def circle(self, cx, cy, r, fill="none", stroke=None, sw=None, **kw):
        return self.add('<circle %s/>' % attrs(cx=cx, cy=cy, r=r, fill=fill, stroke=stroke,
                                               stroke_width=sw, **kw))

    def ellipse(self, cx, cy, rx, ry, fill="none", stroke=None, sw=None, **kw):
        return self.add('<ellipse %s/>' % attrs(cx=cx, cy=cy, rx=rx, ry=ry, fill=fill, stroke=stroke,
                                                stroke_width=sw, **kw))

    def poly(self, pts, fill="none", stroke=None, sw=None, **kw):
        return self.path(poly_d(pts), fill, stroke, sw, **kw)

    def text(self, x, y, s, size, fill="#ffffff", font=FONT_DISPLAY, anchor="middle", stroke=None,
             sw=None, weight=None, **kw):
        return self.add('<text %s>%s</text>' % (attrs(
            x=x, y=y, font_family=font, font_size=size, fill=fill, text_anchor=anchor,
            font_weight=weight, stroke=stroke, stroke_width=sw,
            stroke_linejoin="round" if stroke else None,
            paint_order="stroke" if stroke else None, **kw), esc(s)))

    def group(self, inner, transform=None, **kw):
        return self.add('<g %s>%s</g>' % (attrs(transform=transform, **kw), inner))

    def open(self, transform=None, **kw):
        self.body.append('<g %s>' % attrs(transform=transform, **kw))

    def close(self):
        self.body.append('</g>')

    # ---- house style compounds ------------------------------------------------------------
    def solid(self, d, colour, sw=OUTLINE, light=0.3, dark=0.12, outline=None):
        """A filled shape in the house style: soft gradient, darker outline."""
        return self.path(d, self.soft(colour, light, dark), outline or darker(colour, 0.45), sw)

    def shine(self, d, opacity=0.55):
        """A white highlight (light from the top left)."""
        return self.path(d, "#ffffff", opacity=opacity)

    def svg(self):
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">'
                '<defs>%s</defs>%s</svg>\n' % (fmt(self.w), fmt(self.h), fmt(self.w), fmt(self.h),
                                               "".join(self.defs), "".join(self.body)))


def poly_d(pts):
    return "M" + " L".join("%s %s" % (fmt(float(x)), fmt(float(y))) for x, y in pts) + " Z"


def rrect_d(x, y, w, h, r):
    r = min(r, w / 2, h / 2)
    return ("M%s %s H%s A%s %s 0 0 1 %s %s V%s A%s %s 0 0 1 %s %s H%s A%s %s 0 0 1 %s %s V%s "
            "A%s %s 0 0 1 %s %s Z" % tuple(fmt(float(v)) for v in (
                x + r, y, x + w - r, r, r, x + w, y + r, y + h - r, r, r, x + w - r, y + h, x + r, r, r,
                x, y + h - r, y + r, r, r, x + r, y)))


def circle_d(cx, cy, r):
    return "M%s %s A%s %s 0 1 0 %s %s A%s %s 0 1 0 %s %s Z" % tuple(fmt(float(v)) for v in (
        cx - r, cy, r, r, cx + r, cy, r, r, cx - r, cy))


def ellipse_d(cx, cy, rx, ry):
    return "M%s %s A%s %s 0 1 0 %s %s A%s %s 0 1 0 %s %s Z" % tuple(fmt(float(v)) for v in (
        cx - rx, cy, rx, ry, cx + rx, cy, rx, ry, cx - rx, cy))


def regular(cx, cy, r, n, rot=-90, sx=1.0, sy=1.0):
    return [(cx + sx * r * math.cos(math.radians(rot + 360.0 * i / n)),
             cy + sy * r * math.sin(math.radians(rot + 360.0 * i / n))) for i in range(n)]


def star(cx, cy, r1, r2, n=5, rot=-90):
    pts = []
    for i in range(2 * n):
        r = r1 if i % 2 == 0 else r2
        a = math.radians(rot + 180.0 * i / n)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def pill(pic, x, y, w, h, colour, pressed=False, label_band=True):
    """A rounded pill button: pressed twin darker and moved down by 2 points."""
    shadow = 3.0
    bh = h - shadow
    dy = 2.0 if pressed else 0.0
    body = darker(colour, 0.18) if pressed else colour
    r = bh / 2
    if not pressed:
        pic.path(rrect_d(x + 1, y + shadow, w - 2, bh, r), darker(colour, 0.55), opacity=0.45)
    pic.path(rrect_d(x + 1, y + 1 + dy, w - 2, bh - 2, r - 1),
             pic.vsoft(body, 0.35, 0.18), darker(body, 0.45), OUTLINE)
    if label_band:
        # the highlight band across the upper half (light from the top)
        hb = (bh - 2) * 0.42
        pic.path(rrect_d(x + r * 0.45 + 1, y + 3.2 + dy, w - 2 - r * 0.9, hb, hb / 2), "#ffffff",
                 opacity=0.32 if not pressed else 0.18)
    return pic


def panel(pic, x, y, w, h, fill, rim, r=12, rim_w=4):
    """A framed panel: rim, then a soft inner fill."""
    pic.path(rrect_d(x + rim_w / 2, y + rim_w / 2, w - rim_w, h - rim_w, r), pic.vsoft(rim, 0.2, 0.2),
             darker(rim, 0.45), OUTLINE)
    ins = rim_w + 2
    pic.path(rrect_d(x + ins, y + ins, w - 2 * ins, h - 2 * ins, max(2, r - ins / 2)),
             pic.vsoft(fill, 0.5, 0.04), darker(fill, 0.2), 1)
    return pic


def solid_counters(pic, x, y, word, size, colour, width, **kw):
    """Copies of a word in its outline colour, pushed round by the outline's width. A stroke
    leaves the small counters of a heavy display face ("a", "o") open, and whatever lies
    beneath shows through them as specks; drawn under the outlined word, these fill them."""
    for k in range(16):
        a = 2 * math.pi * k / 16
        pic.text(x + width * math.cos(a), y + width * math.sin(a), word, size, fill=colour, **kw)
