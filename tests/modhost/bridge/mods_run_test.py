#!/usr/bin/env python3
"""The bridge's test game run by zprx --mods from a player's folder: mods/ with the counter mod
(enabled.txt, mod.ini), config/GZRE4Q/pcmap.txt made from both builds, ZPR_PC_EXE naming the PC
build. The mod's Init writes the game's variables at PC addresses; the game prints what qemu-ppc
prints of it, changed exactly by those writes, and build/modhost_pcrefs.tsv lists each access
under the mod's name. Without ZPR_PC_EXE the image byte reads 0 and is reported once; without a
map nothing the mod writes has a GameCube place, so the mod is taken back and the game runs as
it would without it. A map with a mistake and a wrong executable don't take the game down: the
mistake is named by file and line, the rest of the map holds, the image is refused silently.
The code mods change the game's code, each checked against qemu-ppc's lines with exactly its
changes, recompiled and interpreted: a multiply's factor made 5 in place, site_scale's entry
jumped over to a function of the mod, a mod function written into the pointer variable g_hook
(the game calls a trampoline; the function calls game_add's GameCube copy), its twin calling
an address where no function is (one line, the game prints on), and the patch mod: an
immediate changed, a je nopped, a call inserted (its function counts itself in g_calls) and
site_scale replaced, and the same in the game's REL module, which the game links after the
mods applied, unlinks and links again, with a variable of the module written; with one byte
more where no place is known it is rejected with its three lines and leaves no trace, unless
ZPR_MOD_PARTIAL=1.
  mods_run_test.py ZPRX DOL QEMU_PPC QEMU_ELF MAP PC_EXE MOD_DLL PC_ADDRESSES OBJDUMP WORK MODS_DIR"""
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


def map_places(game_map):
    """(module, section, offset) of the first place of each insn and func line of the map, by
    the name in its note; module 0 stands for the game's own code, whose offset is the address."""
    places = {}
    for line in open(game_map).read().splitlines():
        f = line.split()
        if f and f[0] in ("insn", "func"):
            place = f[3 if f[0] == "insn" else 2].split(",")[0]
            parts = place[1:].split(":") if place.startswith("m") else ["0", "0", place]
            places[f[-1]] = (int(parts[0]), int(parts[1]), int(parts[2], 16))
    return places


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


