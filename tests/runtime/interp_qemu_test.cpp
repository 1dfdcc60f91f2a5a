// The interpreter against qemu-ppc -cpu 750 on random straight-line sequences of integer
// and scalar floating-point words, generated from a fixed seed. Each sequence runs under
// qemu between a start stub that loads the registers from a record and stores them back,
// and in the interpreter from the same record. What qemu is no reference for stays out, as
// in the recompiler's floating-point test: NaNs compare by NaN-ness, fctiw by its low word
// (its target, f0, is never read again), the FPSCR is never compared (no FPSCR moves, no
// floating-point record forms), no fsqrt (the 750 has none), no fres (qemu's zero case),
// single-precision forms only ever see single-precision values, divisions never divide by
// zero or overflow, and no floating-point stores (a NaN's bits would reach memory).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/read_file.h"
#include "common/temp_folder.h"
#include "platform/platform.h"
#include "runtime/core/boot.h"
#include "runtime/interp/interp.h"

namespace {

using namespace rt;

constexpr u32 kSequences = 1000;
constexpr u32 kWordsPerSequence = 24;

// Record layout, big-endian: r3 to r12, CR, XER, f0 to f16, a scratch area for integer
// loads and stores, and an area of values for floating-point loads.
constexpr u32 kRecGpr = 0, kRecCr = 40, kRecXer = 44, kRecFpr = 48, kRecScratch = 184, kRecFpData = 216;
constexpr u32 kRecSize = 256;
constexpr u32 kGuestRecords = 0x80200000;
constexpr u32 kGuestCode = 0x80100000;   // the words' pc

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kDoubles[] = {0.0, -0.0, 1.0, -1.5, 3.0, 0.1, 1.0 / 3, 2.5, 3.5, -2.7, 1e300, -1e-300, 4.9e-324,
                           2147483647.5, -2147483648.5, 2147483646.6, -1e10, 123456.789, kInf, -kInf, kNaN};
const double kSingles[] = {0.0, -0.0, 1.0, -1.5, 3.0, 0.1f, 1.0f / 3, 2.5, -7.25, 1e30f, 1e-40f,
                           3.4028234663852886e38, 1.1754943508222875e-38, 16777216.0, -0.75, kInf, -kInf, kNaN};
const u32 kIntSpecial[] = {0, 1, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0x8000, 0xFFFF, 31, 32, 63};

// ---- word encodings ----
u32 dForm(u32 op, u32 d, u32 a, u32 imm) { return op << 26 | d << 21 | a << 16 | (imm & 0xFFFF); }
u32 xForm(u32 op, u32 d, u32 a, u32 b, u32 xo, u32 rc = 0) { return op << 26 | d << 21 | a << 16 | b << 11 | xo << 1 | rc; }
u32 aForm(u32 op, u32 d, u32 a, u32 b, u32 c, u32 xo) { return op << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo << 1; }
// An A-form arithmetic word with the operand fields the form does not use cleared, as the
// processor requires: no C for divide, subtract and add; no B for multiply; only B for frsqrte.
u32 fpArithForm(u32 op, u32 xo, u32 d, u32 a, u32 b, u32 c) {
    if (xo == 18 || xo == 20 || xo == 21) c = 0;
    if (xo == 25) b = 0;
    if (xo == 26) a = c = 0;
    return aForm(op, d, a, b, c, xo);
}
u32 mForm(u32 op, u32 s, u32 a, u32 sh, u32 mb, u32 me, u32 rc) {
    return op << 26 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1 | rc;
}

class Generator {
public:
    explicit Generator(u32 seed) : rng_(seed) {}

    u32 pick(u32 n) { return std::uniform_int_distribution<u32>(0, n - 1)(rng_); }
    u32 gpr() { return 3 + pick(10); }
    u32 dpool() { return 1 + pick(8); }
    u32 spool() { return 9 + pick(8); }
    u32 anyFpr() { return 1 + pick(16); }
    u32 intValue() { return pick(3) == 0 ? kIntSpecial[pick(std::size(kIntSpecial))] : static_cast<u32>(rng_()); }
    double doubleValue() { return kDoubles[pick(std::size(kDoubles))]; }
    double singleValue() { return kSingles[pick(std::size(kSingles))]; }

