#!/usr/bin/env python3
"""The demo's picture, as scripts/demo dumps it headless: pad 0 moves the quad to the right,
and every dumped frame after it stopped must show the turning textured quad there over the
shaded background. The expected picture is computed here from the GVR file and the
program's geometry: the quad's angle (a multiple of 4 degrees that the animation thread
picks) is the one that fits best, and then nearly every sampled pixel must match it; two
pixels off the right place already fail.
  picture_test.py REPO BUILD WORK"""
import math
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_test import STEP, TAS_BITS, TAS_HEADER, CENTRE  # noqa: E402

MOVES = [(30, 20, "RIGHT")]                       # polls 30-49 hold RIGHT
WHERE = (CENTRE[0] + 20 * STEP, CENTRE[1])        # where the quad comes to rest
HALF = 64                                         # half the quad's side in screen pixels
BACKGROUND = [((0, 0), 0x102040), ((640, 0), 0x204080), ((640, 480), 0x603060), ((0, 480), 0x301830)]
FRAMES, FIRST_DUMP, EVERY = 200, 150, 10     # past 3 s: the identical-frame watch has had its time
TOLERANCE = 12                                    # per channel
MATCHING = 0.995                                  # of the samples, at the best angle (2 pixels off: 0.99)


def write_tas(path):
    polls = max(first + count for first, count, _ in MOVES) + 1
    words = [0] * polls
    for first, count, button in MOVES:
        for p in range(first, first + count):
            words[p] |= 1 << TAS_BITS[button]
    with open(path, "wb") as f:
        f.write(bytes(TAS_HEADER))
        for w in words:
            f.write(struct.pack("<HBBBBBB", w, 0, 0, 128, 128, 128, 128))


def texture(gvr_path):
    """The GVR's RGB565 texels in 4 x 4 tiles, as rows of (r, g, b) expanded to 8 bits."""
    data = open(gvr_path, "rb").read()
    at = data.index(b"GVRT")
    width, height = struct.unpack_from(">HH", data, at + 12)
    texels = [[None] * width for _ in range(height)]
    i = at + 16
    for ty in range(0, height, 4):
        for tx in range(0, width, 4):
            for y in range(ty, ty + 4):
                for x in range(tx, tx + 4):
                    v = struct.unpack_from(">H", data, i)[0]
                    i += 2
                    r, g, b = v >> 11, (v >> 5) & 63, v & 31
                    texels[y][x] = (r << 3 | r >> 2, g << 2 | g >> 4, b << 3 | b >> 2)
    return texels


def rgb(c):
    return (c >> 16 & 255, c >> 8 & 255, c & 255)


def background(x, y):
    """The background quad's colour, shaded over its two triangles (corners 0-1-2, 0-2-3)."""
    (p0, c0), (p1, c1), (p2, c2), (p3, c3) = BACKGROUND
    tri = (p0, p1, p2, c0, c1, c2) if x * 480 >= y * 640 else (p0, p2, p3, c0, c2, c3)
    (ax, ay), (bx, by), (cx, cy), ca, cb, cc = tri
    d = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy)
    wa = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / d
    wb = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / d
    wc = 1 - wa - wb
    return tuple(wa * a + wb * b + wc * c for a, b, c in zip(rgb(ca), rgb(cb), rgb(cc)))


def expected(tex, angle, x, y):
    """The colour at screen point (x, y) with the quad turned by angle degrees, or None where
    filtering or the edge's exact place makes it uncertain."""
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    dx, dy = x - WHERE[0], y - WHERE[1]
    lx, ly = c * dx + s * dy, -s * dx + c * dy     # the inverse of the program's turn
    if max(abs(lx), abs(ly)) > HALF + 1.5:
        return background(x, y)
    if max(abs(lx), abs(ly)) > HALF - 1.5:
        return None
    size = len(tex)
    u, v = (lx + HALF) / (2 * HALF) * size, (ly + HALF) / (2 * HALF) * size
    # Linear filtering mixes neighbours: only points whose neighbourhood is one colour count.
    seen = {tex[min(size - 1, max(0, int(v + ey)))][min(size - 1, max(0, int(u + ex)))]
            for ex in (-0.6, 0.6) for ey in (-0.6, 0.6)}
    return seen.pop() if len(seen) == 1 else None


