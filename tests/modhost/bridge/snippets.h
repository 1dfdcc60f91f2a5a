// Code for the bridge's run tests, each row with its assembly text: x86 mod code placed in the
// mod host's memory, PowerPC words placed in the game's. One test assembles every row with
// binutils and compares the bytes.
#pragma once
#include <string>
#include <vector>

#include "modhost/x86/types.h"

namespace bridge_test {

struct Snippet {
    const char* text;   // instructions separated by "; "
    std::vector<mh::u8> bytes;
};

// Where mod code writes what it saw: eax, ecx and esp at entry at +0x40, +0x44 and +0x48; the
// nine words from esp up (its return address and eight arguments) at +0.
inline constexpr mh::u32 kSeen = 0x0E100000;

namespace x86 {

inline const Snippet kCapture{
    "mov [0x0E100040], eax; mov [0x0E100044], ecx; mov [0x0E100048], esp; mov esi, esp; mov edi, 0x0E100000; "
    "mov ecx, 9; rep movsd; mov eax, 0x00402000; ret",
    {0xA3, 0x40, 0x00, 0x10, 0x0E, 0x89, 0x0D, 0x44, 0x00, 0x10, 0x0E, 0x89, 0x25, 0x48, 0x00, 0x10, 0x0E, 0x89, 0xE6,
     0xBF, 0x00, 0x00, 0x10, 0x0E, 0xB9, 0x09, 0x00, 0x00, 0x00, 0xF3, 0xA5, 0xB8, 0x00, 0x20, 0x40, 0x00, 0xC3}};
inline const Snippet kFld1{"fld1; ret", {0xD9, 0xE8, 0xC3}};
inline const Snippet kRet{"ret", {0xC3}};
inline const Snippet kUd2{"mov eax, 0x00402000; ud2", {0xB8, 0x00, 0x20, 0x40, 0x00, 0x0F, 0x0B}};
inline const Snippet kSpin{"jmp .", {0xEB, 0xFE}};
// Calls the described PC function 0x402000 with the word at kSeen + 0x100, then writes eax,
// ebx and esp after the call at +0x50, +0x54, +0x58 (esp before it at +0x5C).
inline const Snippet kCallsPc{
    "mov [0x0E10005C], esp; mov ebx, 0x11111111; push dword ptr [0x0E100100]; mov eax, 0x00402000; call eax; "
    "add esp, 4; mov [0x0E100050], eax; mov [0x0E100054], ebx; mov [0x0E100058], esp; ret",
    {0x89, 0x25, 0x5C, 0x00, 0x10, 0x0E, 0xBB, 0x11, 0x11, 0x11, 0x11, 0xFF, 0x35, 0x00, 0x01, 0x10, 0x0E, 0xB8,
     0x00, 0x20, 0x40, 0x00, 0xFF, 0xD0, 0x83, 0xC4, 0x04, 0xA3, 0x50, 0x00, 0x10, 0x0E, 0x89, 0x1D, 0x54, 0x00,
     0x10, 0x0E, 0x89, 0x25, 0x58, 0x00, 0x10, 0x0E, 0xC3}};
inline const Snippet kReturns22{"mov eax, 0x22; mov ebx, 0x99; ret",
                                {0xB8, 0x22, 0x00, 0x00, 0x00, 0xBB, 0x99, 0x00, 0x00, 0x00, 0xC3}};
// Jumps back into the PC executable: at an instruction the map describes, and at one it does not.
inline const Snippet kIncJumpsBack{"inc eax; mov edx, 0x00401010; jmp edx",
                                   {0x40, 0xBA, 0x10, 0x10, 0x40, 0x00, 0xFF, 0xE2}};
inline const Snippet kJumpsNowhere{"mov edx, 0x00401020; jmp edx", {0xBA, 0x20, 0x10, 0x40, 0x00, 0xFF, 0xE2}};

// Counts its calls at kSeen + 0x200 and writes eax and ecx at +0x204 and +0x208.
inline const Snippet kCounts{"inc dword ptr [0x0E100200]; mov [0x0E100204], eax; mov [0x0E100208], ecx; ret",
                             {0xFF, 0x05, 0x00, 0x02, 0x10, 0x0E, 0xA3, 0x04, 0x02, 0x10, 0x0E, 0x89, 0x0D, 0x08,
                              0x02, 0x10, 0x0E, 0xC3}};
inline const Snippet kCallsGame{"mov eax, 0x00402100; call eax; ret", {0xB8, 0x00, 0x21, 0x40, 0x00, 0xFF, 0xD0, 0xC3}};

inline const std::vector<const Snippet*> kAll{&kCapture,   &kFld1,         &kRet,          &kUd2,   &kSpin,
                                              &kCallsPc,   &kReturns22,    &kIncJumpsBack, &kJumpsNowhere,
                                              &kCounts,    &kCallsGame};

}  // namespace x86

namespace ppc {

inline const Snippet kBranchBack{"b .-4", {0x4B, 0xFF, 0xFF, 0xFC}};
inline const Snippet kBeqForward{"beq .+12", {0x41, 0x82, 0x00, 0x0C}};

inline const Snippet kOri{"ori 7,4,0x1234", {0x60, 0x87, 0x12, 0x34}};
inline const Snippet kLwz{"lwz 3,8(5)", {0x80, 0x65, 0x00, 0x08}};
inline const Snippet kLbz{"lbz 3,0(0)", {0x88, 0x60, 0x00, 0x00}};
inline const Snippet kLha{"lha 3,0(0)", {0xA8, 0x60, 0x00, 0x00}};
inline const Snippet kSth{"sth 3,0(0)", {0xB0, 0x60, 0x00, 0x00}};
inline const Snippet kLfs{"lfs 2,0(0)", {0xC0, 0x40, 0x00, 0x00}};
inline const Snippet kLfd{"lfd 2,0(0)", {0xC8, 0x40, 0x00, 0x00}};
inline const Snippet kStfd{"stfd 2,0(0)", {0xD8, 0x40, 0x00, 0x00}};
// Loads that are no plain load: with update, of several words, quantized.
inline const Snippet kLwzu{"lwzu 3,4(5)", {0x84, 0x65, 0x00, 0x04}};
inline const Snippet kLmw{"lmw 29,8(1)", {0xBB, 0xA1, 0x00, 0x08}};
inline const Snippet kPsqL{"psq_l 1,8(3),0,0", {0xE0, 0x23, 0x00, 0x08}};

inline const std::vector<const Snippet*> kAll{&kBranchBack, &kBeqForward, &kOri, &kLwz,  &kLbz, &kLha, &kSth,
                                              &kLfs,        &kLfd,        &kStfd, &kLwzu, &kLmw, &kPsqL};

// The big-endian word of a one-instruction snippet.
inline mh::u32 word(const Snippet& s) {
    return mh::u32{s.bytes[0]} << 24 | mh::u32{s.bytes[1]} << 16 | mh::u32{s.bytes[2]} << 8 | s.bytes[3];
}

}  // namespace ppc

}  // namespace bridge_test
