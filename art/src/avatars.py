"""Ten round-faced animal avatars on a transparent ground (a coloured square shows behind them),
in three sizes: "a" 80, "b" 40 and "c" 160 points. Drawn in a 100 x 100 box."""
from kit import PAL, darker, lighter, poly_d, rrect_d, circle_d, ellipse_d, fmt, star
from registry import add_picture

INK = "#2e2018"


def eyes(p, y=50, dx=13, r=5.5, o=2.5):
    for s in (-1, 1):
        p.path(circle_d(50 + s * dx, y, r), INK)
        p.path(circle_d(50 + s * dx - r * 0.3, y - r * 0.35, r * 0.38), "#ffffff")


def cheeks(p, y=62, dx=22):
    for s in (-1, 1):
        p.path(ellipse_d(50 + s * dx, y, 6, 4), "#ff8fa3", opacity=0.55)


def smile(p, y=66, w=7, o=2.5):
    p.path("M%s %s Q%s %s 50 %s Q%s %s %s %s" % tuple(fmt(float(v)) for v in (
        50 - w, y, 50 - w * 0.5, y + 5, y + 2, 50 + w * 0.5, y + 5, 50 + w, y)), "none", INK, o)


def head(p, colour, o, cy=56, r=36, rx=None):
    p.path(ellipse_d(50, cy, rx or r, r), p.soft(colour, 0.3, 0.1), darker(colour, 0.5), o)


def cat(p, o):
    c = "#ffa24a"
    for s in (-1, 1):
        p.path(poly_d([(50 + s * 34, 44), (50 + s * 30, 10), (50 + s * 8, 26)]), p.soft(c), darker(c, 0.5), o)
        p.path(poly_d([(50 + s * 28, 36), (50 + s * 27, 18), (50 + s * 14, 28)]), "#ffc0c8")
    head(p, c, o)
    p.path("M38 24 L42 34 M50 22 V32 M62 24 L58 34", "none", darker(c, 0.25), o * 1.2)
    eyes(p)
    p.path("M46 58 H54 L50 62 Z", "#ff6f8a", INK, o * 0.6)
    smile(p, 63, 6, o)
    for s in (-1, 1):
        p.path("M%d 60 L%d 56 M%d 64 L%d 65" % (50 + s * 14, 50 + s * 34, 50 + s * 14, 50 + s * 34),
               "none", INK, o * 0.6)
    cheeks(p, 64, 24)


def dog(p, o):
    c, ear = "#e2b27a", "#8b5a32"
    head(p, c, o, cy=54, r=35)
    for s in (-1, 1):
        p.path("M%d 26 Q%d 22 %d 40 Q%d 66 %d 70 Q%d 52 %d 34 Z" % (
            50 + s * 20, 50 + s * 40, 50 + s * 46, 50 + s * 46, 50 + s * 34, 50 + s * 28, 50 + s * 20),
            p.soft(ear), darker(ear, 0.5), o)
    p.path(ellipse_d(50, 66, 16, 12), lighter(c, 0.6), darker(c, 0.35), o * 0.6)
    p.path(ellipse_d(36, 44, 8, 7), darker(c, 0.2), opacity=0.6)
    eyes(p, 48)
    p.path(ellipse_d(50, 60, 6, 4.5), INK)
    p.path("M50 64 V68", "none", INK, o)
    smile(p, 68, 7, o)
    p.path("M46 72 Q50 82 54 72 Z", "#ff6f8a", INK, o * 0.5)


def bear(p, o):
    c = "#a86a3c"
    for s in (-1, 1):
        p.path(circle_d(50 + s * 28, 26, 12), p.soft(c), darker(c, 0.5), o)
        p.path(circle_d(50 + s * 28, 26, 6), "#e7b48a")
    head(p, c, o)
    p.path(ellipse_d(50, 66, 15, 12), "#f0d0a8", darker(c, 0.3), o * 0.6)
    eyes(p, 50)
    p.path(ellipse_d(50, 61, 6, 4.5), INK)
    smile(p, 67, 6, o)
    cheeks(p, 62, 24)


