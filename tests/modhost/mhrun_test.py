#!/usr/bin/env python3
"""mhrun over a mods folder laid out as a player's: a mod kept, one refused (kept again with
ZPR_MOD_PARTIAL=1), one with only gd_PC, one disabled, one DLL that is not a mod. The log is
compared line for line with what the mods manager must print.
  mhrun_test.py MHRUN MODS_DIR DLLS_DIR WORK"""
import os
import shutil
import struct
import subprocess
import sys

mhrun, mods_dir, dlls_dir, work = sys.argv[1:5]


def image_size(path):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 24 + 56)[0]


def mod(folder, ini, dll=None):
    os.makedirs(os.path.join(work, "mods", folder))
    with open(os.path.join(work, "mods", folder, "mod.ini"), "w") as f:
        f.write(ini)
    if dll:
        shutil.copy(dll, os.path.join(work, "mods", folder))


shutil.rmtree(work, ignore_errors=True)
kept, five, plain = (os.path.join(mods_dir, "kept.dll"), os.path.join(mods_dir, "five.dll"),
                     os.path.join(dlls_dir, "mod.dll"))
mod("a_kept", "Name=Kept\r\nDLLFile=kept.dll\r\n", kept)
mod("b_refused", "Name = Refused\nDLLFile = five.dll\n", five)
mod("c_files", "")
os.makedirs(os.path.join(work, "mods", "c_files", "gd_PC", "PRS"))
mod("d_disabled", "DLLFile=kept.dll\n", kept)
mod("e_plain", "Name=Plain\nDLLFile=mod.dll\n", plain)
with open(os.path.join(work, "mods", "enabled.txt"), "wb") as f:
    f.write(b"a_kept\r\nb_refused\r\nc_files\r\ne_plain\r\n")

# Where the loader places each DLL: the first at its base, the others relocated above it.
places, cursor = [], 0x10000000
for i, dll in enumerate((kept, five, plain)):
    size = image_size(dll)
    base = cursor
    places.append("at %08X (%d KB)%s" % (base, size // 1024, " (relocated)" if i else ""))
    cursor = (base + size + 0xFFFF) & ~0xFFFF


def expected(partial):
    lines = [
        "[mods] no pcmap.txt: PC code mods load but nothing they patch is translated",
        "[modhost] loaded kept.dll " + places[0],
        "[Kept] hello from the mod",
        "[modhost] Kept: Init done; it patched 0 byte(s) of the PC executable in 0 place(s)",
        "[mods] Kept (a_kept), code: DLL running",
        "[modhost] loaded five.dll " + places[1],
        "[Refused] hello from the mod",
        "[modhost] Refused patched PC 00500000-00500004: no GameCube place known (pcmap.txt)",
        "[modhost] Refused: Init done; it patched 5 byte(s) of the PC executable in 1 place(s)",
    ]
    if partial:
        lines.append("[mods] Refused (b_refused), code: DLL running")
    else:
        lines += [
            "[modhost] Refused: 5 of its changes to the game have no GameCube translation yet; the mod is not "
            "applied (the game runs without it)",
            "[modhost] Refused: no GameCube place: 500000-500004",
            "[modhost] Refused: not translatable:",
            # Taking the mod back translates its restored bytes again, under its name.
            "[modhost] Refused patched PC 00500000-00500004: no GameCube place known (pcmap.txt)",
            "[mods] Refused (b_refused), code: DLL failed to start",
        ]
    return lines + [
        "[mods] c_files (c_files), files",
        "[modhost] loaded mod.dll " + places[2],
        "[modhost] Plain: no ZPRModInfo export, not a mod DLL",
        "[mods] Plain (e_plain), code: DLL failed to start",
    ]


failed = False
for partial in (False, True):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZPR_")}
    if partial:
        env["ZPR_MOD_PARTIAL"] = "1"
    run = subprocess.run([mhrun, work], env=env, capture_output=True, text=True, timeout=60)
    got = run.stdout.splitlines()
    if run.returncode != 0 or got != expected(partial):
        failed = True
        print("FAIL (ZPR_MOD_PARTIAL %s): exit %d\n--- got\n%s\n--- expected\n%s\n%s" % (
            "set" if partial else "unset", run.returncode, "\n".join(got), "\n".join(expected(partial)), run.stderr))
shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if failed else 0)
