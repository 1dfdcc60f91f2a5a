/*
 * Turns map text into the entries of a PcMap and a PcMapParse of counts and errors. parsePcMapText
 * cuts the text into lines and hands them in order to one Reader, which splits off the note,
 * breaks the rest into blank-separated fields and picks a handler by the first word. The free read
 * functions turn one field piece into a value, or give nullopt so that the handler records an
 * error and parsing goes on. Lines act on the map at once, so their order decides which entry
 * wins. parsePcMap and loadPcMap add the file, the log and the process-wide state.
 */
#include "modhost/bridge/pcmap_parse.h"

#include <array>
#include <limits>
#include <optional>
#include <string>

#include "modhost/bridge/files.h"
#include "modhost/bridge/numbers.h"
#include "modhost/bridge/pointers.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

using std::string_view;

// Coded stack arguments therefore run from 100 to 163, clear of the register numbers 0-7.
constexpr s32 kMaxStackSlot = 63;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The tokens are views into line, so they last only as long as its text does.
std::vector<string_view> tokens(string_view line) {
    std::vector<string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isBlank(line[at])) ++at;
        const std::size_t start = at;
        while (at < line.size() && !isBlank(line[at])) ++at;
        // Trailing blanks leave start at the end of the line; without this test they would add an
        // empty token.
        if (at > start) out.push_back(line.substr(start, at - start));
    }
    return out;
}

// Every piece between separators, empty ones included.
std::vector<string_view> pieces(string_view text, char separator) {
    std::vector<string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == string_view::npos ? string_view::npos : end - start));
        if (end == string_view::npos) return out;
        // After a separator at the very end, start equals the size; the next round then adds one
        // empty piece and returns.
        start = end + 1;
    }
}

// "m<module>:<section>:<hex offset>" for a REL place, else a non-zero GameCube address.
std::optional<GameCubePlace> readPlace(string_view piece) {
    if (piece.empty()) return std::nullopt;
    if (piece[0] == 'm') {
        const auto parts = pieces(piece.substr(1), ':');
        if (parts.size() != 3) return std::nullopt;
        const s32 module = readDecimal(parts[0]), section = readDecimal(parts[1]);
        // relinked indexes the runtime's module tables with the same bounds: modules below 256,
        // sections below 32.
        if (module < 0 || module >= 256 || section < 0 || section >= 32) return std::nullopt;
        return GameCubePlace{static_cast<u32>(module), static_cast<u32>(section), readHex(parts[2])};
    }
    const u32 address = readHex(piece);
    if (address == 0) return std::nullopt;
    // Module 0 marks a plain address; unapplyMod then uses the offset alone, without a section.
    return GameCubePlace{0, 0, address};
}

// A place with an optional kind suffix, "+" or ">".
std::optional<InsnSite> readSite(string_view piece) {
    PlaceKind kind = PlaceKind::plain;
    // The suffix must come off before readPlace, which knows nothing of it. The empty test comes
    // first because back() needs a character.
    if (!piece.empty() && (piece.back() == '+' || piece.back() == '>')) {
        kind = piece.back() == '+' ? PlaceKind::plus : PlaceKind::arrow;
        piece.remove_suffix(1);
    }
    const auto place = readPlace(piece);
    if (!place) return std::nullopt;
    return InsnSite{kind, *place};
}

// The order is the x86 register encoding, and the position is the number returned: edx gives 2,
// edi gives 7.
constexpr std::array<string_view, 8> kX86Names = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};

std::optional<s32> readX86Register(string_view name) {
    for (std::size_t n = 0; n < kX86Names.size(); ++n)
        if (name == kX86Names[n]) return static_cast<s32>(n);
    return std::nullopt;
}

// r0-r31 give 0-31, f0-f31 give 32-63.
std::optional<s32> readPpcRegister(string_view name) {
    if (name.size() < 2 || (name[0] != 'r' && name[0] != 'f')) return std::nullopt;
    const s32 n = readDecimal(name.substr(1));
    if (n < 0 || n > 31) return std::nullopt;
    // n is at most 31, so setting bit 5 adds 32: f3 gives 35.
    return name[0] == 'f' ? n | 0x20 : n;
}

// An x86 register, or stack slot sN coded 100 + N.
std::optional<s32> readX86Argument(string_view name) {
    // None of the register names begins with "s", so the prefix is enough to tell a stack slot.
    if (name.size() >= 2 && name[0] == 's') {
        const s32 n = readDecimal(name.substr(1));
        if (n < 0 || n > kMaxStackSlot) return std::nullopt;
        return 100 + n;
    }
    return readX86Register(name);
}

