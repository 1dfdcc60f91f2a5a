// mkdisc: writes a raw GameCube disc image from a main program and host files, for tests.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/elf32.h"
#include "mkdisc/disc_writer.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: mkdisc -o IMAGE --id GAMEID6 [--name NAME] --dol FILE [--dir HOSTFOLDER]\n"
                 "              [--file DISCPATH=HOSTFILE]... [--size BYTES]\n");
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mkdisc: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, dolPath, error;
    fixture::DiscContent content;
    unsigned long long size = 0;
    bool haveId = false;
    // Folders and single files are added in the order given, which is the file table's order.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return usage();
        std::string value = argv[++i];
        if (arg == "-o") out = value;
        else if (arg == "--id") content.id = value, haveId = true;
        else if (arg == "--name") content.name = value;
        else if (arg == "--dol") dolPath = value;
        else if (arg == "--dir") {
            if (!fixture::addHostFolder(content.root, value, error)) return fail(error);
        } else if (arg == "--file") {
            std::size_t eq = value.find('=');
            if (eq == std::string::npos) return usage();
            std::string host = value.substr(eq + 1);
            std::vector<std::uint8_t> data;
            if (!fixture::readFileBytes(host, data)) return fail("can't read " + host);
            if (!fixture::addDiscFile(content.root, value.substr(0, eq), std::move(data), error)) return fail(error);
        } else if (arg == "--size") {
            char* end = nullptr;
            size = std::strtoull(value.c_str(), &end, 0);
            if (value.empty() || *end) return usage();
        } else return usage();
    }
    if (out.empty() || !haveId || dolPath.empty()) return usage();
    if (!fixture::readFileBytes(dolPath, content.dol)) return fail("can't read " + dolPath);

    std::vector<std::uint8_t> image;
    if (!fixture::buildDiscImage(content, image, error)) return fail(error);
    if (size && size < image.size())
        return fail("the content needs " + std::to_string(image.size()) + " bytes, more than --size");
    if (!fixture::writeFileBytes(out, image)) return fail("can't write " + out);
    // The padding is a hole in the file: a large test image costs no disc space.
    std::error_code ec;
    if (size) std::filesystem::resize_file(out, size, ec);
    if (ec) return fail("can't extend " + out + ": " + ec.message());
    return 0;
}
