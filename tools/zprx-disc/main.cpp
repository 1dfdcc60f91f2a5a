// zprx-disc: the player's disc image from the command line, through the same readers the
// launcher and the runtime use.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/elf32.h"
#include "launcher/setup/disc_check.h"
#include "launcher/setup/extraction.h"
#include "runtime/assets/disc_image.h"
#include "runtime/assets/gvr.h"
#include "runtime/assets/prs.h"
#include "runtime/assets/sha1.h"
#include "zprx-disc/png_writer.h"

namespace fs = std::filesystem;

namespace {

// Status 2 sets a wrong command line apart from the status 1 that fail returns.
int usage() {
    std::fprintf(stderr,
                 "usage: zprx-disc info IMAGE          game ID, name, file count, main.dol size\n"
                 "       zprx-disc ls IMAGE            every file: size and full path\n"
                 "       zprx-disc cat IMAGE PATH      a file's bytes to standard output\n"
                 "       zprx-disc sha1 FILE           SHA-1 of a file\n"
                 "       zprx-disc extract IMAGE DIR   main.dol and the REL modules, PRS unpacked\n"
                 "       zprx-disc unprs FILE          PRS-unpacked bytes to standard output\n"
                 "       zprx-disc gvr FILE DIR        each texture of an archive (packed or not) as PNG\n");
    return 2;
}

// Returns the exit status, so a command can report and end in one return statement.
int fail(const std::string& message) {
    std::fprintf(stderr, "zprx-disc: %s\n", message.c_str());
    return 1;
}

// Buffered bytes may fail only when they are flushed, so the flush is part of the check. Empty
// input succeeds: fwrite returns 0, which equals the size.
bool writeOut(const std::vector<std::uint8_t>& bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() && std::fflush(stdout) == 0;
}

bool openDisc(rt::DiscImage& disc, const std::string& path, std::string& error) {
    std::string reason;
    if (disc.open(path, reason)) return true;
    // The reader's reason gets the image path in front, so the printed message tells which file
    // was meant.
    error = path + ": " + reason;
    return false;
}

int info(const std::string& image) {
    rt::DiscImage disc;
    std::string error;
    if (!openDisc(disc, image, error)) return fail(error);
    std::vector<std::uint8_t> dol;
    // An unreadable main.dol doesn't fail the command: the last line says so, and the status stays
    // 0.
    bool haveDol = disc.readDol(dol);
    // The text ends after "main.dol: " without a line break; one of the two branches below
    // completes the line.
    std::printf("game ID:  %s\nname:     %s\nfiles:    %zu\nmain.dol: ", disc.gameId().c_str(), disc.gameName().c_str(),
                disc.listFiles().size());
    if (haveDol) std::printf("%zu bytes\n", dol.size());
    else std::printf("can't be read\n");
    return 0;
}

int list(const std::string& image) {
    rt::DiscImage disc;
    std::string error;
    if (!openDisc(disc, image, error)) return fail(error);
    for (const rt::DiscFile& f : disc.listFiles()) std::printf("%10u  %s\n", f.size, f.path.c_str());
    return 0;
}

int cat(const std::string& image, const std::string& path) {
    rt::DiscImage disc;
    std::string error;
    if (!openDisc(disc, image, error)) return fail(error);
    std::vector<std::uint8_t> bytes;
    if (!disc.readFile(path, bytes)) return fail(image + ": no file " + path + " can be read");
    return writeOut(bytes) ? 0 : fail("can't write to standard output");
}

// Hashes the file piece by piece, so memory use doesn't grow with its size.
int sha1(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("can't open " + path);
    launcher::Sha1 sha;
    std::unique_ptr<char[]> buffer(new char[launcher::kDiscCheckPiece]);
    while (in) {
        // The last read usually comes up short and sets the fail state, but its bytes still count,
        // so gcount is used before the loop tests the stream. A file of one piece plus 10 bytes
        // takes two rounds, the second adding 10; a file of exactly one piece takes a second round
        // that adds 0.
        in.read(buffer.get(), launcher::kDiscCheckPiece);
        sha.update(buffer.get(), std::uint64_t(in.gcount()));
    }
    // The loop ends at the end of the file and on a read error alike; only the first means that
    // the digest covers the whole file.
    if (!in.eof()) return fail("can't read " + path);
    std::printf("%s  %s\n", sha.hexDigest().c_str(), path.c_str());
    return 0;
}

int extract(const std::string& image, const std::string& folder) {
    launcher::StepContext step;
    step.log = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    // The program and its modules are all in memory before the folder is created, so a failed
    // extraction writes nothing.
    launcher::Extraction x = launcher::extractProgram(image, step);
    if (!x.ok) return fail(x.error);
    // The error code is not looked at: if the folder is missing, writing main.dol fails and is
    // reported.
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fixture::writeFileBytes((fs::path(folder) / "main.dol").string(), x.program))
        return fail("can't write into " + folder);
    for (const launcher::ExtractedModule& m : x.modules) {
        // The name comes from the disc, with its "/" made "_"; where a backslash or a drive
        // letter is a separator too, it must still be a plain file name inside the folder.
        fs::path name(m.name);
        // This must come before the join below, because joining a folder with a rooted path can
        // drop the folder from the result.
        if (name.has_parent_path() || name.has_root_path())
            return fail("the disc names a module " + m.name + ", which is no plain file name");
        // A failure here leaves main.dol and the modules already written in the folder.
        if (!fixture::writeFileBytes((fs::path(folder) / name).string(), m.bytes))
            return fail("can't write " + m.name + " into " + folder);
    }
    return 0;
}

