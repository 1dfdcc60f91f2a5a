// The map files (pcmap_auto.txt, then pcmap.txt): one entry per line, "#" starts the line's
// note. The text reader is pure (text in, entries and error lines out); parsePcMap reads the
// file and logs; loadPcMap also makes the bridge follow the game's REL links.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "modhost/bridge/pcmap.h"

namespace mh {

struct PcMapError {
    int line;              // from 1; every line counts
    const char* message;
};

struct PcMapParse {
    std::vector<PcMapError> errors;   // every error, in line order (only the first 20 are logged)
    std::size_t insns = 0, funcs = 0, variables = 0;   // entries stored, replacements included
};

inline constexpr int kLoggedMapErrors = 20;   // per file

// Adds the text's entries to map: a later entry at the same PC address replaces an earlier
// one; a variable erases the older variables it overlaps.
PcMapParse parsePcMapText(std::string_view text, PcMap& map);

// False, and no line logged, when the file cannot be opened; otherwise logs the first errors
// with the path and line, then the summary line, and gives true.
bool parsePcMap(PcMap& map, const std::filesystem::path& path);

// parsePcMap into the process's map, after installing onRelLink as the runtime's observer.
bool loadPcMap(const std::filesystem::path& path);

// Called by the runtime after each REL link and unlink. A game thread that may not wait for the
// guest lock (its holder waits in game code) takes an unlinked module's code patches out at once
// and leaves the rest to the holder.
void onRelLink(u32 moduleId, bool linked);
// What a link does for each instruction that waits for the module: translateInsn.
using TranslateStep = void (*)(const InsnMap& entry);
// onRelLink with another such step, so that tests can make it fail.
void onRelLinkTranslating(u32 moduleId, bool linked, TranslateStep translate);
// With the guest lock held, after a game call of mod code returned: follows the links and
// unlinks that game threads left meanwhile.
void followDeferredRelLinks();

}  // namespace mh
