#!/usr/bin/env python3
"""make_zip.py OUT ENTRY... writes a zip archive (stored, Unix modes) for the self-update's tests.

ENTRY is NAME=FILE (a host file's bytes and mode), NAME:TEXT (a file holding TEXT, mode 644),
NAME@TARGET (a symbolic link) or PREFIX/=FOLDER (every file below FOLDER, under PREFIX/).
Names are written as given, "../" and leading "/" included.
"""
import os
import stat
import sys
import zipfile


def add(z, name, data, mode):
    info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
    info.create_system = 3
    info.external_attr = mode << 16
    z.writestr(info, data)


def main():
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_STORED) as z:
        for entry in sys.argv[2:]:
            cut = min(i for i in (entry.find("="), entry.find(":"), entry.find("@")) if i >= 0)
            name, kind, value = entry[:cut], entry[cut], entry[cut + 1:]
            if kind == "@":
                add(z, name, value, stat.S_IFLNK | 0o777)
            elif kind == ":":
                add(z, name, value, stat.S_IFREG | 0o644)
            elif name.endswith("/"):
                for folder, _, files in sorted(os.walk(value)):
                    for f in sorted(files):
                        path = os.path.join(folder, f)
                        with open(path, "rb") as src:
                            add(z, name + os.path.relpath(path, value), src.read(), os.stat(path).st_mode)
            else:
                with open(value, "rb") as src:
                    add(z, name, src.read(), os.stat(value).st_mode)


if __name__ == "__main__":
    main()
