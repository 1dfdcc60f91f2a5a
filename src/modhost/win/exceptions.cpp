// Structured exceptions raised by mods: dispatched through the guest's own handler chain at
// fs:[0], each handler run in the interpreter on the raising thread's processor.
#include <algorithm>
#include <cstdio>

#include "modhost/win/api.h"
#include "modhost/win/handlers.h"

namespace mh::win {

namespace {

constexpr u32 kChainEnd = 0xFFFFFFFF;
constexpr u32 kContextSize = 716;

// Offsets in the x86 CONTEXT of the registers it carries, in the order of the Cpu's r[].
constexpr u32 kContextRegister[8] = {0xB0, 0xAC, 0xA8, 0xA4, 0xC4, 0xB4, 0xA0, 0x9C};
constexpr u32 kContextEip = 0xB8;

bool endsChain(u32 record) { return record == 0 || record == kChainEnd; }

}  // namespace

// RaiseException(code, flags, parameter count, parameters). A handler that answers 0
// (continue execution) resumes the mod with the registers it left in the CONTEXT.
void raiseException(Cpu& c) {
    Memory& m = *c.memory;
    const u32 returnAddress = m.rd32(c.esp), code = arg(c, 1);
    const Cpu saved = c;
    const u32 f = c.esp & ~15u, record = f - 0x400, context = f - 0x3A0;
    const u32 count = std::min<u32>(arg(c, 3), 15);
    m.wr32(record, code);
    m.wr32(record + 4, arg(c, 2) & 1);
    m.wr32(record + 8, 0);
    m.wr32(record + 12, returnAddress);
    m.wr32(record + 16, count);
    for (u32 k = 0; k < count; ++k) m.wr32(record + 20 + 4 * k, m.rd32(arg(c, 4) + 4 * k));
    for (u32 k = 0; k < kContextSize; k += 4) m.wr32(context + k, 0);
    m.wr32(context, 0x1007F);
    for (int k = 0; k < 8; ++k)
        if (k != 4) m.wr32(context + kContextRegister[k], c.r[k]);
    m.wr32(context + kContextEip, returnAddress);
    m.wr32(context + kContextRegister[4], c.esp + 20);

    c.esp = f - 0x410;
    for (u32 r = m.rd32(c.fsBase); !endsChain(r); r = m.rd32(r)) {
        if (c.call(m.rd32(r + 4), {record, r, context, f - 0x408}) != 0) continue;
        c = saved;
        for (int k = 0; k < 8; ++k) c.r[k] = m.rd32(context + kContextRegister[k]);
        c.eip = m.rd32(context + kContextEip);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "unhandled exception %08X raised at %08X", code, returnAddress);
    throw ModFault(text);
}

// RtlUnwind(target frame, target address, exception record, return value): calls and unlinks
// every handler above the target frame, all of them for a target frame of 0.
void rtlUnwind(Cpu& c) {
    Memory& m = *c.memory;
    const u32 target = arg(c, 1), continueAt = arg(c, 2), result = arg(c, 4);
    const u32 frame = c.esp & ~15u;
    u32 record = arg(c, 3);
    if (!record) {
        record = frame - 0x200;
        for (u32 k = 0; k < 80; k += 4) m.wr32(record + k, 0);
        m.wr32(record, 0xC0000027);   // STATUS_UNWIND
    }
    m.wr32(record + 4, m.rd32(record + 4) | 2 | (target ? 0 : 4));   // unwinding, exit unwind
    const Cpu saved = c;
    c.esp = frame - 0x240;
    for (u32 r = m.rd32(c.fsBase); !endsChain(r) && r != target;) {
        const u32 next = m.rd32(r);
        c.call(m.rd32(r + 4), {record, r, 0, frame - 0x220});
        m.wr32(c.fsBase, next);
        r = next;
    }
    c = saved;
    returnStdcall(c, result, 4);
    if (continueAt) c.eip = continueAt;
}

}  // namespace mh::win
