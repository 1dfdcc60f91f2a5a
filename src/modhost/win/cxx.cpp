// The C++ runtime's entries that mods import under their decorated names. C++ exceptions are
// not carried through mod code: a throw, or a dispatch that reaches the runtime's frame handlers,
// stops the mod with a text naming it. Exception texts are kept on the guest heap.
#include "modhost/win/api.h"
#include "modhost/x86/host.h"

namespace mh {

namespace {

constexpr u32 kTextLimit = 4096;

std::string textArg(const Cpu& c) {
    const u32 text = arg(c, 1);
    return text ? c.memory->readString(text, kTextLimit) : std::string();
}

[[noreturn]] void stopWith(const std::string& exception, const std::string& text) {
    throw ModFault(exception + " (" + text + ")");
}

void badAlloc(Cpu&) { stopWith("std::bad_alloc", ""); }
void outOfRange(Cpu& c) { stopWith("std::out_of_range", textArg(c)); }
void lengthError(Cpu& c) { stopWith("std::length_error", textArg(c)); }
void invalidArgument(Cpu& c) { stopWith("std::invalid_argument", textArg(c)); }
void cxxThrowException(Cpu& c) { stopWith("a C++ exception", c.dump()); }
void typeInfoDestroyList(Cpu& c) { returnCdecl(c, 0); }

// The exception text record: +0 the text's address, +4 1 when the record owns the text (a
// heap block), else 0.
void exceptionCopy(Cpu& c) {
    Memory& m = *c.memory;
    const u32 source = arg(c, 1), target = arg(c, 2);
    const u32 text = m.rd32(source);
    const bool owns = text && m.rd8(source + 4);
    m.wr32(target, owns ? host().newString(m.readString(text, kTextLimit)) : text);
    m.wr8(target + 4, owns);
    returnCdecl(c, 0);
}

void exceptionDestroy(Cpu& c) {
    Memory& m = *c.memory;
    const u32 record = arg(c, 1);
    if (m.rd8(record + 4)) host().free(m.rd32(record));
    m.wr32(record, 0);
    m.wr8(record + 4, 0);
    returnCdecl(c, 0);
}

void frameHandler(Cpu&) { throw ModFault("C++ exception dispatch through the dynamic runtime"); }

constexpr ApiRow kCxxRows[] = {
    {"?_Xbad_alloc@std@@YAXXZ", badAlloc},
    {"?_Xout_of_range@std@@YAXPBD@Z", outOfRange},
    {"?_Xlength_error@std@@YAXPBD@Z", lengthError},
    {"?_Xinvalid_argument@std@@YAXPBD@Z", invalidArgument},
    {"_CxxThrowException", cxxThrowException},
    {"__std_type_info_destroy_list", typeInfoDestroyList},
    {"__std_exception_copy", exceptionCopy},
    {"__std_exception_destroy", exceptionDestroy},
    {"__CxxFrameHandler3", frameHandler},
    {"__CxxFrameHandler4", frameHandler},
    {"_except_handler4_common", frameHandler},
};

}  // namespace

const std::span<const ApiRow> kCxxApi = kCxxRows;

}  // namespace mh
