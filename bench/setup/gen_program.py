#!/usr/bin/env python3
"""Writes a synthetic console program of about N PowerPC instructions: many functions of
realistic size (loops over arrays, switches, calls, arithmetic), split over several C files.
Usage: gen_program.py OUTDIR [functions] [files]"""
import os
import random
import sys

out = sys.argv[1]
functions = int(sys.argv[2]) if len(sys.argv) > 2 else 9000
files = int(sys.argv[3]) if len(sys.argv) > 3 else 32
rng = random.Random(1)
os.makedirs(out, exist_ok=True)


def body(i):
    lines = [f"int f{i}(int a, int b) {{", "  int s = a ^ b;"]
    for k in range(rng.randint(4, 9)):
        kind = rng.randrange(5)
        if kind == 0:
            lines.append(f"  for (int j = 0; j < (a & 15); ++j) s += g_table[(j + s) & 255] * {rng.randint(3, 99)};")
        elif kind == 1:
            lines.append(f"  switch ((s >> {rng.randint(1, 7)}) & 7) {{ case 0: s += {rng.randint(1, 9)}; break; "
                         f"case 1: s ^= a; break; case 2: s -= b; break; case 3: s *= 3; break; default: s |= 1; }}")
        elif kind == 2 and i > 0:
            lines.append(f"  s += f{rng.randrange(max(0, i - 50), i)}(s, b + {k});")
        elif kind == 3:
            lines.append(f"  g_buffer[(s + {k}) & 1023] = (short)(s >> {rng.randint(1, 9)});")
        else:
            lines.append(f"  s = (s << {rng.randint(1, 5)}) + (s >> {rng.randint(1, 5)}) + {rng.randint(1, 1000)};")
    lines += ["  return s;", "}"]
    return "\n".join(lines)


per_file = (functions + files - 1) // files
with open(os.path.join(out, "decls.h"), "w") as h:
    h.write("extern int g_table[256];\nextern short g_buffer[1024];\n")
    for i in range(functions):
        h.write(f"int f{i}(int a, int b);\n")
for f in range(files):
    with open(os.path.join(out, f"part{f:02d}.c"), "w") as c:
        c.write('#include "decls.h"\n')
        for i in range(f * per_file, min(functions, (f + 1) * per_file)):
            c.write(body(i) + "\n")
with open(os.path.join(out, "main.c"), "w") as c:
    c.write('#include "decls.h"\nint g_table[256];\nshort g_buffer[1024];\n')
    c.write(f"int main(void) {{ int s = 0; for (int i = 0; i < 4; ++i) s += f{functions - 1}(i, s); return s & 1; }}\n")
