#include "runtime/core/code_names.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/hle.h"

namespace rt {

namespace {

// The guest entry of a translated main-program function, from its generated name
// "rt::f_XXXXXXXX" (or its "_orig" body or "_in" internal entry); 0 for anything else.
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
    return *rest == 0 || std::strcmp(rest, "_orig") == 0 || std::strcmp(rest, "_in") == 0 ? addr : 0;
}

}  // namespace

void codeName(const platform::CodeModule& module, std::uintptr_t address, char* out, std::size_t size) {
    if (!platform::findSymbolName(module, address, out, size)) {
        std::snprintf(out, size, "?");
        return;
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
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace rt
