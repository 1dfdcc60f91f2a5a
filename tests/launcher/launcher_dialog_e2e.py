#!/usr/bin/env python3
"""The disc dialog end to end under an X server (run by xvfb-run on a 1920 x 1080 screen, so
the launcher's window is 1600 x 900): the real zenity opened from the Settings screen's Disc
row and from CHOOSE DISC, driven by xdotool as a player would type a path into it. A good
disc returns to the main screen with PLAY selected and is in launcher.ini; a cancel changes
nothing; a text file gives the notice and the wrongdisc label. The launcher's window keeps
drawing while the dialog is open (two pictures of it differ: the motes move). The pictures
stay in the work folder."""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from launcher_e2e import Host, art_disc, fail, program_folder, run, wait_for  # noqa: E402

SCALE = 1.25   # the 1600 x 900 window over the 1280 x 720 logical units


def picture(window, path):
    """The window's picture saved as PNG, and its pixels as (width, height, RGB bytes)."""
    run(["import", "-window", window, path])
    size = run(["identify", "-format", "%w %h", path]).split()
    raw = subprocess.run(["convert", path, "rgb:-"], capture_output=True, check=True).stdout
    return int(size[0]), int(size[1]), raw


def white_box(pixels, x0, y0, x1, y1):
    width, _, raw = pixels
    found = None
    for y in range(y0, y1):
        for x in range(x0, x1):
            if min(raw[(y * width + x) * 3:(y * width + x) * 3 + 3]) > 200:
                found = (x, y, x, y) if not found else (min(found[0], x), min(found[1], y),
                                                        max(found[2], x), max(found[3], y))
    return found


def pixel(pixels, x, y):
    width, _, raw = pixels
    return tuple(raw[(y * width + x) * 3:(y * width + x) * 3 + 3])


def ini_disc(work):
    with open(os.path.join(work, "launcher.ini")) as f:
        return [line[5:] for line in f.read().splitlines() if line.startswith("disc=")]


class Launcher:
    def __init__(self, host, work):
        self.host, self.work = host, work
        self.window = wait_for("the launcher's window", host.visible_windows)[0]
        # The pointer off the window (it stands centred on the screen), so no motion under a
        # closing dialog selects a row.
        run(["xdotool", "mousemove", "0", "0"])
        run(["xdotool", "windowfocus", "--sync", self.window])

    def keys(self, *names):
        for name in names:
            run(["xdotool", "key", name])

    def dialog(self):
        """The zenity window once it shows, focused."""
        found = wait_for("the disc dialog", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "zenity"], capture_output=True, text=True).stdout.split())
        run(["xdotool", "windowfocus", "--sync", found[-1]])
        time.sleep(0.5)   # the file chooser takes its first keys once it has drawn itself
        return found[-1]

    def dialog_gone(self):
        wait_for("the dialog to close", lambda: not subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--class", "zenity"], capture_output=True, text=True).stdout.split())
        run(["xdotool", "windowfocus", "--sync", self.window])

    def choose(self, path):
        self.dialog()
        run(["xdotool", "type", "--delay", "30", path])
        time.sleep(0.3)
        self.keys("Return")
        self.dialog_gone()

    def cancel(self):
        self.dialog()
        self.keys("Escape")
        self.dialog_gone()

    def open_from_settings(self):
        """From the main screen (SETTINGS at 2) to the Settings screen's Disc row, pressed."""
        self.keys("Down", "Down", "Return")
        self.host.wait_state("the Settings screen", screen="1", selected="0")
        self.keys(*["Down"] * 6)
        self.host.wait_state("the Disc row", selected="6")
        self.keys("Return")


def main():
    parser = argparse.ArgumentParser()
    for option in ("work", "host", "launcher", "zprx", "mkdisc", "mkgvr", "mkprs", "mkfont", "ttf", "dol", "rel"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    work = args.work
    program = program_folder(args)
    first, second = os.path.join(work, "first disc.iso"), os.path.join(work, "second.iso")
    art_disc(args, work, first)
    art_disc(args, work, second)
    text = os.path.join(work, "notes.iso")
    with open(text, "w") as f:
        f.write("Notes, long enough to be read as a disc image.\n" * 4096)
    with open(os.path.join(work, "launcher.ini"), "w") as f:
        f.write("disc=%s\nvolume=0\n" % first)

    host = Host(os.path.join(program, "launcher_host"), os.path.join(work, "exchange"), work)
    host.wait_state("the first frames", passes="3", shown="1", screen="0", selected="0")
    launcher = Launcher(host, work)

    # The Disc row opens the dialog where the disc is; the window keeps drawing meanwhile.
    launcher.open_from_settings()
    launcher.dialog()
    run(["import", "-window", "root", os.path.join(work, "dialog_screen.png")])
    a = picture(launcher.window, os.path.join(work, "dialog_open_1.png"))
    time.sleep(0.5)
    b = picture(launcher.window, os.path.join(work, "dialog_open_2.png"))
    if a[2] == b[2]:
        fail("the launcher's window did not change while the dialog was open")
    launcher.cancel()
    time.sleep(0.3)
    state = host.state()
    if state.get("screen") != "1" or ini_disc(work) != [first]:
        fail("a cancel changed something: %s, launcher.ini names %s" % (state, ini_disc(work)))

    # A good disc: the main screen with PLAY selected, the disc in launcher.ini.
    launcher.keys("Return")
    launcher.choose(second)
    host.wait_state("the main screen after a good disc", screen="0", selected="0")
    if ini_disc(work) != [second]:
        fail("launcher.ini names %s, not %s" % (ini_disc(work), second))

    # A text file: the notice, the Settings screen still, and the wrongdisc label in the band.
    launcher.open_from_settings()
    launcher.choose(text)
    host.wait_state("the notice of a text file", screen="1",
                    notice="That disc image can't be used: not a GameCube disc image.")
    time.sleep(0.3)
    band = picture(launcher.window, os.path.join(work, "wrongdisc.png"))
    label = white_box(band, 0, int(612 * SCALE), band[0], band[1])
    if not label or label[1] < int(650 * SCALE) - 2 or abs((label[0] + label[2]) / 2 - band[0] / 2) > 6:
        fail("the wrongdisc label's ink is at %s" % (label,))

    # Without a usable disc the main screen offers CHOOSE DISC, which opens the same dialog.
    # (BACK asks for SETTINGS, at 2; the list of two items brings it back to QUIT.)
    launcher.keys("Escape")
    host.wait_state("the main screen without a disc", screen="0", selected="1")
    launcher.keys("Up")
    host.wait_state("CHOOSE DISC selected", selected="0")
    launcher.keys("Return")
    launcher.choose(first)
    wait_for("launcher.ini to name the disc chosen with CHOOSE DISC", lambda: ini_disc(work) == [first])
    host.wait_state("PLAY selected after CHOOSE DISC", screen="0", selected="0")
    # The disc's main screen: PLAY's panel of the menu sheet (32, 80, 160, with its glow)
    # right of x = 700 in the column centred on y = 380.
    shot = os.path.join(work, "main_again.png")
    wait_for("PLAY's panel", lambda: pixel(picture(launcher.window, shot), int(1040 * SCALE), int(240 * SCALE))[2] > 120)
    host.quit()


if __name__ == "__main__":
    main()
