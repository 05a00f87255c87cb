"""Every sound of the game: a recipe each, synthesised from note lists and noise, written as WAV,
shaped with sox and encoded with lame (mono, 22050 Hz).

Music loops are made periodic: any tail that passes the loop's end is mixed back into its start,
and the last beat of each loop is quiet, so the loop joins without a click.
"""
import math
import os
import random
import struct
import subprocess
import tempfile
import wave
from array import array

RATE = 22050
NOTE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def freq(name):
    """'C4', 'F#5', 'Bb3' -> Hz."""
    n = NOTE[name[0]]
    rest = name[1:]
    if rest.startswith("#"):
        n += 1
        rest = rest[1:]
    elif rest.startswith("b"):
        n -= 1
        rest = rest[1:]
    midi = 12 * (int(rest) + 1) + n
    return 440.0 * 2 ** ((midi - 69) / 12.0)


class Track:
    def __init__(self, seconds, loop=False):
        self.n = int(round(seconds * RATE))
        self.buf = array("d", [0.0]) * self.n
        self.loop = loop

    def mix(self, start, samples, gain=1.0):
        s0 = int(round(start * RATE))
        n, buf = self.n, self.buf
        for i, v in enumerate(samples):
            j = s0 + i
            if j >= n:
                if not self.loop:
                    break
                j %= n
            buf[j] += v * gain

    def normalise(self, peak=0.89):
        m = max(1e-9, max(abs(v) for v in self.buf))
        k = peak / m
        for i in range(self.n):
            self.buf[i] *= k

    def fade_edges(self, ms=4):
        k = int(RATE * ms / 1000.0)
        for i in range(min(k, self.n)):
            f = i / float(k)
            self.buf[i] *= f
            self.buf[self.n - 1 - i] *= f

    def write(self, path):
        w = wave.open(path, "wb")
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(array("h", [int(max(-1.0, min(1.0, v)) * 32000) for v in self.buf]).tobytes())
        w.close()


# ---- instruments: each returns a list of samples ----------------------------------------------
def env_exp(i, decay):
    return math.exp(-i / (decay * RATE))


def inst(f, dur, partials, decay, attack=0.004, release=0.03, vib=0.0, glide=1.0):
    """Additive voice: partials [(ratio, amp, decay_scale)], exponential decay, short attack."""
    n = int((dur + release) * RATE)
    out = [0.0] * n
    a = max(1, int(attack * RATE))
    r0 = int(dur * RATE)
    tw = 2 * math.pi / RATE
    for ratio, amp, dscale in partials:
        ph = 0.0
        d = decay * dscale * RATE
        for i in range(n):
            fi = f * ratio * (glide ** (i / float(RATE)))
            if vib:
                fi *= 1 + vib * math.sin(2 * math.pi * 5.5 * i / RATE)
            ph += tw * fi
            out[i] += amp * math.sin(ph) * math.exp(-i / d)
    for i in range(n):
        e = 1.0
        if i < a:
            e = i / float(a)
        if i > r0:
            e *= max(0.0, 1 - (i - r0) / (release * RATE + 1))
        out[i] *= e
    return out


def marimba(f, dur):
    return inst(f, dur, [(1, 1.0, 1), (4, 0.35, 0.25), (10, 0.08, 0.1)], 0.35, release=0.05)


def bell(f, dur):
    return inst(f, dur, [(1, 0.8, 1), (2.76, 0.35, 0.6), (5.4, 0.15, 0.3)], 0.8, release=0.2)


def pluck(f, dur):
    return inst(f, dur, [(1, 1.0, 1), (2, 0.45, 0.6), (3, 0.25, 0.4), (4, 0.12, 0.3)], 0.25, release=0.04)


def soft_square(f, dur):
    return inst(f, dur, [(1, 1.0, 1), (3, 0.3, 1), (5, 0.15, 1), (7, 0.07, 1)], 0.6, attack=0.01,
                release=0.05, vib=0.004)


