#include "launcher/setup/module_build.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/platform.h"
#include "runtime/host_cpu.h"

namespace launcher {

namespace fs = std::filesystem;

namespace {

bool holdsTools(const fs::path& dir) {
    std::error_code ec;
    return fs::exists(dir / kShippedCompiler, ec) && fs::exists(dir / kShippedLinker, ec);
}

}  // namespace

std::string shippedToolsDir(const std::string& programDir) {
    fs::path folder(programDir);
    if (!folder.has_filename()) folder = folder.parent_path();  // a trailing separator
    const fs::path own = folder / "tools" / "llvm";
    const fs::path beside = folder.parent_path() / "llvm";
    if (holdsTools(own)) return own.string();
    if (holdsTools(beside)) return beside.string();
    return own.string();
}

ModuleToolchain findModuleToolchain(const std::string& programDir) {
    const fs::path shipped = shippedToolsDir(programDir);
    if (holdsTools(shipped)) return {(shipped / kShippedCompiler).string(), (shipped / kShippedLinker).string(), {}};
    return {platform::findProgram("clang-16"), platform::findProgram("ld.lld-16"), platform::findProgram("lld-link-16")};
}

bool hostBuildsX86_64v3() { return rt::hostRunsX86_64v3(); }

std::vector<std::string> moduleCompileCommand(const ModuleToolchain& tools, const std::string& source,
                                              const std::string& object, const ModuleSources& set) {
    std::vector<std::string> cmd = {tools.clang};
    if (set.windowsImportLibrary.empty())
        cmd.insert(cmd.end(), {
            "--target=x86_64-linux-gnu", "-std=c++20", set.optimization,
            // Freestanding: the module sees only the interface headers and links no C library.
            "-ffreestanding", "-nostdlibinc", "-fno-exceptions", "-fno-rtti",
            // Guest floating point is evaluated exactly as written.
            "-ffp-contract=off",
            "-fvisibility=hidden", "-fPIC", "-DZPRX_GAME_DLL", "-w",
        });
    else
        // Windows x64 with the Microsoft ABI.
        cmd.insert(cmd.end(), {
            "--target=x86_64-pc-windows-msvc", "-std=c++20", set.optimization, "-g0",
            "-ffreestanding", "-nostdinc", "-fno-exceptions", "-fno-rtti", "-fno-threadsafe-statics",
            "-ffp-contract=off", "-DZPRX_GAME_DLL", "-w",
        });
    // Unwind tables let a guest thread's exit unwind through translated frames. Asked for on
    // Windows too: freestanding code without exceptions gets none there by default, and the
    // system's unwinder then takes a frame for a leaf and loses the registers it saved.
    cmd.push_back("-funwind-tables");
    // A game's largest functions have thousands of blocks, most of them the unlikely ways of
    // calls, and take most of a module's compile time. The code generator's preparation pass
    // starts over on the whole function after each change of its dominator tree unless it
    // counts the function as huge (10,000 blocks by default): from 2,000 on, it only revisits
    // what it changed. The instruction combiner, run to a fixed point by default, makes one
    // pass each time it runs. Together they take a third off such a function's time; smaller
    // functions' code stays the same or nearly (the bench kernels' objects are the same but one,
    // whose instructions run are the same to a thousandth of a percent).
    cmd.insert(cmd.end(), {"-mllvm", "-cgpp-huge-func=2000", "-mllvm", "-instcombine-max-iterations=1"});
    if (set.forX86_64v3)
        cmd.push_back(fs::path(source).filename() == "glue.cpp" ? "-DZPRX_MODULE_X86_64_V3" : "-march=x86-64-v3");
    for (const std::string& dir : set.includeDirs) cmd.push_back("-I" + dir);
    cmd.insert(cmd.end(), {"-c", source, "-o", object});
    return cmd;
}

std::vector<std::string> moduleLinkCommand(const ModuleToolchain& tools, const std::vector<std::string>& objects,
                                           const std::string& output, const std::string& windowsImportLibrary) {
    std::vector<std::string> cmd;
    if (windowsImportLibrary.empty())
        // Runtime functions stay undefined and bind to the program's exports at load.
        cmd = {tools.lld, "-shared", "--eh-frame-hdr", "-z", "noexecstack", "--hash-style=gnu", "-o", output};
    else
        // A DLL without entry point or default libraries; the runtime's functions come from
        // its import library.
        cmd = {tools.lldLink, "/nologo", "/dll", "/noentry", "/nodefaultlib", "/machine:x64", "/opt:ref", "/opt:noicf",
               "/out:" + output};
    cmd.insert(cmd.end(), objects.begin(), objects.end());
    if (!windowsImportLibrary.empty()) cmd.push_back(windowsImportLibrary);
    return cmd;
}

std::string moduleObjectPath(const ModuleSources& set, const std::string& source) {
    return (fs::path(set.objectDir) / fs::path(source).filename()).string() + ".o";
}

bool buildModule(const ModuleToolchain& tools, const ModuleSources& set, unsigned jobs, std::string& error) {
    std::error_code ec;
    fs::create_directories(set.objectDir, ec);
    std::vector<std::string> objects;
    for (const std::string& s : set.sources) objects.push_back(moduleObjectPath(set, s));

    std::atomic<std::size_t> next{0};
    std::mutex errorMutex;
    std::string firstError;
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < set.sources.size();) {
            int rc = platform::runProcess(moduleCompileCommand(tools, set.sources[i], objects[i], set),
                                          objects[i] + ".log");
            if (rc != 0) {
                std::lock_guard<std::mutex> lock(errorMutex);
                if (firstError.empty()) firstError = "compiling " + set.sources[i] + " failed (see " + objects[i] + ".log)";
            }
        }
    };
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < std::max(1u, jobs); ++j) threads.emplace_back(worker);
    for (std::thread& t : threads) t.join();
    if (!firstError.empty()) {
        error = firstError;
        return false;
    }
    if (platform::runProcess(moduleLinkCommand(tools, objects, set.output, set.windowsImportLibrary), set.output + ".log") != 0) {
        error = "linking " + set.output + " failed (see " + set.output + ".log)";
        return false;
    }
    return true;
}

}  // namespace launcher