def rabbit(p, o):
    c = "#f4f1f6"
    for s in (-1, 1):
        p.path(ellipse_d(50 + s * 15, 22, 9, 22), p.soft(c, 0.2, 0.08), "#8e8798", o,
               transform="rotate(%d %d 22)" % (s * 8, 50 + s * 15))
        p.path(ellipse_d(50 + s * 15, 24, 4.5, 15), "#ffc0d0",
               transform="rotate(%d %d 22)" % (s * 8, 50 + s * 15))
    p.path(ellipse_d(50, 62, 33, 31), p.soft(c, 0.2, 0.08), "#8e8798", o)
    eyes(p, 56)
    p.path("M46 64 H54 L50 68 Z", "#ff8fa3", INK, o * 0.6)
    p.path("M50 68 V72 M50 72 Q46 76 43 73 M50 72 Q54 76 57 73", "none", INK, o * 0.8)
    p.path(rrect_d(46.5, 73, 7, 6, 1.5), "#ffffff", INK, o * 0.5)
    cheeks(p, 68, 22)


def fox(p, o):
    c = "#ff7a2a"
    for s in (-1, 1):
        p.path(poly_d([(50 + s * 36, 46), (50 + s * 36, 6), (50 + s * 10, 28)]), p.soft(c), darker(c, 0.5), o)
        p.path(poly_d([(50 + s * 31, 36), (50 + s * 32, 16), (50 + s * 18, 28)]), "#3a2a20")
    p.path("M14 50 Q14 24 50 22 Q86 24 86 50 Q84 74 50 92 Q16 74 14 50 Z", p.soft(c), darker(c, 0.5), o)
    p.path("M18 56 Q34 56 50 70 Q66 56 82 56 Q76 76 50 90 Q24 76 18 56 Z", "#fff4e8")
    p.path("M14 50 Q14 24 50 22 Q86 24 86 50 Q84 74 50 92 Q16 74 14 50 Z", "none", darker(c, 0.5), o)
    eyes(p, 50, 15)
    p.path(ellipse_d(50, 72, 6, 4.5), INK)
    smile(p, 78, 5, o * 0.8)


def panda(p, o):
    c, blk = "#ffffff", "#2e2a30"
    for s in (-1, 1):
        p.path(circle_d(50 + s * 28, 26, 12), blk)
    head(p, c, o, cy=56)
    p.path(ellipse_d(50, 56, 36, 36), "none", "#6a6470", o)
    for s in (-1, 1):
        p.path(ellipse_d(50 + s * 14, 52, 9, 11), blk, transform="rotate(%d %d 52)" % (s * -25, 50 + s * 14))
        p.path(circle_d(50 + s * 13, 51, 4), "#ffffff")
        p.path(circle_d(50 + s * 13, 51, 2.2), blk)
    p.path(ellipse_d(50, 64, 6, 4.5), blk)
    smile(p, 70, 6, o)
    cheeks(p, 66, 24)


def owl(p, o):
    c = "#8b5a32"
    for s in (-1, 1):
        p.path(poly_d([(50 + s * 30, 36), (50 + s * 34, 12), (50 + s * 14, 28)]), p.soft(c), darker(c, 0.5), o)
    head(p, c, o, cy=56, r=37)
    p.path("M22 72 Q50 96 78 72 Q72 88 50 92 Q28 88 22 72 Z", "#e2b27a", opacity=0.8)
    for s in (-1, 1):
        p.path(circle_d(50 + s * 15, 50, 14), "#ffd23c", darker("#ffd23c", 0.4), o * 0.8)
        p.path(circle_d(50 + s * 15, 50, 9), "#ffffff")
        p.path(circle_d(50 + s * 15, 51, 6), INK)
        p.path(circle_d(50 + s * 15 - 2, 48.5, 2.2), "#ffffff")
    p.path("M44 60 L56 60 L50 72 Z", "#ff9628", darker("#ff9628", 0.4), o * 0.7)
    for x in (38, 50, 62):
        p.path("M%d 80 q3 4 6 0" % (x - 3), "none", darker(c, 0.35), o * 0.7)


