// zprrc: runs the recompiler's analysis on a DOL and REL files as the game setup does:
// the log text on standard output, progress on standard error, and with --list the
// discovered functions and jump tables, and with --out the generated source set of the module.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

#include "emit_command.h"
#include "listing.h"

namespace {

struct Options {
    std::string dol, names, patchPoints, out;
    std::vector<std::string> rels;
    bool list = false;
    zprrc::EmitOptions emit;
};

bool readFile(const std::string& path, std::vector<zprrc::u8>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool readText(const std::string& path, std::string& out) {
    std::vector<zprrc::u8> bytes;
    if (!readFile(path, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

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
    bool ok = readFile(o.dol, in.dol);
    if (!ok) std::fprintf(stderr, "zprrc: can't read %s\n", o.dol.c_str());
    for (const std::string& path : o.rels) {
        zprrc::RelFile r{baseName(path), {}};
        if (!readFile(path, r.bytes)) {
            std::fprintf(stderr, "zprrc: can't read %s\n", path.c_str());
            ok = false;
        }
        in.rels.push_back(std::move(r));
    }
    for (auto [path, text] : {std::pair{&o.names, &in.names}, std::pair{&o.patchPoints, &in.patchPoints}}) {
        if (!path->empty() && !readText(*path, *text)) {
            std::fprintf(stderr, "zprrc: can't read %s\n", path->c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parseArgs(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: zprrc <main.dol> [<module.rel> ...] [--names <names.txt>] "
                     "[--patchpoints <patchpoints.txt>] [--list] [--out <dir>] [--no-register-locals]\n");
        return 2;
    }
    zprrc::ProgramInput input;
    if (!readInput(o, input)) return 1;

    zprrc::Program program;
    std::string error, log;
    auto progress = [](float f) { std::fprintf(stderr, "progress %.3f\n", f); };
    try {
        if (!zprrc::loadProgram(input, program, error, &log, progress)) {
            std::fprintf(stderr, "zprrc: %s\n", error.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zprrc: names or patch points: %s\n", e.what());
        return 1;
    }
    std::fputs(log.c_str(), stdout);
    if (o.list) zprrctool::printListing(program, stdout);
    if (!o.out.empty()) return zprrctool::writeSourceSet(program, o.out, o.emit, stdout);
    return 0;
}
