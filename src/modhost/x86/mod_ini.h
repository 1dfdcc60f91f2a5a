// The mods folder's two text files as the runtime reads them: a mod's mod.ini and the
// launcher's enabled.txt. The parsers are pure functions over the text.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace mh {

// Stored names ("section.key", or the key alone before the first section line; both lower-case)
// to values.
using ModIni = std::map<std::string, std::string>;

ModIni parseModIni(std::string_view text);
// A file that can't be opened gives an empty map.
ModIni readModIni(const std::string& path);
// The value stored under key (any case), or fallback when it is missing or empty.
std::string iniValue(const ModIni& ini, const std::string& key, const std::string& fallback);

// The enabled mods' folder names: each line trimmed, empty lines left out.
std::set<std::string> parseEnabledList(std::string_view text);

}  // namespace mh
