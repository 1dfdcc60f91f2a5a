/*
 * Interprets the enabled cheats' code words against the game's main memory on each run. The list
 * comes from the cheat file, and the enabled names are copied from the settings, so a run works on
 * its own copy and holds no lock meanwhile. Writes to data take effect at once, while writes and
 * inserts aimed at translated code are gathered in a map of patches. When the cheats have run,
 * runCheats compares that map with the one from the previous run and adds or removes only what
 * differs.
 */
#include "runtime/patches/cheats.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "runtime/core/overrides.h"
#include "runtime/settings/settings.h"

namespace rt {

namespace {

constexpr u32 kMainStart = 0x80000000, kMainEnd = 0x81800000;   // main memory, cached mirror

bool inMain(u32 a) { return a >= kMainStart && a < kMainEnd; }

struct CheatListStore {
    // Guards the one read of the file; setCheatList uses it up as well, so that a list it sets is
    // not overwritten by a later read.
    std::once_flag once;
    std::vector<Cheat> list;
};

CheatListStore& listStore() {
    static CheatListStore s;
    return s;
}

std::vector<Cheat> readCheatFile() {
    std::ifstream in(kCheatFile, std::ios::binary);
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    return parseCheatList(text.str());
}

// The engine's state. The names are shared with the main thread under the lock; the patches
// and inserts belong to the game thread.
std::mutex g_cheatMutex;
std::set<std::string> g_cheatNames;
// Stays false until the first copy of the names, which lets runCheats fetch them itself when
// nobody has called syncEnabledCheats yet.
bool g_cheatsSynced = false;
std::map<u32, u32> g_cheatPatches;
// The guest address of each insert's code, by cheat index and word index. Kept between runs so
// that an insert is allocated once and not on every frame.
std::map<std::pair<size_t, size_t>, u32> g_cheatInserts;

// Aligns the address down and reads 0 outside main memory, so a stray pointer in a cheat makes no
// wild read.
u32 readWord(u32 a) { return inMain(a & ~3u) ? rd32(a & ~3u) : 0; }
u32 readHalf(u32 a) { return inMain(a & ~1u) ? rd16(a & ~1u) : 0; }

// One cheat's run: its registers and condition stack.
class CheatRun {
public:
    CheatRun(const Cheat& cheat, size_t index, std::map<u32, u32>& patches) : cheat_(cheat), index_(index), patches_(patches) {}

    void run() {
        const std::vector<u32>& w = cheat_.codes;
        // Stepping by pairs leaves out an odd word at the end.
        for (size_t i = 0; i + 1 < w.size();) {
            const size_t skip = line(i, w[i], w[i + 1]);
            if (skip == 0) return;   // a truncated insert claims the rest of the words
            i += skip;
        }
    }

private:
    // Each nested condition has to hold; with an empty stack the cheat runs unconditionally.
    bool executes() const {
        for (bool b : stack_)
            if (!b) return false;
        return true;
    }
    void pop(size_t n) {
        while (n-- && !stack_.empty()) stack_.pop_back();
    }
    // A zero half leaves its register as it is. 0x80008100 sets ba_ to 0x80000000 and po_ to
    // 0x81000000.
    void registers(u32 w1) {
        if (w1 >= 0x10000) ba_ = w1 & 0xFFFF0000;
        if (w1 & 0xFFFF) po_ = w1 << 16;
    }

