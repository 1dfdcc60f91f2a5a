// The DLL loader: places a 32-bit x86 PE image in guest memory, binds every import to a
// thunk by name, records the exports and TLS callbacks and runs the image's initialisation
// in the interpreter. Also the lookups of loaded modules and of the system DLLs' handles.
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>

#include "modhost/win/api.h"
#include "modhost/x86/host.h"
#include "modhost/x86/pe.h"
#include "modhost/x86/threads.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kDllAlign = 0x10000;
constexpr u32 kNameLimit = 4096;
// Pseudo handles count up from here in steps of 0x10000. They look like module bases, but no image
// is placed for them.
constexpr u32 kFirstSystemHandle = 0x7C000000;

// A DLL may not reach the GameCube window or touch the PC executable's window.
bool forbidden(u32 start, u32 size) {
    // The 64-bit end cannot wrap. Ranges are half-open, so one that ends exactly at kGameCubeStart
    // is still allowed.
    const u64 end = u64{start} + size;
    return end > kGameCubeStart || (start < kPcImageEnd && end > kPcImageStart);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<u8> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string lowerAscii(std::string s) {
    for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return s;
}

// The comparison is exact and the list is lower case, so the caller passes the name through
// lowerAscii first; "KERNEL32.dll" would not match.
bool isSystemDll(const std::string& name) {
    static constexpr std::array<const char*, 19> kNames = {
        "kernel32.dll", "kernelbase.dll", "ntdll.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
        "ole32.dll", "winmm.dll", "version.dll", "msvcrt.dll", "ucrtbase.dll", "vcruntime140.dll", "msvcp140.dll",
        "d3d9.dll", "d3dx9_43.dll", "dinput8.dll", "xinput1_3.dll", "xinput9_1_0.dll"};
    if (name.size() >= 11 && name.starts_with("api-ms-win-")) return true;
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

namespace {

// The placed image in guest memory, read by RVA; every table walk stays inside it.
struct Placed {
    Memory& memory;
    u32 base, size;
    // Takes 64-bit values so that an RVA near 4 GiB plus a length cannot wrap back into range. The
    // rd16 and rd32 readers do not check, so the table walks call this first.
    bool has(u64 rva, u64 bytes) const { return rva + bytes <= size; }
    u32 rd16(u32 rva) const { return memory.rd16(base + rva); }
    u32 rd32(u32 rva) const { return memory.rd32(base + rva); }
    // A NUL-terminated name, cut at the image's end.
    std::string name(u32 rva) const { return rva < size ? memory.readString(base + rva, std::min(kNameLimit, size - rva)) : ""; }
    // A guest address that lies inside the image, as an RVA.
    bool holds(u32 address) const { return address - base < size; }
};

// The base relocations; "" when done, else what is damaged. Every write lies in the image.
std::string relocate(const Placed& image, PeRange table, u32 delta, const std::string& name) {
    // Each block is a page RVA, a block size that includes these 8 bytes, and then 16-bit entries
    // with the type in the top 4 bits and the page offset in the low 12. For page 0x5000, entry
    // 0x3124 is type 3 at RVA 0x5124.
    for (u64 offset = 0; offset + 8 <= table.size;) {
        const u32 block = table.rva + static_cast<u32>(offset);
        const u32 page = image.rd32(block), blockSize = image.rd32(block + 4);
        // A size below the header's own 8 bytes ends the table; a size of 0 would otherwise keep
        // offset in place forever.
        if (blockSize < 8) break;
        if (!image.has(block, blockSize)) return "a relocation block runs off the image";
        for (u32 e = 8; e + 2 <= blockSize; e += 2) {
            const u32 entry = image.rd16(block + e), type = entry >> 12;
            const u64 target = u64{page} + (entry & 0xFFF);
            // Type 0 is padding that fills a block up to its alignment.
            if (type == 0) continue;
            if (type != 3) {
                rt::logPrintf("[modhost] %s: relocation type %d not supported\n", name.c_str(), static_cast<int>(type));
                continue;
            }
            if (!image.has(target, 4)) return "a relocation target lies outside the image";
            const u32 at = image.base + static_cast<u32>(target);
            // The sum wraps modulo 2^32, so a base below the preferred one works too. With a delta
            // of 0x20000, a stored 0x10001234 becomes 0x10021234.
            image.memory.wr32(at, image.memory.rd32(at) + delta);
        }
        offset += blockSize;
    }
    return {};
}

// Binds every import to the thunk of its name; "" when done, else what is damaged.
std::string bindImports(Host& host, const Placed& image, PeRange table) {
    if (!table.rva) return {};
    // Import descriptors are 20 bytes each, and one without both name and address table ends the
    // list.
    for (u32 d = table.rva;; d += 20) {
        if (!image.has(d, 20)) return "the import table runs off the image";
        const u32 lookupRva = image.rd32(d), nameRva = image.rd32(d + 12), addressRva = image.rd32(d + 16);
        if (!nameRva && !addressRva) return {};
        const std::string dll = image.name(nameRva);
        // An image without a lookup table keeps the names in the address table itself. That still
        // works because each slot is read before its thunk address overwrites it.
        const u32 lookup = lookupRva ? lookupRva : addressRva;
        for (u64 i = 0;; ++i) {
            if (!image.has(lookup + 4 * i, 4) || !image.has(addressRva + 4 * i, 4)) return "an import list runs off the image";
            const u32 entry = image.rd32(lookup + static_cast<u32>(4 * i));
            if (!entry) break;
            // The top bit marks an import by ordinal, so 0x80000005 becomes "#5". Otherwise the
            // entry is the RVA of a 16-bit hint followed by the name, and + 2 skips the hint.
            const std::string function = entry & 0x80000000 ? "#" + std::to_string(entry & 0xFFFF) : image.name(entry + 2);
            image.memory.wr32(image.base + addressRva + static_cast<u32>(4 * i),
                              host.thunk(dll + "!" + function, apiLookup(dll.c_str(), function.c_str())));
        }
    }
}

std::string readExports(const Placed& image, PeRange table, Module& module) {
    if (!table.rva) return {};
    if (!image.has(table.rva, 40)) return "the export table runs off the image";
    const u32 functionCount = image.rd32(table.rva + 20), names = image.rd32(table.rva + 24);
    const u32 functions = image.rd32(table.rva + 28), nameTable = image.rd32(table.rva + 32);
    const u32 ordinals = image.rd32(table.rva + 36);
    // The products are 64-bit because a damaged count times 4 could wrap in 32 bits and pass the
    // check.
    if (!image.has(nameTable, 4 * u64{names}) || !image.has(ordinals, 2 * u64{names}) ||
        !image.has(functions, 4 * u64{functionCount}))
        return "the export table runs off the image";
    for (u32 j = 0; j < names; ++j) {
        // Name j leads to a function through the ordinal table: if its entry there is 5, the
        // address is the RVA in function slot 5 plus the base. Exports that have only an ordinal
        // are not recorded.
        const u32 ordinal = image.rd16(ordinals + 2 * j);
        if (ordinal >= functionCount) return "an export's ordinal is past its function table";
        module.exports[image.name(image.rd32(nameTable + 4 * j))] = image.base + image.rd32(functions + 4 * ordinal);
    }
    return {};
}

// The TLS directory's addresses are guest addresses, relocated already.
std::string readTls(const Placed& image, PeRange table, Module& module) {
    if (!table.rva) return {};
    if (!image.has(table.rva, 24)) return "the TLS table runs off the image";
    const u32 start = image.rd32(table.rva), end = image.rd32(table.rva + 4), index = image.rd32(table.rva + 8);
    const u32 callbacks = image.rd32(table.rva + 12), zeroFill = image.rd32(table.rva + 16);
    // end is exclusive and may equal the image's end, hence the test of end - 1. An empty template
    // passes whatever its address.
    const bool templateInside = start == end || (image.holds(start) && image.holds(end - 1) && start <= end);
    if (!templateInside || zeroFill > image.size || !image.holds(index) || !image.has(index - image.base, 4))
        return "the TLS template lies outside the image";
    if (callbacks) {
        for (u32 at = callbacks;; at += 4) {
            if (!image.holds(at) || !image.has(at - image.base, 4)) return "the TLS callbacks run off the image";
            const u32 callback = image.memory.rd32(at);
            if (!callback) break;
            module.tlsCallbacks.push_back(callback);
        }
    }
    module.tlsDirectory = image.base + table.rva;
    return {};
}

}  // namespace

const Module* Host::loadDll(const std::string& path) {
    const std::string name = fileName(path);
    const std::optional<size_t> placed = placeDll(name, path, readWholeFile(path));
    return placed ? startDll(*placed) : nullptr;
}

std::optional<size_t> Host::placeDll(const std::string& name, const std::string& path, std::span<const u8> file) {
    const auto read = readPe(file);
    if (const auto* refusal = std::get_if<std::string>(&read)) {
        rt::logPrintf("[modhost] %s: %s\n", name.c_str(), refusal->c_str());
        return std::nullopt;
    }
    const PeImage& pe = std::get<PeImage>(read);
    const u32 imageBase = pe.imageBase, imageSize = pe.imageSize;

    // Checks both the mapping and the owner, since reserved areas can have an owner but no memory
    // yet. Refusing starts below 0x10000 also leaves 0 free to mean that no base was found.
    const auto placeable = [&](u32 start) {
        if (start < 0x10000 || forbidden(start, imageSize)) return false;
        for (u64 a = start; a < u64{start} + imageSize; a += kPageSize)
            if (memory.mapped(static_cast<u32>(a)) || ownerOf(static_cast<u32>(a)) != PageOwner::None) return false;
        return true;
    };
    u32 base = imageBase;
    // The preferred base comes first because an image placed there needs no relocation. Otherwise
    // the search goes up from dllCursor in 64 KiB steps.
    if (!placeable(base)) {
        base = 0;
        for (u64 candidate = dllCursor; candidate + imageSize <= kGameCubeStart; candidate += kDllAlign)
            if (placeable(static_cast<u32>(candidate))) {
                base = static_cast<u32>(candidate);
                break;
            }
        if (!base) {
            rt::logPrintf("[modhost] %s: no free range of %u KB below %08X for it\n", name.c_str(), imageSize / 1024,
                          kGameCubeStart);
            return std::nullopt;
        }
    }
    // Moves to the next 64 KiB boundary after the image: base 0x10000000 with size 0x23000 gives
    // 0x10030000. The max keeps the cursor from going back when a DLL lands below it.
    dllCursor = std::max<u32>(dllCursor, static_cast<u32>((u64{base} + imageSize + kDllAlign - 1) & ~u64{kDllAlign - 1}));
    claimPages(base, imageSize, PageOwner::Dll);
    // Mapping has to come before the copies below, because writes to unmapped pages are dropped.
    memory.map(base, imageSize);
    memory.writeBlock(base, file.data(), std::min<u32>(pe.headersSize, static_cast<u32>(file.size())));

    Module module{name, path, base, imageSize, pe.entryRva ? base + pe.entryRva : 0, {}, {}, {}};
    for (const PeSection& s : pe.sections) {
        if (u64{s.rawAt} + s.copySize() <= file.size()) memory.writeBlock(base + s.rva, file.data() + s.rawAt, s.copySize());
        if (s.executable()) module.codeRanges.push_back({base + s.rva, base + s.rva + std::max(s.virtualSize, s.rawSize)});
    }

    const Placed image{memory, base, imageSize};
    std::string damage;
    // Relocation comes before the later steps: readTls follows guest addresses stored in the
    // image, which are right only once delta has been added.
    if (base != imageBase) {
        if (!pe.relocations.rva) {
            rt::logPrintf("[modhost] %s: its base %08X is taken and it has no relocations\n", name.c_str(), imageBase);
            return std::nullopt;
        }
        damage = relocate(image, pe.relocations, base - imageBase, name);
    }
    try {
        if (damage.empty()) damage = bindImports(*this, image, pe.imports);
    } catch (const ModFault& e) {   // the thunk area is full
        rt::logPrintf("[modhost] %s: %s\n", name.c_str(), e.what());
        return std::nullopt;
    }
    if (damage.empty()) damage = readExports(image, pe.exports, module);
    if (damage.empty()) damage = readTls(image, pe.tls, module);
    if (!damage.empty()) {
        rt::logPrintf("[modhost] %s: damaged DLL (%s)\n", name.c_str(), damage.c_str());
        return std::nullopt;
    }

    rt::logPrintf("[modhost] loaded %s at %08X (%u KB)%s\n", name.c_str(), base, imageSize / 1024,
                  base != imageBase ? " (relocated)" : "");
    // Listed only after each step has succeeded, so lookups by name or address do not find a
    // refused image.
    modules.push_back(std::move(module));
    return modules.size() - 1;
}

// By index: DllMain may load further DLLs and move the vector.
const Module* Host::startDll(size_t index) {
    const u32 base = modules[index].base;
    // The directory fields are passed as template start, template end, zero-fill size and the
    // address of the index slot. readTls has already checked that they fit the image.
    if (const u32 tls = modules[index].tlsDirectory)
        registerTls(memory.rd32(tls), memory.rd32(tls + 4), memory.rd32(tls + 16), memory.rd32(tls + 8));
    Cpu& cpu = currentCpu();
    const StepLimit limit(cpu);   // a looping entry is stopped with "runs forever"
    // Called as (base, reason, reserved), where reason 1 is process attach. modules is indexed
    // afresh in each round because a callback may load a DLL too.
    for (size_t k = 0; k < modules[index].tlsCallbacks.size(); ++k) cpu.call(modules[index].tlsCallbacks[k], {base, 1, 0});
    if (const u32 entry = modules[index].entry; entry && cpu.call(entry, {base, 1, 0}) == 0) {
        rt::logPrintf("[modhost] %s: DllMain failed\n", modules[index].name.c_str());
        return nullptr;
    }
    // The pointer goes into the modules vector, so loading another DLL can invalidate it.
    return &modules[index];
}

const Module* Host::moduleByName(const std::string& lowerName) const {
    for (const Module& m : modules)
        if (lowerAscii(m.name) == lowerName) return &m;
    return nullptr;
}

const Module* Host::moduleAt(u32 address) const {
    // The unsigned subtraction tests both ends at once. For base 0x10000000 and size 0x5000,
    // 0x10004FFF gives 0x4FFF and matches, while 0x0FFFFFFF wraps to 0xFFFFFFFF and does not.
    for (const Module& m : modules)
        if (address - m.base < m.size) return &m;
    return nullptr;
}

// Being inside the image is not enough: headers and data sections are outside codeRanges and give
// false.
bool Host::inModule(u32 address) const {
    if (address < 0x10000 || forbidden(address, 1)) return false;
    const Module* m = moduleAt(address);
    return m && std::any_of(m->codeRanges.begin(), m->codeRanges.end(),
                            [&](const auto& r) { return r.first <= address && address < r.second; });
}

u32 Host::moduleHandle(const std::string& name, bool always) {
    if (const auto known = systemHandles.find(name); known != systemHandles.end()) return known->second;
    if (!always && !isSystemDll(name)) return 0;
    // Numbered by the map's size, so the third name gets 0x7C020000. Erasing an entry would let a
    // later name receive a handle already in use.
    const u32 handle = kFirstSystemHandle + 0x10000 * static_cast<u32>(systemHandles.size());
    systemHandles.emplace(name, handle);
    return handle;
}

std::string Host::moduleName(u32 handle) const {
    for (const auto& [name, h] : systemHandles)
        if (h == handle) return name;
    return {};
}

// A function without a handler gives 0 here, so a mod can see that it is absent, whereas
// bindImports gives such an import a thunk anyway. Both build the same "dll!function" key and so
// share thunks for equal spellings.
u32 Host::procAddress(const std::string& dll, const std::string& name) {
    const Handler handler = apiLookup(dll.c_str(), name.c_str());
    return handler ? thunk(dll + "!" + name, handler) : 0;
}

void Host::tlsThreadAttach(Cpu& cpu) {
    // Loops by index and tests the sizes again each time, because a callback may load a DLL and
    // move the vector. Reason 2 is thread attach; DllMain is not called here.
    for (size_t m = 0; m < modules.size(); ++m)
        for (size_t k = 0; k < modules[m].tlsCallbacks.size(); ++k)
            cpu.call(modules[m].tlsCallbacks[k], {modules[m].base, 2, 0});
}

}  // namespace mh