class Reader {
public:
    explicit Reader(PcMap& map) : map_(map) {}

    void line(string_view text) {
        ++lineNumber_;
        std::string note;
        // The first "#" ends the fields wherever it stands. The note keeps the blank after it,
        // which separates it from the address in translateInsn's log line.
        if (const std::size_t hash = text.find('#'); hash != string_view::npos) {
            note = std::string(text.substr(hash + 1));
            text = text.substr(0, hash);
        }
        const auto t = tokens(text);
        if (t.empty()) return;
        // A known word with the wrong number of fields falls through to "unknown entry". Pads are
        // stored but not counted.
        if (t[0] == "pad" && t.size() == 3) map_.pads[readHex(t[1])] = {readAuto(t[2])};
        else if (t[0] == "insn" && t.size() >= 4) insn(t, std::move(note));
        else if (t[0] == "func" && t.size() >= 4) func(t, std::move(note));
        else if (t[0] == "data" && t.size() >= 4) data(t, std::move(note));
        else error("unknown entry");
    }

    PcMapParse result;

private:
    // Only the pointer is kept, and it outlives the Reader, so message must be a string literal.
    void error(const char* message) { result.errors.push_back({lineNumber_, message}); }

    // Appends, so a bad piece costs only itself and a repeated imm= option adds to the earlier
    // one.
    void sites(string_view text, std::vector<InsnSite>& into) {
        for (string_view piece : pieces(text, ','))
            if (const auto site = readSite(piece)) into.push_back(*site);
            else error("bad GameCube place");
    }

    void insn(const std::vector<string_view>& t, std::string note) {
        InsnMap e;
        e.pc = readHex(t[1]);
        e.note = std::move(note);
        // Two hex digits make a byte: "8B0D" gives 8B, then 0D.
        for (std::size_t k = 0; k + 1 < t[2].size(); k += 2) e.bytes.push_back(static_cast<u8>(readHex(t[2].substr(k, 2))));
        sites(t[3], e.sites);
        for (std::size_t k = 4; k < t.size(); ++k) {
            const string_view o = t[k];
            if (o == "inv") e.inv = true;
            else if (o.starts_with("imm=")) sites(o.substr(4), e.imm);
            else if (o.starts_with("fpu=")) e.fpu = static_cast<s32>(readHex(o.substr(4)));
            else if (o.starts_with("regs=")) registers(o.substr(5), e.regs);
            else error("unknown insn option");
        }
        // This does not drop the entry: an insn whose only site is bad gives two errors and is
        // still stored and counted.
        if (e.bytes.empty() || e.sites.empty()) error("insn needs bytes and sites");
        // std::move is only a cast here, so e.pc is still intact when it is read as the key.
        map_.insns[e.pc] = std::move(e);
        ++result.insns;
    }

    // "eax:r3,ecx:f1" sets regs[0] to 3 and regs[1] to 33; a register named twice keeps its last
    // pair.
    void registers(string_view text, RegisterMap& regs) {
        for (string_view piece : pieces(text, ',')) {
            const auto pair = pieces(piece, ':');
            const auto x86 = pair.size() == 2 ? readX86Register(pair[0]) : std::nullopt;
            const auto ppc = pair.size() == 2 ? readPpcRegister(pair[1]) : std::nullopt;
            if (x86 && ppc) regs[*x86] = *ppc;
            else error("bad register pair");
        }
    }

    void func(const std::vector<string_view>& t, std::string note) {
        FuncMap e;
        e.pc = readHex(t[1]);
        e.note = std::move(note);
        for (string_view piece : pieces(t[2], ','))
            if (const auto place = readPlace(piece)) e.places.push_back(*place);
            else error("bad GameCube address");
        // "?" means the arguments are unknown, "-" that there are none; anything else is a list.
        if (t[3] == "?") e.argsKnown = false;
        else if (t[3] != "-") arguments(t[3], e.args);
        for (std::size_t k = 4; k < t.size(); ++k) {
            const string_view o = t[k];
            if (o == "ret=eax") e.ret = RetKind::eax;
            else if (o == "ret=st0") e.ret = RetKind::st0;
            else if (o.starts_with("pop=")) e.pop = readDecimal(o.substr(4));
            else if (o.starts_with("len=")) e.len = readDecimal(o.substr(4));
            else error("unknown func option");
        }
        if (e.places.empty()) error("func needs a GameCube address");
        map_.funcs[e.pc] = std::move(e);
        ++result.funcs;
    }

