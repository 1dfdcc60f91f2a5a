/*
 * Collects the game's code from a disc image in memory and computes one digest over it. The file
 * list is narrowed by ending, then each candidate is read, and a packed one is probed first and
 * unpacked only if it starts like a code module. Sorting comes before hashing, so the digest
 * depends on names and contents and not on the order of the disc's list. A read failure or a
 * cancel ends the work with ok still false.
 */
#include "launcher/setup/extraction.h"

#include <algorithm>

#include "runtime/assets/disc_image.h"
#include "runtime/assets/prs.h"
#include "runtime/assets/sha1.h"

namespace launcher {

namespace {

constexpr std::size_t kPrsProbeBytes = 512;     // read of a packed file to tell code from art
constexpr std::uint64_t kPrsProbeOutput = 64;   // unpacked bytes enough for a REL header

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Changes ASCII letters only, so the result doesn't depend on the locale.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

bool looksLikeRel(std::span<const std::uint8_t> b) {
    // Keeps the word reads below in bounds; a probe that unpacks to less than a header is refused
    // here too.
    if (b.size() < 64) return false;
    auto word = [&](std::size_t at) { return rt::readBe32(b.data() + at); };
    std::uint32_t id = word(0x00), sections = word(0x0C), table = word(0x10), version = word(0x1C);
    return id >= 1 && id <= 4095 && word(0x04) == 0 && word(0x08) == 0 && sections >= 2 && sections <= 63 &&
           (table == 64 || table == 72 || table == 76) && version >= 1 && version <= 3;
}

// The zero byte and the length mark where name and contents end, so bytes can't shift between them
// unnoticed. A module of 0x1234 bytes has the tail 00 34 12 followed by six zero bytes.
void hashModule(Sha1& sha, std::string_view name, std::span<const std::uint8_t> bytes) {
    std::uint8_t tail[9] = {0};
    for (int i = 0; i < 8; ++i) tail[1 + i] = std::uint8_t(std::uint64_t(bytes.size()) >> (8 * i));
    sha.update(name.data(), name.size());
    sha.update(tail, sizeof tail);
    sha.update(bytes.data(), bytes.size());
}

Extraction extractProgram(const std::filesystem::path& image, const StepContext& step) {
    Extraction result;
    auto fail = [&](std::string text) {
        result.error = std::move(text);
        // Moves out whatever was gathered so far, so the caller must look at ok before using the
        // modules.
        return std::move(result);
    };
    step.report(0, {});
    rt::DiscImage disc;
    std::string reason;
    if (!disc.open(image, reason) || !disc.readDol(result.program))
        return fail("Can't read the game's program from the disc image.");

    std::vector<rt::DiscFile> candidates;
    for (rt::DiscFile& f : disc.listFiles()) {
        std::string lower = lowered(f.path);
        // The length test drops a path that is nothing but the ending.
        if (lower.size() > 4 && (endsWith(lower, ".rel") || endsWith(lower, ".prs"))) candidates.push_back(std::move(f));
    }
    std::size_t packed = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (step.cancelRequested()) return fail(kCancelledText);
        const rt::DiscFile& f = candidates[i];
        std::string name = f.path;
        // Flattens the path into a single name: "a/b.rel" becomes "a_b.rel".
        std::replace(name.begin(), name.end(), '/', '_');
        std::vector<std::uint8_t> bytes;
        auto unreadable = [&] { return fail("Can't read " + f.path + " from the disc image."); };
        // Only these two spellings are packed modules; the texture archives among them are
        // told apart by the first unpacked bytes, so they are never read whole.
        if (endsWith(name, ".prs") || endsWith(name, ".PRS")) {
            if (!disc.readRange(f.offset, std::min<std::uint64_t>(f.size, kPrsProbeBytes), bytes)) return unreadable();
            // The start of the packed data is enough for the header; a file that doesn't pass is
            // skipped without an error.
            if (looksLikeRel(rt::prsDecompress(bytes, kPrsProbeOutput))) {
                if (!disc.readRange(f.offset, f.size, bytes)) return unreadable();
                // The ending is replaced, so "a/b.prs" is stored as "a_b_prs.rel" and stays
                // distinct from an unpacked "a/b.rel".
                result.modules.push_back({name.substr(0, name.size() - 4) + "_prs.rel", rt::prsDecompress(bytes)});
                ++packed;
            }
        } else {
            // Taken as it is, without the header test.
            if (!disc.readRange(f.offset, f.size, bytes)) return unreadable();
            result.modules.push_back({std::move(name), std::move(bytes)});
        }
        step.report(float(double(i + 1) / double(candidates.size())),
                    std::to_string(result.modules.size()) + " code modules found");
    }
    std::sort(result.modules.begin(), result.modules.end(),
              [](const ExtractedModule& a, const ExtractedModule& b) { return a.name < b.name; });

    Sha1 sha;
    // The program always goes first, outside the sorted modules; changing this order or the name
    // changes the digest.
    hashModule(sha, "main.dol", result.program);
    for (const ExtractedModule& m : result.modules) hashModule(sha, m.name, m.bytes);
    result.digest = sha.hexDigest();
    step.logLine("main.dol " + std::to_string(result.program.size()) + " bytes, " +
                 std::to_string(result.modules.size()) + " code modules (" + std::to_string(packed) +
                 " PRS-compressed); program SHA-1 " + result.digest);
    result.ok = true;
    return result;
}

}  // namespace launcher
