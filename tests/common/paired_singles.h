// Instruction encoders of the floating-point and paired-single forms, and the reader of the
// recorded paired-single results (tests/data/paired-singles.tsv), shared by the tests of the
// translator and of the interpreter.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pstest {

using u32 = std::uint32_t;

// A-form: D, A, B, C and the 5-bit extended opcode.
constexpr u32 aForm(u32 op, u32 d, u32 a, u32 b, u32 c, u32 xo5, bool rc = false) {
    return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo5 << 1 | (rc ? 1u : 0u);
}
// X-form: D, A, B and the 10-bit extended opcode.
constexpr u32 xForm(u32 op, u32 d, u32 a, u32 b, u32 xo10, bool rc = false) {
    return op << 26 | d << 21 | a << 16 | b << 11 | xo10 << 1 | (rc ? 1u : 0u);
}
// Quantized displacement form (psq_l 56, psq_lu 57, psq_st 60, psq_stu 61).
constexpr u32 psqForm(u32 op, u32 d, u32 a, bool w, u32 i, u32 disp) {
    return op << 26 | d << 21 | a << 16 | (w ? 1u : 0u) << 15 | i << 12 | (disp & 0xFFF);
}
// Indexed quantized form of opcode 4 (xo6 6 psq_lx, 7 psq_stx, 38 psq_lux, 39 psq_stux).
constexpr u32 psqxForm(u32 d, u32 a, u32 b, bool w, u32 i, u32 xo6) {
    return 4u << 26 | d << 21 | a << 16 | b << 11 | (w ? 1u : 0u) << 10 | i << 7 | xo6 << 1;
}

// The word of each recorded arithmetic operation in the table's operand layout: a in f2, b in
// f3, c in f4, the result in f1 (neg, abs, nabs read a through their B operand; mr reads b).
inline const std::map<std::string, u32>& recordedOps() {
    static const std::map<std::string, u32> ops = {
        {"add", aForm(4, 1, 2, 3, 0, 21)},   {"sub", aForm(4, 1, 2, 3, 0, 20)},
        {"div", aForm(4, 1, 2, 3, 0, 18)},   {"mul", aForm(4, 1, 2, 0, 4, 25)},
        {"neg", xForm(4, 1, 0, 2, 40)},      {"abs", xForm(4, 1, 0, 2, 264)},
        {"nabs", xForm(4, 1, 0, 2, 136)},    {"mr", xForm(4, 1, 0, 3, 72)},
        {"merge00", xForm(4, 1, 2, 3, 528)}, {"merge01", xForm(4, 1, 2, 3, 560)},
        {"merge10", xForm(4, 1, 2, 3, 592)}, {"merge11", xForm(4, 1, 2, 3, 624)},
        {"sum0", aForm(4, 1, 2, 3, 4, 10)},  {"sum1", aForm(4, 1, 2, 3, 4, 11)},
        {"muls0", aForm(4, 1, 2, 0, 4, 12)}, {"muls1", aForm(4, 1, 2, 0, 4, 13)},
        {"sel", aForm(4, 1, 2, 3, 4, 23)},
    };
    return ops;
}

// One recorded arithmetic row: the operation, a0 a1 b0 b1 c0 c1 and d0 d1 as single patterns.
struct ArithmeticRow {
    std::string line;
    std::string op;
    u32 in[6];
    u32 out[2];
};

// The arithmetic rows of the table (the quantized psq_ rows are read by the runtime's tests).
// `ok` is false when the file is missing or a row does not parse.
inline std::vector<ArithmeticRow> readArithmeticRows(const char* path, bool& ok) {
    std::vector<ArithmeticRow> rows;
    std::ifstream in(path);
    ok = static_cast<bool>(in);
    for (std::string line; ok && std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line.rfind("psq_", 0) == 0) continue;
        ArithmeticRow r;
        r.line = line;
        std::istringstream fields(line);
        fields >> r.op >> std::hex;
        for (u32& v : r.in) fields >> v;
        for (u32& v : r.out) fields >> v;
        ok = fields && recordedOps().count(r.op);
        rows.push_back(r);
    }
    return rows;
}

inline double singleValue(u32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
inline u32 singleBits(double v) {
    float f = static_cast<float>(v);
    u32 b;
    std::memcpy(&b, &f, 4);
    return b;
}
// Equal single patterns, or both NaN (the table does not fix NaN payloads).
inline bool sameSingle(u32 got, u32 want) {
    const bool gotNaN = std::isnan(singleValue(got)), wantNaN = std::isnan(singleValue(want));
    return gotNaN || wantNaN ? gotNaN == wantNaN : got == want;
}

}  // namespace pstest
