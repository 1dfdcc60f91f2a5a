// Single and double precision compared with qemu-ppc -cpu 750: each word runs on the same
// inputs in a small PowerPC program under qemu and as compiled translation. NaNs compare by
// NaN-ness, fctiw by its low word; the FPSCR is never compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

#include "common/run_command.h"
#include "common/temp_folder.h"
#include "translate_fp_native.h"

namespace {

using namespace fptest;
using zprrc::u64;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kStart = 12345.0;  // f1 before each word

enum class Compare { Value, LowWord };

struct Form {
    const char* name;
    u32 word;  // D = 1, A = 2, B = 3, C = 4
    bool single;  // inputs are single-precision values
    Compare compare = Compare::Value;
};

// What qemu is not a reference for stays out of the table:
//   fsqrt, fsqrts    the 750 has no square root; qemu -cpu 750 treats them as illegal
//   mtfsf, mtfsfi, mtfsb0, mtfsb1, mcrfs, mffs, Rc forms   the FPSCR is never compared
//   double inputs to single forms, fres   qemu rounds once to single, the model first to double
const Form kForms[] = {
    {"fadd", aForm(63, 1, 2, 3, 0, 21), false},   {"fsub", aForm(63, 1, 2, 3, 0, 20), false},
    {"fmul", aForm(63, 1, 2, 0, 4, 25), false},   {"fdiv", aForm(63, 1, 2, 3, 0, 18), false},
    {"fmadd", aForm(63, 1, 2, 3, 4, 29), false},  {"fmsub", aForm(63, 1, 2, 3, 4, 28), false},
    {"fnmadd", aForm(63, 1, 2, 3, 4, 31), false}, {"fnmsub", aForm(63, 1, 2, 3, 4, 30), false},
    {"fsel", aForm(63, 1, 2, 3, 4, 23), false},   {"frsqrte", aForm(63, 1, 0, 3, 0, 26), false},
    {"fneg", xForm(63, 1, 0, 3, 40), false},      {"fabs", xForm(63, 1, 0, 3, 264), false},
    {"fnabs", xForm(63, 1, 0, 3, 136), false},    {"fmr", xForm(63, 1, 0, 3, 72), false},
    {"frsp", xForm(63, 1, 0, 3, 12), false},      {"fctiw", xForm(63, 1, 0, 3, 14), false, Compare::LowWord},
    {"fctiwz", xForm(63, 1, 0, 3, 15), false, Compare::LowWord},
    {"fcmpu", xForm(63, 2 << 2, 2, 3, 0), false}, {"fcmpo", xForm(63, 6 << 2, 2, 3, 32), false},
    {"fadds", aForm(59, 1, 2, 3, 0, 21), true},   {"fsubs", aForm(59, 1, 2, 3, 0, 20), true},
    {"fmuls", aForm(59, 1, 2, 0, 4, 25), true},   {"fdivs", aForm(59, 1, 2, 3, 0, 18), true},
    {"fres", aForm(59, 1, 0, 3, 0, 24), true},    {"fmadds", aForm(59, 1, 2, 3, 4, 29), true},
    {"fmsubs", aForm(59, 1, 2, 3, 4, 28), true},  {"fnmadds", aForm(59, 1, 2, 3, 4, 31), true},
    {"fnmsubs", aForm(59, 1, 2, 3, 4, 30), true},
};

const std::vector<double> kDoubles = {
    0.0, -0.0, 1.0, -1.5, 3.0, 0.1, 1.0 / 3, 2.5, 3.5, -2.7, 1e300, -1e-300, 4.9e-324, 2147483647.5,
    -2147483648.5, 2147483646.6, -1e10, 123456.789, kInf, -kInf, kNaN,
};
const std::vector<double> kSingles = {
    0.0, -0.0, 1.0, -1.5, 3.0, 0.1f, 1.0f / 3, 2.5, -7.25, 1e30f, 1e-40f, 3.4028234663852886e38,
    1.1754943508222875e-38, 16777216.0, -0.75, kInf, -kInf, kNaN,
};

struct Case {
    const Form* form;
    double in[3];  // f2, f3, f4
};

struct Result {
    u64 f1;
    u32 cr;
};

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Form& f : kForms) {
        const std::vector<double>& pool = f.single ? kSingles : kDoubles;
        const size_t n = pool.size();
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j) out.push_back({&f, {pool[i], pool[j], pool[(i * 3 + j + 1) % n]}});
    }
    return out;
}

// One block a case: load f1 to f4 from the case's record, clear the CR, run the word,
// store f1 and the CR back into the record. The records are written to standard output.
std::string program(const std::vector<Case>& all) {
    std::string s = "    .text\n    .globl _start\n_start:\n    lis 31, cases@ha\n    addi 31, 31, cases@l\n";
    for (const Case& c : all)
        s += zprrc::format("    lfd 1, 0(31)\n    lfd 2, 8(31)\n    lfd 3, 16(31)\n    lfd 4, 24(31)\n"
                           "    li 0, 0\n    mtcrf 0xFF, 0\n    .long 0x%08X\n    stfd 1, 32(31)\n    mfcr 0\n"
                           "    stw 0, 40(31)\n    addi 31, 31, 48\n",
                           c.form->word);
    s += zprrc::format("    li 0, 4\n    li 3, 1\n    lis 4, cases@ha\n    addi 4, 4, cases@l\n"
                       "    lis 5, 0x%X\n    ori 5, 5, 0x%X\n    sc\n    li 0, 1\n    li 3, 0\n    sc\n",
                       static_cast<u32>(all.size() * 48) >> 16, static_cast<u32>(all.size() * 48) & 0xFFFF);
    s += "    .data\n    .balign 8\ncases:\n";
    for (const Case& c : all) {
        const u64 v[4] = {bitsOf(kStart), bitsOf(c.in[0]), bitsOf(c.in[1]), bitsOf(c.in[2])};
        for (u64 b : v) s += zprrc::format("    .long 0x%08X, 0x%08X\n", static_cast<u32>(b >> 32), static_cast<u32>(b));
        s += "    .long 0, 0, 0, 0\n";
    }
    return s;
}