def bass(f, dur):
    return inst(f, dur, [(1, 1.0, 1), (2, 0.3, 0.7), (3, 0.1, 0.5)], 0.5, attack=0.006, release=0.05)


def noise(dur, seed=1, decay=0.05, hp=True, lp=0.0):
    rnd = random.Random(seed)
    n = int(dur * RATE)
    out, prev, low = [], 0.0, 0.0
    for i in range(n):
        v = rnd.uniform(-1, 1)
        if lp:
            low += lp * (v - low)
            v = low
        if hp:
            v, prev = v - prev, v
        out.append(v * math.exp(-i / (decay * RATE)))
    return out


def kick(dur=0.25):
    n = int(dur * RATE)
    out, ph = [], 0.0
    for i in range(n):
        t = i / float(RATE)
        f = 50 + 110 * math.exp(-t * 30)
        ph += 2 * math.pi * f / RATE
        out.append(math.sin(ph) * math.exp(-t * 14))
    return out


def hat():
    return noise(0.05, seed=3, decay=0.012)


def snare():
    tone = inst(190, 0.12, [(1, 0.5, 1)], 0.05)
    nz = noise(0.16, seed=4, decay=0.04)
    return [a + 0.7 * b for a, b in zip(tone + [0] * len(nz), nz)]


# ---- note lists ----------------------------------------------------------------------------
def seq(track, voice, notes, beat, start=0.0, gain=1.0, gate=0.9):
    """notes: 'E5:1 G5:.5 r:.5 C6:2' with lengths in beats; chords as 'C4+E4+G4:2'."""
    t = start
    for tok in notes.split():
        name, _, length = tok.partition(":")
        b = float(length or 1)
        if name != "r":
            for nm in name.split("+"):
                track.mix(t, voice(freq(nm), b * beat * gate), gain)
        t += b * beat
    return t


def drums(track, pattern, beat, bars, gain=1.0):
    """pattern per bar in eighths: k kick, s snare, h hat, x kick+hat, . rest."""
    for bar in range(bars):
        for i, ch in enumerate(pattern):
            t = (bar * 8 + i) * beat / 2.0
            if ch in "kx":
                track.mix(t, kick(), 0.9 * gain)
            if ch in "hx":
                track.mix(t, hat(), 0.25 * gain)
            if ch == "s":
                track.mix(t, snare(), 0.5 * gain)


def chords_bass(track, roots, beat, gain, pattern=(0, 2)):
    for bar, root in enumerate(roots):
        for b in pattern:
            track.mix((bar * 4 + b) * beat, bass(freq(root), beat * 0.9), gain)


# ---- effects -------------------------------------------------------------------------------
def sfx_tap():
    t = Track(0.12)
    t.mix(0, marimba(freq("E6"), 0.06), 1)
    t.mix(0, noise(0.01, decay=0.003), 0.3)
    return t


def sfx_select():
    t = Track(0.22)
    t.mix(0, marimba(freq("C6"), 0.06), 0.8)
    t.mix(0.07, marimba(freq("G6"), 0.08), 0.9)
    return t


def sfx_flip():
    t = Track(0.16)
    n = int(0.09 * RATE)
    rnd = random.Random(8)
    low = 0.0
    s = []
    for i in range(n):
        k = 0.08 + 0.5 * (1 - i / float(n))
        low += k * (rnd.uniform(-1, 1) - low)
        s.append(low * math.sin(math.pi * i / n))
    t.mix(0, s, 1.6)
    t.mix(0.07, marimba(freq("A5"), 0.04), 0.5)
    return t


def sfx_mismatch():
    t = Track(0.5)
    t.mix(0, inst(freq("E4"), 0.16, [(1, 1, 1), (2, 0.4, 1), (3, 0.2, 1)], 0.5, glide=0.8), 0.8)
    t.mix(0.18, inst(freq("C4"), 0.24, [(1, 1, 1), (2, 0.4, 1), (3, 0.2, 1)], 0.5, glide=0.7), 0.8)
    return t


