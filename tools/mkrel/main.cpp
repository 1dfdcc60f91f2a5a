// mkrel: turns a relocatable PowerPC object into a REL module, resolving main.dol symbols
// from main.dol's ELF.
#include <cstdio>
#include <cstdlib>

#include "mkrel/rel_writer.h"

// Takes options and two paths in any order, reads the object and, if given, main.dol's ELF, then
// lets objectToRel build the module in memory. The output is written only after that succeeded.
// Exit code 2 means wrong usage, 1 a failure in any later step.
int main(int argc, char** argv) {
    std::uint32_t id = 1;
    std::string dolPath;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Base 0 lets the prefix choose the number base, so "16" and "0x10" give the same id. Text
        // that isn't a number gives 0, which objectToRel rejects.
        if (arg == "--id" && i + 1 < argc) id = std::uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--dol-elf" && i + 1 < argc) dolPath = argv[++i];
        else files.push_back(arg);
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: mkrel [--id <module id>] [--dol-elf <main.elf>] <in.o> <out.rel>\n");
        return 2;
    }
    const std::string& in = files[0];
    const std::string& out = files[1];
    std::vector<std::uint8_t> bytes, rel;
    fixture::Elf32 object, dol;
    std::string error;
    if (!fixture::readFileBytes(in, bytes) || !fixture::readElf32(bytes, object, error)) {
        std::fprintf(stderr, "mkrel: %s: %s\n", in.c_str(), error.empty() ? "can't read" : error.c_str());
        return 1;
    }
    if (!dolPath.empty() && (!fixture::readFileBytes(dolPath, bytes) || !fixture::readElf32(bytes, dol, error))) {
        std::fprintf(stderr, "mkrel: %s: %s\n", dolPath.c_str(), error.empty() ? "can't read" : error.c_str());
        return 1;
    }
    // Without --dol-elf a null pointer goes in, and any relocation to an undefined symbol in a
    // loaded section then fails.
    if (!fixture::objectToRel(object, id, dolPath.empty() ? nullptr : &dol, rel, error)) {
        std::fprintf(stderr, "mkrel: %s: %s\n", in.c_str(), error.c_str());
        return 1;
    }
    if (!fixture::writeFileBytes(out, rel)) {
        std::fprintf(stderr, "mkrel: can't write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
