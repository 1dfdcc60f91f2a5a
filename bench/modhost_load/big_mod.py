#!/usr/bin/env python3
"""Writes the C source and the import definitions of a large controlled mod: IMPORTS imported
functions (each called once), a table of RELOCS absolute pointers (one relocation each) and
padding data, about 1 MB in all.
Usage: big_mod.py OUT_C OUT_DEF IMPORTS RELOCS"""
import sys

out_c, out_def, imports, relocs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(out_def, "w") as f:
    f.write("LIBRARY bench.dll\nEXPORTS\n")
    f.writelines(f"Import{k}@4\n" for k in range(imports))
with open(out_c, "w") as f:
    f.write("typedef unsigned int u32;\n")
    f.writelines(f"__declspec(dllimport) u32 __stdcall Import{k}(u32);\n" for k in range(imports))
    f.write("static u32 cells[64];\n")
    f.write("__declspec(dllexport) u32* const table[] = {\n")
    f.writelines(f"  &cells[{k % 64}],\n" for k in range(relocs))
    f.write("};\n")
    f.write("__declspec(dllexport) const unsigned char padding[900000] = {1};\n")
    f.write("__declspec(dllexport) u32 __cdecl callAll(u32 x) {\n")
    f.writelines(f"  x = Import{k}(x);\n" for k in range(imports))
    f.write("  return x;\n}\n")
    f.write("int __stdcall DllMain(void* base, u32 reason, void* reserved) { (void)base; (void)reason; (void)reserved; return 1; }\n")