    // One to three words of one family; appended to out.
    void next(std::vector<u32>& out) {
        static constexpr u32 kArith[] = {266, 10, 138, 202, 234, 40, 8, 136, 200, 232, 104, 235, 75, 11};
        static constexpr u32 kLogic[] = {28, 60, 444, 412, 124, 476, 316, 284, 24, 536, 792};
        static constexpr u32 kUnary[] = {922, 954, 26};
        static constexpr u32 kImm[] = {14, 15, 12, 13, 8, 7, 24, 25, 26, 27, 28, 29};
        static constexpr u32 kCrLogic[] = {33, 129, 193, 225, 257, 289, 417, 449};
        static constexpr u32 kIntLoads[] = {32, 40, 42, 34}, kIntStores[] = {36, 44, 38};
        static constexpr u32 kSize[] = {4, 2, 2, 1};
        static constexpr u32 kDoubleA[] = {18, 20, 21, 25, 28, 29, 30, 31, 23, 26};
        static constexpr u32 kSingleA[] = {18, 20, 21, 25, 28, 29, 30, 31};
        static constexpr u32 kMoves[] = {40, 72, 136, 264};
        const u32 rc = pick(2);
        switch (pick(16)) {
            case 0: case 1: {
                const u32 xo = kArith[pick(std::size(kArith))];
                // addze, addme, subfze, subfme and neg have no B operand.
                const bool noB = xo == 202 || xo == 234 || xo == 200 || xo == 232 || xo == 104;
                out.push_back(xForm(31, gpr(), gpr(), noB ? 0 : gpr(), xo, rc));
                return;
            }
            case 2: {  // divw, divwu: a divisor that is odd, so never 0, and for divw positive
                const u32 b = gpr();
                out.push_back(dForm(24, b, b, 1));   // ori b, b, 1
                const bool sign = pick(2);
                if (sign) out.push_back(mForm(21, b, b, 0, 1, 31, 0));   // clrlwi b, b, 1
                out.push_back(xForm(31, gpr(), gpr(), b, sign ? 491 : 459, rc));
                return;
            }
            case 3: out.push_back(xForm(31, gpr(), gpr(), gpr(), kLogic[pick(std::size(kLogic))], rc)); return;
            case 4:
                if (pick(2)) out.push_back(xForm(31, gpr(), gpr(), pick(32), 824, rc));   // srawi
                else out.push_back(xForm(31, gpr(), gpr(), 0, kUnary[pick(std::size(kUnary))], rc));
                return;
            case 5: out.push_back(dForm(kImm[pick(std::size(kImm))], gpr(), gpr(), intValue())); return;
            case 6: {
                const u32 op = std::array<u32, 3>{20, 21, 23}[pick(3)];
                out.push_back(mForm(op, gpr(), gpr(), op == 23 ? gpr() : pick(32), pick(32), pick(32), rc));
                return;
            }
            case 7: {  // compares
                const u32 crf = pick(8) << 2;
                switch (pick(4)) {
                    case 0: out.push_back(xForm(31, crf, gpr(), gpr(), 0)); return;
                    case 1: out.push_back(xForm(31, crf, gpr(), gpr(), 32)); return;
                    case 2: out.push_back(dForm(11, crf, gpr(), intValue())); return;
                    default: out.push_back(dForm(10, crf, gpr(), intValue())); return;
                }
            }
            case 8:  // condition-register moves
                switch (pick(5)) {
                    case 0: out.push_back(xForm(19, pick(32), pick(32), pick(32), kCrLogic[pick(std::size(kCrLogic))])); return;
                    case 1: out.push_back(xForm(19, pick(8) << 2, pick(8) << 2, 0, 0)); return;   // mcrf
                    case 2: out.push_back(xForm(31, gpr(), 0, 0, 19)); return;                     // mfcr
                    case 3: out.push_back(31u << 26 | gpr() << 21 | pick(256) << 12 | 144 << 1); return;  // mtcrf
                    default: out.push_back(xForm(31, pick(8) << 2, 0, 0, 512)); return;            // mcrxr
                }
            case 9: {  // integer loads and stores in the scratch area, based on r31
                const u32 k = pick(4);
                const u32 disp = kRecScratch + (pick(32 / kSize[k]) * kSize[k]);
                if (pick(2) || k == 2) out.push_back(dForm(kIntLoads[k], gpr(), 31, disp));
                else out.push_back(dForm(kIntStores[k == 3 ? 2 : k], gpr(), 31, disp));
                return;
            }
            case 10: case 11:  // double-precision arithmetic, any operands, a double-pool target
                out.push_back(fpArithForm(63, kDoubleA[pick(std::size(kDoubleA))], dpool(), anyFpr(), anyFpr(), anyFpr()));
                return;
            case 12:  // single-precision arithmetic on single values
                out.push_back(fpArithForm(59, kSingleA[pick(std::size(kSingleA))], spool(), spool(), spool(), spool()));
                return;
            case 13:
                switch (pick(4)) {
                    case 0: out.push_back(xForm(63, dpool(), 0, anyFpr(), kMoves[pick(4)])); return;
                    case 1: out.push_back(xForm(63, spool(), 0, anyFpr(), 12)); return;              // frsp
                    case 2: out.push_back(xForm(63, 0, 0, anyFpr(), 14 + pick(2))); return;           // fctiw(z) to f0
                    default: out.push_back(xForm(63, pick(8) << 2, anyFpr(), anyFpr(), pick(2) ? 32 : 0)); return;
                }
            case 14:  // floating-point loads from the value area
                if (pick(2)) out.push_back(dForm(50, dpool(), 31, kRecFpData + 8 * pick(4)));   // lfd
                else out.push_back(dForm(48, spool(), 31, kRecFpData + 4 * pick(8)));            // lfs
                return;
            default: out.push_back(dForm(14, gpr(), gpr(), intValue())); return;   // addi
        }
    }

