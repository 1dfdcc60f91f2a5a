// mknames: writes a names.txt for a test program from its ELF symbol table.
#include <cstdio>

#include "mknames/names_writer.h"

// Options and paths may come in any order, but exactly two arguments must remain as paths. The
// parsed symbols go through writeNames, and its text is written as raw bytes, which keeps the CR
// LF ends. Exit code 2 means wrong usage, 1 a failed read, parse or write.
int main(int argc, char** argv) {
    fixture::NamesOptions options;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--library" && i + 1 < argc) {
            std::string rule = argv[++i];
            // The first '=' splits a rule: "OS=os" adds the pair ("OS", "os"). A rule without one,
            // such as "sdk", replaces the default library.
            std::size_t eq = rule.find('=');
            if (eq == std::string::npos) options.defaultLibrary = rule;
            else options.prefixLibraries.emplace_back(rule.substr(0, eq), rule.substr(eq + 1));
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fprintf(stderr, "usage: mknames [--library <prefix>=<library> | --library <default>]... <in.elf> <names.txt>\n");
        return 2;
    }
    const std::string& in = files[0];
    const std::string& out = files[1];
    std::vector<std::uint8_t> bytes;
    fixture::Elf32 elf;
    std::string error;
    if (!fixture::readFileBytes(in, bytes) || !fixture::readElf32(bytes, elf, error)) {
        // error is still empty when readFileBytes failed, since readElf32 then didn't run.
        std::fprintf(stderr, "mknames: %s: %s\n", in.c_str(), error.empty() ? "can't read" : error.c_str());
        return 1;
    }
    std::string text = fixture::writeNames(elf, options);
    if (!fixture::writeFileBytes(out, std::vector<std::uint8_t>(text.begin(), text.end()))) {
        std::fprintf(stderr, "mknames: can't write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
