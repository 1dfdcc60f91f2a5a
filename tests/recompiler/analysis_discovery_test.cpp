// Function discovery over synthetic programs: entries, extents, splits, gaps, references,
// aliases, jump tables and progress.
#include <gtest/gtest.h>

#include <random>

#include "analysis_fixture.h"
#include "recompiler/analysis/discovery.h"

namespace {

using namespace fx;
using zprrc::Program;

constexpr u32 T = 0x80003100, kData = 0x8000C000;

struct Fn {
    u32 addr, end;
    bool alias = false;
    u32 body = 0;
    bool operator==(const Fn&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fn& f) {
    return os << std::hex << "{" << f.addr << " " << f.end << (f.alias ? " alias " : " ") << f.body << "}";
}

Program load(const Bytes& dol, std::vector<zprrc::RelFile> rels = {}, std::vector<float>* reports = nullptr) {
    zprrc::ProgramInput input;
    input.dol = dol;
    input.rels = std::move(rels);
    Program p;
    std::string error;
    zprrc::Progress progress;
    if (reports) progress = [reports](float f) { reports->push_back(f); };
    EXPECT_TRUE(zprrc::loadProgram(input, p, error, nullptr, progress)) << error;
    return p;
}

Program loadText(const std::vector<u32>& text, const std::vector<u32>& data = {}, u32 entry = T) {
    std::vector<DolSlot> slots = {{T, text, true}};
    if (!data.empty()) slots.push_back({kData, data, false});
    return load(makeDol(slots, entry));
}

std::vector<Fn> functions(const Program& p, std::size_t module = 0) {
    std::vector<Fn> out;
    for (const auto& [addr, f] : p.analysis[module].functions) out.push_back({f.addr, f.end, f.alias, f.body});
    return out;
}

TEST(Discovery, WhereAPathEnds) {
    struct Case {
        const char* what;
        std::vector<u32> words;
        u32 end;  // of the function at T
    } cases[] = {
        {"blr ends", {kNop, kBlr, kNop}, T + 8},
        {"beqlr does not end", {kBeqlr, kNop, kBlr, kNop}, T + 12},
        {"rfi ends", {kRfi, kNop}, T + 4},
        {"bctr without a table ends", {kBctr, kNop}, T + 4},
        {"bctrl goes on", {kBctrl, kBlr, kNop}, T + 8},
        {"conditional bcctr goes on", {bcctr(4, 2), kBlr, kNop}, T + 8},
        {"blrl goes on", {bclr(20, 0, true), kBlr, kNop}, T + 8},
        {"b ends", {b(T, T + 12), kNop, kNop, kBlr}, T + 16},
        {"bl goes on", {bl(T, T + 12), kBlr, kNop, kBlr}, T + 8},
        {"beq takes both ways", {beq(T, T + 12), kBlr, kNop, kBlr}, T + 16},
    };
    for (const Case& c : cases) {
        Program p = loadText(c.words);
        const auto& f = p.analysis[0].functions;
        ASSERT_TRUE(f.count(T)) << c.what;
        EXPECT_EQ(f.at(T).end, c.end) << c.what;
    }
}

TEST(Discovery, CallsToTheNextWordMakeNoEntry) {
    struct Case {
        const char* what;
        u32 call;
        std::vector<Fn> expected;
    } cases[] = {
        {"bl to the next word", bl(T, T + 4), {{T, T + 16}}},
        {"bcl 20,31,$+4", kBcl2031, {{T, T + 16}}},
        {"bl two words on", bl(T, T + 8), {{T, T + 8}, {T + 8, T + 16}}},
    };
    for (const Case& c : cases) {
        Program p = loadText({c.call, mtlr(0), kNop, kBlr});
        EXPECT_EQ(functions(p), c.expected) << c.what;
    }
}

TEST(Discovery, GapsBecomeEntries) {
    // A zero first word is no entry; the gap scan starts functions at the first nonzero word
    // of each gap, literal data included.
    Program p = loadText({0, kNop, kBlr, 0, 0x12345678, 0x9ABCDEF0, kBlr}, {}, 0);
    EXPECT_EQ(functions(p), (std::vector<Fn>{{T + 4, T + 12}, {T + 16, T + 28}}));
}

TEST(Discovery, BranchIntoAFunctionSplitsIt) {
    Program p = loadText({kNop, kNop, kNop, kBlr, b(T + 16, T + 8)});
    EXPECT_EQ(functions(p), (std::vector<Fn>{{T, T + 8}, {T + 8, T + 16}, {T + 16, T + 20}}));
}

TEST(Discovery, RegisterBuiltReferences) {
    std::vector<u32> text = {
        lis(3, hi(T + 0x24)), addi(3, 3, (T + 0x24) & 0xFFFF),  // inside the second function: an alias
        lis(4, hi(T + 0x2C)), ori(5, 4, (T + 0x2C) & 0xFFFF),   // a zero word after it: an entry
        lis(0, hi(T + 0x28)), addi(6, 0, (T + 0x28) & 0xFFFF),  // rA 0 is li: no reference
        kBlr,
        kNop, kNop, kNop, kBlr,  // T+0x1C, found by the gap scan
        0, kBlr,                 // T+0x2C; the gap scan finds T+0x30 first
    };
    Program p = loadText(text);
    EXPECT_EQ(functions(p), (std::vector<Fn>{{T, T + 0x1C}, {T + 0x1C, T + 0x2C}, {T + 0x24, T + 0x2C, true, T + 0x1C},
                                             {T + 0x2C, T + 0x30}, {T + 0x30, T + 0x34}}));
    // The functions whose address an instruction pair builds: possible targets of a call
    // through a pointer (the alias too; li makes no address).
    EXPECT_EQ(p.analysis[0].addressTaken, (std::set<u32>{T + 0x24, T + 0x2C}));
}

TEST(Discovery, JumpTableWordsAreNoReferences) {
    // switch on r0 over three cases; the table sits in data, and one case's address is also
    // stored in another data word.
    std::vector<u32> text = {cmplwi(0, 2), bgt(T + 4, T + 0x30), lis(3, ha(kData)), addi(3, 3, kData & 0xFFFF),
                             slwi(0, 0, 2), lwzx(0, 3, 0), mtctr(0), kBctr,
                             kNop, kBlr, kNop, kBlr, kBlr};
    const u32 c0 = T + 0x20, c1 = T + 0x28, c2 = T + 0x2C;
    Program p = loadText(text, {c0, c1, c2, 0, c1});
    const zprrc::ModuleAnalysis& a = p.analysis[0];
    EXPECT_EQ(functions(p), (std::vector<Fn>{{T, T + 0x34}, {c1, T + 0x34, true, T}}));
    ASSERT_TRUE(a.jumpTables.count(T + 0x1C));
    EXPECT_EQ(a.jumpTables.at(T + 0x1C), (std::vector<u32>{c0, c1, c2}));
    EXPECT_EQ(a.tableWords, (std::set<u32>{kData, kData + 4, kData + 8}));
    // A jump table's words take no function's address; the other data word does.
    EXPECT_EQ(a.addressTaken, (std::set<u32>{c1}));
}

TEST(Discovery, ACallThroughATableSlotTakesTheFunctionsAtThatSlotOfTheTablesTheCodeAddresses) {
    const u32 second = kData + 20;  // a table after the first, built by the code as well
    const u32 add949 = 0x7C000214u | 9 << 21 | 4 << 16 | 9 << 11;  // add r9,r4,r9: an index
    std::vector<u32> text = {lis(4, ha(kData)), addi(4, 4, kData & 0xFFFF), lis(5, ha(second)),
                             addi(5, 5, second & 0xFFFF),
                             lwz(9, 0, 31), lwz(12, 0, 9), mtctr(12), kBctrl,  // slot 0 at T+0x1C
                             lwz(9, 0, 31), lwz(12, 4, 9), mtctr(12), kBctrl,  // slot 4 at T+0x2C
                             lwz(12, 8, 1), mtctr(12), kBctrl,                 // a pointer in the frame
                             slwi(9, 3, 2), add949, lwz(12, 8, 9), mtctr(12), kBctrl,  // T+0x4C
                             kBlr};
    std::vector<u32> f;
    for (u32 i = 0; i < 8; ++i) {
        f.push_back(T + 4 * static_cast<u32>(text.size()));
        text.push_back(kBlr);
    }
    // The first table is an array of two of two slots each: the highest slot read through a
    // loaded table's address is 4, so an element holds two. The last two functions are in no
    // table the code addresses.
    Program p = loadText(text, {f[0], f[1], f[2], f[3], 0, f[4], f[5], 0, 0, f[6], f[7]});
    const zprrc::ModuleAnalysis& a = p.analysis[0];
    EXPECT_EQ(a.addressTaken, (std::set<u32>(f.begin(), f.end())));
    EXPECT_EQ(a.slotTargets.size(), 3u);
    const std::pair<u32, std::vector<u32>> cases[] = {
        {T + 0x1C, {f[0], f[2], f[4]}},
        {T + 0x2C, {f[1], f[3], f[5]}},
        {T + 0x4C, {f[2], f[3]}},  // an element of an array of functions: every word from slot 8 on
    };
    for (const auto& [call, targets] : cases) {
        ASSERT_TRUE(a.slotTargets.count(call)) << std::hex << call;
        EXPECT_EQ(a.slotTargets.at(call), targets) << std::hex << call;
    }
}

TEST(Discovery, ReferenceOutsideEveryFunctionIsAnEntry) {
    // The zero word at T+4 is passed over by the gap scan; a data word holding its address
    // makes it an entry.
    EXPECT_EQ(functions(loadText({kBlr, 0, kBlr}, {1})), (std::vector<Fn>{{T, T + 4}, {T + 8, T + 12}}));
    EXPECT_EQ(functions(loadText({kBlr, 0, kBlr}, {T + 4})), (std::vector<Fn>{{T, T + 4}, {T + 4, T + 8}, {T + 8, T + 12}}));
}

zprrc::RelFile relFile(const std::string& name, const RelSpec& spec) { return {name, makeRel(spec)}; }

TEST(Discovery, EntriesAcrossModules) {
    const u32 s1 = 1u << 24;
    RelSpec caller;  // id 1: bl into main.dol, b into module 2
    caller.id = 1;
    caller.sections = {{true, {bl(0, 0), b(4, 4)}}};
    caller.imports = {{0, {{1, 0, 10, 0, T + 8}}}, {2, {{1, 4, 10, 1, 8}}}};
    RelSpec callee;
    callee.id = 2;
    callee.sections = {{true, {kNop, kNop, kNop, kBlr}}};
    Bytes dol = makeDol({{T, {kNop, kNop, kNop, kBlr}, true}}, T);

    Program alone = load(dol, {relFile("b.rel", callee)});
    EXPECT_EQ(functions(alone, 0), (std::vector<Fn>{{T, T + 16}}));
    EXPECT_EQ(functions(alone, 1), (std::vector<Fn>{{s1, s1 + 16}}));

    Program p = load(dol, {relFile("b.rel", callee), relFile("a.rel", caller)});
    EXPECT_EQ(functions(p, 0), (std::vector<Fn>{{T, T + 8}, {T + 8, T + 16}}));
    EXPECT_EQ(functions(p, 1), (std::vector<Fn>{{s1, s1 + 8}}));  // a.rel: bl goes on, b ends
    EXPECT_EQ(functions(p, 2), (std::vector<Fn>{{s1, s1 + 8}, {s1 + 8, s1 + 16}}));
}

TEST(Discovery, RelReferencesAndHeaderFunctions) {
    const u32 s1 = 1u << 24;
    RelSpec spec;
    spec.id = 4;
    spec.sections = {{true, {kNop, kBlr, 0, kNop, kNop, kBlr, 0, kBlr}}, {false, {0}}};
    spec.prologSection = 1;
    spec.prologOffset = 0x1C;
    // a low-half relocation to s1+0x10 (inside the gap scan's function at +0xC: an alias) and
    // a data word relocated to the zero word at +0x8 (outside every function: an entry)
    spec.imports = {{4, {{1, 0x6, 4, 1, 0x10}, {2, 0, 1, 1, 0x8}}}};
    Program p = load(makeDol({}, 0), {relFile("r.rel", spec)});
    EXPECT_EQ(functions(p, 1), (std::vector<Fn>{{s1, s1 + 8}, {s1 + 8, s1 + 0xC}, {s1 + 0xC, s1 + 0x18},
                                                {s1 + 0x10, s1 + 0x18, true, s1 + 0xC}, {s1 + 0x1C, s1 + 0x20}}));
}

TEST(Discovery, Progress) {
    std::vector<float> reports;
    load(makeDol({{kData, {1, 2}, false}}, 0), {}, &reports);
    EXPECT_TRUE(reports.empty());

    RelSpec dataOnly;
    dataOnly.sections = {{false, {1, 2, 3}}};
    load(makeDol({{T, {kBlr}, true}}, T), {relFile("d.rel", dataOnly)}, &reports);
    EXPECT_EQ(reports, (std::vector<float>{0.2f, 0.2f, 1.0f, 1.0f}));
}

}  // namespace

namespace {

using zprrc::u64;

// The second pass as a plain fixed point: every repetition walks every entry again and scans
// every gap. The builder must give the same result while redoing only what changed.
zprrc::ModuleAnalysis plainBuild(const zprrc::Module& m, const zprrc::Seeds& seeds) {
    zprrc::ModuleAnalysis a;
    a.module = &m;
    std::set<u32> entries;
    for (u32 e : seeds.entries)
        if (m.isCode(e)) entries.insert(e);
    auto inFunction = [&](u32 v) {
        auto it = a.functions.upper_bound(v);
        return it != a.functions.begin() && v < std::prev(it)->second.end ? &std::prev(it)->second : nullptr;
    };
    for (;;) {
        a.functions.clear();
        a.jumpTables.clear();
        a.tableWords.clear();
        std::set<u32> fresh;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            u32 limit = m.sectionEnd(*it);
            if (std::next(it) != entries.end()) limit = std::min(limit, *std::next(it));
            zprrc::FunctionBody body = zprrc::buildFunction(m, *it, limit);
            a.functions[*it] = zprrc::Function{*it, body.end, false, 0, {}};
            for (u32 t : body.outTargets)
                if (m.isCode(t) && !entries.count(t)) fresh.insert(t);
            for (auto& t : body.tables) a.jumpTables[t.at] = t.targets;
            a.tableWords.insert(body.tableWords.begin(), body.tableWords.end());
        }
        if (fresh.empty())
            for (const zprrc::Section& s : m.sections) {
                if (!s.exec || s.fileOffset == 0) continue;
                for (u64 at = s.addr; at < u64(s.addr) + s.size;) {
                    u32 v = u32(at);
                    if (const zprrc::Function* f = inFunction(v)) {
                        at = f->end;
                    } else if (m.read32(v) == 0) {
                        at += 4;
                    } else {
                        fresh.insert(v);
                        auto next = a.functions.upper_bound(v);
                        u64 resume = u64(s.addr) + s.size;
                        if (next != a.functions.end()) resume = std::min<u64>(resume, next->first);
                        at = std::max<u64>(resume, at + 4);
                    }
                }
            }
        if (fresh.empty())
            for (const auto& [v, refs] : seeds.refs)
                if (m.isCode(v) && !entries.count(v) && zprrc::hasOtherRef(m.id, refs, a.tableWords) && !inFunction(v))
                    fresh.insert(v);
        if (fresh.empty()) break;
        entries.insert(fresh.begin(), fresh.end());
    }
    std::vector<zprrc::Function> aliases;
    for (const auto& [v, refs] : seeds.refs)
        if (m.isCode(v) && !a.functions.count(v) && zprrc::hasOtherRef(m.id, refs, a.tableWords))
            if (const zprrc::Function* f = inFunction(v)) aliases.push_back({v, f->end, true, f->addr, {}});
    for (auto& f : aliases) a.functions.emplace(f.addr, f);
    return a;
}

// Random code of branches, calls, returns, zero words, literals, built addresses and switches.
// Switches write their four cases (the words after the bctr) into `data` now and then.
std::vector<u32> randomText(std::mt19937& rng, u32 words, std::vector<u32>& data) {
    std::vector<u32> w;
    auto pick = [&](u32 n) { return u32(rng() % n); };
    auto target = [&] { return T + 4 * pick(words); };
    while (w.size() < words) {
        u32 at = T + 4 * u32(w.size());
        switch (pick(14)) {
        case 0: case 1: w.push_back(kNop); break;
        case 2: w.push_back(kBlr); break;
        case 3: w.push_back(0); break;
        case 4: w.push_back(bl(at, target())); break;
        case 5: w.push_back(b(at, target())); break;
        case 6: w.push_back(beq(at, target())); break;
        case 7: w.push_back(kBeqlr); break;
        case 8: w.push_back(0x12345678 + pick(1000)); break;
        case 9: {
            u32 t = target();
            w.push_back(lis(3, ha(t)));
            w.push_back(addi(3, 3, t & 0xFFFF));
            break;
        }
        case 10: w.push_back(pick(2) ? kBctr : kRfi); break;
        case 11: {
            // a bounded switch of four cases, its table in one of the eight slots of data
            u32 slot = pick(8), table = kData + 16 * slot;
            w.insert(w.end(), {cmplwi(0, 3), lis(3, ha(table)), addi(3, 3, table & 0xFFFF), slwi(0, 0, 2),
                               lwzx(0, 3, 0), mtctr(0), kBctr});
            if (pick(3))
                for (u32 j = 0; j < 4; ++j) data[4 * slot + j] = T + 4 * u32(w.size() + j);
            break;
        }
        default: w.push_back(addi(4, 4, 1)); break;
        }
    }
    w.resize(words);
    return w;
}

}  // namespace

