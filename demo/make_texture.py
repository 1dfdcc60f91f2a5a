#!/usr/bin/env python3
"""Writes the demo's texture: a GVR file (a GBIX chunk, then a GVRT chunk) of 32 x 32 RGB565
texels in the console's 4 x 4 tiles, a checkerboard of 8-texel cells in orange and cream
with a dark frame."""
import struct
import sys

SIZE = 32


def rgb(x, y):
    if x < 2 or y < 2 or x >= SIZE - 2 or y >= SIZE - 2:
        return (40, 24, 16)
    return (248, 136, 32) if (x // 8 + y // 8) % 2 == 0 else (248, 232, 200)


def rgb565(c):
    r, g, b = c
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)


def texels():
    out = bytearray()
    for ty in range(0, SIZE, 4):
        for tx in range(0, SIZE, 4):
            for y in range(ty, ty + 4):
                for x in range(tx, tx + 4):
                    out += struct.pack(">H", rgb565(rgb(x, y)))
    return bytes(out)


def gvr():
    data = texels()
    gbix = b"GBIX" + struct.pack("<I", 8) + bytes(8)
    head = b"GVRT" + struct.pack("<I", 8 + len(data)) + bytes([0, 0, 0, 4]) + struct.pack(">HH", SIZE, SIZE)
    return gbix + head + data


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(gvr())
