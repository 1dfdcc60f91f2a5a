// The C runtime oracle as a mod, line for line against the same program built natively.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "modhost/x86/host.h"
#include "platform/platform.h"
#include "runtime_standin.h"

namespace {

// A file that can't be opened gives an empty list, which the test's minimum of 300 lines catches.
std::vector<std::string> nativeLines() {
    std::ifstream in(std::string(MODHOST_CRT_MODS) + "/oracle_native.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Loads the oracle DLL, calls its runOracle export on the emulated processor and collects what it
// logged. A failed load gives an empty list, so the line counts differ and the test stops.
std::vector<std::string> modLines() {
    // Fixes the time zone before the DLL loads, so that local times don't depend on the machine;
    // tzset makes the C library take up the new value.
    platform::setEnv("TZ", "UTC");
    tzset();
    mh::Host& h = mh::host();
    h.modName = "oracle";
    const mh::Module* m = h.loadDll(std::string(MODHOST_CRT_MODS) + "/oracle.dll");
    if (!m) return {};
    auto& logged = modhost_test::loggedLines();
    // Lines logged before the call, loading included, are not part of the oracle's output.
    const size_t first = logged.size();
    h.cpu.call(m->exports.at("runOracle"));
    std::vector<std::string> lines;
    const std::string prefix = "[oracle] ";
    // Cuts the prefix and the closing newline: "[oracle] end\n" has 13 characters, 13 - 9 - 1 = 3,
    // which leaves "end".
    for (size_t k = first; k < logged.size(); ++k)
        if (logged[k].starts_with(prefix)) lines.push_back(logged[k].substr(prefix.size(), logged[k].size() - prefix.size() - 1));
    return lines;
}

// The distance in units in the last place of the type, with NaNs equal to each other.
template <class Float, class Bits>
std::uint64_t ulps(Float a, Float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : ~0ull;
    // Floats are stored as sign and magnitude, so negative patterns are mirrored to make integer
    // order follow numeric order. For float, -0.0 has the bits of the smallest int32 and maps to
    // 0, like +0.0; the next value below maps to -1.
    const auto ordered = [](Float v) {
        const auto bits = static_cast<std::int64_t>(std::bit_cast<Bits>(v));
        return bits < 0 ? std::int64_t{std::numeric_limits<Bits>::min()} - bits : bits;
    };
    const std::int64_t x = ordered(a), y = ordered(b);
    return static_cast<std::uint64_t>(x > y ? x - y : y - x);
}

std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    return w;
}

// What the mod host gives where it defines the result itself.
std::string definedValue(const std::string& key) {
    if (key == "=rand") return "41 18467 6334";
    if (key == "=strerror") return "error 2";
    if (key == "=localeconv") return ". []";
    if (key == "=setlocale") return "C";
    if (key == "=strtof") return "0.1";
    // Each item is key.index, with the key being the index modulo 3. Equal keys keep rising
    // indices, which a sort that isn't stable need not give. The closing blank belongs to the
    // value.
    if (key == "=qsort stable") return "0.0 0.3 0.6 0.9 1.1 1.4 1.7 1.10 2.2 2.5 2.8 2.11 ";
    return "(no value for " + key + ")";
}

// The first character of a key picks the comparison: "=" against definedValue, "~" number by
// number within 4 units in the last place, anything else as exact text.
TEST(CrtOracle, TheModPrintsWhatTheNativeBuildPrints) {
    const std::vector<std::string> expected = nativeLines(), got = modLines();
    ASSERT_GT(expected.size(), 300u);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_EQ(got.back(), "end");
    int defined = 0, transcendental = 0;
    for (size_t k = 0; k < got.size(); ++k) {
        const std::string& line = expected[k];
        const size_t colon = line.find(": ");
        const std::string key = line.substr(0, colon);
        // A line without ": ", such as "end", makes colon npos; colon + 2 then wraps to 1, so just
        // the first character is compared here and the whole line further down.
        ASSERT_EQ(got[k].substr(0, colon + 2), line.substr(0, colon + 2)) << k;
        if (key.starts_with("=")) {
            ++defined;
            EXPECT_EQ(got[k].substr(colon + 2), definedValue(key)) << key;
        } else if (key.starts_with("~")) {
            ++transcendental;
            const auto a = words(got[k].substr(colon + 2)), b = words(line.substr(colon + 2));
            ASSERT_EQ(a.size(), b.size()) << key;
            // Single precision results are narrowed first, as their distance has to be counted in
            // float steps; one float step spans 2^29 double steps.
            const bool single = key.starts_with("~float");
            for (size_t w = 0; w < a.size(); ++w) {
                const double x = std::strtod(a[w].c_str(), nullptr), y = std::strtod(b[w].c_str(), nullptr);
                const std::uint64_t distance = single ? ulps<float, std::int32_t>(static_cast<float>(x), static_cast<float>(y))
                                                      : ulps<double, std::int64_t>(x, y);
                EXPECT_LE(distance, 4u) << key << ": " << got[k] << " against " << line;
            }
        } else {
            EXPECT_EQ(got[k], line);
        }
    }
    // One for each key that definedValue knows, so a line of that kind can't drop out of both
    // outputs unnoticed.
    EXPECT_EQ(defined, 6);
    EXPECT_EQ(modhost_test::countLogged("which the mod host does not provide"), 0);
    EXPECT_GT(transcendental, 100);
}

}  // namespace
