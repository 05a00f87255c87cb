#!/usr/bin/env python3
"""Makes one PNG that shows every picture of assets/manifest.json with its name, on a checkerboard
so that transparent parts show. Needs rsvg-convert (librsvg2-bin).

Usage: tools/contact_sheet/contact_sheet.py [-o OUT.png] [--only SUBSTRING] [--cell 170] [--cols 8]
"""
import argparse
import base64
import json
import os
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG: " + path)
    return struct.unpack(">II", head[16:24])


def esc(t):
    return t.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-o", "--out", default=os.path.join(ROOT, "build-art", "contact_sheet.png"))
    ap.add_argument("--only", default="")
    ap.add_argument("--cell", type=int, default=170)
    ap.add_argument("--cols", type=int, default=8)
    ap.add_argument("--one-x", action="store_true", help="show the 1x files instead of the @2x twins")
    a = ap.parse_args()

    with open(os.path.join(ROOT, "assets", "manifest.json")) as f:
        manifest = json.load(f)
    pics = [p for p in manifest["pictures"] if a.only in p["path"]]
    cell, label_h, pad = a.cell, 30, 8
    cols = min(a.cols, max(1, len(pics)))
    rows = (len(pics) + cols - 1) // cols
    W, H = cols * cell, rows * (cell + label_h)
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
             'width="%d" height="%d"><defs><pattern id="ck" width="16" height="16" '
             'patternUnits="userSpaceOnUse"><rect width="16" height="16" fill="#d8d8d8"/>'
             '<rect width="8" height="8" fill="#f4f4f4"/><rect x="8" y="8" width="8" height="8" '
             'fill="#f4f4f4"/></pattern></defs><rect width="100%%" height="100%%" fill="#ffffff"/>'
             % (W, H)]
    missing = []
    for i, p in enumerate(pics):
        x, y = (i % cols) * cell, (i // cols) * (cell + label_h)
        rel = p["path"]
        if not a.one_x:
            base, ext = os.path.splitext(rel)
            rel = base + "@2x" + ext
        path = os.path.join(ROOT, "assets", rel)
        parts.append('<rect x="%d" y="%d" width="%d" height="%d" fill="url(#ck)"/>'
                     % (x + 2, y + 2, cell - 4, cell - 4))
        if not os.path.exists(path):
            missing.append(rel)
            parts.append('<text x="%d" y="%d" font-size="16" fill="red" text-anchor="middle">MISSING'
                         '</text>' % (x + cell / 2, y + cell / 2))
        else:
            pw, ph = png_size(path)
            s = min((cell - 2 * pad) / float(pw), (cell - 2 * pad) / float(ph))
            dw, dh = pw * s, ph * s
            with open(path, "rb") as f:
                data = base64.b64encode(f.read()).decode()
            parts.append('<image x="%.1f" y="%.1f" width="%.1f" height="%.1f" '
                         'preserveAspectRatio="none" xlink:href="data:image/png;base64,%s"/>'
                         % (x + (cell - dw) / 2, y + (cell - dh) / 2, dw, dh, data))
        name = p["path"].replace("images/", "")
        size = "%dx%d" % tuple(p["size"])
        if p.get("kind") == "sheet":
            size += " %d fr" % p["frames"]
        parts.append('<text x="%d" y="%d" font-family="Liberation Sans" font-size="11" '
                     'text-anchor="middle" fill="#222">%s</text>' % (x + cell / 2, y + cell + 11,
                                                                     esc(name[-30:])))
        parts.append('<text x="%d" y="%d" font-family="Liberation Sans" font-size="10" '
                     'text-anchor="middle" fill="#777">%s</text>' % (x + cell / 2, y + cell + 24, size))
    parts.append("</svg>")
    os.makedirs(os.path.dirname(os.path.abspath(a.out)), exist_ok=True)
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as f:
        f.write("".join(parts))
        svg = f.name
    subprocess.run(["rsvg-convert", "-o", a.out, svg], check=True)
    os.unlink(svg)
    print("%s: %d pictures%s" % (a.out, len(pics),
                                 (", MISSING: " + ", ".join(missing)) if missing else ""))


if __name__ == "__main__":
    main()
