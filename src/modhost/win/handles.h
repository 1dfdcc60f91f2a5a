// Guest handles: the one table from 32-bit handle values to host-side kernel objects, the kinds
// of object a wait can be satisfied by, and the generic handle calls of kernel32.
// Everything here runs under the guest lock; wait predicates read objects under its mutex.
#pragma once
#include <map>
#include <memory>

#include "modhost/x86/types.h"

namespace mh {

inline constexpr u32 kCurrentProcess = 0xFFFFFFFF, kCurrentThread = 0xFFFFFFFE;
inline constexpr u32 kFirstHandle = 0x100;

struct KObject {
    virtual ~KObject() = default;
    virtual bool signalled() const { return false; }
    // Called exactly once after a wait this object satisfied.
    virtual void consume() {}
};

// What a pseudo handle stands for: never signalled.
struct NeverObject : KObject {};

struct EventObject : KObject {
    bool manualReset = false, set = false;
    EventObject(bool manual, bool initial) : manualReset(manual), set(initial) {}
    bool signalled() const override { return set; }
    void consume() override {
        if (!manualReset) set = false;
    }
};

struct SemaphoreObject : KObject {
    s32 count = 0, maximum = 0;
    SemaphoreObject(s32 initial, s32 most) : count(initial), maximum(most) {}
    bool signalled() const override { return count > 0; }
    void consume() override { --count; }
};

extern std::map<u32, std::shared_ptr<KObject>> g_handles;
extern u32 g_nextHandle;

// The next handle value bound to object; 0 once the values would reach the pseudo handles.
u32 newHandle(std::shared_ptr<KObject> object);
std::shared_ptr<KObject> findHandle(u32 handle);
bool closeHandle(u32 handle);
// As findHandle, but a pseudo handle gives a fresh NeverObject.
std::shared_ptr<KObject> lookupHandle(u32 handle);
std::shared_ptr<EventObject> eventOf(u32 handle);
std::shared_ptr<SemaphoreObject> semaphoreOf(u32 handle);

}  // namespace mh