def sfx_my_match():
    t = Track(0.75)
    for k, n in enumerate(("C5", "E5", "G5", "C6")):
        t.mix(k * 0.07, bell(freq(n), 0.3), 0.6)
    t.mix(0.28, bell(freq("E6"), 0.35), 0.35)
    return t


def sfx_other_match():
    t = Track(0.45)
    t.mix(0, marimba(freq("G4"), 0.12), 0.7)
    t.mix(0.11, marimba(freq("D5"), 0.2), 0.7)
    return t


def sfx_count():
    # three beeps a second apart, then the higher "go"
    t = Track(3.7)
    for k in range(3):
        t.mix(k, inst(freq("A5"), 0.16, [(1, 1, 1), (2, 0.2, 1)], 0.3), 0.7)
    t.mix(3, inst(freq("A6"), 0.45, [(1, 1, 1), (2, 0.25, 1), (3, 0.1, 1)], 0.5), 0.8)
    return t


def sfx_ready():
    t = Track(0.9)
    seq(t, bell, "G5:.5 C6:.5 E6:1.5", 0.16, gain=0.6)
    return t


def sfx_blast():
    t = Track(1.3)
    t.mix(0, noise(1.2, seed=9, decay=0.35, hp=False, lp=0.08), 2.6)
    t.mix(0, kick(0.6), 1.0)
    t.mix(0, noise(0.2, seed=10, decay=0.05), 0.5)
    return t


def sfx_rocket():
    t = Track(1.4)
    n = int(1.3 * RATE)
    rnd = random.Random(12)
    low, s = 0.0, []
    for i in range(n):
        u = i / float(n)
        k = 0.03 + 0.5 * u
        low += k * (rnd.uniform(-1, 1) - low)
        s.append(low * math.sin(math.pi * min(1.0, u * 1.3)) * (1 - u) ** 0.3)
    t.mix(0, s, 2.5)
    t.mix(0, inst(freq("C5"), 1.0, [(1, 1, 1)], 2.0, glide=3.0, attack=0.05, release=0.2), 0.25)
    return t


def sfx_snail():
    t = Track(1.0)
    t.mix(0, inst(freq("G4"), 0.8, [(1, 1, 1), (2, 0.3, 1)], 1.2, glide=0.45, vib=0.03, attack=0.02,
                  release=0.15), 0.8)
    return t


def sfx_fish_bones():
    t = Track(0.7)
    for k, n in enumerate(("B6", "G6", "E6", "C6", "A5")):
        t.mix(k * 0.085, marimba(freq(n), 0.05), 0.55)
        t.mix(k * 0.085, noise(0.015, seed=20 + k, decay=0.004), 0.25)
    return t


def sfx_apple():
    t = Track(0.6)
    for k, at in enumerate((0.0, 0.22)):
        t.mix(at, noise(0.14, seed=30 + k, decay=0.05, lp=0.5), 1.2)
        t.mix(at, noise(0.03, seed=40 + k, decay=0.01), 0.5)
    return t


def sfx_flashlight():
    t = Track(0.9)
    t.mix(0, noise(0.012, seed=50, decay=0.003), 0.6)
    t.mix(0.02, marimba(freq("C7"), 0.02), 0.3)
    for k, n in enumerate(("C6", "E6", "G6", "B6", "D7")):
        t.mix(0.08 + k * 0.06, bell(freq(n), 0.15), 0.28)
    return t


# ---- music -----------------------------------------------------------------------------------
def intro_theme():
    beat = 0.5
    t = Track(7.0)
    seq(t, marimba, "C5:.5 E5:.5 G5:.5 C6:.5 B5:.5 G5:.5 A5:1 F5:.5 A5:.5 C6:.5 F6:.5 E6:1 D6:1 "
                    "C6:.5 D6:.5 E6:.5 G6:.5 C6:3", beat, gain=0.6)
    seq(t, bass, "C3:2 F3:2 A2:2 F3:1 G3:1 C3:4", beat, gain=0.5)
    seq(t, bell, "r:12 C5+E5+G5+C6:3", beat, gain=0.25)
    return t


