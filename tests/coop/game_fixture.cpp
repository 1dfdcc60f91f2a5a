#include "game_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "common/elf32.h"
#include "runtime/coop/colours.h"
#include "runtime/coop/game.h"
#include "runtime/coop/session.h"
#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace coop_fixture {

namespace {

using namespace rt;

// DOL and REL rows share this limit. The REL table below takes 19 slots, which leaves 45 for
// functions of the ELF.
constexpr u32 kMaxRows = 64;

// The REL functions the hooks wrap: module id and section-1 offsets.
const std::vector<std::pair<u32, std::vector<u32>>> kRelRows = {
    {19, {0x0E78, 0x22984}}, {20, {0x16D0, 0x3361C}}, {29, {0x002C, 0x2CF50}}, {33, {0x390C, 0x2CB08}},
    {42, {0x2CF0, 0x20470}}, {82, {0x5409C}},        {83, {0x4C618}},        {84, {0x4A1E0}},
    {85, {0x56378}},         {86, {0x55084}},        {87, {0x3DCD4}},        {88, {0x53E54}},
    {89, {0xF3F8, 0x1B3E8}},
};

std::map<std::string, u32> s_symbols;
std::vector<FuncEntry> s_dol;
// The REL records hold raw pointers into the inner vectors, so these must not change size after
// load.
std::vector<std::vector<FuncEntry>> s_relFuncs;
std::vector<RelModuleCode> s_rels;
u8 s_flags[kMaxRows + 1];
u8* s_mem = nullptr;
volatile u32 s_irqPending = 0;
bool s_traceOn = false;
u32 s_relBase[256][32];
GxPipe s_gxPipe;
GameModule s_module{};
std::vector<std::pair<u32, std::vector<u8>>> s_code;   // the loaded sections, put back for each test

// A guest function receives just the context, so the slot number is baked in as a template
// argument. A slot without a function does nothing.
template <u32 I>
void standIn(Ctx& c) {
    if (s_flags[I]) return runOverride(c, I);
    u32 addr, body, end;
    if (slotFunction(I, addr, body, end)) interpretFunction(c, addr, body, end);
}
template <u32... I>
constexpr std::array<GuestFn, sizeof...(I)> standIns(std::integer_sequence<u32, I...>) {
    return {&standIn<I>...};
}
constexpr auto kStandIns = standIns(std::make_integer_sequence<u32, kMaxRows + 1>{});

void load() {
    std::vector<std::uint8_t> bytes;
    fixture::Elf32 elf;
    std::string error;
    ASSERT_TRUE(fixture::readFileBytes(COOP_GAME_ELF, bytes)) << COOP_GAME_ELF;
    ASSERT_TRUE(fixture::readElf32(bytes, elf, error)) << error;
    ASSERT_TRUE(allocGuestMemory());
    // Sections without data need no copy, because SetUp clears guest memory first.
    for (const fixture::ElfSection& s : elf.sections)
        if ((s.flags & fixture::kShfAlloc) && !s.data.empty()) s_code.emplace_back(s.addr, s.data);
    std::vector<const fixture::ElfSymbol*> funcs;
    for (const fixture::ElfSymbol& s : elf.symbols) {
        if (s.name.empty()) continue;
        s_symbols[s.name] = s.value;
        if (s.type == fixture::kSttFunc && s.size) funcs.push_back(&s);
    }
    // Slots are numbered in this order, so slot i is the i-th function by address, whatever order
    // the symbol table has.
    std::sort(funcs.begin(), funcs.end(), [](auto* a, auto* b) { return a->value < b->value; });
    for (const fixture::ElfSymbol* s : funcs) {
        const u32 i = static_cast<u32>(s_dol.size());
        s_dol.push_back({s->value, kStandIns[i], s->value, s->value + s->size});
    }
    u32 slot = static_cast<u32>(s_dol.size());
    const u32 bodySize = s_symbols.count("rel_body") ? 0x20 : 0;
    s_relFuncs.reserve(kRelRows.size());
    for (const auto& [id, offsets] : kRelRows) {
        std::vector<FuncEntry> rows;
        for (u32 off : offsets) {
            // The section number goes in the top byte: offset 0x5409C in section 1 becomes
            // 0x0105409C.
            const u32 a = 1u << 24 | off;
            rows.push_back({a, kStandIns[slot++], a, a + bodySize});
        }
        s_relFuncs.push_back(std::move(rows));
        // The last field is the module's first slot. With 20 DOL functions, module 19 takes slots
        // 20 and 21, slot is then 22, and 22 - 2 gives 20.
        s_rels.push_back({id, "stage.rel", s_relFuncs.back().data(), static_cast<u32>(s_relFuncs.back().size()),
                          slot - static_cast<u32>(s_relFuncs.back().size())});
    }
    ASSERT_LE(slot, kMaxRows);
    s_module = {kGameAbi, s_dol.data(), static_cast<u32>(s_dol.size()), nullptr, 0, nullptr, 0, nullptr,
                s_rels.data(), static_cast<u32>(s_rels.size()), slot, s_flags, nullptr, nullptr, 0, &s_mem,
                &s_irqPending, &s_traceOn, s_relBase, &s_gxPipe};
    ASSERT_TRUE(acceptGameModule(&s_module));
    setModuleMem();
    registerDolFunctions();
}

}  // namespace

