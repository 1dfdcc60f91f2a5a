#!/usr/bin/env python3
"""The real launcher's pictures of its screens (--shot), checked by pixels computed from the
layout and the fixture disc's colours. The disc is made by the project's tools: mkgvr (the
twelve title pictures in the tiles' sizes, the seven menu pictures), mkprs, mkfont of DejaVu
Sans and mkdisc with the setup's end-to-end program, so the Setup picture shows a real build.
The pictures stay in the work folder as artefacts. Run under SDL's dummy driver or, with
--mesa, under xvfb-run (OpenGL)."""
import argparse
import math
import os
import shutil
import struct
import subprocess
import sys

TILE = (250, 250, 125)        # every background tile
LOGO = (0, 200, 255)          # the logo, picture 2
BUTTON_STRIP = (40, 80, 160)  # the menu sheet's rows 0 to 42
ROW_STRIP = (90, 90, 90)      # and below
BACKDROP = (0.01, 0.01, 0.04)
FRAMES = 121                  # the settling frames and the picture's own
CLOCK = FRAMES / 60


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def run(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        fail("%s ended with %d:\n%s\n%s" % (" ".join(cmd), done.returncode, done.stdout, done.stderr))
    return done


def hexa(rgb, a=255):
    return "%02x%02x%02x%02x" % (rgb[0], rgb[1], rgb[2], a)


def solid(w, h, rgb, a=255):
    return "%dx%d:1:%s-%s" % (w, h, hexa(rgb, a), hexa(rgb, a))


class Picture:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"BM":
            fail(path + " is not a BMP")
        offset, = struct.unpack_from("<I", data, 10)
        self.width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
        if bits != 32:
            fail("%s has %d bits a pixel" % (path, bits))
        self.height = abs(height)
        self.top_down = height < 0
        self.data, self.offset, self.path = data, offset, path

    def at(self, x, y):
        row = y if self.top_down else self.height - 1 - y
        b, g, r, _ = struct.unpack_from("BBBB", self.data, self.offset + (row * self.width + x) * 4)
        return (r, g, b)


def near(got, expected, tolerance, what):
    if any(abs(g - e) > tolerance for g, e in zip(got, expected)):
        fail("%s: %s, expected about %s" % (what, got, tuple(round(e, 1) for e in expected)))


def over(src, alpha, dst):
    return tuple(s * alpha + d * (1 - alpha) for s, d in zip(src, dst))


def ink_box(picture, x0, y0, x1, y1, test):
    """The box of the pixels inside (x0, y0)-(x1, y1) that pass the test, or None."""
    found = None
    for y in range(max(y0, 0), min(y1, picture.height)):
        for x in range(max(x0, 0), min(x1, picture.width)):
            if test(picture.at(x, y)):
                found = (x, y, x, y) if not found else (min(found[0], x), min(found[1], y),
                                                        max(found[2], x), max(found[3], y))
    return found


def make_disc(args, work):
    pictures = os.path.join(work, "pictures")
    os.makedirs(pictures)
    title = os.path.join(pictures, "title.gvr")
    big, side = solid(512, 512, TILE), solid(128, 256, TILE)
    clear = "64x64:1:00000000-00000000"   # mote art that draws nothing, so every corner is free
    run([args.mkgvr, title, solid(8, 8, (1, 2, 3)), solid(8, 8, (1, 2, 3)), solid(256, 256, LOGO), big, side, side,
         big, side, side, clear, clear, clear])
    menu = os.path.join(pictures, "menu.gvr")
    sheet = "256x128:43:%s-%s,85:%s-%s" % (hexa(BUTTON_STRIP), hexa(BUTTON_STRIP), hexa(ROW_STRIP), hexa(ROW_STRIP))
    run([args.mkgvr, menu] + [solid(8, 8, (9, 9, 9))] * 6 + [sheet])
    for name in ("title", "menu"):
        run([args.mkprs, os.path.join(pictures, name + ".gvr"), os.path.join(pictures, name + ".prs")])
    font = os.path.join(pictures, "font.bin")
    run([args.mkfont, args.ttf, font])
    disc = os.path.join(work, "disc.iso")
    run([args.mkdisc, "-o", disc, "--id", "GZRE4Q", "--dol", args.dol,
         "--file", "modules/sub/rel_module.rel=" + args.rel,
         "--file", "alphaTitle_e.prs=" + os.path.join(pictures, "title.prs"),
         "--file", "newMenu_e.prs=" + os.path.join(pictures, "menu.prs"),
         "--file", "efmsgfont_ascii24S.bin=" + font])
    return disc


class Launcher:
    def __init__(self, args, work):
        self.work = work
        self.program = os.path.join(work, "program")
        os.makedirs(self.program)
        shutil.copy2(args.launcher, os.path.join(self.program, "ZPRXLauncher"))
        self.env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
        if not args.mesa:
            self.env["SDL_VIDEODRIVER"] = "dummy"

    def slow_compiler(self):
        """A clang-16 first on the search path that waits 5 s before it compiles, so the
        Setup picture shows the build running; each one's process id is noted. From the 13th
        on (past a third of the program's 29 files) a compiler waits two minutes: the build
        stays in its compile step however long a loaded machine takes to settle the picture,
        and the cancel ends it. The wait keeps no pipe of the test's open."""
        folder = os.path.join(self.work, "slow")
        os.makedirs(folder)
        wrapper = os.path.join(folder, "clang-16")
        real = shutil.which("clang-16")
        compilers = os.path.join(self.work, "compilers")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\necho $$ >> %s\n"
                    "if [ $(wc -l < %s) -gt 12 ]; then wait=120; else wait=5; fi\n"
                    "sleep $wait </dev/null >/dev/null 2>&1\n"
                    "exec %s \"$@\"\n" % (compilers, compilers, real))
        os.chmod(wrapper, 0o755)
        self.env["PATH"] = folder + os.pathsep + self.env["PATH"]

    def shot(self, name, screen, disc):
        with open(os.path.join(self.work, "launcher.ini"), "w") as f:
            f.write("disc=%s\n" % disc)
        path = os.path.join(self.work, name + ".bmp")
        done = run([os.path.join(self.program, "ZPRXLauncher"), "--shot", path, screen], cwd=self.work,
                   env=self.env, timeout=300)
        if "no picture saved" in done.stderr:
            fail(done.stderr)
        picture = Picture(path)
        if (picture.width, picture.height) != (1280, 720):
            fail("%s is %dx%d" % (path, picture.width, picture.height))
        return picture


