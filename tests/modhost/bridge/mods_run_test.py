#!/usr/bin/env python3
"""The bridge's test game run by zprx --mods from a player's folder: mods/ with the counter mod
(enabled.txt, mod.ini), config/GZRE4Q/pcmap.txt made from both builds, ZPR_PC_EXE naming the PC
build. The mod's Init writes the game's variables at PC addresses; the game prints what qemu-ppc
prints of it, changed exactly by those writes, and build/modhost_pcrefs.tsv lists each access
under the mod's name. Without ZPR_PC_EXE the image byte reads 0 and is reported once; without a
map nothing the mod writes has a GameCube place, so the mod is taken back and the game runs as
it would without it. A map with a mistake and a wrong executable don't take the game down: the
mistake is named by file and line, the rest of the map holds, the image is refused silently.
The scale mods change the game's code instead: one the factor of a described multiply, one the
entry of a described function, jumping to its own; the game's line of site_scale shows each.
  mods_run_test.py ZPRX DOL QEMU_PPC QEMU_ELF MAP PC_EXE MOD_DLL PC_ADDRESSES OBJDUMP WORK
                   SCALE_DLL REPLACE_DLL"""
import os
import re
import shutil
import subprocess
import sys

NAME = "Counter Mod"   # the mod's name in mod.ini; its folder is "counter"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def pc_addresses(header):
    return {m.group(1): int(m.group(2), 16)
            for m in re.finditer(r"#define PC_(\w+) 0x([0-9A-F]+)u", open(header).read())}