def read_picture(path):
    data = open(path, "rb").read()
    if data[:4] != b"RGBA":
        return None
    width, height, bgra = struct.unpack_from("<III", data, 4)
    if bgra != 0 or len(data) != 16 + width * height * 4:
        return None
    return width, height, data[16:]


def samples(width, height, pixels):
    """(screen x, screen y, colour) every 4 screen pixels over a box around the quad and a
    border of background, at the centres of the picture's pixels."""
    scale = width / 640
    out = []
    for sy in range(WHERE[1] - 110, WHERE[1] + 110, 4):
        for sx in range(WHERE[0] - 110, WHERE[0] + 110, 4):
            px, py = int(sx * scale), int(sy * scale)
            i = (py * width + px) * 4
            out.append(((px + 0.5) / scale, (py + 0.5) / scale, tuple(pixels[i:i + 3])))
    return out


def fit(tex, points):
    """The angle (0, 4, ... 176) whose picture matches most samples, and that fraction. The
    texture looks the same turned by 180 degrees, so half the turns tell them all."""
    best = (0, -1.0)
    for angle in range(0, 180, 4):
        good = total = 0
        for x, y, got in points:
            want = expected(tex, angle, x, y)
            if want is None:
                continue
            total += 1
            good += all(abs(g - w) <= TOLERANCE for g, w in zip(got, want))
        if total and good / total > best[1]:
            best = (angle, good / total)
    return best


def main():
    repo, build, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    game, pictures = os.path.join(work, "game"), os.path.join(work, "pictures")
    write_tas(os.path.join(work, "pad.tas"))
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), ZPR_TAS=os.path.join(work, "pad.tas"),
               ZPR_TAS_MODE="read", ZPR_DUMP_DIR=pictures, ZPR_DUMP_FROM=str(FIRST_DUMP), ZPR_DUMP_EVERY=str(EVERY))
    env.pop("DISPLAY", None)
    r = subprocess.run([os.path.join(repo, "scripts", "demo"), "--no-build", "--headless", "--build", build,
                        "--game", game, "--frames", str(FRAMES)],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
    out = r.stdout
    print("\n".join(l for l in out.splitlines() if "[hle] warning" not in l))
    failures = []
    if r.returncode != 0:
        failures.append("scripts/demo ended with %d" % r.returncode)
    if "demo: the quad stops at %d, %d\n" % WHERE not in out:
        failures.append("the quad did not stop at %d, %d" % WHERE)
    # The quad turns and the frames alternate their buffer, so no frame repeats for 3 s.
    if "identical frame" in out:
        failures.append("the identical-frame watch reported a demo that changes every frame")

    tex = texture(os.path.join(build, "demo", "quad.gvr"))
    files = sorted(f for f in os.listdir(pictures) if f.endswith(".rgba")) if os.path.isdir(pictures) else []
    if not files:
        failures.append("no picture was dumped")
    for name in files:
        picture = read_picture(os.path.join(pictures, name))
        if picture is None:
            failures.append("%s is not a picture dump" % name)
            continue
        width, height, pixels = picture
        angle, share = fit(tex, samples(width, height, pixels))
        print("%s: %dx%d, the quad at %d, %d turned %d (or %d) degrees matches %.1f%% of the samples"
              % (name, width, height, WHERE[0], WHERE[1], angle, angle + 180, 100 * share))
        if share < MATCHING:
            failures.append("%s: the best angle (%d) matches only %.1f%% of the samples" % (name, angle, 100 * share))
    for f in failures:
        print("FAIL: " + f)
    if failures:
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