def menu_loop():
    beat = 0.5                       # 120 beats a minute; 12 bars = 24 s
    t = Track(24.0, loop=True)
    phrase_a = "E5:1 G5:.5 E5:.5 C5:1 D5:1  E5:.5 F5:.5 E5:.5 C5:.5 A4:2  F4:.5 A4:.5 C5:1 A5:1 G5:1  " \
               "F5:.5 E5:.5 D5:1 G4:2 "
    phrase_b = "C6:1 B5:.5 A5:.5 G5:1 E5:1  A5:1 G5:.5 E5:.5 C5:2  F5:1 A5:.5 G5:.5 F5:1 D5:1  " \
               "E5:.5 D5:.5 B4:.5 D5:.5 G4:1 r:1 "
    seq(t, marimba, phrase_a + phrase_a.replace("G4:2", "G4:1 r:1") + phrase_b, beat, gain=0.55)
    seq(t, bell, "r:16 " + "C6:2 A5:2 F5:2 G5:2 " * 2 + "r:16", beat, gain=0.18)
    roots = ["C3", "A2", "F2", "G2"] * 3
    chords_bass(t, roots, beat, 0.45)
    for bar in range(12):
        for k in range(4):
            t.mix((bar * 4 + k + 0.5) * beat, noise(0.04, seed=60 + k, decay=0.01), 0.12)
    return t


def single_loop():
    beat = 60.0 / 140                # 16 bars = 27.43 s
    t = Track(64 * beat, loop=True)
    a = "B4:.5 D5:.5 G5:.5 D5:.5 B4:.5 D5:.5 G5:1  B4:.5 E5:.5 G5:.5 E5:.5 B4:.5 E5:.5 G5:1  " \
        "C5:.5 E5:.5 G5:.5 A5:.5 G5:.5 E5:.5 C5:1  D5:.5 F#5:.5 A5:.5 F#5:.5 D5:1 r:1 "
    b = "G5:1 A5:.5 B5:.5 D6:1 B5:1  E5:1 G5:.5 B5:.5 E6:1 D6:1  C6:.5 B5:.5 A5:.5 G5:.5 E5:1 G5:1  " \
        "A5:.5 G5:.5 F#5:.5 E5:.5 D5:1 r:1 "
    seq(t, pluck, a + a + b + b, beat, gain=0.45, gate=0.8)
    roots = ["G2", "E2", "C3", "D3"] * 4
    for bar, root in enumerate(roots):
        for k in range(8):
            if bar == 15 and k >= 6:
                continue
            nm = root if k % 2 == 0 else root[:-1] + str(int(root[-1]) + 1)
            t.mix((bar * 4 + k * 0.5) * beat, bass(freq(nm), beat * 0.4), 0.35)
    drums(t, "khhhkhhh", beat, 15, 0.8)
    drums(t, "khhh....", beat, 1, 0.8)          # the last bar: the loop breathes before it starts again
    return t


def multi_loop():
    beat = 60.0 / 150                # 16 bars = 25.6 s
    t = Track(64 * beat, loop=True)
    a = "A5:.5 E5:.5 A5:.5 C6:.5 B5:.5 A5:.5 E5:1  F5:.5 A5:.5 C6:.5 A5:.5 F5:.5 A5:.5 C6:1  " \
        "G5:.5 C6:.5 E6:.5 C6:.5 G5:.5 E5:.5 G5:1  G5:.5 B5:.5 D6:.5 B5:.5 G5:1 r:1 "
    b = "E6:1 D6:.5 C6:.5 B5:1 A5:1  C6:1 A5:.5 F5:.5 A5:1 C6:1  E6:.5 D6:.5 C6:.5 D6:.5 E6:1 G6:1  " \
        "D6:.5 C6:.5 B5:.5 G5:.5 E5:1 r:1 "
    seq(t, soft_square, a + a + b + b, beat, gain=0.28, gate=0.75)
    roots = ["A2", "F2", "C3", "G2"] * 4
    for bar, root in enumerate(roots):
        for k in range(8):
            if bar == 15 and k >= 6:
                continue
            nm = root if k % 2 == 0 else root[:-1] + str(int(root[-1]) + 1)
            t.mix((bar * 4 + k * 0.5) * beat, bass(freq(nm), beat * 0.4), 0.4)
    drums(t, "xhshxhsh", beat, 15, 0.8)
    drums(t, "xhsh....", beat, 1, 0.8)
    return t


