/*
 * Loads small test DLLs into the guest memory of one shared host and checks where they land, how
 * their imports become thunks, when their start-up code runs, and which files are turned away with
 * which log line. A test takes the host from fresh(), passes a path to loadDll, then calls exports
 * on the host's processor or reads guest memory, and counts log lines with countLogged. The
 * refusal tests first write altered files to a temporary folder. Exact counts, such as one listed
 * module, need a host and a log that start empty for each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/temp_folder.h"
#include "modhost/x86/host.h"
#include "fixture_files.h"
#include "runtime_standin.h"

namespace {

using mh::u32;
using modhost_test::countLogged;

std::string dll(const char* name) { return std::string(MODHOST_DLLS) + "/" + name; }

// Hands out the same shared host on each call and sets just the mod's name; modules, memory and
// thunks stay as they are. The host puts that name in its line about an unprovided import.
mh::Host& fresh() {
    mh::Host& h = mh::host();
    h.modName = "Tester";
    return h;
}

u32 callExport(const mh::Module& m, const char* name, std::initializer_list<u32> args = {}) {
    return mh::host().cpu.call(m.exports.at(name), args);
}

// The fixture's trace export is data, not a function, so its letters are read straight from guest
// memory at the export's address, 16 characters at most.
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
    // Called twice on purpose: both calls return 0, but the host reports the missing import once.
    // C runtime functions are cdecl, so the caller drops the arguments and a plain return leaves
    // the stack right.
    EXPECT_EQ(callExport(*m, "callMissingCrt"), 0u);
    EXPECT_EQ(callExport(*m, "callMissingCrt"), 0u);
    EXPECT_EQ(countLogged("[modhost] Tester called msvcrt.dll!MissingCrt, which the mod host does not provide (returned 0)\n"), 1);
    try {
        // A stdcall function drops its own arguments, so a plain return of 0 could leave them on
        // the stack; this call has to end in a ModFault.
        callExport(*m, "callMissing");
        ADD_FAILURE() << "an unprovided stdcall import returned";
    } catch (const mh::ModFault& e) {
        EXPECT_STREQ(e.what(), "called kernel32.dll!NotProvided, which the mod host does not provide");
    }
    EXPECT_EQ(callExport(*m, "callOrdinal"), 0u);
    EXPECT_TRUE(h.thunkIndex.contains("x.dll!#5"));
    // The fault cut callMissing short in the middle of a call, and esp must still be back at the
    // top, or such faults would eat into the stack of later calls.
    EXPECT_EQ(h.cpu.esp, mh::kMainStackTop);

    EXPECT_TRUE(h.inModule(m->exports.at("greetingLength")));
    // inModule is narrower than moduleAt: it rejects the address of the data export, for which
    // moduleAt on the next line still finds the module.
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
    // The next free base is the end of the first DLL rounded up to 64 KB: a size of 0x5000 at
    // 0x10000000 gives 0x10014FFF before the mask and 0x10010000 after it.
    EXPECT_EQ(second->base, (firstBase + firstSize + 0xFFFF) & ~0xFFFFu);
    EXPECT_EQ(countLogged("at " + [&] { char b[9]; std::snprintf(b, 9, "%08X", second->base); return std::string(b); }() +
                          " (" + std::to_string(second->size / 1024) + " KB) (relocated)\n"), 1);
    // The exported word holds a pointer. It lands inside the second DLL only if the loader
    // adjusted it for the new base; unadjusted, it would point into the first one.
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
    // 0x400000 is set aside for the PC executable, so the DLL gets the start of the DLL range and
    // counts as relocated although no other DLL is in its way.
    EXPECT_EQ(m->base, mh::kDllStart);
    EXPECT_EQ(countLogged("[modhost] loaded at400000.dll at 10000000 ("), 1);
    EXPECT_EQ(countLogged(" (relocated)\n"), 1);
}

TEST(ModHostLoader, AFailingDllMainRunsAfterTheTlsCallbacksAndKeepsTheModuleListed) {
    mh::Host& h = fresh();
    EXPECT_EQ(h.loadDll(dll("failing.dll")), nullptr);
    EXPECT_EQ(countLogged("[modhost] failing.dll: DllMain failed\n"), 1);
    // A null result does not mean that nothing was loaded: after a failed DllMain the module stays
    // listed, and its trace can still be read.
    ASSERT_EQ(h.modules.size(), 1u);
    EXPECT_EQ(trace(h.modules[0]), "TM");
}

TEST(ModHostLoader, FilesThatAreNotThirtyTwoBitDllsAreRefusedByName) {
    const zprxtest::TemporaryFolder temp("modhost_loader");
    // mod.dll with the x64 machine and the PE32+ optional header: a 64-bit DLL's signature.
    std::ifstream in(dll("mod.dll"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string x64((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Joins the low two bytes of the PE header's offset. The casts matter where char is signed: a
    // byte of 0xF0 would otherwise count as -16.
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
    // The two MZ files differ in length to reach different checks: 502 bytes is refused as no
    // Windows DLL at all, while 602 bytes gets past that and fails for want of a PE header.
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
}

// A copy of mod.dll with a few words changed, by file offset or by the RVA they are mapped at.
struct Patched {
    std::vector<mh::u8> bytes = modhost_test::bytesOf(dll("mod.dll"));
    // The top byte is widened to u32 before the shift, since a byte of 0x80 or more shifted by 24
    // does not fit a signed int.
    u32 word(size_t at) const { return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | u32{bytes[at + 3]} << 24; }
    u32 pe() const { return word(0x3C); }
    void set(size_t at, u32 value, int size = 4) {
        for (int k = 0; k < size; ++k) bytes[at + k] = static_cast<mh::u8>(value >> 8 * k);
    }
    // Gives the RVA of data directory k; its size is in the word after. The PE32 directories start
    // 120 bytes past the signature, 8 bytes each, so k = 5, the relocations, is read at pe() +
    // 160.
    u32 directory(int k) const { return word(pe() + 120 + 8 * k); }
    // Walks the 40-byte section headers for the one whose file data holds the RVA. With a section
    // at RVA 0x2000, 0x400 bytes long and stored at file offset 0x600, RVA 0x2010 gives 0x610.
    size_t fileOffset(u32 rva) const {
        const u32 table = pe() + 24 + (bytes[pe() + 20] | bytes[pe() + 21] << 8);
        for (u32 k = 0, n = bytes[pe() + 6] | bytes[pe() + 7] << 8; k < n; ++k) {
            const size_t at = table + 40 * k;
            if (rva >= word(at + 12) && rva < word(at + 12) + word(at + 16)) return word(at + 20) + (rva - word(at + 12));
        }
        ADD_FAILURE() << "no section holds RVA " << rva;
        return 0;
    }
};

struct DamageCase {
    const char* name;
    void (*patch)(Patched&);
    const char* reason;
};

size_t mappedPages() {
    size_t n = 0;
    for (const auto& page : mh::host().memory.pages) n += page != nullptr;
    return n;
}

TEST(ModHostLoader, DamagedCopiesAreRefusedWithOneLineAndWriteNothingOutsideTheirRange) {
    // Several values are picked to catch 32-bit arithmetic. A header offset of 0xFFFFFFF0 plus 24
    // wraps to 8, and 0x40000000 export names of 4 bytes each wrap to 0. The import table is moved
    // to 8 bytes before the image's end, too little for one 20-byte descriptor.
    const DamageCase cases[] = {
        {"lfanew_end", [](Patched& p) { p.set(0x3C, static_cast<u32>(p.bytes.size() - 100)); }, "not a 32-bit x86 DLL"},
        {"lfanew_4g", [](Patched& p) { p.set(0x3C, 0xFFFFFFF0); }, "not a 32-bit x86 DLL"},
        {"huge", [](Patched& p) { p.set(p.pe() + 80, 0x80000000); }, "damaged DLL (SizeOfImage 2147483648 is over 256 MiB)"},
        {"sections", [](Patched& p) { p.set(p.pe() + 6, 0xFFFF, 2); }, "damaged DLL (the section table runs past the end of the file)"},
        {"outside", [](Patched& p) { p.set(p.pe() + 24 + p.word(p.pe() + 20) % 0x10000 + 12, 0x7FFFF000); },
         "damaged DLL (section 1 lies outside the image)"},
        {"headers", [](Patched& p) { p.set(p.pe() + 84, 0x10000000); }, "damaged DLL (its headers are larger than the image)"},
        {"imports", [](Patched& p) { p.set(p.pe() + 128, p.word(p.pe() + 80) - 8); }, "damaged DLL (the import table runs off the image)"},
        {"exports", [](Patched& p) { p.set(p.pe() + 124, 0x7FFFFFFF); }, "damaged DLL (the export table runs off the image)"},
        {"names", [](Patched& p) { p.set(p.fileOffset(p.directory(0)) + 24, 0x40000000); }, "damaged DLL (the export table runs off the image)"},
        {"relocation",
         [](Patched& p) {
             p.set(p.pe() + 52, 0x00400000);   // relocated, since that base is never given
             p.set(p.fileOffset(p.directory(5)), 0x7FFFF000);
         },
         "damaged DLL (a relocation target lies outside the image)"},
        {"tls", [](Patched& p) { p.set(p.fileOffset(p.directory(9)) + 8, 0x7FFFFFF0); }, "damaged DLL (the TLS template lies outside the image)"},
    };
    const zprxtest::TemporaryFolder temp("modhost_damaged");
    mh::Host& h = fresh();
    const size_t imagePages = Patched().word(Patched().pe() + 80) / 0x1000;
    for (const DamageCase& c : cases) {
        Patched p;
        c.patch(p);
        const auto path = temp / (std::string(c.name) + ".dll");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(p.bytes.data()), static_cast<std::streamsize>(p.bytes.size()));
        // Counted anew for each copy, because pages mapped for an earlier refused copy may still
        // be there.
        const size_t before = mappedPages();
        EXPECT_EQ(h.loadDll(path.string()), nullptr) << c.name;
        EXPECT_EQ(countLogged("[modhost] " + std::string(c.name) + ".dll: " + c.reason + "\n"), 1) << c.name;
        // Matches any line about this file, so together with the exact match above it proves that
        // no second message followed.
        EXPECT_EQ(countLogged("[modhost] " + std::string(c.name) + ".dll: "), 1) << c.name;
        EXPECT_LE(mappedPages() - before, imagePages) << c.name;   // at most its own range
    }
    EXPECT_EQ(countLogged("unmapped"), 0);
    EXPECT_TRUE(h.modules.empty());
}

TEST(ModHostLoader, SystemDllsGetPseudoHandlesInTheOrderAsked) {
    mh::Host& h = fresh();
    EXPECT_EQ(h.moduleHandle("kernel32.dll", false), 0x7C000000u);
    EXPECT_EQ(h.moduleHandle("mymod.dll", false), 0u);
    // With true, an unknown name gets a handle too, 0x10000 above the last one given; with false
    // it gives 0. Asking again for kernel32.dll returns its first handle.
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
    // Thunks lie 16 bytes apart, so index 3 would be at kThunkStart + 48.
    EXPECT_EQ(address, mh::kThunkStart + 16 * h.thunkIndex.at("kernel32.dll!GetLastError"));
    EXPECT_NE(h.thunks[h.thunkIndex.at("kernel32.dll!GetLastError")].handler, nullptr);
    EXPECT_EQ(h.procAddress("kernel32.dll", "NoSuchThing"), 0u);
}

}  // namespace