    // The initial record of one sequence.
    void record(u8* rec) {
        for (u32 r = 0; r < 10; ++r) put32(rec + kRecGpr + 4 * r, intValue());
        put32(rec + kRecCr, static_cast<u32>(rng_()));
        put32(rec + kRecXer, pick(2) ? 0x20000000 : 0);
        for (u32 f = 0; f <= 16; ++f) put64(rec + kRecFpr + 8 * f, bits64(f >= 9 ? singleValue() : doubleValue()));
        for (u32 i = kRecScratch; i < kRecFpData; ++i) rec[i] = static_cast<u8>(rng_());
        // Loadable values: doubles for lfd, whose halves lfs reads as singles.
        for (u32 i = 0; i < 4; ++i) put64(rec + kRecFpData + 8 * i, bits64(i % 2 ? singleValue() : doubleValue()));
    }

    static void put32(u8* p, u32 v) {
        for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (24 - 8 * i));
    }
    static void put64(u8* p, u64 v) {
        put32(p, static_cast<u32>(v >> 32));
        put32(p + 4, static_cast<u32>(v));
    }

private:
    std::mt19937 rng_;
};

u32 get32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
u64 get64(const u8* p) { return u64(get32(p)) << 32 | get32(p + 4); }

std::string hexWord(u32 v) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%08X", v);
    return t;
}

// The program: for each sequence, load the registers from its record, run the words, store
// the registers back; then write every record to standard output and exit.
std::string program(const std::vector<std::vector<u32>>& seqs, const std::vector<u8>& records) {
    std::string s = "    .text\n    .globl _start\n_start:\n    lis 31, records@ha\n    addi 31, 31, records@l\n";
    for (const std::vector<u32>& words : seqs) {
        for (u32 r = 3; r <= 12; ++r) s += "    lwz " + std::to_string(r) + ", " + std::to_string(kRecGpr + 4 * (r - 3)) + "(31)\n";
        s += "    lwz 0, 40(31)\n    mtcrf 0xFF, 0\n    lwz 0, 44(31)\n    mtxer 0\n";
        for (u32 f = 0; f <= 16; ++f) s += "    lfd " + std::to_string(f) + ", " + std::to_string(kRecFpr + 8 * f) + "(31)\n";
        for (u32 w : words) s += "    .long " + hexWord(w) + "\n";
        for (u32 r = 3; r <= 12; ++r) s += "    stw " + std::to_string(r) + ", " + std::to_string(kRecGpr + 4 * (r - 3)) + "(31)\n";
        s += "    mfcr 0\n    stw 0, 40(31)\n    mfxer 0\n    stw 0, 44(31)\n";
        for (u32 f = 0; f <= 16; ++f) s += "    stfd " + std::to_string(f) + ", " + std::to_string(kRecFpr + 8 * f) + "(31)\n";
        s += "    addi 31, 31, " + std::to_string(kRecSize) + "\n";
    }
    const u32 total = static_cast<u32>(records.size());
    s += "    li 0, 4\n    li 3, 1\n    lis 4, records@ha\n    addi 4, 4, records@l\n";
    s += "    lis 5, " + hexWord(total >> 16) + "\n    ori 5, 5, " + hexWord(total & 0xFFFF) + "\n    sc\n";
    s += "    li 0, 1\n    li 3, 0\n    sc\n    .data\n    .balign 8\nrecords:\n";
    for (size_t i = 0; i < records.size(); i += 4) s += "    .long " + hexWord(get32(&records[i])) + "\n";
    return s;
}

