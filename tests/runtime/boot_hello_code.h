// The code words of tests/guest/hello.c as built by the fixture pipeline, from 0x80003100:
// boot_hello_module.cpp translates exactly these, so the start-up test checks the DOL
// against them before it runs.
#pragma once

namespace boot_hello {

inline constexpr unsigned kTextStart = 0x80003100;
inline constexpr unsigned kText[] = {
    0x3C208004, 0x382131C0, 0x38000000, 0x9401FFF0, 0x48000011, 0x48000000,  // _start
    0x4E800020,                                                              // OSReport
    0x48000000,                                                              // OSResetSystem
    0x3D208000, 0x9421FFF0, 0x808931A0, 0x3C608000, 0x7C0802A6, 0x3D208004,  // main
    0x38633180, 0x90010014, 0x908931C4, 0x4CC63182, 0x4BFFFFD1, 0x38600000,
    0x38A00000, 0x38800000, 0x4BFFFFC5, 0x80010014, 0x38600000, 0x38210010,
    0x7C0803A6, 0x4E800020,
};
// Symbol addresses the module's tables use.
inline constexpr struct { const char* name; unsigned addr; } kSymbols[] = {
    {"_start", 0x80003100}, {"OSReport", 0x80003118}, {"OSResetSystem", 0x8000311C}, {"main", 0x80003120},
};

}  // namespace boot_hello
