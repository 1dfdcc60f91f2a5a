#include <gtest/gtest.h>

#include <variant>

#include "fixture_files.h"
#include "modhost/x86/host.h"
#include "modhost/x86/pe.h"
#include "runtime_standin.h"

namespace {

using mh::u32;
using modhost_test::bytesOf;
using modhost_test::countLogged;

std::string mod(const char* name) { return std::string(MODHOST_REALISTIC_MODS) + "/" + name; }

// Placed and bound, its start-up not run yet.
const mh::Module& placed(const char* name) {
    const auto index = mh::host().placeDll(name, mod(name), bytesOf(mod(name)));
    if (!index) throw std::runtime_error(std::string(name) + " was refused");
    return mh::host().modules[*index];
}

u32 preferredBase(const char* name) { return std::get<mh::PeImage>(mh::readPe(bytesOf(mod(name)))).imageBase; }

// The start files give a mod its own base, relocations and a TLS directory whose callbacks
// (theirs and the mod's own) the relocation reaches too.
TEST(ModHostRealisticMods, PlaceAtTheirOwnBaseOrRelocatedElsewhere) {
    for (const char* name : {"c_mod.dll", "cxx_mod.dll"}) {
        const u32 base = preferredBase(name);
        EXPECT_NE(base, mh::kDllStart) << name;
        const mh::Module& at = placed(name);
        EXPECT_EQ(at.base, base) << name;
        EXPECT_NE(at.tlsDirectory, 0u) << name;
        EXPECT_TRUE(at.exports.contains("ZPRModInfo") && at.exports.contains("Init")) << name;
        EXPECT_TRUE(mh::host().inModule(at.exports.at("Init"))) << name;
    }
    // The C mod's range is taken now: a second copy goes to the DLL area, relocated.
    const mh::Module& moved = placed("c_mod.dll");
    char line[96];
    std::snprintf(line, sizeof line, "[modhost] loaded c_mod.dll at %08X (%u KB) (relocated)\n", moved.base, moved.size / 1024);
    EXPECT_EQ(countLogged(line), 1);
    EXPECT_NE(moved.base, preferredBase("c_mod.dll"));
    ASSERT_GE(moved.tlsCallbacks.size(), 2u);   // the start files' and the mod's own
    for (const u32 callback : moved.tlsCallbacks) EXPECT_TRUE(mh::host().inModule(callback) && mh::host().moduleAt(callback) == &moved);
    const u32 directory = moved.tlsDirectory;
    for (const u32 field : {0u, 4u, 8u, 12u}) EXPECT_EQ(mh::host().moduleAt(mh::host().memory.rd32(directory + field)), &moved) << field;
}

}  // namespace
