// The thunk registry and the hand-over from guest code to a thunk's native handler.
#include <cstdio>

#include "modhost/x86/host.h"
#include "modhost/x86/ops.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

u32 thunkAddress(u32 index) { return kThunkStart + 16 * index; }
constexpr u32 kMostThunks = (kModReturn - kThunkStart) / 16;

}  // namespace

u32 Host::addThunk(ThunkEntry entry) {
    if (const auto known = thunkIndex.find(entry.name); known != thunkIndex.end()) return thunkAddress(known->second);
    const u32 index = static_cast<u32>(thunks.size());
    if (index == kMostThunks) throw ModFault("no room for the thunk " + entry.name);
    thunkIndex.emplace(entry.name, index);
    thunks.push_back(std::move(entry));
    return thunkAddress(index);
}

u32 Host::thunk(const std::string& name, void (*handler)(Cpu&)) { return addThunk({name, handler, nullptr, 0}); }

u32 Host::thunkWithArg(const std::string& name, void (*handler)(Cpu&, u32), u32 arg) {
    return addThunk({name, nullptr, handler, arg});
}

void Host::callThunk(Cpu& c, u32 index) {
    if (index >= thunks.size()) [[unlikely]] {
        char text[64];
        std::snprintf(text, sizeof text, "jump to %08X, where nothing is", c.eip);
        throw ModFault(text);
    }
    const ThunkEntry& entry = thunks[index];
    if (entry.handlerWithArg) return entry.handlerWithArg(c, entry.arg);
    if (entry.handler) return entry.handler(c);
    if (reportedThunks.insert(index).second)
        rt::logPrintf("[modhost] %s called %s, which the mod host does not provide (returned 0)\n", modName.c_str(),
                      entry.name.c_str());
    c.eax = 0;
    c.eip = x86::pop(c);
}

}  // namespace mh