def frog(p, o):
    c = "#5cc83a"
    for s in (-1, 1):
        p.path(circle_d(50 + s * 20, 30, 14), p.soft(c), darker(c, 0.5), o)
        p.path(circle_d(50 + s * 20, 30, 8), "#ffffff")
        p.path(circle_d(50 + s * 20, 31, 5), INK)
        p.path(circle_d(50 + s * 20 - 1.5, 29, 1.8), "#ffffff")
    p.path(ellipse_d(50, 62, 40, 30), p.soft(c), darker(c, 0.5), o)
    p.path("M26 64 Q50 84 74 64", "none", INK, o * 1.1)
    p.path("M44 56 h1 M55 56 h1", "none", INK, o * 1.2)
    cheeks(p, 68, 30)


def lion(p, o):
    mane, c = "#d9741c", "#ffc94a"
    p.path(poly_d(star(50, 54, 47, 38, 14)), p.soft(mane, 0.2, 0.1), darker(mane, 0.45), o)
    for s in (-1, 1):
        p.path(circle_d(50 + s * 24, 30, 9), p.soft(c), darker(c, 0.5), o)
    head(p, c, o, cy=56, r=30)
    p.path(ellipse_d(50, 68, 13, 10), "#fff0c8", darker(c, 0.3), o * 0.6)
    eyes(p, 50, 11, 5)
    p.path("M45 61 H55 L50 66 Z", "#6b3a1c", INK, o * 0.5)
    smile(p, 69, 5, o * 0.9)
    cheeks(p, 62, 20)


def penguin(p, o):
    blk = "#2e3440"
    head(p, blk, o, cy=54, r=38)
    p.path("M50 34 Q60 22 72 30 Q84 44 78 66 Q70 86 50 88 Q30 86 22 66 Q16 44 28 30 Q40 22 50 34 Z",
           p.vsoft("#ffffff", 0, 0.06), "#8a93a6", o * 0.6)
    eyes(p, 52, 13, 5)
    p.path("M42 62 Q50 58 58 62 Q50 74 42 62 Z", "#ff9628", darker("#ff9628", 0.45), o * 0.7)
    cheeks(p, 66, 22)


ANIMALS = [cat, dog, bear, rabbit, fox, panda, owl, frog, lion, penguin]
SIZES = {"a": 80, "b": 40, "c": 160}


def avatar_recipe(fn, size):
    def draw(pic):
        pic.open(transform="scale(%s)" % fmt(pic.w / 100.0))
        fn(pic, 2.0 * 100.0 / size)
        pic.close()
    return draw


for _n, _fn in enumerate(ANIMALS, 1):
    for _letter, _size in SIZES.items():
        add_picture("images/avatars/AV%d%s.png" % (_n, _letter), _size, _size, avatar_recipe(_fn, _size),
                    note="avatar %d (%s), size %s" % (_n, _fn.__name__, _letter))


def guest(pic):
    o = 5.0
    pic.open(transform="scale(%s)" % fmt(pic.w / 100.0))
    pic.path(circle_d(50, 52, 40), pic.soft("#c9d3e0", 0.3, 0.1), "#6f7d92", o)
    pic.text(50, 72, "?", 56, fill="#ffffff", stroke="#6f7d92", sw=5)
    pic.close()


add_picture("images/avatars/AVb_default.png", 40, 40, guest, note="a player who is not a friend")


def chooser_mask(pic):
    pic.rect(0, 0, 160, 160, fill="#000000")
    pic.path(rrect_d(4, 4, 152, 152, 18), "#ffffff")


add_picture("images/avatars/mask.png", 160, 160, chooser_mask, kind="mask",
            note="mask of the large avatar in the choosers: white shows, black hides")
