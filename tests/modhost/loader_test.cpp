#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "modhost/x86/host.h"
#include "runtime_standin.h"

namespace {

using mh::u32;
using modhost_test::countLogged;

std::string dll(const char* name) { return std::string(MODHOST_DLLS) + "/" + name; }

mh::Host& fresh() {
    mh::Host& h = mh::host();
    h.modName = "Tester";
    return h;
}

u32 callExport(const mh::Module& m, const char* name, std::initializer_list<u32> args = {}) {
    return mh::host().cpu.call(m.exports.at(name), args);
}

std::string trace(const mh::Module& m) { return mh::host().memory.readString(m.exports.at("trace"), 16); }

TEST(ModHostLoader, PlacesADllAtItsBaseBindsItsImportsAndRunsItsInitialisation) {
    mh::Host& h = fresh();
    const mh::Module* m = h.loadDll(dll("mod.dll"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name, "mod.dll");
    EXPECT_EQ(m->base, 0x10000000u);
    EXPECT_EQ(countLogged("[modhost] loaded mod.dll at 10000000 (" + std::to_string(m->size / 1024) + " KB)\n"), 1);
    EXPECT_EQ(trace(*m), "TM");   // the TLS callback before DllMain, both with reason 1

    EXPECT_EQ(callExport(*m, "greetingLength"), 10u);
    EXPECT_EQ(callExport(*m, "roundTripError", {1234}), 1234u);
    EXPECT_EQ(callExport(*m, "callMissing"), 0u);
    EXPECT_EQ(countLogged("[modhost] Tester called kernel32.dll!NotProvided, which the mod host does not provide"), 1);
    EXPECT_EQ(callExport(*m, "callOrdinal"), 0u);
    EXPECT_TRUE(h.thunkIndex.contains("x.dll!#5"));
    EXPECT_EQ(h.cpu.esp, mh::kMainStackTop);

    EXPECT_TRUE(h.inModule(m->exports.at("greetingLength")));
    EXPECT_FALSE(h.inModule(m->exports.at("trace")));
    EXPECT_EQ(h.moduleAt(m->exports.at("trace")), m);
    EXPECT_EQ(h.moduleByName("mod.dll"), m);
    EXPECT_FALSE(h.inModule(0x400000));

    h.tlsThreadAttach(h.cpu);
    EXPECT_EQ(trace(*m), "TMt");
}

TEST(ModHostLoader, ASecondDllWantingTheSameBaseIsRelocatedAndSharesTheThunks) {
    mh::Host& h = fresh();
    const mh::Module* first = h.loadDll(dll("mod.dll"));
    ASSERT_NE(first, nullptr);
    const size_t thunks = h.thunks.size();
    const u32 firstBase = first->base, firstSize = first->size;
    const mh::Module* second = h.loadDll(dll("second.dll"));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->base, (firstBase + firstSize + 0xFFFF) & ~0xFFFFu);
    EXPECT_EQ(countLogged("at " + [&] { char b[9]; std::snprintf(b, 9, "%08X", second->base); return std::string(b); }() +
                          " (" + std::to_string(second->size / 1024) + " KB) (relocated)\n"), 1);
    const u32 greeting = h.memory.rd32(second->exports.at("greeting"));
    EXPECT_EQ(h.moduleAt(greeting), second);
    EXPECT_EQ(callExport(*second, "greetingLength"), 10u);
    EXPECT_EQ(h.thunks.size(), thunks);
    EXPECT_EQ(h.dllCursor, (second->base + second->size + 0xFFFF) & ~0xFFFFu);
}

TEST(ModHostLoader, ADllWhoseBaseIsTakenWithoutRelocationsIsRefused) {
    mh::Host& h = fresh();
    ASSERT_NE(h.loadDll(dll("mod.dll")), nullptr);
    EXPECT_EQ(h.loadDll(dll("norelocs.dll")), nullptr);
    EXPECT_EQ(countLogged("[modhost] norelocs.dll: its base 10000000 is taken and it has no relocations\n"), 1);
}

TEST(ModHostLoader, ADllWantingThePcExecutablesBaseGoesElsewhere) {
    const mh::Module* m = fresh().loadDll(dll("at400000.dll"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->base, mh::kDllStart);
    EXPECT_EQ(countLogged("[modhost] loaded at400000.dll at 10000000 ("), 1);
    EXPECT_EQ(countLogged(" (relocated)\n"), 1);
}

TEST(ModHostLoader, AFailingDllMainRunsAfterTheTlsCallbacksAndKeepsTheModuleListed) {
    mh::Host& h = fresh();
    EXPECT_EQ(h.loadDll(dll("failing.dll")), nullptr);
    EXPECT_EQ(countLogged("[modhost] failing.dll: DllMain failed\n"), 1);
    ASSERT_EQ(h.modules.size(), 1u);
    EXPECT_EQ(trace(h.modules[0]), "TM");
}

TEST(ModHostLoader, FilesThatAreNotThirtyTwoBitDllsAreRefusedByName) {
    const auto temp = std::filesystem::temp_directory_path() / ("modhost_loader_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(temp);
    // mod.dll with the x64 machine and the PE32+ optional header: a 64-bit DLL's signature.
    std::ifstream in(dll("mod.dll"), std::ios::binary);
    std::string x64((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t pe = static_cast<unsigned char>(x64[0x3C]) | static_cast<unsigned char>(x64[0x3D]) << 8;
    x64.replace(pe + 4, 2, "\x64\x86");
    x64.replace(pe + 24, 2, "\x0B\x02");
    const auto write = [&](const char* name, std::string bytes) {
        std::ofstream(temp / name, std::ios::binary) << bytes;
        return (temp / name).string();
    };
    struct Case {
        std::string path, message;
    };
    const Case cases[] = {
        {write("short.dll", "MZ" + std::string(500, '\0')), "[modhost] short.dll: not a Windows DLL\n"},
        {write("nomz.dll", std::string(600, 'x')), "[modhost] nomz.dll: not a Windows DLL\n"},
        {(temp / "missing.dll").string(), "[modhost] missing.dll: not a Windows DLL\n"},
        {write("nope.dll", "MZ" + std::string(600, '\0')), "[modhost] nope.dll: not a 32-bit x86 DLL\n"},
        {write("x64.dll", x64), "[modhost] x64.dll: not a 32-bit x86 DLL\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fresh().loadDll(c.path), nullptr) << c.path;
        EXPECT_EQ(countLogged(c.message), 1) << c.message;
    }
    EXPECT_TRUE(mh::host().modules.empty());
    std::filesystem::remove_all(temp);
}

TEST(ModHostLoader, SystemDllsGetPseudoHandlesInTheOrderAsked) {
    mh::Host& h = fresh();
    EXPECT_EQ(h.moduleHandle("kernel32.dll", false), 0x7C000000u);
    EXPECT_EQ(h.moduleHandle("mymod.dll", false), 0u);
    EXPECT_EQ(h.moduleHandle("mymod.dll", true), 0x7C010000u);
    EXPECT_EQ(h.moduleHandle("kernel32.dll", true), 0x7C000000u);
    EXPECT_EQ(h.moduleName(0x7C010000), "mymod.dll");
    EXPECT_EQ(h.moduleName(0x7C020000), "");
    for (const char* name : {"api-ms-win-", "api-ms-win-core-synch-l1-2-0.dll", "xinput9_1_0.dll", "msvcp140.dll"})
        EXPECT_TRUE(mh::isSystemDll(name)) << name;
    for (const char* name : {"api-ms-win", "KERNEL32.dll", "kernel32", "mod.dll"}) EXPECT_FALSE(mh::isSystemDll(name)) << name;
}

TEST(ModHostLoader, ProcAddressGivesAThunkOnlyForNamesTheRegistryKnows) {
    mh::Host& h = fresh();
    const u32 address = h.procAddress("kernel32.dll", "GetLastError");
    EXPECT_EQ(address, mh::kThunkStart + 16 * h.thunkIndex.at("kernel32.dll!GetLastError"));
    EXPECT_NE(h.thunks[h.thunkIndex.at("kernel32.dll!GetLastError")].handler, nullptr);
    EXPECT_EQ(h.procAddress("kernel32.dll", "NoSuchThing"), 0u);
}

}  // namespace