u32 be32(const unsigned char* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }

bool runUnderQemu(const std::vector<Case>& all, std::vector<Result>& out, std::string& error) {
    const zprxtest::TemporaryFolder folder("zprx-fpq");
    const std::string dir = folder.path().string();
    std::ofstream(dir + "/cases.s") << program(all);
    const std::string build = std::string(ZPRX_PPC_AS) + " -mregnames -o " + dir + "/cases.o " + dir +
                              "/cases.s && " + ZPRX_PPC_LD + " -static -e _start -o " + dir + "/cases " + dir +
                              "/cases.o";
    bool ok = zprxtest::runCommand(build) == 0;
    std::vector<unsigned char> bytes;
    if (ok) {
        const zprxtest::CommandOutput run = zprxtest::runCommandOutput(std::string(ZPRX_QEMU_PPC) + " -cpu 750 " + dir + "/cases");
        bytes.assign(run.output.begin(), run.output.end());
        ok = run.status == 0 && bytes.size() == all.size() * 48;
        if (!ok) error = zprrc::format("qemu gave %zu bytes", bytes.size());
    } else {
        error = build;
    }
    for (size_t i = 0; ok && i < all.size(); ++i) {
        const unsigned char* r = bytes.data() + i * 48;
        out.push_back({u64(be32(r + 32)) << 32 | be32(r + 36), be32(r + 40)});
    }
    return ok;
}

std::string show(const Case& c) {
    return zprrc::format("%s(%.17g, %.17g, %.17g)", c.form->name, c.in[0], c.in[1], c.in[2]);
}

bool zeroB(const Case& c) { return c.in[1] == 0.0; }

// The fused single forms round the fused result to double, then to single; qemu rounds the
// exact result once. The two differ only where the double lies halfway between two singles.
bool doubleRoundingTie(const Case& c) {
    double a = c.in[0], b = c.in[1], m = c.in[2];
    const u32 xo = (c.form->word >> 1) & 31;
    if (xo == 28 || xo == 30) b = -b;
    const double fused = std::fma(a, m, b);
    const float near = static_cast<float>(fused);
    if (!std::isfinite(fused) || static_cast<double>(near) == fused) return false;
    const float other = std::nextafter(near, fused > near ? std::numeric_limits<float>::infinity()
                                                          : -std::numeric_limits<float>::infinity());
    return (static_cast<double>(near) + static_cast<double>(other)) / 2 == fused;
}

// Cases where qemu is no reference, each with its reason.
struct Exclusion {
    const char* form;
    bool (*applies)(const Case&);
    const char* reason;
};
const Exclusion kExclusions[] = {
    {"fres", zeroB, "qemu gives +-0.5 for a zero operand; the architecture and the model give +-infinity"},
    {"fmadds", doubleRoundingTie, "two roundings (double, then single) against qemu's one"},
    {"fmsubs", doubleRoundingTie, "two roundings (double, then single) against qemu's one"},
    {"fnmadds", doubleRoundingTie, "two roundings (double, then single) against qemu's one"},
    {"fnmsubs", doubleRoundingTie, "two roundings (double, then single) against qemu's one"},
};

bool excluded(const Case& c) {
    for (const Exclusion& x : kExclusions)
        if (std::string(x.form) == c.form->name && x.applies(c)) return true;
    return false;
}

TEST(TranslateFpQemu, SingleAndDoubleMatchQemu) {
    if (std::string(ZPRX_QEMU_PPC).empty()) GTEST_SKIP() << "qemu-ppc not found";
    const std::vector<Case> all = cases();
    std::vector<Result> want;
    std::string error;
    ASSERT_TRUE(runUnderQemu(all, want, error)) << error;

    NativeCode code;
    for (const Form& f : kForms) ASSERT_TRUE(code.add(f.name, {f.word}, error)) << error;
    ASSERT_TRUE(code.build(error)) << error;

    std::map<std::string, int> failures;  // per form; the first of each is reported
    size_t skipped = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& k = all[i];
        if (excluded(k)) {
            ++skipped;
            continue;
        }
        rt::Ctx c;
        c.f[1] = c.ps1[1] = kStart;
        c.f[2] = k.in[0], c.f[3] = k.in[1], c.f[4] = k.in[2];
        code.get(k.form->name)(c);
        const double got = c.f[1], ref = dbits(want[i].f1);
        bool same = k.form->compare == Compare::LowWord ? u32(bitsOf(got)) == u32(want[i].f1)
                    : std::isnan(got) || std::isnan(ref) ? std::isnan(got) == std::isnan(ref)
                                                         : bitsOf(got) == want[i].f1;
        same = same && c.getCr() == want[i].cr;
        if (!same && failures[k.form->name]++ == 0) {
            ADD_FAILURE() << show(k) << ": got " << std::hex << bitsOf(got) << " cr " << c.getCr() << ", qemu "
                          << want[i].f1 << " cr " << want[i].cr;
        }
    }
    for (const auto& [name, n] : failures) ADD_FAILURE() << name << ": " << n << " cases differ";
    EXPECT_LT(skipped * 50, all.size()) << "the exclusions cover more than 2% of the cases";
}

}  // namespace