bool runUnderQemu(const std::string& source, size_t expect, std::vector<u8>& out, std::string& error) {
    const zprxtest::TemporaryFolder dir{"zprx-interpq"};
    const std::string src = (dir / "seq.s").string(), obj = (dir / "seq.o").string(), exe = (dir / "seq").string();
    const std::string log = (dir / "build.log").string(), run = (dir / "run.out").string();
    std::ofstream(src) << source;
    if (platform::runProcess({ZPRX_PPC_AS, "-mregnames", "-o", obj, src}, log) != 0 ||
        platform::runProcess({ZPRX_PPC_LD, "-static", "-e", "_start", "-o", exe, obj}, log) != 0)
        return error = "building the sequences failed: " + readFileText(log), false;
    if (platform::runProcess({ZPRX_QEMU_PPC, "-cpu", "750", exe}, run) != 0) return error = "qemu failed", false;
    const std::string bytes = readFileText(run);
    out.assign(bytes.begin(), bytes.end());
    if (out.size() != expect) return error = "qemu gave " + std::to_string(out.size()) + " bytes", false;
    return true;
}

// A fused single-precision word whose fused result, rounded to double, lies exactly halfway
// between two singles: the model rounds twice (to double, then to single), qemu once.
bool doubleRoundingTie(const Ctx& c, u32 w) {
    const u32 xo = (w >> 1) & 31;
    if ((w >> 26) != 59 || xo < 28) return false;
    const double a = c.f[(w >> 16) & 31], b = c.f[(w >> 11) & 31], m = c.f[(w >> 6) & 31];
    const double fused = std::fma(a, m, (xo == 28 || xo == 30) ? -b : b);
    const float near = static_cast<float>(fused);
    if (!std::isfinite(fused) || static_cast<double>(near) == fused) return false;
    const float other = std::nextafter(near, fused > near ? std::numeric_limits<float>::infinity()
                                                          : -std::numeric_limits<float>::infinity());
    return (static_cast<double>(near) + static_cast<double>(other)) / 2 == fused;
}

// The record the interpreter leaves: the words run one by one from the initial record at its
// guest address, as the instructions of one function. Stops at a word that meets a case qemu
// is no reference for and gives its index; -1 when all ran.
int interpret(const std::vector<u32>& words, u32 recAddr, u8* rec) {
    Ctx c;
    for (u32 r = 0; r < 10; ++r) c.r[3 + r] = get32(rec + kRecGpr + 4 * r);
    c.mtcrf(0xFF, get32(rec + kRecCr));
    c.setXer(get32(rec + kRecXer));
    for (u32 f = 0; f <= 16; ++f) c.f[f] = dbl(get64(rec + kRecFpr + 8 * f));
    c.r[31] = recAddr;
    std::memcpy(hostp(recAddr), rec, kRecSize);
    const InterpRange range{kGuestCode, kGuestCode + 4 * static_cast<u32>(words.size())};
    u32 pc = kGuestCode;
    for (size_t i = 0; i < words.size(); ++i) {
        if (doubleRoundingTie(c, words[i])) return static_cast<int>(i);
        pc = interpExec(c, pc, words[i], range);
    }
    std::memcpy(rec, hostp(recAddr), kRecSize);
    for (u32 r = 0; r < 10; ++r) Generator::put32(rec + kRecGpr + 4 * r, c.r[3 + r]);
    Generator::put32(rec + kRecCr, c.getCr());
    Generator::put32(rec + kRecXer, c.getXer());
    for (u32 f = 0; f <= 16; ++f) Generator::put64(rec + kRecFpr + 8 * f, bits64(c.f[f]));
    return -1;
}