def image_byte(objdump, exe, address):
    """The PC executable's byte at a virtual address, as objdump shows its contents."""
    out = subprocess.run([objdump, "-s", "--start-address=0x%x" % address, "--stop-address=0x%x" % (address + 1), exe],
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    rows = [l.split() for l in out.splitlines() if re.match(r"^ [0-9a-f]{6,} ", l)]
    return int(rows[0][1][:2], 16)


def player_folder(work, name, game_map, dll, map_tail="", mod_folder="counter", mod_name=NAME):
    """A game folder as the launcher leaves it: mods/<mod_folder> enabled, and the map (with
    map_tail after its lines) when given."""
    root = os.path.join(work, name)
    shutil.rmtree(root, ignore_errors=True)
    mod = os.path.join(root, "mods", mod_folder)
    os.makedirs(mod)
    os.makedirs(os.path.join(root, "build"))   # where the reference log goes
    shutil.copy(dll, mod)
    with open(os.path.join(mod, "mod.ini"), "w") as f:
        f.write("Name=%s\nDLLFile=%s\nauthor=tests\n" % (mod_name, os.path.basename(dll)))
    with open(os.path.join(root, "mods", "enabled.txt"), "wb") as f:
        f.write(mod_folder.encode() + b"\r\n")
    if game_map:
        os.makedirs(os.path.join(root, "config", "GZRE4Q"))
        with open(os.path.join(root, "config", "GZRE4Q", "pcmap.txt"), "w") as f:
            f.write(open(game_map).read() + map_tail)
    return root


def run(zprx, dol, folder, pc_exe=None, interp=None):
    env = dict(os.environ)
    for name in ("ZPR_PC_EXE", "ZPR_MODS", "ZPR_INTERP"):
        env.pop(name, None)
    if interp:
        env["ZPR_INTERP"] = interp
    if pc_exe:
        env["ZPR_PC_EXE"] = pc_exe
    r = subprocess.run([zprx, "--headless", "--dol", dol, "--mods"], cwd=folder, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    shown = "\n".join(l for l in r.stdout.splitlines() if not l.startswith("[hle] warning"))
    print("---- %s ----\n%s" % (os.path.basename(folder), shown))
    check(r.returncode == 0, "%s: zprx ended with %d" % (folder, r.returncode))
    lines = r.stdout.replace("\r\n", "\n").splitlines()
    return [l for l in lines if not l.startswith("[")], lines


def in_order(lines, expected, what):
    at = 0
    for line in expected:
        check(line in lines[at:], "%s: lacks %r (after the lines before it)" % (what, line))
        at = lines.index(line, at) + 1 if line in lines[at:] else at


def reference_log(folder):
    """(kind, address, count) of each line, checking each names the mod."""
    seen = []
    for line in open(os.path.join(folder, "build", "modhost_pcrefs.tsv")).read().splitlines():
        kind, address, count, mod, eip = line.split("\t")
        check(mod == NAME, "reference log line %r is not under %r" % (line, NAME))
        check(int(eip, 16) >= 0x10000000, "reference log line %r was not made by the mod's code" % line)
        seen.append((kind, int(address, 16), int(count)))
    return seen


def main():
    zprx, dol, qemu, qemu_elf, game_map, pc_exe, dll, header, objdump, work, scale_dll, replace_dll = sys.argv[1:13]
    pc = pc_addresses(header)
    game = subprocess.run([qemu, "-cpu", "750", qemu_elf], stdout=subprocess.PIPE, text=True, check=True,
                          timeout=120).stdout.splitlines()
    # What the game prints of its own variables, and what the mod's writes make of those lines.
    untouched = ["counter 7", "table 1111 2222 3333 4444", "name zephyr", "copies 00 00"]
    check(game[:4] == untouched, "qemu-ppc printed %r" % game[:4])
    insn_byte = image_byte(objdump, pc_exe, pc["SITE_SCALE_MUL"])
    main_byte = image_byte(objdump, pc_exe, pc["MAIN"])

    def modded(copied_image_byte):
        return ["counter 1234", "table 1111 beef 3333 0102", "name mod!yr",
                "copies %02x %02x" % (insn_byte, copied_image_byte)] + game[4:]

    init_done = "[modhost] %s: Init done; it patched 0 byte(s) of the PC executable in 0 place(s)" % NAME
    running = "[mods] %s (counter), code: DLL running" % NAME
    no_image = "[modhost] %s read PC address %08X, which has no translation yet" % (NAME, pc["MAIN"])

    # With the map and the image.
    folder = player_folder(work, "with_image", game_map, dll)
    program, out = run(zprx, dol, folder, pc_exe)
    check(program == modded(main_byte), "with the image the game printed %r" % program)
    in_order(out, ["[modhost] pcmap.txt: 2 instructions, 2 functions, 4 variables",
                   "[modhost] PC executable image loaded from " + pc_exe, init_done, running], "with the image")
    check(not any("no translation yet" in l or "no pcmap.txt" in l for l in out), "with the image: a bridge complaint")
    expected_refs = [("w", pc["G_COUNTER"], 4), ("w", pc["G_TABLE"] + 2, 2), ("w", pc["G_TABLE"] + 6, 2)] + \
        [("w", pc["G_NAME"] + k, 1) for k in range(4)] + \
        [("r", pc["SITE_SCALE_MUL"], 1), ("w", pc["G_COPIES"], 4), ("r", pc["MAIN"], 1), ("w", pc["G_COPIES"] + 4, 4)]
    check(reference_log(folder) == expected_refs, "reference log %r" % reference_log(folder))

    # With the map, without the image: the image byte reads 0, said once.
    folder = player_folder(work, "without_image", game_map, dll)
    program, out = run(zprx, dol, folder)
    check(program == modded(0), "without the image the game printed %r" % program)
    check(out.count(no_image) == 1 and sum("translation" in l for l in out) == 1,
          "without the image: %r not logged exactly once" % no_image)
    in_order(out, [no_image, init_done, running], "without the image")

    # Without a map: the mod's writes have no GameCube place, so it is taken back.
    folder = player_folder(work, "without_map", None, dll)
    program, out = run(zprx, dol, folder, pc_exe)
    check(program == game, "without a map the game printed %r" % program)
    in_order(out, ["[mods] no pcmap.txt: PC code mods load but nothing they patch is translated",
                   "[mods] %s (counter), code: DLL failed to start" % NAME], "without a map")
    check(any(l.startswith("[modhost] %s: " % NAME) and "the mod is not applied" in l for l in out),
          "without a map: the mod was not taken back")

    # A mistake at the map's end and a DLL (image base 0x10000000) as the PC executable.
    folder = player_folder(work, "broken_files", game_map, dll, "jump 401000 80003100\n")
    bad_line = len(open(game_map).read().splitlines()) + 1
    program, out = run(zprx, dol, folder, dll)
    check(program == modded(0), "with a broken map and a wrong executable the game printed %r" % program)
    in_order(out, ["[modhost] config/GZRE4Q/pcmap.txt:%d: unknown entry" % bad_line,
                   "[modhost] pcmap.txt: 2 instructions, 2 functions, 4 variables (with errors)",
                   no_image, init_done, running], "with a broken map and a wrong executable")
    check(not any("image loaded" in l for l in out), "the DLL was taken for the PC executable")

    # Code changes: the multiply's factor made 5 in place, and site_scale replaced by a mod
    # function returning v * 100; the rest of the game prints as it does unmodded, recompiled
    # and interpreted alike.
    scale_line = "add 5 scale 15"
    check(scale_line in game, "qemu-ppc printed no %r" % scale_line)
    for dll_path, mod_name, bytes_written, scaled in [(scale_dll, "Scale Mod", 1, "add 5 scale 25"),
                                                      (replace_dll, "Replace Mod", 5, "add 5 scale 500")]:
        for interp in (None, "all"):
            what = "%s%s" % (mod_name, ", interpreted" if interp else "")
            folder = player_folder(work, mod_name.split()[0].lower(), game_map, dll_path, "", "scale", mod_name)
            program, out = run(zprx, dol, folder, pc_exe, interp)
            check(program == [scaled if l == scale_line else l for l in game], "%s: the game printed %r" % (what, program))
            in_order(out, ["[modhost] %s: Init done; it patched %d byte(s) of the PC executable in 1 place(s)" %
                           (mod_name, bytes_written), "[mods] %s (scale), code: DLL running" % mod_name], what)
            check(not any("can't translate" in l or "no translation" in l for l in out), "%s: a bridge complaint" % what)

    shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("%d check(s) failed" % len(failures))


if __name__ == "__main__":
    main()
