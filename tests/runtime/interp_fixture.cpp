#include "interp_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <utility>

#include "common/elf32.h"
#include "runtime/core/boot.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game.h"
#include "runtime/core/overrides.h"
#include "runtime/interp/interp.h"

namespace interp_fixture {

std::vector<std::string> g_entered;

namespace {

using namespace rt;

constexpr u32 kMaxFuncs = 64;

struct Loaded {
    std::map<std::string, u32> symbols;
    std::vector<std::string> names;   // by slot
    std::vector<FuncEntry> funcs;
};
Loaded s_loaded;
std::map<std::string, std::function<void(Ctx&)>> s_translated;

FuncEntry s_rel[1];
RelModuleCode s_relModules[1];
u8 s_flags[kMaxFuncs + 1];
u8* s_mem = nullptr;
volatile u32 s_irqPending = 0;
bool s_traceOn = false;
// Indexed by module id, then by section number.
u32 s_relBase[256][32];
GxPipe s_gxPipe;
GameModule s_module{};

// The table entry of slot I: the override check of a translated function, then its body.
template <u32 I>
void standIn(Ctx& c) {
    g_entered.push_back(I < s_loaded.names.size() ? s_loaded.names[I] : "rel");
    // The flag is tested before the host body, so a flagged slot bypasses whatever setTranslated
    // installed.
    if (s_flags[I]) return runOverride(c, I);
    auto it = s_translated.find(s_loaded.names[I]);
    if (it != s_translated.end()) return it->second(c);
    u32 addr, body, end;
    if (slotFunction(I, addr, body, end)) interpretFunction(c, addr, body, end);
}

template <u32... I>
constexpr std::array<GuestFn, sizeof...(I)> standIns(std::integer_sequence<u32, I...>) {
    // A table entry is a bare function pointer with no slot argument, so each slot needs its own
    // instantiation to know its number.
    return {&standIn<I>...};
}
constexpr auto kStandIns = standIns(std::make_integer_sequence<u32, kMaxFuncs + 1>{});

void load() {
    std::vector<std::uint8_t> bytes;
    fixture::Elf32 elf;
    std::string error;
    ASSERT_TRUE(fixture::readFileBytes(INTERP_FIXTURES_ELF, bytes)) << INTERP_FIXTURES_ELF;
    ASSERT_TRUE(fixture::readElf32(bytes, elf, error)) << error;
    ASSERT_TRUE(allocGuestMemory());
    for (const fixture::ElfSection& s : elf.sections)
        if ((s.flags & fixture::kShfAlloc) && !s.data.empty()) std::memcpy(hostp(s.addr), s.data.data(), s.size);
    std::vector<const fixture::ElfSymbol*> funcs;
    for (const fixture::ElfSymbol& s : elf.symbols) {
        if (s.name.empty()) continue;
        s_loaded.symbols[s.name] = s.value;
        // A function symbol of size 0 can still be found by sym but gets no slot.
        if (s.type == fixture::kSttFunc && s.size) funcs.push_back(&s);
    }
    std::sort(funcs.begin(), funcs.end(), [](auto* a, auto* b) { return a->value < b->value; });
    // Strictly less, because the REL row takes the slot after the last function: 63 functions fill
    // slots 0 to 62 and the REL gets 63.
    ASSERT_LT(funcs.size(), kMaxFuncs);
    for (const fixture::ElfSymbol* s : funcs) {
        const u32 i = static_cast<u32>(s_loaded.funcs.size());
        s_loaded.names.push_back(s->name);
        s_loaded.funcs.push_back({s->value, kStandIns[i], s->value, s->value + s->size});
    }
    // One REL row after main.dol's: a function over ret_one's code, at section 1 offset 0.
    const u32 relSlot = static_cast<u32>(s_loaded.funcs.size());
    s_loaded.names.push_back("rel");
    // The end is exclusive: 12 bytes cover three instruction words.
    s_rel[0] = {kRelFunc, kStandIns[relSlot], kRelFunc, kRelFunc | 12};
    s_relModules[0] = {kRelId, "fixture.rel", s_rel, 1, relSlot};
    // The record keeps a raw pointer into s_loaded.funcs, so that vector must not grow from here
    // on.
    s_module = {kGameAbi, s_loaded.funcs.data(), relSlot, nullptr, 0, nullptr, 0, nullptr, s_relModules, 1,
                relSlot + 1, s_flags, nullptr, nullptr, 0, &s_mem, &s_irqPending, &s_traceOn, s_relBase, &s_gxPipe};
    ASSERT_TRUE(acceptGameModule(&s_module));
    setModuleMem();
    registerDolFunctions();
    // With this base, section 1 offset 0 of module 9 resolves to ret_one. linkRel later toggles
    // only the linked mark and leaves the base alone.
    if (const auto at = s_loaded.symbols.find("ret_one"); at != s_loaded.symbols.end()) s_relBase[kRelId][1] = at->second;
}

}  // namespace

u32 sym(const std::string& name) {
    auto it = s_loaded.symbols.find(name);
    EXPECT_NE(it, s_loaded.symbols.end()) << name;
    return it == s_loaded.symbols.end() ? 0 : it->second;
}

u32 slot(const std::string& name) {
    auto it = std::find(s_loaded.names.begin(), s_loaded.names.end(), name);
    EXPECT_NE(it, s_loaded.names.end()) << name;
    // An unknown name yields names.size(), at most 64, which still indexes inside s_flags.
    return static_cast<u32>(it - s_loaded.names.begin());
}

bool flagged(const std::string& name) { return s_flags[slot(name)] != 0; }

void setTranslated(const std::string& name, std::function<void(Ctx&)> body) { s_translated[name] = std::move(body); }

void linkRel(bool linked) { g_relLinked[kRelId] = linked; }

// Tests may also call this midway to start over, as a loop over independent cases does.
void InterpTest::SetUp() {
    if (!g_game) load();
    {
        std::lock_guard<std::mutex> lock(g_interpMutex);
        g_codePatches.clear();
        g_overrides.clear();
        g_interpSlots.clear();
    }
    // Recount the patches the fetch sees: removing a patch that is not there changes nothing.
    addCodePatch(0, 0);
    removeCodePatch(0);
    g_interpAll = false;
    // Clearing the containers above bypasses the remove functions, so the flags need their own
    // reset.
    std::memset(s_flags, 0, sizeof s_flags);
    linkRel(false);
    s_translated.clear();
    g_entered.clear();
    s_irqPending = 0;
    c = Ctx{};
    c.r[1] = 0x80400000;   // a stack
    c.lr = 0xDEAD0000;
}

}  // namespace interp_fixture