std::vector<std::vector<u8>> TestLink::of(rt::coop::GameMsg type) const {
    std::vector<std::vector<u8>> out;
    for (const Sent& s : sent)
        if (s.type == static_cast<u8>(type)) out.push_back(s.bytes);
    return out;
}

// An unknown name fails the test but lets it go on with address 0. Looking up with find keeps a
// misspelt name out of the map.
u32 sym(const std::string& name) {
    auto it = s_symbols.find(name);
    EXPECT_NE(it, s_symbols.end()) << name;
    return it == s_symbols.end() ? 0 : it->second;
}

void linkRel(u32 id, bool linked, u32 section1Base) {
    s_relBase[id][1] = section1Base;
    g_relLinked[id] = linked;
}

// Tests also call this themselves between cases. The clock value is not put back then, so it
// carries over within a test.
void CoopGame::SetUp() {
    if (!g_game) load();
    std::memset(g_mem, 0, 0x01800000);
    // Must follow the clearing above, which wipes the code along with the data.
    for (const auto& [addr, data] : s_code) std::memcpy(hostp(addr), data.data(), data.size());
    {
        std::lock_guard<std::mutex> lock(g_interpMutex);
        g_overrides.clear();
    }
    // Goes with clearing the overrides: a flag left set would send its row to an override that is
    // gone.
    std::memset(s_flags, 0, sizeof s_flags);
    for (int id = 0; id < 256; ++id) linkRel(static_cast<u32>(id), false);
    rt::coop::resetState();
    rt::coop::resetPadMirror();
    rt::coop::resetColourCaches();
    link.sent.clear();
    link.inbox.clear();
    link.isConnected = link.host = true;
    rt::coop::setLink(&link);
    rt::coop::setClock([this] { return now; });
    rt::coop::setSession(true);
    c = Ctx{};
    // r1 is the PowerPC stack pointer, and interpreted bodies may build frames below it.
    c.r[1] = 0x80400000;
    c.lr = 0xDEAD0000;
}

void CoopGame::TearDown() {
    rt::coop::setLink(nullptr);
    rt::coop::setClock(nullptr);
    rt::coop::setSession(false);
}

// Strides keep the slots apart: slot 1 gets data at 0x80501000, entity at 0x80510100 and object at
// 0x80520040.
void CoopGame::plantPlayer(u32 slot, int character) {
    const u32 data = 0x80500000 + 0x1000 * slot, entity = 0x80510000 + 0x100 * slot, object = 0x80520000 + 0x40 * slot;
    wr32(rt::coop::kPlayerData + 4 * slot, data);
    wr32(rt::coop::kPlayerEntity + 4 * slot, entity);
    wr32(rt::coop::kPlayerObject + 4 * slot, object);
    wr8(data + 1, static_cast<u32>(character));
    wr32(object + 16, sym("player_main"));
    wr32(object + 20, sym("player_display"));
}

// r3 carries the first argument in and the result out, so tests read c.r[3] afterwards. Other
// registers keep what the previous call left.
void CoopGame::call(u32 address, u32 r3) {
    c.r[3] = r3;
    c.call(address);
}

}  // namespace coop_fixture
