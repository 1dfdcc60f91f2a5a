#!/usr/bin/env python3
"""The demo disc through the whole road, as scripts/demo runs it headless, twice on one game
folder: pad 0 scripted by a recorded input file moves the quad, saves the counter on A and
pauses on START; a third run loads PC mods (zprx --mods through ZPR_MODS): the realistic C
and C++ mods, whose lines tests/modhost/realistic/expected.txt holds, and a controlled one.
Checks the setup's log, the program's lines against what this script expects from its own
input, the frame count, the texture against the file the build made, the audio dump's tone by
its zero crossings, and the memory card's counter after each run.
  demo_test.py REPO BUILD WORK MOD_DLL REALISTIC_MODS_DIR"""
import os
import re
import shutil
import struct
import subprocess
import sys

FRAMES = 150
CENTRE = (320, 240)
STEP = 4                 # pixels a frame while a direction is held
TONE_HZ = 500
RATE = 32000
COUNTER_PAGE = 0xA180    # the counter's page on the card
TAS_HEADER, TAS_RECORD = 256, 8
TAS_BITS = {"START": 0, "A": 1, "UP": 6, "DOWN": 7, "LEFT": 8, "RIGHT": 9}

# (first poll, polls, buttons): what pad 0 holds, one PADRead a frame.
SCRIPT = [
    (30, 20, ["RIGHT"]),
    (60, 2, ["A"]),
    (70, 2, ["START"]),
    (80, 20, ["RIGHT"]),   # paused: the quad stays
    (110, 2, ["START"]),
    (120, 10, ["DOWN"]),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def write_tas(path):
    polls = max(first + count for first, count, _ in SCRIPT) + 1
    words = [0] * polls
    for first, count, buttons in SCRIPT:
        for p in range(first, first + count):
            for b in buttons:
                words[p] |= 1 << TAS_BITS[b]
    with open(path, "wb") as f:
        f.write(bytes(TAS_HEADER))
        for w in words:
            f.write(struct.pack("<HBBBBBB", w, 0, 0, 128, 128, 128, 128))


def expected_stops():
    """Where the quad comes to rest after each move the script makes while running."""
    x, y = CENTRE
    paused, stops = False, []
    for first, count, buttons in SCRIPT:
        if "START" in buttons:
            paused = not paused
        elif not paused and set(buttons) & {"LEFT", "RIGHT", "UP", "DOWN"}:
            x += STEP * count * (("RIGHT" in buttons) - ("LEFT" in buttons))
            y += STEP * count * (("DOWN" in buttons) - ("UP" in buttons))
            stops.append("demo: the quad stops at %d, %d" % (x, y))
    return stops


def texture_checksum(gvr_path):
    data = open(gvr_path, "rb").read()
    at = data.index(b"GVRT")
    width, height = struct.unpack_from(">HH", data, at + 12)
    h = 0
    for b in data[at + 16:at + 16 + 2 * width * height]:
        h = (h * 31 + b) & 0xFFFFFFFF
    return width, height, h


def tone(dump):
    """The longest stretch of sound on the left channel (a stretch ends at 8 silent samples in
    a row): its length in seconds, its frequency from rising zero crossings, and its peak."""
    data = open(dump, "rb").read()
    left = struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])[0::2]
    stretches, start, quiet = [], None, 0
    for i, v in enumerate(left):
        quiet = quiet + 1 if v == 0 else 0
        if v != 0 and start is None:
            start = i
        elif quiet == 8 and start is not None:
            stretches.append(left[start:i - 7])
            start = None
    if start is not None:
        stretches.append(left[start:])
    part = max(stretches, key=len, default=())
    rises = [i for i in range(1, len(part)) if part[i - 1] < 0 <= part[i]]
    if len(rises) < 2:
        return len(part) / RATE, 0.0, 0
    return len(part) / RATE, (len(rises) - 1) * RATE / (rises[-1] - rises[0]), max(part)


def card_counter(card):
    with open(card, "rb") as f:
        f.seek(COUNTER_PAGE)
        page = f.read(12)
    return struct.unpack(">I", page[8:12])[0] if page[:8] == b"ZPRXDEMO" else None


def run_demo(repo, build, work, game, run, mods=None):
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"), ZPR_TAS=os.path.join(work, "pad.tas"),
               ZPR_TAS_MODE="read", ZPR_AUDIO_DUMP=os.path.join(work, "audio%d.raw" % run))
    env.pop("DISPLAY", None)
    if mods:
        env["ZPR_MODS"] = mods
    r = subprocess.run([os.path.join(repo, "scripts", "demo"), "--no-build", "--headless", "--build", build,
                        "--game", game, "--frames", str(FRAMES)],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=240)
    out = r.stdout
    print("---- run %d ----\n%s" % (run, "\n".join(l for l in out.splitlines() if "[hle] warning" not in l)))
    check(r.returncode == 0, "run %d: scripts/demo ended with %d" % (run, r.returncode))
    return out, open(os.path.join(game, "setup.log")).read()


