#!/usr/bin/env python3
"""The launcher's input end to end under an X server (run by xvfb-run on a 1920 x 1080
screen, so the window is 1600 x 900): keys, a mouse click through the letterbox and the
virtual gamepad drive the real window of the test host, and Enter on PLAY starts the real
runtime with the game module built beforehand by zprx-setup."""
import argparse
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_e2e import Host, art_disc, fail, program_folder, run, wait_for  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    for option in ("work", "host", "launcher", "zprx", "setup", "mkdisc", "mknames", "mkgvr", "mkprs", "mkfont",
                   "ttf", "dol", "elf", "rel"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    work = args.work
    program = program_folder(args)
    image = os.path.join(work, "disc.iso")
    art_disc(args, work, image)
    names = os.path.join(work, "names.txt")
    run([args.mknames, args.elf, names])
    env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data"))
    run([args.setup, image, program, "--names", names], env=env)
    with open(os.path.join(work, "launcher.ini"), "w") as f:
        f.write("disc=%s\nwindow=640x480\nvolume=0\n" % image)

    host = Host(os.path.join(program, "launcher_host"), os.path.join(work, "exchange"), work)
    host.wait_state("the first frames", passes="3", shown="1", screen="0", selected="0")
    window = wait_for("the launcher's window", host.visible_windows)[0]
    geometry = run(["xdotool", "getwindowgeometry", window])
    if "Geometry: 1600x900" not in geometry:
        fail("the window is not 1600 x 900:\n" + geometry)
    # No window manager here: the window gets the focus directly, and keys go through XTEST
    # as a keyboard's would.
    run(["xdotool", "windowfocus", "--sync", window])

    def key(name):
        run(["xdotool", "key", name])

    # Down through the four items of the main list wraps round to PLAY.
    for expected in ("1", "2", "3", "0"):
        key("Down")
        host.wait_state("the selection after Down", selected=expected)
    key("Up")
    host.wait_state("Up from PLAY to QUIT", selected="3")
    # A click on SETTINGS (logical 700..1180 x 380..446, the window 1.25 times larger).
    run(["xdotool", "mousemove", "--window", window, str(int(940 * 1.25)), str(int(413 * 1.25)), "click", "1"])
    host.wait_state("the Settings screen after the click", screen="1", selected="0")
    key("Escape")
    host.wait_state("back on the main screen with SETTINGS selected", screen="0", selected="2")
    # The virtual gamepad's South presses SETTINGS, its East goes back.
    host.command("pad\tsouth")
    host.wait_state("the Settings screen after South", screen="1")
    host.command("pad\teast")
    host.wait_state("back after East", screen="0", selected="2")
    # Enter on PLAY starts the real runtime; the window hides and comes back when it ends.
    key("Up")
    key("Up")
    host.wait_state("PLAY selected", selected="0")
    key("Return")
    host.wait_state("the game to run", running="1")
    host.wait_state("the game to end", running="0", shown="1")
    if not os.path.exists(os.path.join(work, "zprx.log")):
        fail("the runtime left no zprx.log")
    host.quit()
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
