#!/usr/bin/env python3
"""The launcher end to end under an X server (run by xvfb-run): a program folder with copies of
ZPRXLauncher, zprx and the launcher's test host, the game module built there beforehand by
zprx-setup; the host's startGame runs the real runtime in the working folder (the program
folder's parent, which holds launcher.ini), the window is not visible while the game runs and
is again after it, and zprx.log in the working folder holds the program's output.

With --window-only it checks only the window's size for the display's height (--expect WxH)."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time


def fail(text):
    print("FAIL: " + text, file=sys.stderr)
    sys.exit(1)


def wait_for(what, test, seconds=30):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        value = test()
        if value:
            return value
        time.sleep(0.02)
    fail("timed out waiting for " + what)


class Host:
    def __init__(self, program, exchange, cwd):
        self.exchange = exchange
        os.makedirs(exchange, exist_ok=True)
        env = dict(os.environ, LAUNCHER_HOST_DIR=exchange)
        self.process = subprocess.Popen([program], cwd=cwd, env=env)

    def state(self):
        try:
            with open(os.path.join(self.exchange, "state")) as f:
                return dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        except FileNotFoundError:
            return {}

    def command(self, line):
        path = os.path.join(self.exchange, "command")
        wait_for("the host to take its last command", lambda: not os.path.exists(path))
        with open(path + ".new", "w") as f:
            f.write(line + "\n")
        os.rename(path + ".new", path)

    def wait_state(self, what, **expected):
        return wait_for(what, lambda: (lambda s: s if all(s.get(k) == v for k, v in expected.items()) else None)(
            self.state()))

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(self.process.pid),
                                "--name", "^Zephyrun$"], capture_output=True, text=True)
        return found.stdout.split()

    def quit(self):
        self.command("quit")
        if self.process.wait(timeout=30) != 0:
            fail("the launcher ended with %d" % self.process.returncode)


def run(cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        fail("%s ended with %d:\n%s\n%s" % (" ".join(cmd), done.returncode, done.stdout, done.stderr))
    return done.stdout


def program_folder(args):
    """A fresh work folder holding the program folder with the launcher, the runtime and the
    test host."""
    shutil.rmtree(args.work, ignore_errors=True)
    program = os.path.join(args.work, "program")
    os.makedirs(program)
    for source, name in ((args.launcher, "ZPRXLauncher"), (args.zprx, "zprx"), (args.host, "launcher_host")):
        shutil.copy2(source, os.path.join(program, name))
    return program


def art_disc(args, work, image):
    """A disc image of the game with its art (any pictures: only the font and the menu
    matter), its font made from the TrueType font, and the setup's end-to-end program."""
    art = os.path.join(work, "art")
    os.makedirs(art, exist_ok=True)
    pictures = ["8x8:1:10203040-10203040"] * 12
    run([args.mkgvr, os.path.join(art, "title.gvr")] + pictures)
    run([args.mkgvr, os.path.join(art, "menu.gvr")] + pictures[:6] + ["256x128:1:2050a0ff-2050a0ff"])
    for name in ("title", "menu"):
        run([args.mkprs, os.path.join(art, name + ".gvr"), os.path.join(art, name + ".prs")])
    run([args.mkfont, args.ttf, os.path.join(art, "font.bin")])
    run([args.mkdisc, "-o", image, "--id", "GZRE4Q", "--dol", args.dol,
         "--file", "modules/sub/rel_module.rel=" + args.rel,
         "--file", "alphaTitle_e.prs=" + os.path.join(art, "title.prs"),
         "--file", "newMenu_e.prs=" + os.path.join(art, "menu.prs"),
         "--file", "efmsgfont_ascii24S.bin=" + os.path.join(art, "font.bin")])


def window_only(args):
    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    program = os.path.join(work, "program")
    os.makedirs(program)
    host_copy = os.path.join(program, "launcher_host")
    shutil.copy2(args.host, host_copy)
    host = Host(host_copy, os.path.join(work, "exchange"), work)
    host.wait_state("the first frames", passes="3", shown="1")
    windows = wait_for("a visible window", host.visible_windows)
    geometry = run(["xdotool", "getwindowgeometry", windows[0]])
    size = re.search(r"Geometry: (\d+x\d+)", geometry).group(1)
    if size != args.expect:
        fail("the window is %s, not %s" % (size, args.expect))
    host.quit()
    shutil.rmtree(work)


def end_to_end(args):
    work = args.work
    program = program_folder(args)
    image = os.path.join(work, "disc.iso")
    names = os.path.join(work, "names.txt")
    run([args.mknames, args.elf, names])
    run([args.mkdisc, "-o", image, "--id", "GZRE4Q", "--name", "Launcher test", "--dol", args.dol,
         "--file", "modules/sub/rel_module.rel=" + args.rel])
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
    run([args.setup, image, program, "--names", names], env=env)
    # What the program prints, from a headless run of the same module.
    headless = run([os.path.join(program, "zprx"), "--headless", "--iso", image], cwd=program, timeout=60)
    expected = [line for line in headless.splitlines() if line and not re.match(r"\[[a-z]+\] ", line)]
    if not expected:
        fail("the test program printed nothing")

    # The working folder is the program folder's parent: it holds launcher.ini.
    with open(os.path.join(work, "launcher.ini"), "w") as f:
        f.write("disc=%s\nwindow=640x480\nvolume=0\nkept=no\n" % image)
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    host = Host(os.path.join(program, "launcher_host"), os.path.join(work, "exchange"), elsewhere)
    host.wait_state("the first frames", passes="3", shown="1")
    wait_for("the launcher's window to show", host.visible_windows)

    host.command("hold\tstart")
    state = host.wait_state("the game to start", running="1")
    if state.get("shown") != "0":
        fail("the window still shows while the game runs")
    if host.visible_windows():
        fail("xdotool still finds the launcher's window while the game runs")
    host.command("release")
    state = host.wait_state("the game to end", running="0", shown="1")
    if state.get("notice"):
        fail("a notice after a normal end: " + state["notice"])
    wait_for("the launcher's window to show again", host.visible_windows)

    log_path = os.path.join(work, "zprx.log")
    if not os.path.exists(log_path):
        fail("no zprx.log in the working folder")
    with open(log_path) as f:
        log = f.read()
    for line in expected:
        if line not in log:
            fail("zprx.log lacks the program's line %r:\n%s" % (line, log))
    host.quit()
    with open(os.path.join(work, "launcher.ini")) as f:
        written = f.read()
    if "kept=" in written or "window=640x480\n" not in written:
        fail("launcher.ini as written at the end:\n" + written)
    shutil.rmtree(work)


def main():
    parser = argparse.ArgumentParser()
    for option in ("host", "work"):
        parser.add_argument("--" + option, required=True)
    for option in ("launcher", "zprx", "setup", "mkdisc", "mknames", "dol", "elf", "rel", "expect"):
        parser.add_argument("--" + option)
    parser.add_argument("--window-only", action="store_true")
    args = parser.parse_args()
    (window_only if args.window_only else end_to_end)(args)


if __name__ == "__main__":
    main()
