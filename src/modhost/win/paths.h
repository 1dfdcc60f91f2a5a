// The one mapping from the Windows names mods use to host paths, the file-replacement tables,
// the emulated absolute names and the search-pattern rules; and the confinement every mapped
// path passes before a file call uses it, so mod code reaches no file outside the game's and
// the mods' folders.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mh {

// Game file name (normalised) to the host path that replaces it.
extern std::map<std::string, std::string> g_fileReplacements;
// The enabled mods' gd_PC folders, searched in order (the last mod loaded first).
extern std::vector<std::string> g_replacementDirs;

// The name with '/' separators, relative to the game's folder when it names a place in it
// through the emulated C:\ZPRX.
std::string inGameFolder(const std::string& name);
std::string mapModPath(const std::string& name);
std::string resolveReplacement(const std::string& name);
std::string normalizeGamePath(const std::string& name);
// An empty target removes the name's replacement.
void addFileReplacement(const std::string& name, const std::string& target);
std::string fullPathName(const std::string& name);
std::string crtFullPath(const std::string& name);
// The folder part ("." when there is none) and the name pattern ("*.*" made "*").
std::pair<std::string, std::string> splitFindPattern(const std::string& pattern);
bool wildcardMatch(const std::string& pattern, const std::string& name);

// What a file call does with a path: reading (opening to read, listing, asking about it) or
// changing (creating, writing, truncating, deleting, renaming).
enum class PathUse { Read, Change };

// The roots of the confinement: the game's folder (the working folder) and the mods folder,
// resolved once, links included; each mod's own folder is added as the mods manager finds it.
// Without a call the mods folder is "mods".
void setPathRoots(const std::string& modsFolder);
void addModFolderRoot(const std::string& folder);

// The host path a file call of mod code may use for name: mapped, its missing parts found
// whatever their ASCII case (as Windows would), normalised with links resolved, and inside
// the allowed roots for that use. Nothing when refused; the refusal is logged (capped) and the
// caller fails with ERROR_ACCESS_DENIED (5) or EACCES (13).
std::optional<std::string> confinedModPath(const std::string& name, PathUse use);

}  // namespace mh