int unprs(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    if (!fixture::readFileBytes(path, bytes)) return fail("can't read " + path);
    return writeOut(rt::prsDecompress(bytes)) ? 0 : fail("can't write to standard output");
}

int gvr(const std::string& path, const std::string& folder) {
    std::vector<std::uint8_t> bytes;
    if (!fixture::readFileBytes(path, bytes)) return fail("can't read " + path);
    // The game's archives are stored PRS-packed; an unpacked one is taken as it is.
    const std::vector<rt::GvrTexture> textures =
        rt::decodeGvrTextures(rt::startsAsGvrArchive(bytes) ? bytes : rt::prsDecompress(bytes));
    if (textures.empty()) return fail(path + ": no GVR texture in it");
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (std::size_t i = 0; i < textures.size(); ++i) {
        const rt::GvrTexture& t = textures[i];
        // A texture without pixels is skipped and the status stays 0. The index still advances, so
        // file names keep the position in the archive: if texture 1 fails, texture_000.png is
        // followed by texture_002.png.
        if (t.pixels.empty()) {
            std::fprintf(stderr, "zprx-disc: texture %zu can't be decoded\n", i);
            continue;
        }
        // Large enough for every index: 8 characters of prefix, at most 20 digits, 4 of extension
        // and the final zero make 33.
        char name[48];
        std::snprintf(name, sizeof name, "texture_%03zu.png", i);
        if (!fixture::writeFileBytes((fs::path(folder) / name).string(), tools::encodePng(t.width, t.height, t.pixels)))
            return fail(std::string("can't write ") + name + " into " + folder);
        std::printf("%s  %d x %d\n", name, t.width, t.height);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    // The program name is already dropped, so the sizes tested below count the command itself: cat
    // with an image and a path has size 3. A known command with the wrong number of arguments
    // matches no line and ends in usage.
    const std::string& cmd = args[0];
    if (args.size() == 2 && cmd == "info") return info(args[1]);
    if (args.size() == 2 && cmd == "ls") return list(args[1]);
    if (args.size() == 3 && cmd == "cat") return cat(args[1], args[2]);
    if (args.size() == 2 && cmd == "sha1") return sha1(args[1]);
    if (args.size() == 3 && cmd == "extract") return extract(args[1], args[2]);
    if (args.size() == 2 && cmd == "unprs") return unprs(args[1]);
    if (args.size() == 3 && cmd == "gvr") return gvr(args[1], args[2]);
    return usage();
}