class Sound:
    def __init__(self, path, recipe, kind, bitrate, note):
        self.path, self.recipe, self.kind, self.bitrate, self.note = path, recipe, kind, bitrate, note

    def record(self):
        return {"path": self.path, "kind": self.kind, "note": self.note}

    def render(self, assets):
        track = self.recipe()
        track.normalise(0.85 if self.kind == "music" else 0.89)
        if self.kind != "music":
            track.fade_edges(3)
        else:
            # a loop is periodic already; only the one-shot theme gets soft edges
            if not track.loop:
                track.fade_edges(8)
        tmp = tempfile.mkdtemp(prefix="quarrimo-snd-")
        raw, shaped = os.path.join(tmp, "raw.wav"), os.path.join(tmp, "shaped.wav")
        track.write(raw)
        # gentle colour with sox: a little high-shelf sparkle and a dc filter, no length change
        subprocess.run(["sox", "-D", raw, shaped, "gain", "-4", "highpass", "30", "treble", "2", "gain", "-n", "-1"], check=True)
        out = os.path.join(assets, self.path)
        subprocess.run(["lame", "--quiet", "-m", "m", "--cbr", "-b", str(self.bitrate), "--resample",
                        "22.05", shaped, out], check=True)
        for f in (raw, shaped):
            os.unlink(f)
        os.rmdir(tmp)
        return self.path


def _s(path, recipe, kind, note, bitrate=None):
    return Sound(path, recipe, kind, bitrate or (64 if kind == "music" else 48), note)


SOUNDS = [
    _s("tapsound.mp3", sfx_tap, "effect", "a button tap: a short wooden tock"),
    _s("select.mp3", sfx_select, "effect", "a switch: two rising blips"),
    _s("flip2.mp3", sfx_flip, "effect", "a tile turning"),
    _s("mismatch.mp3", sfx_mismatch, "effect", "two tiles that do not match: falling bwomp"),
    _s("myMatch.mp3", sfx_my_match, "effect", "the player's match: a rising bell arpeggio"),
    _s("otherMatch.mp3", sfx_other_match, "effect", "another player's match: two soft notes"),
    _s("count.mp3", sfx_count, "effect", "the count-down: three beeps a second apart and a high go"),
    _s("ready.mp3", sfx_ready, "effect", "ready: a short chime"),
    _s("blast.mp3", sfx_blast, "effect", "an explosion"),
    _s("TL_QM_Rocket1.mp3", sfx_rocket, "effect", "a rocket whooshing off"),
    _s("TL_QM_Snail.mp3", sfx_snail, "effect", "a snail: a slow wobbly slide down"),
    _s("TL_QM_FishBones1.mp3", sfx_fish_bones, "effect", "fish bones: a rattle of high ticks"),
    _s("TL_QM_Apple1.mp3", sfx_apple, "effect", "an apple: two crunches"),
    _s("TL_QM_Flashlight.mp3", sfx_flashlight, "effect", "a lamp: a click and a shimmer"),
    _s("intro_A.mp3", intro_theme, "music", "the title theme, played once", bitrate=64),
    _s("QM_MUS_Menu.mp3", menu_loop, "music", "menu loop, 24 s"),
    _s("ingame1.mp3", single_loop, "music", "single-player loop, 27.4 s"),
    _s("ingame2.mp3", multi_loop, "music", "multiplayer loop, 25.6 s"),
]

BY_PATH = {s.path: s for s in SOUNDS}


def render_path(path, assets):
    return BY_PATH[path].render(assets)
