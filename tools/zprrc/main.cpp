// zprrc: runs the recompiler's analysis on a DOL and REL files as the game setup does:
// the log text on standard output, progress on standard error, and with --list the
// discovered functions and jump tables, and with --out the generated source set of the module.
#include <cstdio>
#include <cstring>
#include <exception>

#include "emit_command.h"
#include "input_files.h"
#include "listing.h"
#include "recompiler/names/names.h"

namespace {

struct Options {
    std::string dol, names, patchPoints, out;
    std::vector<std::string> rels;
    bool list = false;
    zprrc::EmitOptions emit;
};

bool parseArgs(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "--names" || arg == "--patchpoints") && i + 1 < argc) {
            (arg == "--names" ? o.names : o.patchPoints) = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            o.out = argv[++i];
        } else if (arg == "--list") {
            o.list = true;
        } else if (arg == "--no-register-locals") {
            o.emit.registerLocals = false;
        } else if (arg == "--no-inline") {
            o.emit.inlineSmallFunctions = false;
        } else if (arg == "--no-fast-calls") {
            o.emit.fastCalls = false;
        } else if (arg.rfind("--", 0) == 0) {
            return false;
        } else if (o.dol.empty()) {
            o.dol = arg;
        } else {
            o.rels.push_back(arg);
        }
    }
    return !o.dol.empty();
}

std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readInput(const Options& o, zprrc::ProgramInput& in) {
    bool ok = true;
    auto read = [&](const std::string& path, zprrc::u64 limit, std::vector<zprrc::u8>& out) {
        std::string error;
        if (zprrctool::readInputFile(path, limit, out, error)) return;
        std::fprintf(stderr, "zprrc: %s\n", error.c_str());
        ok = false;
    };
    read(o.dol, zprrc::kMaxProgramFileSize, in.dol);
    for (const std::string& path : o.rels) {
        in.rels.push_back(zprrc::RelFile{baseName(path), {}});
        read(path, zprrc::kMaxProgramFileSize, in.rels.back().bytes);
    }
    for (auto [path, text] : {std::pair{&o.names, &in.names}, std::pair{&o.patchPoints, &in.patchPoints}}) {
        if (path->empty()) continue;
        std::vector<zprrc::u8> bytes;
        read(*path, zprrc::kMaxListFileSize, bytes);
        text->assign(bytes.begin(), bytes.end());
    }
    return ok;
}

// The list readers name the file by its part in the setup ("names.txt line 3: ..."); the
// message names the file the command line was given.
std::string withPath(const std::string& text, const Options& o) {
    for (auto [file, path] : {std::pair{zprrc::kNamesFile, &o.names}, std::pair{zprrc::kPatchPointsFile, &o.patchPoints}})
        if (text.rfind(file, 0) == 0) return *path + text.substr(std::strlen(file));
    return text;
}

int run(const Options& o) {
    zprrc::ProgramInput input;
    if (!readInput(o, input)) return 1;

    zprrc::Program program;
    std::string error, log;
    auto progress = [](float f) { std::fprintf(stderr, "progress %.3f\n", f); };
    if (!zprrc::loadProgram(input, program, error, &log, progress)) {
        std::fprintf(stderr, "zprrc: %s\n", error.c_str());
        return 1;
    }
    std::fputs(log.c_str(), stdout);
    if (o.list) zprrctool::printListing(program, stdout);
    if (!o.out.empty()) return zprrctool::writeSourceSet(program, o.out, o.emit, stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseArgs(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: zprrc <main.dol> [<module.rel> ...] [--names <names.txt>] "
                     "[--patchpoints <patchpoints.txt>] [--list] [--out <dir>] [--no-register-locals] [--no-inline] [--no-fast-calls]\n");
        return 2;
    }
    // Every failure, a malformed list or a file system error included, ends with a message.
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zprrc: %s\n", withPath(e.what(), o).c_str());
        return 1;
    }
}
