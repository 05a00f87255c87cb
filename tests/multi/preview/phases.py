#!/usr/bin/env python3
"""Renders the shared game's phases through multi_preview and puts them on one contact sheet,
to look at beside the layout test (tests/multi/multiPanels_test.cpp) after a change to a panel.

  tests/multi/preview/phases.py [--build build] [--out build/phases]

Writes OUT/<phase>.png and OUT/phases.png (the sheet; needs rsvg-convert, from
QUARRIMO_ART_TOOLS=1 scripts/setup). Phases: waiting for players, game in progress, starting,
the long preview, six players' marks and score list. The results are not among them: asking for
the next board needs the room layer in a room, which the preview has not, and the screen then
leaves for the start-up flow (the layout test covers the results panel).
"""
import argparse
import base64
import json
import os
import subprocess

NAMES = ["happy fox", "grumpy penguin", "blue owl", "sleepy rabbit", "red panda", "tiny lion"]


def player(i):
    return {"user": {"user_id": 7 + i, "avatar_name": NAMES[i], "avatar_id": i + 1, "background_id": i + 2},
            "color": i + 1, "isInactive": False}


def grid():
    gem = lambda k: {"matched": False, "obj": {"type": "gem", "kind": k}}
    pw = lambda k: {"matched": False, "obj": {"type": "pwrup", "kind": k}}
    dirt = {"matched": False, "obj": {"type": "dirt"}}
    return [[gem("Ruby"), gem("Ruby"), gem("Sapphire"), gem("Sapphire")],
            [gem("Emerald"), gem("Emerald"), pw("slow_down"), pw("slow_down")],
            [gem("Topaz"), gem("Topaz"), gem("Amber"), gem("Amber")],
            [dirt, dirt, gem("Diamond"), gem("Diamond")]]


def update(user, r, c):
    return {"user": user, "tiles": {"t1": {"row": r, "col": c}, "t2": {"row": r, "col": c + 1}}, "id": 1,
            "numTiles": 2}


def phases():
    six = [player(i) for i in range(6)]
    pairs = [(1, 1), (1, 3), (2, 1), (2, 3), (3, 1), (3, 3), (4, 1), (4, 3)]
    game = {"size": 4, "players": six, "start": True, "grid": grid(), "id": 1, "quiet": True}
    return [
        ("waiting", {"size": 4, "players": [player(0)], "start": False}, 2000),
        ("in_progress", {"size": 4, "players": six[:2], "start": True}, 2000),
        ("starting", dict(game, players=six[:2]), 400),
        ("preview", dict(game, players=six[:2]), 6500),
        ("marks", dict(game, feed=[{"at": 9000 + 300 * k, "slot": "onUpdateTiles", "data": update(7 + k, *pairs[k])}
                                   for k in range(6)]), 12500),
    ]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--out", default=None)
    a = ap.parse_args()
    out = a.out or os.path.join(a.build, "phases")
    os.makedirs(out, exist_ok=True)
    preview = os.path.join(a.build, "tests", "multi", "multi_preview")
    shots = []
    for name, params, ms in phases():
        path = os.path.join(out, name + ".png")
        subprocess.run([preview, "--headless", "--mute", "--fast", "--scene", "multiRoom", "--params",
                        json.dumps(params), "--run", str(ms), "--screenshot", path], check=True)
        shots.append((name, path))
        print("wrote", path)
    w, h, cols = 320, 480, 3
    rows = (len(shots) + cols - 1) // cols
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" '
             'width="%d" height="%d"><rect width="100%%" height="100%%" fill="#ffffff"/>' % (cols * w, rows * (h + 24))]
    for i, (name, path) in enumerate(shots):
        x, y = (i % cols) * w, (i // cols) * (h + 24)
        data = base64.b64encode(open(path, "rb").read()).decode()
        parts.append('<image x="%d" y="%d" width="%d" height="%d" xlink:href="data:image/png;base64,%s"/>'
                     % (x, y + 24, w, h, data))
        parts.append('<text x="%d" y="%d" font-family="sans-serif" font-size="16">%s</text>' % (x + 8, y + 18, name))
    parts.append("</svg>")
    svg = os.path.join(out, "phases.svg")
    with open(svg, "w") as f:
        f.write("".join(parts))
    try:
        subprocess.run(["rsvg-convert", svg, "-o", os.path.join(out, "phases.png")], check=True)
        print("wrote", os.path.join(out, "phases.png"))
    except FileNotFoundError:
        print("no rsvg-convert: the sheet is", svg)


if __name__ == "__main__":
    main()