def run(zprx, dol, folder, pc_exe=None, interp=None, extra_env=None):
    env = dict(os.environ)
    for name in ("ZPR_PC_EXE", "ZPR_MODS", "ZPR_INTERP", "ZPR_MOD_PARTIAL"):
        env.pop(name, None)
    env.update(extra_env or {})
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
    zprx, dol, qemu, qemu_elf, game_map, pc_exe, dll, header, objdump, work, mods_dir = sys.argv[1:12]
    pc = pc_addresses(header)
    places = map_places(game_map)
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
    in_order(out, ["[modhost] pcmap.txt: 8 instructions, 3 functions, 7 variables",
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
                   "[modhost] pcmap.txt: 8 instructions, 3 functions, 7 variables (with errors)",
                   no_image, init_done, running], "with a broken map and a wrong executable")
    check(not any("image loaded" in l for l in out), "the DLL was taken for the PC executable")

    # Code changes, each checked against qemu-ppc's lines with exactly the mod's changes made,
    # recompiled and interpreted alike.
    def line_of(prefix):
        found = [l for l in game if l.startswith(prefix)]
        check(len(found) == 1, "qemu-ppc printed no single %r line: %r" % (prefix, game))
        return found[0] if found else prefix
    scale, hook, limit, checked, tick, first_link, relink = (
        line_of(p) for p in ("add ", "hook ", "limit ", "check ", "tick ", "stage 1: ", "stage 2: "))
    check([scale, hook, limit, checked, tick, first_link, relink] ==
          ["add 5 scale 15", "hook 24 2", "limit 5", "check 2 1", "tick 3 calls 0",
           "stage 1: limit 7 check 2 1 scale 15 tick 3 value 11 calls 0",
           "stage 2: limit 7 check 2 1 scale 15 tick 3 value 11 calls 0"], "qemu-ppc printed %r" % game)
    # The REL module gets the mod's changes when it is first linked, after the mod applied
    # them, and again when it is linked after an unlink.
    patched = {scale: "add 5 scale 500", limit: "limit 300", checked: "check 1 1", tick: "tick 3 calls 3",
               first_link: "stage 1: limit 700 check 1 1 scale 500 tick 3 value 4242 calls 6",
               relink: "stage 2: limit 700 check 1 1 scale 500 tick 3 value 4242 calls 9"}

    def init_line(name, count, places):
        return "[modhost] %s: Init done; it patched %d byte(s) of the PC executable in %d place(s)" % (name, count, places)

    def code_mod(stem, name, changed, expected, env=None, interp=None):
        """Runs the mod of mods_dir/<stem>.dll; the game prints qemu-ppc's lines with `changed`
        replaced, and the log holds `expected` in order. Returns the log."""
        what = "%s%s%s" % (name, ", interpreted" if interp else "", "".join(", %s=%s" % kv for kv in (env or {}).items()))
        folder = player_folder(work, stem, game_map, os.path.join(mods_dir, stem + ".dll"), "", stem, name)
        program, out = run(zprx, dol, folder, pc_exe, interp, env)
        check(program == [changed.get(l, l) for l in game], "%s: the game printed %r" % (what, program))
        in_order(out, expected, what)
        return out, what

    running = "[mods] %s (%s), code: DLL running"
    for interp in (None, "all"):
        # The multiply's factor made 5 in place; site_scale replaced by a mod function returning v * 100.
        for stem, name, count, scaled in [("scale_mod", "Scale Mod", 1, "add 5 scale 25"),
                                          ("replace_mod", "Replace Mod", 5, "add 5 scale 500")]:
            out, what = code_mod(stem, name, {scale: scaled}, [init_line(name, count, 1), running % (name, stem)], interp=interp)
            check(not any("can't translate" in l or "no translation" in l for l in out), "%s: a bridge complaint" % what)

        # The hook mod writes its function into g_hook, a pointer variable: the game calls a
        # trampoline, and the mod's function calls game_add, whose GameCube copy runs.
        out, what = code_mod("hook_mod", "Hook Mod", {hook: "hook 100 30"},
                             [init_line("Hook Mod", 0, 0), running % ("Hook Mod", "hook_mod")], interp=interp)
        check(not any(l.startswith("[modhost] Hook Mod") and "Init done" not in l for l in out), "%s: a bridge complaint" % what)

        # Its twin calls an address where no function is: one line for the trampoline's site,
        # none at its second call, and the game prints on.
        folder = player_folder(work, "bad_mod", game_map, os.path.join(mods_dir, "bad_mod.dll"), "", "bad_mod", "Bad Mod")
        program, out = run(zprx, dol, folder, pc_exe, interp)
        what = "Bad Mod%s" % (", interpreted" if interp else "")
        stops = [l for l in out if l.startswith("[modhost] Bad Mod: mod code run at ")]
        check(len(stops) == 1 and re.match(r"^\[modhost\] Bad Mod: mod code run at [0-9A-F]{8} stopped: no function at 80000100 "
                                           r"\(eip [0-9A-F]{8} .*\)$", stops[0]) is not None,
              "%s: the stops logged %r" % (what, stops))
        # Each stopped call gives the game eax as it was at the stop (a GameCube address here,
        # which passes unchanged).
        eax = re.search(r" eax ([0-9A-F]{8}) ", stops[0]) if stops else None
        check(eax is not None and 0x80000000 <= int(eax.group(1), 16) <= 0x81FFFFFF, "%s: eax at the stop %r" % (what, stops))
        result = (int(eax.group(1), 16) - (1 << 32)) if eax else 0
        check(program == [("hook %d %d" % (result, result)) if l == hook else l for l in game],
              "%s: the game printed %r" % (what, program))

        # The patch mod: an immediate changed, a je removed, a call inserted (its function counts
        # its calls in g_calls) and a function replaced, in the game's code and in its REL
        # module's, and a variable of the module written before the module is first linked.
        def translated(prefix, base):
            return ["[modhost] Patch Mod: PC %08X %s -> 1 GameCube instruction(s) from %08X" %
                    (pc[(prefix + n).upper()], prefix + n, base + places[prefix + n][2])
                    for n in ("_limit_mov", "_check_je", "_tick_load")]

        def replaced(name, base):
            # mod_scale is the first function of the DLL's code, at 0x10001000 (its image base + 0x1000).
            return "[modhost] Patch Mod replaces PC %08X (GameCube %08X, by %08X) %s" % (
                pc[name.upper()], base + places[name][2], 0x10001000, name)

        # Each link of the module translates its sites anew at the module's code section.
        out, what = code_mod("patch_mod", "Patch Mod", patched, translated("site", 0) + [
            init_line("Patch Mod", 2 * (4 + 2 + 9 + 5), 10), running % ("Patch Mod", "patch_mod"), replaced("site_scale", 0)],
            interp=interp)
        links = [l for l in out if l.startswith("[rel] linked module 9 ")]
        bases = [re.search(r" 1@([0-9A-F]{8})", l) for l in links]
        check(len(links) == 2 and all(bases), "%s: the module's links were logged as %r" % (what, links))
        if len(links) == 2 and all(bases):
            stage = [translated("stage", int(b.group(1), 16)) for b in bases]
            in_order(out, [links[0]] + stage[0] + [replaced("stage_scale", int(bases[0].group(1), 16)), patched[first_link],
                                                   links[1]] + stage[1] + [patched[relink]], what + ", the module")
        check(not any("can't translate" in l or "no GameCube place" in l for l in out), "%s: a bridge complaint" % what)

        # The same mod with one byte more, at main, where the map knows no place: rejected with
        # its three lines, and the game runs as it does unmodded; ZPR_MOD_PARTIAL=1 keeps it.
        stray = "[modhost] Stray Mod patched PC %08X-%08X: no GameCube place known (pcmap.txt)" % (pc["MAIN"], pc["MAIN"])
        rejected = ["[modhost] Stray Mod: 1 of its changes to the game have no GameCube translation yet; the mod is not applied "
                    "(the game runs without it)", "[modhost] Stray Mod: no GameCube place: %X-%X" % (pc["MAIN"], pc["MAIN"]),
                    "[modhost] Stray Mod: not translatable:"]
        stray_init = init_line("Stray Mod", 2 * (4 + 2 + 9 + 5) + 1, 11)
        out, what = code_mod("stray_mod", "Stray Mod", {}, [stray, stray_init] + rejected, interp=interp)
        check(not any(l == running % ("Stray Mod", "stray_mod") for l in out), "%s: the rejected mod runs" % what)
        after = out[out.index(rejected[-1]) + 1:] if rejected[-1] in out else []
        check(not any(re.match(r"^\[modhost\] Stray Mod(: PC | replaces )", l) for l in after),
              "%s: the taken-back mod still acts: %r" % (what, after))
        out, what = code_mod("stray_mod", "Stray Mod", patched, [stray, stray_init, running % ("Stray Mod", "stray_mod")],
                             {"ZPR_MOD_PARTIAL": "1"}, interp)
        check(not any(l in rejected for l in out), "%s: the mod was rejected" % what)

    shutil.rmtree(work, ignore_errors=True)
    if failures:
        sys.exit("%d check(s) failed" % len(failures))


if __name__ == "__main__":
    main()