def mt19937(seed):
    state = [seed]
    for i in range(1, 624):
        state.append((1812433253 * (state[-1] ^ (state[-1] >> 30)) + i) & 0xFFFFFFFF)
    index = 624
    while True:
        if index == 624:
            for i in range(624):
                y = (state[i] & 0x80000000) | (state[(i + 1) % 624] & 0x7FFFFFFF)
                state[i] = state[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            index = 0
        y = state[index]
        index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        yield y ^ (y >> 18)


def mote_boxes(frames=FRAMES, dt=1 / 60):
    """Where the 34 motes may be after the frames: their squares, and the whole width from a
    mote's re-entry at the bottom on when one left the top (its new x is unknown)."""
    numbers = mt19937(1234)
    boxes = []
    for _ in range(34):
        r = [(next(numbers) >> 8) / 16777216 for _ in range(8)]
        x, y, vx, vy, size = r[0] * 1280, r[1] * 720, (r[2] - 0.5) * 14, r[3] * -16 - 6, r[5] * r[4] * 150 + 30
        x, y = x + vx * dt * frames, y + vy * dt * frames
        if y < -size:
            boxes.append((0, 720 - size, 1280, 720 + size))
        else:
            boxes.append((x - size / 2, y - size / 2, x + size / 2, y + size / 2))
    return boxes


def free_of_motes(x, y, boxes, margin=3):
    return all(not (b[0] - margin <= x <= b[2] + margin and b[1] - margin <= y <= b[3] + margin) for b in boxes)


def background():
    return tuple(c * 0.08 for c in TILE)


def check_main(p):
    near(p.at(4, 4), background(), 2, "the background in the top-left corner")
    near(p.at(1275, 300), background(), 2, "the background at the right edge")
    near(p.at(395, 365), LOGO, 2, "the logo's square")
    near(p.at(128, 365), background(), 2, "left of the logo")
    # PLAY is selected: the button strip, its glow added (tint 0.5, 0.8, 1.0).
    glow = 0.1 * math.sin(5 * CLOCK) + 0.22
    play = tuple(min(255, c + c * t * glow) for c, t in zip(BUTTON_STRIP, (0.5, 0.8, 1.0)))
    near(p.at(705, 222), play, 4, "the panel strip under PLAY")
    near(p.at(705, 306), tuple(c * 0.78 for c in BUTTON_STRIP), 4, "the panel strip under CO-OP")
    near(p.at(695, 222), background(), 2, "left of PLAY's panel")
    # The cyan rule at y = 611, over the background and the bottom shade.
    under = over((0, 0, 0), 0.45 * 51 / 160, background())
    near(p.at(1279, 611), over((25.5, 229.5, 255), 0.8 * 1279 / 1280, under), 8, "the cyan rule's right end")
    f = 1000 / 1280   # right of the logo, which reaches below the rule
    near(p.at(1000, 611), over((25.5, (0.6 + 0.3 * f) * 255, 255), 0.8 * f, under), 8, "the cyan rule at x = 1000")
    near(p.at(1000, 609), under, 3, "above the cyan rule")
    # The "Disc: disc.iso" line: ink in its box, in the disc line's colour, nothing below.
    disc_line = (153, 173, 217)
    inked = lambda c: c[2] > 120 and abs(c[0] / c[2] - 0.705) < 0.08
    box = ink_box(p, 500, 680, 780, 720, inked)
    if not box or box[0] < 560 or box[2] > 720 or box[1] < 688 or box[3] > 712:
        fail("the disc line's ink: %s" % (box,))
    brightest = max((p.at(x, y) for x in range(box[0], box[2] + 1) for y in range(box[1], box[3] + 1)),
                    key=lambda c: c[2])
    near(brightest, disc_line, 24, "the disc line's brightest ink")


def check_no_disc(p):
    # CHOOSE DISC and QUIT without a menu sheet: the gradient panel's outline at x = 400.
    boxes = mote_boxes()
    backdrop = tuple(c * 255 for c in BACKDROP)
    for top, alpha, what in ((246, 1, "CHOOSE DISC"), (330, 0.5, "QUIT")):
        free = [y for y in range(top + 2, top + 64) if free_of_motes(399, y, boxes)]
        if not free:
            fail("motes cover all of %s's left edge" % what)
        # Under the outline: the panel's gradient, at its left edge between its two left corners.
        f = (free[0] + 0.5 - top) / 66
        left = [((0.05, 0.45, 0.95)[k] * (1 - f) + (0.03, 0.3, 0.8)[k] * f) * 255 for k in range(3)]
        panel = over(left, 0.9, backdrop)
        near(p.at(400, free[0]), over((77, 242, 255), alpha, panel), 4, what + "'s outline at x = 400")
        near(p.at(399, free[0]), backdrop, 2, "left of " + what)
    white = lambda c: min(c) > 200
    box = ink_box(p, 0, 600, 1280, 720, white)
    if not box:
        fail("no nodisc label in the bottom band")
    if box[1] < 650 or box[3] > 690 or abs((box[0] + box[2]) / 2 - 640) > 4:
        fail("the nodisc label's ink is at %s: not centred below y = 650" % (box,))


def check_setup(p, program):
    white = lambda c: min(c) > 200
    title = ink_box(p, 300, 100, 940, 145, white)   # the heading stands right of x = 940
    if not title or abs((title[0] + title[2]) / 2 - 640) > 6:
        fail("the Setup title's ink: %s" % (title,))
    # The step rows, each in its colour: three done (green), the fourth running (amber), the
    # last waiting (blue-grey). The colour of a row is that of its brightest pixel.
    colours = [(0.55, 1, 0.6)] * 3 + [(1, 0.85, 0.4), (0.62, 0.7, 0.9)]
    for i, colour in enumerate(colours):
        y = 222 + 32 * i
        pixels = [p.at(x, yy) for x in range(320, 960) for yy in range(y, y + 26)]
        brightest = max(pixels, key=sum)
        scale = max(brightest) / (max(colour) * 255)
        near(brightest, tuple(c * 255 * scale for c in colour), 14, "step row %d's colour" % (i + 1))
        if i == 4:
            continue   # a waiting step has no state word
        state = ink_box(p, 880, y, 960, y + 26, lambda c: sum(c) > 250)
        if not state or state[2] > 952:
            fail("step row %d's state word: %s" % (i + 1, state))


def brightest_in(p, box):
    x0, y0, x1, y1 = box
    return max((p.at(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)), key=sum)


# The rows of the list screens: 800 x 44 at x = 240 from y = 130, 49 apart; the value ends 34
# units left of the row's right inset (x = 1014), where the selected row's ">" ends.
ROW_TOP, ROW_PITCH, VALUE_RIGHT, ARROW_RIGHT = 130, 49, 980, 1014
PLAIN, VALUE_SELECTED, ARROW = (184, 204, 255), (255, 237, 140), (255, 217, 77)


def value_box(p, row, test):
    y = ROW_TOP + ROW_PITCH * row
    return ink_box(p, 600, y + 4, 1035, y + 40, test)


def like(colour, tolerance=12):
    return lambda c: all(abs(a - b) <= tolerance for a, b in zip(c, colour))


def check_rows(p, what, rows):
    """Each row's value ends at the value column in its colour; the selected row (0) has its
    amber arrows on both sides of its value. Gives the values' widths."""
    widths = []
    for row in range(rows):
        colour = VALUE_SELECTED if row == 0 else PLAIN
        box = value_box(p, row, like(colour))
        if not box or abs(box[2] - VALUE_RIGHT) > 3:
            fail("%s row %d: the value's ink in its colour is at %s, not ending at x = %d" % (what, row, box, VALUE_RIGHT))
        widths.append(box[2] - box[0])
        if row != 0:
            continue
        right = ink_box(p, VALUE_RIGHT + 4, box[1] - 4, 1035, box[3] + 4, like(ARROW))
        if not right or abs(right[2] - ARROW_RIGHT) > 4:
            fail("%s: the selected row's > is at %s" % (what, right))
        # "<" starts 18 units before the value (give or take the arrows' swing of 2).
        left = ink_box(p, 600, box[1] - 4, box[0] - 2, box[3] + 4, like(ARROW))
        if not left or abs(box[0] - left[0] - 18) > 4:
            fail("%s: the selected row's < is at %s, the value at %s" % (what, left, box))
    return widths


def check_settings(p):
    # Display "Window" (selected), Window size "1920 x 1080", Aspect ratio "Widescreen 16:9".
    widths = check_rows(p, "Settings", 3)
    if not widths[1] > widths[0] * 1.5:
        fail("the value widths %s: 1920 x 1080 should be far wider than Window" % widths)


def check_mods(p):
    # alpha "On" (selected) and beta "Off".
    widths = check_rows(p, "Mods", 2)
    if not widths[1] > widths[0]:
        fail("the value widths %s: Off should be wider than On" % widths)
    label = ink_box(p, 240, ROW_TOP + ROW_PITCH, 600, ROW_TOP + ROW_PITCH + 44, like(PLAIN))
    if not label or abs(label[0] - 266) > 4:
        fail("the second mod's name is at %s" % (label,))


def check_no_mods(p):
    hint = ink_box(p, 200, 290, 1080, 420, lambda c: min(c) > 200)
    if not hint or hint[0] < 236 or hint[2] > 1044 or hint[1] < 296:
        fail("the no-mods hint's ink is at %s" % (hint,))


def write_mods(work):
    for folder, ini in (("alpha", "name=Alpha Mod\nauthor=Ann\n"), ("beta", "name=Beta\n")):
        os.makedirs(os.path.join(work, "mods", folder))
        with open(os.path.join(work, "mods", folder, "mod.ini"), "w") as f:
            f.write(ini)
    with open(os.path.join(work, "mods", "enabled.txt"), "w") as f:
        f.write("alpha\n")


def main():
    parser = argparse.ArgumentParser()
    for option in ("work", "launcher", "mkgvr", "mkprs", "mkfont", "mkdisc", "ttf", "dol", "rel"):
        parser.add_argument("--" + option, required=True)
    parser.add_argument("--mesa", action="store_true")
    parser.add_argument("--no-setup", action="store_true", help="leave out the Setup picture and its build")
    args = parser.parse_args()
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    disc = make_disc(args, work)
    launcher = Launcher(args, work)
    check_main(launcher.shot("main", "main", disc))
    check_no_disc(launcher.shot("nodisc", "main", ""))
    check_settings(launcher.shot("settings", "settings", disc))
    check_no_mods(launcher.shot("nomods", "mods", disc))
    write_mods(work)
    check_mods(launcher.shot("mods", "mods", disc))
    for screen in ("coop", "update"):
        launcher.shot(screen, screen, disc)
    if args.no_setup:
        return
    launcher.slow_compiler()
    check_setup(launcher.shot("setup", "setup", disc), launcher.program)
    # The build was cancelled after the picture: nothing installed, no compiler left running.
    left = [f for f in os.listdir(launcher.program) if f.startswith("zprx_game")]
    if left:
        fail("the cancelled build left %s in the program folder" % left)
    with open(os.path.join(work, "compilers")) as f:
        for pid in f.read().split():
            if os.path.exists("/proc/%s" % pid) and "zombie" not in open("/proc/%s/status" % pid).read():
                fail("compiler %s still runs after the launcher ended" % pid)


if __name__ == "__main__":
    main()
