// Host handlers of SDK functions: the registry by SDK name, its installation into the
// module's hook slots, the SDK names of main.dol and calls from host code into the guest.
#pragma once
#include <initializer_list>
#include <map>
#include <string>

#include "modules.h"

namespace rt {

void hleRegister(const char* name, HleFn fn);
// Every registered handler by SDK name, in name order.
const std::map<std::string, HleFn>& hleRegistry();

// Registers a handler before main; units with handlers define one static object per name.
struct HleRegistration {
    HleRegistration(const char* name, HleFn fn) { hleRegister(name, fn); }
};

// Fills the module's hook slots from the registry and reports what it did.
void hleInstall();
// Runs the translated original of a hooked SDK function on the context.
void callOriginal(Ctx& c, const char* name);
// main.dol address of an SDK name, 0 when main.dol has no such name.
u32 sdkAddress(const char* name);
// SDK name of a main.dol address, or null.
const char* guestName(u32 addr);
// Calls a guest function with the arguments in r3 on, on the caller's stack; returns r3.
u32 callGuest(Ctx& c, u32 addr, std::initializer_list<u32> args);

}  // namespace rt
