// Emitted lines compiled the way the module compiler compiles them (clang-16, strict IEEE
// double evaluation) into a shared object on the runtime's side of ctx.h, and called.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "common/temp_folder.h"
#include "ctx.h"
#include "translate_fp_support.h"

namespace fptest {

// One call of Ctx::psqLoad or Ctx::psqStore as the compiled code made it, with the integer
// registers as they stood at the call.
struct PsqCall {
    bool store;
    u32 reg, ea;
    bool one;
    u32 gqr;
    u32 r[32];
};

class NativeCode {
public:
    using Fn = void (*)(rt::Ctx&);

    NativeCode();
    ~NativeCode();
    NativeCode(const NativeCode&) = delete;
    NativeCode& operator=(const NativeCode&) = delete;

    // Adds a function running the translations of the words in order; the word is given
    // to the translator of its primary opcode. Returns false with the refusal in error.
    bool add(const std::string& name, const std::vector<u32>& words, std::string& error);
    // Compiles and loads every function added; false with the compiler's messages.
    bool build(std::string& error);
    Fn get(const std::string& name) const;

    // The calls of the quantized load and store since the last reset.
    std::vector<PsqCall> psqCalls() const;
    void resetPsqCalls();

private:
    zprxtest::TemporaryFolder dir_{"zprx-fp"};
    std::string source_;
    std::vector<std::string> names_;
    void* handle_ = nullptr;
    std::map<std::string, Fn> fns_;
};

// The translator of a word's primary opcode among the floating-point ones.
Translator translatorFor(u32 word);

// Bit patterns and values of the tests.
inline double dbits(zprrc::u64 b) { return __builtin_bit_cast(double, b); }
inline zprrc::u64 bitsOf(double v) { return __builtin_bit_cast(zprrc::u64, v); }
inline double sbits(u32 b) { return static_cast<double>(__builtin_bit_cast(float, b)); }
inline u32 sbitsOf(double v) { return __builtin_bit_cast(u32, static_cast<float>(v)); }

}  // namespace fptest