    // Runs the line at word i; the number of words it takes (0 ends the cheat).
    size_t line(size_t i, u32 w0, u32 w1) {
        // The mask 0xEE drops bit 0x10, which picks po_ over ba_, and bit 0x01, which is the top
        // bit of the 25-bit offset. 0x04123456 is thus code 4 at ba_ + 0x123456, and 0x14123456
        // the same at po_.
        const u32 t = w0 >> 24, code = t & 0xEE, offset = w0 & 0x1FFFFFF;
        const u32 base = (w0 & 0x10000000) ? po_ : ba_;

        if (w0 >= 0x20000000 && code < 0x2F) {
            // An odd address first closes the preceding condition. Conditions are evaluated and
            // pushed even inside a false one, so that later pops still match their pushes.
            if ((w0 & 1) && !stack_.empty()) stack_.pop_back();
            const u32 a = base + (w0 & 0x1FFFFFE);
            bool result;
            if (code < 0x28) {
                const u32 v = readWord(a);
                result = code == 0x20 ? v == w1 : code == 0x22 ? v != w1 : code == 0x24 ? v > w1 : v < w1;
            } else {
                // The high half of w1 names the bits to ignore. With w1 = 0x00FF1200 a halfword of
                // 0x1234 is masked to 0x1200 and counts as equal.
                const u32 v = readHalf(a) & ~(w1 >> 16) & 0xFFFF, want = w1 & 0xFFFF;
                result = code == 0x28 ? v == want : code == 0x2A ? v != want : code == 0x2C ? v > want : v < want;
            }
            stack_.push_back(result);
            return 2;
        }
        switch (t) {
        case 0xDE: stack_.push_back(po_ >= (w1 & 0xFFFF0000) && po_ < (w1 << 16)); return 2;
        case 0xE2:
            pop((w0 & 0xFF) ? (w0 & 0xFF) : 1);
            registers(w1);
            return 2;
        case 0xE0:
            stack_.clear();
            registers(w1);
            return 2;
        // Dispatched before the check of the conditions, because the insert's own words must be
        // stepped over even when it is not applied.
        case 0xC2: case 0xC3: case 0xD2: case 0xD3: return insert(i, t, offset, w1);
        default: break;
        }
        if (!executes()) return 2;
        if (t < 0x20) {
            const u32 at = base + offset;
            if (code == 0) {
                // The high half counts the repeats after the first write: 0x00030063 writes 0x63
                // to four bytes.
                for (u32 k = 0; k <= w1 >> 16; ++k) cheatWrite(patches_, at + k, w1 & 0xFF, 1);
            } else if (code == 2) {
                for (u32 k = 0; k <= w1 >> 16; ++k) cheatWrite(patches_, at + 2 * k, w1 & 0xFFFF, 2);
            } else if (code == 4) {
                cheatWrite(patches_, at, w1, 4);
            }
        } else if ((t >> 4) == 4) {
            u32 v = w1;
            if (w0 & 0x00100000) v += (t & 8) ? po_ : ba_;
            // Offsets below 24 MB are turned into cached addresses: 0x00300000 becomes 0x80300000.
            if (v < 0x01800000) v |= 0x80000000;
            switch (t & 0xE) {
            case 0x0: ba_ = readWord(v); break;
            case 0x2: ba_ = v; break;
            case 0x8: po_ = readWord(v); break;
            case 0xA: po_ = v; break;
            default: break;
            }
        }
        return 2;
    }

    size_t insert(size_t i, u32 t, u32 offset, u32 lines) {
        const std::vector<u32>& w = cheat_.codes;
        // Counted in 64 bits, since doubling a large line count would wrap in 32 and pass the test
        // below.
        const u64 words = 2 * u64(lines);
        if (i + 2 + words > w.size()) return 0;
        const u32 target = (t >= 0xD2 ? po_ : ba_) + offset;
        if (executes() && inMain(target) && isInFunction(target)) {
            u32& copy = g_cheatInserts[{index_, i}];
            if (copy == 0) {
                std::vector<u32> code(w.begin() + static_cast<std::ptrdiff_t>(i + 2),
                                      w.begin() + static_cast<std::ptrdiff_t>(i + 2 + words));
                // The last word is the slot for the branch back. A closing zero is reused for it;
                // otherwise, or with no code at all, a slot is added.
                if (code.empty() || code.back() != 0) code.push_back(0);
                copy = allocGuestCode(code);
                const u32 last = copy + 4 * static_cast<u32>(code.size() - 1);
                // A PowerPC relative branch to the instruction after the target, so the replaced
                // one runs only if the insert repeats it. From 0x80004000 back to 0x80003104 the
                // distance is -0xEFC, giving 0x4BFFF104.
                wr32(last, 0x48000000 | ((target + 4 - last) & 0x3FFFFFC));
            }
            patches_[target & ~3u] = 0x48000000 | ((copy - target) & 0x3FFFFFC);
        }
        return static_cast<size_t>(2 + words);
    }

