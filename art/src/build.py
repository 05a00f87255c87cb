"""Renders every picture and sound recipe into assets/ and writes assets/manifest.json.

Usage: art/generate [--only SUBSTRING] [--no-sounds] [--no-pictures] [--keep-svg DIR]
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ASSETS = os.path.join(ROOT, "assets")
sys.path.insert(0, HERE)

import registry  # noqa: E402
import gems, tiles, effects, buttons, screens, splash, avatars, social, promo, widgets  # noqa: E402,F401
import sounds  # noqa: E402


def twin(path):
    base, ext = os.path.splitext(path)
    return base + "@2x" + ext


def render(entry, svgdir):
    svg_path = os.path.join(svgdir, entry.path.replace("/", "__") + ".svg")
    with open(svg_path, "w") as f:
        f.write(entry.svg())
    out = os.path.join(ASSETS, entry.path)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    for scale, dest in ((1, out), (2, os.path.join(ASSETS, twin(entry.path)))):
        subprocess.run(["rsvg-convert", "-w", str(entry.w * scale), "-h", str(entry.h * scale),
                        "-o", dest, svg_path], check=True)
        # Palette compression; pngquant leaves the file alone when it cannot keep the quality.
        subprocess.run(["pngquant", "--force", "--skip-if-larger", "--quality", "65-95",
                        "--speed", "3", "--output", dest, dest],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return entry.path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--only", default="")
    ap.add_argument("--no-sounds", action="store_true")
    ap.add_argument("--no-pictures", action="store_true")
    ap.add_argument("--keep-svg", default="")
    ap.add_argument("-j", type=int, default=6)
    a = ap.parse_args()

    for tool in ["rsvg-convert", "pngquant", "sox", "lame"]:
        if not shutil.which(tool):
            sys.exit("art/generate: %s is missing; run QUARRIMO_ART_TOOLS=1 scripts/setup" % tool)

    seen = set()
    for e in registry.ENTRIES:
        if e.path in seen:
            sys.exit("duplicate recipe for " + e.path)
        seen.add(e.path)

    svgdir = a.keep_svg or tempfile.mkdtemp(prefix="quarrimo-art-")
    os.makedirs(svgdir, exist_ok=True)
    if not a.no_pictures:
        todo = [e for e in registry.ENTRIES if a.only in e.path]
        with concurrent.futures.ThreadPoolExecutor(max_workers=a.j) as ex:
            for p in ex.map(lambda e: render(e, svgdir), todo):
                print("picture", p)
    if not a.no_sounds:
        todo = [s.path for s in sounds.SOUNDS if a.only in s.path]
        # synthesis is pure Python: processes, not threads
        with concurrent.futures.ProcessPoolExecutor(max_workers=a.j) as ex:
            for p in ex.map(sounds.render_path, todo, [ASSETS] * len(todo)):
                print("sound", p)
    if not a.keep_svg:
        shutil.rmtree(svgdir, ignore_errors=True)

    manifest = {
        "comment": "Every picture and sound the game loads; made by art/generate. Sizes are points "
                   "(pixels of the 1x file; the @2x twin is twice as large). A sheet holds 'frames' "
                   "frames of 'frame' points, left to right then top to bottom, 'columns' per row. "
                   "Pictures of kind 'mask' are luminance masks: white shows, black hides.",
        "pictures": [e.record() for e in sorted(registry.ENTRIES, key=lambda e: e.path)],
        "sounds": [s.record() for s in sounds.SOUNDS],
    }
    with open(os.path.join(ASSETS, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)
        f.write("\n")
    print("%d pictures, %d sounds" % (len(registry.ENTRIES), len(sounds.SOUNDS)))


if __name__ == "__main__":
    main()
