#include "runtime/core/code_names.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/game.h"
#include "runtime/core/hle.h"

namespace rt {

namespace {

// The guest entry of a translated main-program function, from its generated name
// "rt::f_XXXXXXXX" (or its "_orig" body, its "_in" internal entry or that entry's "_in_rest"
// body, or the "_in_own" copy of that entry for the function's own calls and its "_in_own_rest");
// 0 for anything else.
u32 translatedEntry(const char* symbol) {
    static constexpr char kPrefix[] = "rt::f_";
    if (std::strncmp(symbol, kPrefix, sizeof kPrefix - 1) != 0) return 0;
    const char* hex = symbol + sizeof kPrefix - 1;
    u32 addr = 0;
    for (int i = 0; i < 8; ++i) {
        char c = hex[i];
        u32 digit;
        if (c >= '0' && c <= '9') digit = static_cast<u32>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<u32>(c - 'A' + 10);
        else return 0;
        addr = addr << 4 | digit;
    }
    const char* rest = hex + 8;
    for (const char* suffix : {"", "_orig", "_in", "_in_rest", "_in_own", "_in_own_rest"})
        if (std::strcmp(rest, suffix) == 0) return addr;
    return 0;
}

// The main-program function whose translated code starts nearest below the address, when the
// address lies in the game module: a module built without symbols (as for Windows) is named
// from its own function table. 0 when there is none.
u32 nearestTranslatedEntry(const platform::CodeModule& module, std::uintptr_t address) {
    if (!g_game || g_game->dolFuncCount == 0) return 0;
    const auto first = reinterpret_cast<std::uintptr_t>(g_game->dolFuncs[0].fn);
    if (first < module.base || first >= module.end) return 0;
    std::uintptr_t best = 0;
    u32 entry = 0;
    for (u32 i = 0; i < g_game->dolFuncCount; ++i) {
        const auto fn = reinterpret_cast<std::uintptr_t>(g_game->dolFuncs[i].fn);
        if (fn <= address && fn > best) best = fn, entry = g_game->dolFuncs[i].addr;
    }
    return entry;
}

}  // namespace

void codeName(const platform::CodeModule& module, std::uintptr_t address, char* out, std::size_t size) {
    if (!platform::findSymbolName(module, address, out, size)) {
        if (u32 entry = nearestTranslatedEntry(module, address)) std::snprintf(out, size, "rt::f_%08X", entry);
        else return (void)std::snprintf(out, size, "?");
    }
    if (u32 entry = translatedEntry(out))
        if (const char* name = guestName(entry)) {
            std::size_t used = std::strlen(out);
            std::snprintf(out + used, size - used, " (%s)", name);
        }
}

void codeName(std::uintptr_t address, char* out, std::size_t size) {
    platform::CodeModule module;
    if (!platform::findCodeModule(address, module)) {
        std::snprintf(out, size, "?");
        return;
    }
    codeName(module, address, out, size);
}

const char* baseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;   // Windows paths use either separator
    return name;
}

}  // namespace rt
