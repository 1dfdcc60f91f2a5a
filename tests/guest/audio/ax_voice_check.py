#!/usr/bin/env python3
"""Checks the audio dump of the voice program: raw stereo s16le frames at 32 kHz whose first
8000 frames are the program's sawtooth on the left and half of it on the right. The mixer
clamps to -32767..32767, so the sawtooth's -32768 plays as -32767."""
import struct
import sys

SAMPLES = 50 * 160


def sample(k):
    return ((k * 613) & 0xFFFF) - 32768


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    frames = len(data) // 4
    if frames < SAMPLES:
        print("the dump holds %d frames, fewer than %d" % (frames, SAMPLES))
        return 1
    bad = 0
    for k in range(SAMPLES):
        left, right = struct.unpack_from("<hh", data, 4 * k)
        s = sample(k)
        want = (max(s, -32767), s >> 1)
        if (left, right) != want:
            if bad < 5:
                print("frame %d: (%d, %d), expected %s" % (k, left, right, want))
            bad += 1
    if bad:
        print("%d of %d frames differ" % (bad, SAMPLES))
        return 1
    print("%d frames match" % SAMPLES)
    return 0


if __name__ == "__main__":
    sys.exit(main())
