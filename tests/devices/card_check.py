#!/usr/bin/env python3
"""Checks a memory-card image on its own terms: 2 MiB, and with --formatted the header,
both directories and both block maps of a freshly formatted card with valid checksums.
Exit status 0 when the image passes; otherwise each problem is printed."""
import struct
import sys

CARD_SIZE = 0x200000
BLOCK = 0x2000


def words(data):
    return struct.unpack(">%dH" % (len(data) // 2), data)


def checksums(data):
    a = sum(words(data)) & 0xFFFF
    b = sum(w ^ 0xFFFF for w in words(data)) & 0xFFFF
    return (0 if a == 0xFFFF else a, 0 if b == 0xFFFF else b)


def u16(img, at):
    return struct.unpack_from(">H", img, at)[0]


def check_formatted(img, problems):
    if img[0:0x20] != bytes(0x20):
        problems.append("header bytes 0-31 are not zero")
    if u16(img, 0x22) != 16:
        problems.append("header size is %d, not 16 megabits" % u16(img, 0x22))
    if (u16(img, 0x1FC), u16(img, 0x1FE)) != checksums(img[0:0x1FC]):
        problems.append("header checksum")
    for copy in (0, 1):
        base = (1 + copy) * BLOCK
        d = img[base:base + BLOCK]
        if d[0:0x1FFA] != b"\xff" * 0x1FFA:
            problems.append("directory %d is not empty" % copy)
        if u16(d, 0x1FFA) != copy:
            problems.append("directory %d counter %d" % (copy, u16(d, 0x1FFA)))
        if (u16(d, 0x1FFC), u16(d, 0x1FFE)) != checksums(d[0:0x1FFC]):
            problems.append("directory %d checksum" % copy)
    for copy in (0, 1):
        base = (3 + copy) * BLOCK
        m = img[base:base + BLOCK]
        if (u16(m, 0), u16(m, 2)) != checksums(m[4:BLOCK]):
            problems.append("block map %d checksum" % copy)
        if u16(m, 4) != copy:
            problems.append("block map %d counter %d" % (copy, u16(m, 4)))
        if u16(m, 6) != CARD_SIZE // BLOCK - 5:
            problems.append("block map %d free blocks %d" % (copy, u16(m, 6)))
        if u16(m, 8) != 4:
            problems.append("block map %d last allocated %d" % (copy, u16(m, 8)))
        if m[10:] != bytes(BLOCK - 10):
            problems.append("block map %d has allocated blocks" % copy)


def main():
    if len(sys.argv) < 2:
        print("usage: card_check.py IMAGE [--formatted]")
        return 2
    with open(sys.argv[1], "rb") as f:
        img = f.read()
    problems = []
    if len(img) != CARD_SIZE:
        problems.append("size %d, not %d" % (len(img), CARD_SIZE))
    elif "--formatted" in sys.argv[2:]:
        check_formatted(img, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