    const Cheat& cheat_;
    size_t index_;
    std::map<u32, u32>& patches_;
    u32 ba_ = kMainStart, po_ = kMainStart;
    std::vector<bool> stack_;
};

bool isHex(const std::string& s) {
    // Eight digits at most, so the value fits the 32-bit word it is stored in.
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

std::vector<Cheat> parseCheatList(std::string_view text) {
    std::vector<Cheat> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::vector<std::string> fields;
        size_t at = 0;
        // Cuts off three fields at their tabs; what follows the third tab is the code words. A
        // cheat without any words is kept and does nothing.
        for (int f = 0; f < 3; ++f) {
            const size_t tab = line.find('\t', at);
            if (tab == std::string_view::npos) break;
            fields.emplace_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        if (fields.size() != 3 || fields[0].empty()) continue;
        Cheat cheat{fields[0], fields[1], fields[2], {}};
        std::istringstream words{std::string(line.substr(at))};
        std::string word;
        bool good = true;
        while (words >> word) {
            if (!isHex(word)) {
                good = false;
                break;
            }
            cheat.codes.push_back(static_cast<u32>(std::strtoul(word.c_str(), nullptr, 16)));
        }
        if (good) out.push_back(std::move(cheat));
    }
    return out;
}

const std::vector<Cheat>& cheatList() {
    CheatListStore& s = listStore();
    std::call_once(s.once, [&] { s.list = readCheatFile(); });
    return s.list;
}

void setCheatList(std::vector<Cheat> list) {
    CheatListStore& s = listStore();
    // Marks the read as done without reading.
    std::call_once(s.once, [] {});
    s.list = std::move(list);
    g_cheatInserts.clear();   // keyed by positions in the old list
}

void syncEnabledCheats() {
    std::set<std::string> names;
    {
        // The two locks are taken one after the other, not nested, so this sets no lock order
        // between them.
        std::lock_guard lock(settingsMutex());
        names = settings().cheats;
    }
    std::lock_guard lock(g_cheatMutex);
    g_cheatNames = std::move(names);
    g_cheatsSynced = true;
}

void cheatWrite(std::map<u32, u32>& patches, u32 address, u32 value, u32 size) {
    if (!inMain(address)) return;
    const u32 word = address & 0x81FFFFFC;
    const bool crosses = (address & 3) + size > 4;
    if (isInFunction(word) || (crosses && isInFunction(word + 4))) {
        if (crosses) return;   // no single code word to merge it into
        auto at = patches.find(word);
        // Builds on this run's earlier patch of the word, so that several small writes to one
        // instruction add up.
        const u32 current = at != patches.end() ? at->second : rd32(word);
        const u32 mask = size == 1 ? 0xFF : size == 2 ? 0xFFFF : 0xFFFFFFFF;
        // Big-endian placement: a byte at offset 1 is shifted by 32 - 8 - 8 = 16, a halfword at
        // offset 2 by 0.
        const u32 shift = (32 - 8 * (address & 3) - 8 * size) % 32;
        patches[word] = ((value & mask) << shift) | (current & ~(mask << shift));
        return;
    }
    for (u32 k = 0; k < size; ++k) {
        const u32 a = address + k;
        if (inMain(a)) wr8(a, value >> (8 * (size - 1 - k)));
    }
}

void runCheats() {
    std::set<std::string> names;
    {
        std::unique_lock lock(g_cheatMutex);
        if (!g_cheatsSynced) {
            // syncEnabledCheats takes this same mutex, which is not recursive, so it has to be
            // free during the call.
            lock.unlock();
            syncEnabledCheats();
            lock.lock();
        }
        names = g_cheatNames;
    }
    std::map<u32, u32> patches;
    const std::vector<Cheat>& list = cheatList();
    for (size_t i = 0; i < list.size(); ++i)
        if (names.count(list[i].name)) CheatRun(list[i], i, patches).run();

    // Takes back patches that no cheat asked for this time, be it disabled or with a condition now
    // false. Data already written is not restored.
    for (auto it = g_cheatPatches.begin(); it != g_cheatPatches.end();) {
        if (patches.count(it->first)) {
            ++it;
            continue;
        }
        removeCodePatch(it->first);
        it = g_cheatPatches.erase(it);
    }
    for (const auto& [address, word] : patches) {
        auto at = g_cheatPatches.find(address);
        if (at != g_cheatPatches.end() && at->second == word) continue;
        addCodePatch(address, word);
        interpretAt(address);
        g_cheatPatches[address] = word;
    }
}

const std::map<u32, u32>& cheatPatches() { return g_cheatPatches; }

}  // namespace rt
