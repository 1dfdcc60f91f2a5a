// The thunk registry and the hand-over from guest code to a thunk's native handler.
#include <cstdio>
#include <exception>
#include <string>

#include "modhost/x86/host.h"
#include "modhost/x86/ops.h"
#include "modhost/x86/threads.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

u32 thunkAddress(u32 index) { return kThunkStart + 16 * index; }
constexpr u32 kMostThunks = (kModReturn - kThunkStart) / 16;

// A system DLL whose functions remove their arguments: every one but the C and C++ runtimes'.
bool stdcallDll(const std::string& name) {
    const std::string dll = lowerAscii(name);
    if (!isSystemDll(dll) || dll.starts_with("api-ms-win-crt-")) return false;
    return dll != "msvcrt.dll" && dll != "ucrtbase.dll" && dll != "vcruntime140.dll" && dll != "msvcp140.dll";
}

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
    endIfModStopped();
    const ThunkEntry& entry = thunks[index];
    if (entry.handlerWithArg || entry.handler) {
        // A host failure inside a handler stops the mod code, as a fault of its own would.
        try {
            if (entry.handlerWithArg) entry.handlerWithArg(c, entry.arg);
            else entry.handler(c);
        } catch (const ModFault&) {
            throw;
        } catch (const std::exception& e) {
            throw ModFault(entry.name + " failed: " + e.what());
        }
        return;
    }
    // Returned the cdecl way, a stdcall function's arguments would stay on the stack and the
    // mod would crash later, far from the cause.
    if (stdcallDll(entry.name.substr(0, entry.name.find('!'))))
        throw ModFault("called " + entry.name + ", which the mod host does not provide");
    if (reportedThunks.insert(index).second)
        rt::logPrintf("[modhost] %s called %s, which the mod host does not provide (returned 0)\n", modName.c_str(),
                      entry.name.c_str());
    c.eax = 0;
    c.eip = x86::pop(c);
}

}  // namespace mh