    // The PowerPC register comes first here, unlike in regs=: "r3=ecx,r4=s0" gives {3, 1} and {4,
    // 100}.
    void arguments(string_view text, std::vector<FuncArg>& args) {
        for (string_view piece : pieces(text, ',')) {
            const auto pair = pieces(piece, '=');
            const auto ppc = pair.size() == 2 ? readPpcRegister(pair[0]) : std::nullopt;
            const auto x86 = pair.size() == 2 ? readX86Argument(pair[1]) : std::nullopt;
            if (ppc && x86) args.push_back({*ppc, *x86});
            else error("bad argument");
        }
    }

    void data(const std::vector<string_view>& t, std::string note) {
        DataMap e;
        e.pc = readHex(t[1]);
        e.note = std::move(note);
        const auto place = readPlace(t[2]);
        // Unlike insn and func, a data line with this error stores nothing.
        if (!place) return error("bad GameCube address");
        e.place = *place;
        e.size = readAuto(t[3]);
        for (std::size_t k = 4; k < t.size(); ++k) {
            const string_view o = t[k];
            if (o.starts_with("elem=")) e.elem = static_cast<u32>(readDecimal(o.substr(5)));
            else if (o == "ptr") e.pointer = true;
            else error("unknown data option");
        }
        // The zero test must come first, or the remainder would divide by zero. With elem=4, a
        // size of 12 passes and 10 does not.
        if (e.elem == 0 || e.size % e.elem != 0) return error("data size is not a whole number of elements");
        // Only after the checks, so that a rejected line erases nothing, and before storing, or
        // the new variable would erase itself.
        eraseOverlapped(e.pc, e.size);
        map_.data[e.pc] = std::move(e);
        ++result.variables;
    }

    // Older variables overlapping [pc, pc + size), looked for from 64 bytes below pc.
    void eraseOverlapped(u32 pc, u32 size) {
        // In 64 bits, so that a range near the top of the address space does not wrap.
        const u64 end = u64{pc} + size;
        for (auto it = map_.data.lower_bound(pc >= 64 ? pc - 64 : 0); it != map_.data.end() && it->first < end;) {
            // For a new variable at 0x1004, an older one at 0x1000 of size 8 ends at 0x1008 and
            // goes; one of size 4 only touches it and stays.
            if (u64{it->first} + it->second.size > pc) it = map_.data.erase(it);
            else ++it;
        }
    }

    PcMap& map_;
    int lineNumber_ = 0;
};

}  // namespace

PcMapParse parsePcMapText(string_view text, PcMap& map) {
    Reader reader(map);
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == string_view::npos) end = text.size();
        string_view line = text.substr(start, end - start);
        // Blanks are skipped between fields anyway, but a note would keep the carriage return and
        // carry it into the log.
        if (line.ends_with('\r')) line.remove_suffix(1);
        reader.line(line);
        start = end + 1;
    }
    // Once, after the last line, when no more entries are added or erased.
    map.reindex();
    // A member is not moved implicitly on return; without std::move the error list would be
    // copied.
    return std::move(reader.result);
}

bool parsePcMap(PcMap& map, const std::filesystem::path& path) {
    const auto text = readWholeFile(path, std::numeric_limits<std::uintmax_t>::max());
    // Nothing has touched the map yet, so it keeps its earlier entries.
    if (!text) return false;
    const PcMapParse parsed = parsePcMapText(*text, map);
    const std::string shown = pathText(path);
    for (std::size_t k = 0; k < parsed.errors.size() && k < kLoggedMapErrors; ++k)
        rt::logPrintf("[modhost] %s:%d: %s\n", shown.c_str(), parsed.errors[k].line, parsed.errors[k].message);
    rt::logPrintf("[modhost] %s: %zu instructions, %zu functions, %zu variables%s\n",
                  pathText(path.filename()).c_str(), parsed.insns, parsed.funcs, parsed.variables,
                  parsed.errors.empty() ? "" : " (with errors)");
    // Errors in single lines do not count as failure; the other entries are in use.
    return true;
}

// Nothing clears g_pcMap first, so files loaded one after another add up and the later one wins.
bool loadPcMap(const std::filesystem::path& path) {
    rt::g_relLinkObserver = onRelLink;
    const bool read = parsePcMap(g_pcMap, path);
    // Clearing the flag is enough: funcAtGameCube empties and refills its table at the next
    // lookup.
    g_funcsByGameCubeBuilt = false;   // the entries it held may be gone
    return read;
}

}  // namespace mh
