#!/usr/bin/env python3
"""Colour-blindness check for the game's colours, standard library only.

  tools/colour_check/cvd.py palette R,G,B R,G,B ...        pairwise distance (CIE76 delta E in Lab) of the colours
                                        as seen with normal vision, protanopia, deuteranopia and
                                        tritanopia; the smallest per kind
  tools/colour_check/cvd.py image IN.png OUT_PREFIX        writes OUT_PREFIX-protanopia.png etc., simulated

Simulation: Machado, Oliveira and Fernandes (2009) matrices at severity 1.0, applied in
linear RGB.
"""
import math
import struct
import sys
import zlib

MATRICES = {
    "protanopia": [[0.152286, 1.052583, -0.204868], [0.114503, 0.786281, 0.099216], [-0.003882, -0.048116, 1.051998]],
    "deuteranopia": [[0.367322, 0.860646, -0.227968], [0.280085, 0.672501, 0.047413], [-0.011820, 0.042940, 0.968881]],
    "tritanopia": [[1.255528, -0.076749, -0.178779], [-0.078411, 0.930809, 0.147602], [0.004733, 0.691367, 0.303900]],
}


def to_linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def to_srgb(c):
    c = max(0.0, min(1.0, c))
    c = c * 12.92 if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055
    return int(round(c * 255))


def simulate(rgb, kind):
    if kind == "normal":
        return rgb
    lin = [to_linear(v) for v in rgb]
    m = MATRICES[kind]
    return tuple(to_srgb(sum(m[i][j] * lin[j] for j in range(3))) for i in range(3))


def lab(rgb):
    r, g, b = (to_linear(v) for v in rgb)
    x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883
    f = lambda t: t ** (1 / 3) if t > 216 / 24389 else (24389 / 27 * t + 16) / 116
    return 116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))


def delta_e(a, b):
    return math.dist(lab(a), lab(b))


def palette(colours):
    names = ["normal", "protanopia", "deuteranopia", "tritanopia"]
    worst = {}
    for kind in names:
        seen = [simulate(c, kind) for c in colours]
        pairs = [(delta_e(seen[i], seen[j]), i + 1, j + 1) for i in range(len(seen)) for j in range(i + 1, len(seen))]
        worst[kind] = min(pairs)
        print("%-13s smallest delta E %5.1f (colours %d and %d)" % (kind, *min(pairs)))
    return worst


def read_png(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    i, idat = 8, b""
    while i < len(data):
        n = struct.unpack(">I", data[i:i + 4])[0]
        kind = data[i + 4:i + 8]
        body = data[i + 8:i + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype in (2, 6), "8-bit RGB or RGBA only"
        elif kind == b"IDAT":
            idat += body
        i += 12 + n
    bpp = 4 if ctype == 6 else 3
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return w, h, bpp, rows


def write_png(path, w, h, rows):
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def image(src, prefix):
    w, h, bpp, rows = read_png(src)
    for kind in MATRICES:
        cache, out = {}, []
        for r in rows:
            line = bytearray()
            for x in range(w):
                px = tuple(r[x * bpp:x * bpp + 3])
                if px not in cache:
                    cache[px] = simulate(px, kind)
                line += bytes(cache[px])
            out.append(line)
        write_png("%s-%s.png" % (prefix, kind), w, h, out)
        print("wrote %s-%s.png" % (prefix, kind))


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "palette":
        palette([tuple(int(v) for v in c.split(",")) for c in sys.argv[2:]])
    elif len(sys.argv) == 4 and sys.argv[1] == "image":
        image(sys.argv[2], sys.argv[3])
    else:
        print(__doc__)
        sys.exit(2)