def in_order(out, lines, what):
    at = 0
    for line in lines:
        found = out.find(line + "\n", at)
        check(found >= 0, "%s: lacks %r (after the lines before it)" % (what, line))
        at = found + 1 if found >= 0 else at


def mods_folder(work, mods):
    """A player's mods folder with the mods (folder, name, DLL), enabled by the launcher's list."""
    for folder, name, dll in mods:
        os.makedirs(os.path.join(work, "mods", folder))
        shutil.copy(dll, os.path.join(work, "mods", folder))
        with open(os.path.join(work, "mods", folder, "mod.ini"), "w") as f:
            f.write("Name=%s\nDLLFile=%s\n" % (name, os.path.basename(dll)))
    with open(os.path.join(work, "mods", "enabled.txt"), "wb") as f:
        f.write(b"".join(folder.encode() + b"\r\n" for folder, _, _ in mods))
    return os.path.join(work, "mods")


def main():
    repo, build, work, mod_dll, realistic = sys.argv[1:6]
    mods = [("c", "Realistic C", os.path.join(realistic, "c_mod.dll")),
            ("cxx", "Realistic C++", os.path.join(realistic, "cxx_mod.dll")), ("hello", "Hello Mod", mod_dll)]
    realistic_lines = open(os.path.join(repo, "tests", "modhost", "realistic", "expected.txt")).read().splitlines()
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    game = os.path.join(work, "game")
    write_tas(os.path.join(work, "pad.tas"))
    hello = open(os.path.join(repo, "demo", "hello.txt")).read()
    width, height, checksum = texture_checksum(os.path.join(build, "demo", "quad.gvr"))
    stops = expected_stops()

    for run in (1, 2, 3):
        out, log = run_demo(repo, build, work, game, run, mods_folder(work, mods) if run == 3 else None)
        if run == 1:
            for line in ["disc SHA-1 ", "recompiled ", "compiling ", "compiled\n", "linked ", "done\n"]:
                check(line in log, "setup.log lacks %r" % line)
        else:
            check("module already built from this disc" in log, "the second setup built the module again")
        saved_before = "demo: the memory card holds no counter yet" if run == 1 else \
            "demo: the memory card holds counter %d" % (run - 1)
        in_order(out, [
            "zprx-setup: the game is set up in " + game,
            "demo: module 10 linked from demo.rel, %d bytes" % os.path.getsize(os.path.join(build, "demo", "demo.rel")),
            "demo: demo/hello.txt says: " + hello.rstrip("\n"),
            "demo: texture %dx%d (format 4) from demo/quad.gvr.prs, checksum %08X" % (width, height, checksum),
            saved_before,
            "demo: tone of 500 Hz mixed by the DSP, 40 of 40 command lists done",
            "demo: animation thread started, paced by an alarm 30 times a second",
            stops[0],
            "demo: counter %d saved to the memory card" % run,
            "demo: paused",
            "demo: running again",
            stops[1],
            "[frontend] exiting after %d frames" % FRAMES,
        ], "run %d" % run)
        if run == 3:
            in_order(out, [
                "[mods] no pcmap.txt: PC code mods load but nothing they patch is translated",
            ] + realistic_lines + [
                "[Hello Mod] hello from the mod",
                "[modhost] Hello Mod: Init done; it patched 0 byte(s) of the PC executable in 0 place(s)",
                "[mods] Hello Mod (hello), code: DLL running",
                "[frontend] exiting after %d frames" % FRAMES,
            ], "run 3 with the mod")
        else:
            check("[mods]" not in out, "run %d: the mods manager ran without --mods" % run)
        # The animation thread's lines come at its own pace, between the others.
        check("demo: animation step 30\n" in out, "run %d: the animation thread did not reach step 30" % run)
        paused = out[out.find("demo: paused"):out.find("demo: running again")]
        check("stops at" not in paused, "run %d: the quad moved while paused" % run)

        seconds, hz, peak = tone(os.path.join(work, "audio%d.raw" % run))
        print("run %d: tone of %.2f s at %.1f Hz, peak %d" % (run, seconds, hz, peak))
        # The audio device plays in real time from the program's start; a loaded machine can
        # start it late, so of the run's 2.5 s only part need be heard.
        check(seconds >= 0.25, "run %d: the tone lasts %.2f s, less than 0.25 s" % (run, seconds))
        check(abs(hz - TONE_HZ) <= 2, "run %d: the tone is %.1f Hz, not %d" % (run, hz, TONE_HZ))
        check(abs(peak - 12000) <= 120, "run %d: the tone peaks at %d, not 12000" % (run, peak))

        counter = card_counter(os.path.join(game, "saves", "MemoryCardA.raw"))
        print("run %d: the card's counter is %s" % (run, counter))
        check(counter == run, "run %d: the card holds counter %s, not %d" % (run, counter, run))

    if failures:
        print("%d checks failed" % len(failures))
        return 1
    shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
