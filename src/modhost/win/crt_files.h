// The C runtime's folder searches, with small integer handles of their own, and its status
// records.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modhost/win/paths.h"
#include "modhost/x86/cpu.h"

namespace mh {

struct CrtFindItem {
    std::string name;
    std::string path;   // the host path of the item ("." and ".." name the searched folder)
};

struct CrtFind {
    std::vector<CrtFindItem> items;   // in match order
    size_t cursor = 0;                // the next item to report
};

// Open searches by handle, from 4096 up; handles are never used again.
extern std::map<s32, CrtFind> g_crtFinds;
extern s32 g_nextCrtFind;

// The confined host path of a mod's name, or nothing with EACCES when it is refused.
std::optional<std::string> crtHostPath(Cpu& c, const std::string& name, PathUse use);

// Writes the _finddata32_t (the wide form: _wfinddata32_t) of one item: its attributes, its
// last-write time in all three time fields, its size and its name.
void putFindData32(u32 record, const CrtFindItem& item, bool wide);
// A new search's handle with its first item written, or -1 with errno.
s32 crtFindFirst(Cpu& c, const std::string& pattern, u32 record, bool wide);
// 0 with the next item written, or -1 with errno 2 and last error 18.
s32 crtFindNext(Cpu& c, s32 handle, u32 record, bool wide);
// Fills the 56-byte _stat64 record of the host path; false with errno 2 when it doesn't exist.
bool statPath(Cpu& c, const std::string& path, u32 record);
// Creates one folder at the host path: 0, or -1 with errno 17 (it exists) or 2.
s32 crtMkdir(Cpu& c, const std::string& path);

}  // namespace mh
