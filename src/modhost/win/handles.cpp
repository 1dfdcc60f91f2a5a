// The handle table and the generic handle calls: CloseHandle, DuplicateHandle and the waits.
#include "modhost/win/handles.h"

#include <algorithm>
#include <vector>

#include "modhost/win/api.h"
#include "modhost/win/handlers.h"
#include "modhost/win/text.h"
#include "modhost/x86/threads.h"

namespace mh {

// An object lives as long as something shares it: a table entry, a duplicate's entry or a wait in
// progress.
std::map<u32, std::shared_ptr<KObject>> g_handles;
u32 g_nextHandle = kFirstHandle;

namespace {

constexpr u32 kWaitTimeout = 258, kWaitFailed = 0xFFFFFFFF;
constexpr u32 kErrorInvalidHandle = 6, kErrorNotEnoughMemory = 8, kErrorInvalidParameter = 87;
constexpr u32 kMostWaitObjects = 64;

bool isPseudo(u32 handle) { return handle == kCurrentProcess || handle == kCurrentThread; }

}  // namespace

u32 newHandle(std::shared_ptr<KObject> object) {
    if (g_nextHandle >= kCurrentThread) return 0;   // the counter never reaches the pseudo handles
    const u32 handle = g_nextHandle;
    // Closing a handle does not move this counter back, so a closed value is not handed to the
    // next object. The first values are 0x100, 0x104 and 0x108.
    g_nextHandle += 4;
    g_handles[handle] = std::move(object);
    return handle;
}

std::shared_ptr<KObject> findHandle(u32 handle) {
    const auto found = g_handles.find(handle);
    return found == g_handles.end() ? nullptr : found->second;
}

// Drops one entry only; duplicates of the handle keep the object alive. Closing the same value
// twice returns false the second time.
bool closeHandle(u32 handle) { return g_handles.erase(handle) != 0; }

std::shared_ptr<KObject> lookupHandle(u32 handle) {
    return isPseudo(handle) ? std::make_shared<NeverObject>() : findHandle(handle);
}

// Null both for an unknown handle and for an object of another kind.
std::shared_ptr<EventObject> eventOf(u32 handle) { return std::dynamic_pointer_cast<EventObject>(findHandle(handle)); }
std::shared_ptr<SemaphoreObject> semaphoreOf(u32 handle) {
    return std::dynamic_pointer_cast<SemaphoreObject>(findHandle(handle));
}

namespace win {

namespace {

u32 waitOne(Cpu& c, u32 handle, u32 ms) {
    const auto object = lookupHandle(handle);
    if (!object) {
        setLastError(c, kErrorInvalidHandle);
        return kWaitFailed;
    }
    if (!waitGuest([&] { return object->signalled(); }, ms)) return kWaitTimeout;
    // Only a successful wait gets here, so a timeout changes nothing. An auto-reset event is
    // cleared, and a semaphore at 3 goes to 2.
    object->consume();
    return 0;
}

u32 waitMany(Cpu& c, u32 count, u32 array, bool all, u32 ms) {
    if (count > kMostWaitObjects) {
        setLastError(c, kErrorInvalidParameter);
        return kWaitFailed;
    }
    // Every handle is resolved before the wait starts, so one bad handle fails the call with no
    // object consumed. The shared pointers keep the objects alive if their handles are closed
    // meanwhile.
    std::vector<std::shared_ptr<KObject>> objects;
    for (u32 k = 0; k < count; ++k) {
        objects.push_back(lookupHandle(c.memory->rd32(array + 4 * k)));
        if (!objects.back()) {
            setLastError(c, kErrorInvalidHandle);
            return kWaitFailed;
        }
    }
    size_t first = 0;
    // Besides its answer, the predicate leaves the lowest signalled index in first, which the code
    // after the wait relies on. With only the objects at 1 and 2 signalled, first ends as 1.
    const auto ready = [&] {
        if (all) return std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o->signalled(); });
        for (first = 0; first < objects.size(); ++first)
            if (objects[first]->signalled()) return true;
        return false;
    };
    if (!waitGuest(ready, ms)) return kWaitTimeout;
    if (!all) {
        // Only the object whose index is returned is consumed; others that are signalled too keep
        // their state.
        objects[first]->consume();
        return static_cast<u32>(first);
    }
    // Nothing is consumed until all objects are signalled at the same moment, so a partly
    // satisfied wait takes nothing.
    for (const auto& o : objects) o->consume();
    return 0;
}

}  // namespace

void closeHandleCall(Cpu& c) {
    const u32 handle = arg(c, 1);
    // A pseudo handle has no table entry, so closing it succeeds without any effect.
    returnStdcall(c, closeHandle(handle) || isPseudo(handle), 1);
}

void duplicateHandle(Cpu& c) {
    const auto object = lookupHandle(arg(c, 2));
    const u32 target = arg(c, 4);
    u32 result = 1;
    if (!object) {
        setLastError(c, kErrorInvalidHandle);
        result = 0;
    } else if (target) {
        // The copy is a second entry for the same object, so an event set through one handle is
        // seen through the other.
        const u32 copy = newHandle(object);
        c.memory->wr32(target, copy);
        if (!copy) setLastError(c, kErrorNotEnoughMemory), result = 0;
    }
    returnStdcall(c, result, 7);
}

void waitForSingleObject(Cpu& c) { returnStdcall(c, waitOne(c, arg(c, 1), arg(c, 2)), 2); }
// The third argument is not read, but it counts among the words the stdcall return takes off the
// stack.
void waitForSingleObjectEx(Cpu& c) { returnStdcall(c, waitOne(c, arg(c, 1), arg(c, 2)), 3); }
void waitForMultipleObjects(Cpu& c) {
    returnStdcall(c, waitMany(c, arg(c, 1), arg(c, 2), arg(c, 3) != 0, arg(c, 4)), 4);
}

}  // namespace win

}  // namespace mh
