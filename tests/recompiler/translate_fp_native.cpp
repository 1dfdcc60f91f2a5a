/*
 * Turns PowerPC words into callable host functions. add() appends one exported C function a call
 * to source_, built from the translated lines of its words. build() writes that text to the
 * temporary folder, compiles it, loads the shared object and fills fns_, from which get() answers.
 * The quantized accesses land in a log inside the shared object, which psqCalls() and
 * resetPsqCalls() reach by symbol name. The order is therefore every add(), one build(), then
 * calls.
 */
#include "translate_fp_native.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ppc/fields.h"
#include "common/read_file.h"
#include "common/run_command.h"

namespace fptest {

namespace {

// The imports the compiled lines need beside the header's inline operations: the quantized
// accesses record their arguments instead of touching memory.
const char* kPrelude = R"(#include "ctx.h"
struct PsqCall {
    bool store;
    rt::u32 reg, ea;
    bool one;
    rt::u32 gqr;
    rt::u32 r[32];
};
extern "C" __attribute__((visibility("default"))) PsqCall g_psqCalls[16];
extern "C" __attribute__((visibility("default"))) unsigned g_psqCount;
PsqCall g_psqCalls[16];
unsigned g_psqCount;
static void record(bool store, const rt::Ctx& c, rt::u32 reg, rt::u32 ea, bool one, rt::u32 gqr) {
    if (g_psqCount == 16) return;
    PsqCall& call = g_psqCalls[g_psqCount++];
    call = {store, reg, ea, one, gqr, {}};
    for (int i = 0; i < 32; ++i) call.r[i] = c.r[i];
}
void rt::Ctx::psqLoad(u32 reg, u32 ea, bool one, u32 gqr) { record(false, *this, reg, ea, one, gqr); }
void rt::Ctx::psqStore(u32 reg, u32 ea, bool one, u32 gqr) { record(true, *this, reg, ea, one, gqr); }
namespace rt {
)";

}  // namespace

// Opcodes 59 and 63 have translators of their own; every other word goes to the paired-single one,
// which therefore takes both the opcode 4 arithmetic and the psq_ loads and stores.
Translator translatorFor(u32 word) {
    switch (ppc::opcode(word)) {
        case 59: return zprrc::emitOp59;
        case 63: return zprrc::emitOp63;
        default: return zprrc::emitPairedSingle;
    }
}

// The prelude ends inside an open namespace rt, so the added functions can name Ctx unqualified;
// build() writes the closing brace.
NativeCode::NativeCode() : source_(kPrelude) {}

// Pointers handed out by get() are dead after this. The unload runs before dir_ is destroyed,
// since members go after the destructor body.
NativeCode::~NativeCode() {
    if (handle_) dlclose(handle_);
}

// The C linkage keeps the name unmangled even inside namespace rt, so it must be a valid, unique
// identifier that dlsym can find as written. A refusal returns with the function's brace still
// open in source_, so callers stop at the first false.
bool NativeCode::add(const std::string& name, const std::vector<u32>& words, std::string& error) {
    source_ += "extern \"C\" __attribute__((visibility(\"default\"))) void " + name + "(Ctx& c) {\n";
    for (u32 word : words) {
        const Translation t = translate(translatorFor(word), word);
        if (!t.refusal.empty()) {
            error = name + ": " + t.refusal;
            return false;
        }
        for (const std::string& line : t.lines) source_ += "    " + line + "\n";
    }
    source_ += "}\n";
    names_.push_back(name);
    return true;
}

bool NativeCode::build(std::string& error) {
    const std::string src = (dir_ / "cases.cpp").string(), so = (dir_ / "cases.so").string(), log = (dir_ / "cc.log").string();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the compiler reads it.
    std::ofstream(src) << source_ << "}  // namespace rt\n";
    // The module's floating-point flags: no contraction beyond the explicit fused multiply-add.
    const std::string cmd = std::string(ZPRX_CLANG) +
                            " -x c++ -std=c++20 -O2 -ffp-contract=off -fno-exceptions -fno-rtti -fPIC -shared"
                            " -Wall -Wextra -Werror -I" ZPRX_RUNTIME_INCLUDE " " + src + " -o " + so + " -lm > " +
                            log + " 2>&1";
    // The same lines must also compile on the module's side of the header, freestanding.
    const std::string moduleSide = std::string(ZPRX_CLANG) +
                                   " -x c++ -std=c++20 -fsyntax-only -DZPRX_GAME_DLL -ffreestanding -nostdlibinc"
                                   " -fno-exceptions -fno-rtti -Wall -Wextra -Werror -I" ZPRX_RUNTIME_INCLUDE " " +
                                   src + " >> " + log + " 2>&1";
    // The order matters for the log: the first command truncates it and the second appends. The
    // second only checks syntax and leaves the shared object as it was.
    for (const std::string& c : {cmd, moduleSide}) {
        if (zprxtest::runCommand(c) != 0) {
            error = c + "\n" + readFileText(log);
            return false;
        }
    }
    // RTLD_NOW makes an unresolved import fail here with a message instead of in the middle of a
    // test.
    handle_ = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        error = dlerror();
        return false;
    }
    for (const std::string& name : names_) {
        void* sym = dlsym(handle_, name.c_str());
        if (!sym) {
            error = "missing " + name;
            return false;
        }
        fns_[name] = reinterpret_cast<Fn>(sym);
    }
    return true;
}

// Gives nullptr for a name that was not added, and for every name before build() has succeeded.
NativeCode::Fn NativeCode::get(const std::string& name) const {
    auto it = fns_.find(name);
    return it == fns_.end() ? nullptr : it->second;
}

// Needs a successful build(). The records are read through the header's PsqCall, so its layout
// must match the struct in the prelude. The result is a copy, untouched by later calls or a reset,
// and holds at most 16 records because record() drops the rest.
std::vector<PsqCall> NativeCode::psqCalls() const {
    const auto* calls = static_cast<const PsqCall*>(dlsym(handle_, "g_psqCalls"));
    const auto* count = static_cast<const unsigned*>(dlsym(handle_, "g_psqCount"));
    return {calls, calls + *count};
}

// Zeroing the count is enough: old records are no longer read, and record() overwrites a whole
// entry when it reuses it.
void NativeCode::resetPsqCalls() { *static_cast<unsigned*>(dlsym(handle_, "g_psqCount")) = 0; }

}  // namespace fptest