// Differences between the interpreter's record and qemu's, as text; empty when they agree.
std::string differences(const u8* got, const u8* want) {
    std::string out;
    auto note = [&](const std::string& what, u64 g, u64 w) {
        char t[96];
        std::snprintf(t, sizeof t, " %s interp %llX qemu %llX;", what.c_str(), static_cast<unsigned long long>(g),
                      static_cast<unsigned long long>(w));
        out += t;
    };
    for (u32 r = 0; r < 10; ++r)
        if (get32(got + 4 * r) != get32(want + 4 * r)) note("r" + std::to_string(r + 3), get32(got + 4 * r), get32(want + 4 * r));
    if (get32(got + kRecCr) != get32(want + kRecCr)) note("cr", get32(got + kRecCr), get32(want + kRecCr));
    if ((get32(got + kRecXer) ^ get32(want + kRecXer)) & 0xE0000000)
        note("xer", get32(got + kRecXer), get32(want + kRecXer));
    for (u32 f = 0; f <= 16; ++f) {
        const u64 g = get64(got + kRecFpr + 8 * f), w = get64(want + kRecFpr + 8 * f);
        const bool same = f == 0 ? static_cast<u32>(g) == static_cast<u32>(w)
                          : std::isnan(dbl(g)) || std::isnan(dbl(w)) ? std::isnan(dbl(g)) == std::isnan(dbl(w))
                                                                     : g == w;
        if (!same) note("f" + std::to_string(f), g, w);
    }
    for (u32 i = kRecScratch; i < kRecFpData; i += 4)
        if (get32(got + i) != get32(want + i)) note("mem+" + std::to_string(i), get32(got + i), get32(want + i));
    return out;
}

TEST(InterpQemu, RandomSequencesMatchQemu) {
    if (std::string(ZPRX_QEMU_PPC).empty()) GTEST_SKIP() << "qemu-ppc not found";
    ASSERT_TRUE(allocGuestMemory());
    Generator gen(0x5EED1750);
    std::vector<std::vector<u32>> seqs(kSequences);
    std::vector<u8> records(kSequences * kRecSize);
    u32 excluded = 0;
    for (u32 i = 0; i < kSequences; ++i) {
        while (seqs[i].size() < kWordsPerSequence) gen.next(seqs[i]);
        gen.record(&records[i * kRecSize]);
        // A fused single word at a double-rounding tie becomes a nop before qemu sees it.
        std::vector<u8> scratch(&records[i * kRecSize], &records[i * kRecSize] + kRecSize);
        for (int at; (at = interpret(seqs[i], kGuestRecords, scratch.data())) >= 0; ++excluded) {
            seqs[i][at] = 0x60000000;
            scratch.assign(&records[i * kRecSize], &records[i * kRecSize] + kRecSize);
        }
    }
    std::vector<u8> want;
    std::string error;
    ASSERT_TRUE(runUnderQemu(program(seqs, records), records.size(), want, error)) << error;

    int failures = 0;
    for (u32 i = 0; i < kSequences; ++i) {
        u8* got = &records[i * kRecSize];
        ASSERT_LT(interpret(seqs[i], kGuestRecords + i * kRecSize, got), 0);
        const std::string diff = differences(got, &want[i * kRecSize]);
        if (diff.empty()) continue;
        std::string words;
        for (u32 w : seqs[i]) words += " " + hexWord(w);
        if (++failures <= 5) ADD_FAILURE() << "sequence " << i << ":" << diff << "\n  words:" << words;
    }
    EXPECT_EQ(failures, 0);
    EXPECT_LT(excluded * 50, kSequences * kWordsPerSequence) << "the exclusions cover more than 2% of the words";
}

}  // namespace
