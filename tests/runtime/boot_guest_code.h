// The code words of the guest test programs as built by the fixture pipeline: the
// hand-written modules translate exactly these, so the start-up test checks each program
// against its list before it runs it.
#pragma once

namespace boot_code {

struct Symbol {
    const char* name;
    unsigned addr;
};

inline constexpr unsigned kTextStart = 0x80003100;

// tests/guest/hello.c
namespace hello {
inline constexpr unsigned kText[] = {
    0x3C208004, 0x382131C0, 0x38000000, 0x9401FFF0, 0x48000011, 0x48000000,  // _start
    0x4E800020,                                                              // OSReport
    0x48000000,                                                              // OSResetSystem
    0x3D208000, 0x9421FFF0, 0x808931A0, 0x3C608000, 0x7C0802A6, 0x3D208004,  // main
    0x38633180, 0x90010014, 0x908931C4, 0x4CC63182, 0x4BFFFFD1, 0x38600000,
    0x38A00000, 0x38800000, 0x4BFFFFC5, 0x80010014, 0x38600000, 0x38210010,
    0x7C0803A6, 0x4E800020,
};
inline constexpr Symbol kSymbols[] = {
    {"_start", 0x80003100}, {"OSReport", 0x80003118}, {"OSResetSystem", 0x8000311C}, {"main", 0x80003120},
};
}  // namespace hello

// tests/guest/boot_probe.s
namespace probe {
inline constexpr unsigned kText[] = {
    0x3C208004, 0x38213180, 0x38000000, 0x9401FFF0, 0x48000011, 0x48000000,  // _start
    0x4E800020,                                                              // OSReport
    0x48000000,                                                              // OSResetSystem
    0x3D208000, 0x80890000, 0x80A90004, 0x80C90018, 0x80E9001C, 0x3C608000,  // main
    0x38633160, 0x4BFFFFDD, 0x38600000, 0x38800000, 0x38A00000, 0x4BFFFFD1,
};
inline constexpr Symbol kSymbols[] = {
    {"_start", 0x80003100}, {"OSReport", 0x80003118}, {"OSResetSystem", 0x8000311C}, {"main", 0x80003120},
    {"fmt", 0x80003160},
};
}  // namespace probe

}  // namespace boot_code
