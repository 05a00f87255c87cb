"""The list of every picture the game loads, filled by the recipe modules as they are imported."""
import math

from kit import Pic

ENTRIES = []


class Entry:
    def __init__(self, path, w, h, draw, kind="image", frame=None, frames=None, columns=None,
                 note=""):
        self.path, self.w, self.h, self.draw = path, w, h, draw
        self.kind, self.frame, self.frames, self.columns, self.note = kind, frame, frames, columns, note

    def svg(self):
        if self.kind == "sheet":
            fw, fh = self.frame
            pic = Pic(self.w, self.h)
            for i in range(self.frames):
                cx, cy = (i % self.columns) * fw, (i // self.columns) * fh
                pic.open(transform="translate(%d %d)" % (cx, cy))
                pic.add('<svg x="0" y="0" width="%d" height="%d" overflow="hidden">' % (fw, fh))
                self.draw(pic, i)
                pic.add('</svg>')
                pic.close()
            return pic.svg()
        pic = Pic(self.w, self.h)
        self.draw(pic)
        return pic.svg()

    def record(self):
        r = {"path": self.path, "size": [self.w, self.h], "kind": self.kind}
        if self.kind == "sheet":
            r.update(frame=list(self.frame), frames=self.frames, columns=self.columns)
        if self.note:
            r["note"] = self.note
        return r


def picture(path, w, h, note="", kind="image"):
    """Register fn(pic) as the recipe of an image of w x h points (pixels at 1x)."""
    def deco(fn):
        ENTRIES.append(Entry(path, w, h, fn, kind=kind, note=note))
        return fn
    return deco


def add_picture(path, w, h, fn, note="", kind="image"):
    ENTRIES.append(Entry(path, w, h, fn, kind=kind, note=note))


# Sheets stay within 2048 pixels across at 2x: frames left to right, then top to bottom.
MAX_SHEET_2X = 2048


def add_sheet(path, fw, fh, frames, fn, note=""):
    """Register fn(pic, i) as the recipe of frame i (drawn in 0..fw x 0..fh) of a sprite sheet."""
    cols = max(1, min(frames, MAX_SHEET_2X // (2 * fw)))
    rows = int(math.ceil(frames / float(cols)))
    ENTRIES.append(Entry(path, cols * fw, rows * fh, fn, kind="sheet", frame=(fw, fh), frames=frames,
                         columns=cols, note=note))


def sheet(path, fw, fh, frames, note=""):
    def deco(fn):
        add_sheet(path, fw, fh, frames, fn, note)
        return fn
    return deco
