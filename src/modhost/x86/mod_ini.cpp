/*
 * Turns INI text and plain name lists into lookup containers. A shared line walker cuts the text
 * at newlines and passes on trimmed, non-empty lines, so CRLF endings need no case of their own.
 * The INI parser carries the current section from line to line and folds section and key to lower
 * case; iniValue folds its key the same way, and the two must stay in step or lookups miss.
 */
#include "modhost/x86/mod_ini.h"

#include <fstream>
#include <iterator>

#include "modhost/x86/host.h"

namespace mh {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Calls f with each line of text, trimmed, skipping empty ones.
template <class F>
void eachLine(std::string_view text, F f) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        if (!line.empty()) f(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
}

}  // namespace

ModIni parseModIni(std::string_view text) {
    ModIni ini;
    std::string section;
    eachLine(text, [&](std::string_view line) {
        if (line[0] == '#' || line[0] == ';') return;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            // "[]" leaves the section empty, so keys after it are stored bare again.
            section = lowerAscii(std::string(trimmed(line.substr(1, line.size() - 2))));
            return;
        }
        // Only the first '=' splits: "a = b=c" stores "b=c" under "a". A repeated key overwrites
        // the earlier value.
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) return;
        const std::string key = lowerAscii(std::string(trimmed(line.substr(0, equals))));
        ini[section.empty() ? key : section + "." + key] = std::string(trimmed(line.substr(equals + 1)));
    });
    return ini;
}

ModIni readModIni(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return parseModIni(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::string iniValue(const ModIni& ini, const std::string& key, const std::string& fallback) {
    const auto found = ini.find(lowerAscii(key));
    return found == ini.end() || found->second.empty() ? fallback : found->second;
}

std::set<std::string> parseEnabledList(std::string_view text) {
    std::set<std::string> names;
    eachLine(text, [&](std::string_view line) { names.emplace(line); });
    return names;
}

}  // namespace mh
