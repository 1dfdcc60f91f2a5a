// mkpcmap: writes the bridge's map file for the test game from its two builds, or a large
// synthetic map for the benchmark and the fuzz seeds.
//   mkpcmap game <spec> <pc.nm> <pc.objdump> <gamecube.elf> <pcmap.txt> <pc_addresses.h> [<rel id> <rel.o>]
//   (names of the REL module's object are placed in that module)
//   mkpcmap synthetic <entries> <seed> <pcmap.txt>
#include <cstdio>
#include <string>

#include "common/elf32.h"
#include "mkpcmap/pcmap_writer.h"

namespace {

bool readText(const std::string& path, std::string& text) {
    std::vector<std::uint8_t> bytes;
    if (!fixture::readFileBytes(path, bytes)) return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

bool writeText(const std::string& path, const std::string& text) {
    return fixture::writeFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

int usage() {
    std::fprintf(stderr, "usage: mkpcmap game <spec> <pc.nm> <pc.objdump> <gamecube.elf> <pcmap.txt> <pc_addresses.h> [<rel id> <rel.o>]\n"
                         "       mkpcmap synthetic <entries> <seed> <pcmap.txt>\n");
    return 2;
}

int game(char** a, char** rel) {
    std::string spec, nm, objdump;
    std::vector<std::uint8_t> elfBytes;
    fixture::Elf32 elf;
    std::string error;
    if (!readText(a[0], spec) || !readText(a[1], nm) || !readText(a[2], objdump) || !fixture::readFileBytes(a[3], elfBytes) ||
        !fixture::readElf32(elfBytes, elf, error)) {
        std::fprintf(stderr, "mkpcmap: can't read the inputs%s%s\n", error.empty() ? "" : ": ", error.c_str());
        return 1;
    }
    fixture::MapSources sources{fixture::readNmText(nm, true), fixture::readObjdumpText(objdump), {}, {}};
    const auto addSymbols = [&](const fixture::Elf32& from, const std::string& module) {
        for (const fixture::ElfSymbol& s : from.symbols) {
            if (s.name.empty() || s.shndx == 0 || s.shndx >= from.sections.size()) continue;
            char place[32];
            if (module.empty()) std::snprintf(place, sizeof place, "%X", s.value);
            else std::snprintf(place, sizeof place, "m%s:%u:%X", module.c_str(), unsigned{s.shndx}, s.value);
            sources.gameCube.emplace(s.name, place);
            sources.gameCubeSizes.emplace(s.name, s.size);
        }
    };
    addSymbols(elf, "");
    if (rel) {
        // A REL module's sections keep the object's section numbers; its symbols' values are
        // offsets in their sections.
        std::vector<std::uint8_t> relBytes;
        fixture::Elf32 relObject;
        if (!fixture::readFileBytes(rel[1], relBytes) || !fixture::readElf32(relBytes, relObject, error)) {
            std::fprintf(stderr, "mkpcmap: can't read %s%s%s\n", rel[1], error.empty() ? "" : ": ", error.c_str());
            return 1;
        }
        addSymbols(relObject, rel[0]);
    }
    const fixture::MapOutput out = fixture::writePcMap(spec, sources);
    if (!out.error.empty()) {
        std::fprintf(stderr, "mkpcmap: %s\n", out.error.c_str());
        return 1;
    }
    if (!writeText(a[4], out.map) || !writeText(a[5], out.header)) {
        std::fprintf(stderr, "mkpcmap: can't write the outputs\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "game" && (argc == 8 || argc == 10)) return game(argv + 2, argc == 10 ? argv + 8 : nullptr);
    if (mode == "synthetic" && argc == 5) {
        const auto entries = static_cast<std::uint32_t>(std::stoul(argv[2]));
        const auto seed = static_cast<std::uint32_t>(std::stoul(argv[3]));
        return writeText(argv[4], fixture::writeSyntheticPcMap(entries, seed)) ? 0 : 1;
    }
    return usage();
}
