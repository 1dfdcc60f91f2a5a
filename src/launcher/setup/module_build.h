// Compiling and linking a game module from its generated sources: the one place that
// knows the compiler and linker flags.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace launcher {

struct ModuleToolchain {
    std::string clang;   // C++ compiler; empty when missing
    std::string lld;     // ELF linker; empty when missing
    std::string lldLink; // COFF linker, for modules built for Windows; empty when missing
    bool complete() const { return !clang.empty() && !lld.empty(); }
};

// File names of the shipped tools.
inline constexpr const char* kShippedCompiler = "clang";
inline constexpr const char* kShippedLinker = "ld.lld";

// The folder of the shipped tools for a program folder F: F/tools/llvm or F's parent's llvm,
// the first that holds both tools; F/tools/llvm when neither does.
std::string shippedToolsDir(const std::string& programDir);

// The shipped tools when both are there, else Debian's clang-16 and ld.lld-16 from the search
// path; a missing tool is left empty.
ModuleToolchain findModuleToolchain(const std::string& programDir);

// Whether modules built here are compiled for x86-64 level 3: this processor runs it.
bool hostBuildsX86_64v3();

struct ModuleSources {
    std::vector<std::string> sources;       // .cpp files, the glue among them
    std::vector<std::string> includeDirs;   // where ctx.h, modules.h and abi.h are
    std::string objectDir;                  // where the objects go
    std::string output;                     // the module, e.g. zprx_game.so
    // -O3: measured on the benchmark kernels, it runs floating-point and recursive code a few
    // per cent faster than -O2 and compiles a large module no slower.
    std::string optimization = "-O3";
    // Translated code compiled for x86-64 level 3 (AVX2, FMA, BMI, MOVBE), when this processor
    // runs it; the glue is built for any processor and refuses to load on one without it.
    bool forX86_64v3 = hostBuildsX86_64v3();
    // Set: the module is built for Windows x64 (zprx_game.dll, with the Microsoft ABI) and
    // linked against this import library of the runtime's exports (zprx.lib).
    std::string windowsImportLibrary;
};

std::vector<std::string> moduleCompileCommand(const ModuleToolchain& tools, const std::string& source,
                                              const std::string& object, const ModuleSources& set);
// With an import library the module is linked for Windows against it.
std::vector<std::string> moduleLinkCommand(const ModuleToolchain& tools, const std::vector<std::string>& objects,
                                           const std::string& output, const std::string& windowsImportLibrary = {});

// Object file name of a source inside the object folder.
std::string moduleObjectPath(const ModuleSources& set, const std::string& source);

// Compiles every source on up to `jobs` threads, then links. On failure returns false with
// a message naming the failing step; each tool's output goes to <object>.log or <output>.log.
bool buildModule(const ModuleToolchain& tools, const ModuleSources& set, unsigned jobs, std::string& error);

}  // namespace launcher