TEST(Discovery, SameResultAsThePlainFixedPoint) {
    std::mt19937 rng(12345);
    int withTables = 0, withAliases = 0;
    for (int round = 0; round < 300; ++round) {
        u32 words = 32 + u32(rng() % 200);
        std::vector<u32> data;
        for (int i = 0; i < 40; ++i) data.push_back(rng() % 3 ? T + 4 * u32(rng() % words) : u32(rng()));
        std::vector<u32> text = randomText(rng, words, data);
        Bytes dol = makeDol({{T, text, true}, {kData, data, false}}, rng() % 2 ? T : 0);
        zprrc::Module m;
        std::string error;
        ASSERT_TRUE(zprrc::loadDol(dol, m, error));
        zprrc::SeedTable seeds;
        zprrc::collectSeeds(m, seeds);
        zprrc::ModuleAnalysis built;
        built.module = &m;
        built.build(seeds[0]);
        zprrc::ModuleAnalysis plain = plainBuild(m, seeds[0]);
        std::vector<Fn> a, b;
        for (const auto& [addr, f] : built.functions) a.push_back({f.addr, f.end, f.alias, f.body});
        for (const auto& [addr, f] : plain.functions) b.push_back({f.addr, f.end, f.alias, f.body});
        ASSERT_EQ(a, b) << "round " << round;
        ASSERT_EQ(built.jumpTables, plain.jumpTables) << "round " << round;
        ASSERT_EQ(built.tableWords, plain.tableWords) << "round " << round;
        withTables += !built.jumpTables.empty();
        withAliases += std::any_of(a.begin(), a.end(), [](const Fn& f) { return f.alias; });
    }
    EXPECT_GT(withTables, 30);  // the programs exercise tables and aliases too
    EXPECT_GT(withAliases, 30);
}
