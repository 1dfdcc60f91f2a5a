// The DLL loader: places a 32-bit x86 PE image in guest memory, binds every import to a
// thunk by name, records the exports and TLS callbacks and runs the image's initialisation
// in the interpreter. Also the lookups of loaded modules and of the system DLLs' handles.
#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "modhost/win/api.h"
#include "modhost/x86/host.h"
#include "modhost/x86/threads.h"
#include "runtime/core/log.h"

namespace mh {

namespace {

constexpr u32 kDllAlign = 0x10000;
constexpr u32 kNameLimit = 4096;
constexpr u32 kFirstSystemHandle = 0x7C000000;

// A DLL may not reach the GameCube window or touch the PC executable's window.
bool forbidden(u32 start, u32 size) {
    const u64 end = u64{start} + size;
    return end > kGameCubeStart || (start < kPcImageEnd && end > kPcImageStart);
}

u32 le16(const std::vector<u8>& f, size_t at) { return f[at] | f[at + 1] << 8; }
u32 le32(const std::vector<u8>& f, size_t at) { return le16(f, at) | le16(f, at + 2) << 16; }

std::vector<u8> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return s;
}

}  // namespace

bool isSystemDll(const std::string& name) {
    static constexpr std::array<const char*, 19> kNames = {
        "kernel32.dll", "kernelbase.dll", "ntdll.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
        "ole32.dll", "winmm.dll", "version.dll", "msvcrt.dll", "ucrtbase.dll", "vcruntime140.dll", "msvcp140.dll",
        "d3d9.dll", "d3dx9_43.dll", "dinput8.dll", "xinput1_3.dll", "xinput9_1_0.dll"};
    if (name.size() >= 11 && name.starts_with("api-ms-win-")) return true;
    return std::find(kNames.begin(), kNames.end(), name) != kNames.end();
}

const Module* Host::loadDll(const std::string& path) {
    const std::string name = fileName(path);
    const std::vector<u8> file = readWholeFile(path);
    if (file.size() < 512 || file[0] != 'M' || file[1] != 'Z') {
        rt::logPrintf("[modhost] %s: not a Windows DLL\n", name.c_str());
        return nullptr;
    }
    const u32 pe = le32(file, 0x3C);
    if (u64{pe} + 248 > file.size() || le32(file, pe) != 0x00004550 || le16(file, pe + 4) != 0x14C ||
        le16(file, pe + 24) != 0x10B) {
        rt::logPrintf("[modhost] %s: not a 32-bit x86 DLL\n", name.c_str());
        return nullptr;
    }
    const u32 sections = le16(file, pe + 6), optionalSize = le16(file, pe + 20);
    const u32 imageBase = le32(file, pe + 52), imageSize = le32(file, pe + 80), headersSize = le32(file, pe + 84);
    const auto directory = [&](int k) { return std::pair{le32(file, pe + 120 + 8 * k), le32(file, pe + 124 + 8 * k)}; };

    const auto placeable = [&](u32 start) {
        if (start < 0x10000 || forbidden(start, imageSize)) return false;
        for (u64 a = start; a < u64{start} + imageSize; a += kPageSize)
            if (memory.mapped(static_cast<u32>(a)) || ownerOf(static_cast<u32>(a)) != PageOwner::None) return false;
        return true;
    };
    u32 base = imageBase;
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
            return nullptr;
        }
    }
    dllCursor = std::max<u32>(dllCursor, static_cast<u32>((u64{base} + imageSize + kDllAlign - 1) & ~u64{kDllAlign - 1}));
    claimPages(base, imageSize, PageOwner::Dll);
    memory.map(base, imageSize);
    memory.writeBlock(base, file.data(), std::min<u32>(headersSize, static_cast<u32>(file.size())));

    Module module{name, path, base, imageSize, 0, {}, {}, {}};
    for (u32 k = 0; k < sections; ++k) {
        const size_t at = pe + 24 + optionalSize + 40 * k;
        if (at + 40 > file.size()) break;
        const u32 virtualSize = le32(file, at + 8), rva = le32(file, at + 12), rawSize = le32(file, at + 16);
        const u32 rawAt = le32(file, at + 20), flags = le32(file, at + 36);
        const u32 copy = virtualSize && virtualSize < rawSize ? virtualSize : rawSize;
        if (u64{rawAt} + copy <= file.size()) memory.writeBlock(base + rva, file.data() + rawAt, copy);
        if (flags & 0x20000020) module.codeRanges.push_back({base + rva, base + rva + std::max(virtualSize, rawSize)});
    }

    if (base != imageBase) {
        const auto [relocRva, relocSize] = directory(5);
        if (!relocRva) {
            rt::logPrintf("[modhost] %s: its base %08X is taken and it has no relocations\n", name.c_str(), imageBase);
            return nullptr;
        }
        const u32 delta = base - imageBase;
        // In 64 bits: a block size near 4 GiB ends the walk instead of wrapping it round.
        for (u64 offset = 0; offset + 8 <= relocSize;) {
            const u32 block = static_cast<u32>(offset);
            const u32 page = memory.rd32(base + relocRva + block), blockSize = memory.rd32(base + relocRva + block + 4);
            if (blockSize < 8) break;
            for (u32 e = 8; e + 2 <= blockSize; e += 2) {
                const u32 entry = memory.rd16(base + relocRva + block + e), type = entry >> 12;
                const u32 target = base + page + (entry & 0xFFF);
                if (type == 3) memory.wr32(target, memory.rd32(target) + delta);
                else if (type != 0) rt::logPrintf("[modhost] %s: relocation type %d not supported\n", name.c_str(), static_cast<int>(type));
            }
            offset += blockSize;
        }
    }

    if (const u32 importRva = directory(1).first) {
        for (u32 d = base + importRva;; d += 20) {
            const u32 lookupRva = memory.rd32(d), nameRva = memory.rd32(d + 12), addressRva = memory.rd32(d + 16);
            if (!nameRva && !addressRva) break;
            const std::string dll = memory.readString(base + nameRva, kNameLimit);
            const u32 lookup = base + (lookupRva ? lookupRva : addressRva), table = base + addressRva;
            for (u32 i = 0;; ++i) {
                const u32 entry = memory.rd32(lookup + 4 * i);
                if (!entry) break;
                const std::string function = entry & 0x80000000 ? "#" + std::to_string(entry & 0xFFFF)
                                                                : memory.readString(base + entry + 2, kNameLimit);
                memory.wr32(table + 4 * i, thunk(dll + "!" + function, apiLookup(dll.c_str(), function.c_str())));
            }
        }
    }

    if (const u32 entryRva = le32(file, pe + 40)) module.entry = base + entryRva;
    if (const u32 exportRva = directory(0).first) {
        const u32 dir = base + exportRva, names = memory.rd32(dir + 24);
        const u32 functions = base + memory.rd32(dir + 28), nameTable = base + memory.rd32(dir + 32);
        const u32 ordinals = base + memory.rd32(dir + 36);
        for (u32 j = 0; j < names; ++j) {
            const std::string exported = memory.readString(base + memory.rd32(nameTable + 4 * j), kNameLimit);
            module.exports[exported] = base + memory.rd32(functions + 4 * memory.rd16(ordinals + 2 * j));
        }
    }
    if (const u32 tlsRva = directory(9).first) {
        const u32 tls = base + tlsRva;
        registerTls(memory.rd32(tls), memory.rd32(tls + 4), memory.rd32(tls + 16), memory.rd32(tls + 8));
        for (u32 at = memory.rd32(tls + 12); const u32 callback = memory.rd32(at); at += 4)
            module.tlsCallbacks.push_back(callback);
    }

    rt::logPrintf("[modhost] loaded %s at %08X (%u KB)%s\n", name.c_str(), base, imageSize / 1024,
                  base != imageBase ? " (relocated)" : "");
    modules.push_back(std::move(module));
    // By index: DllMain may load further DLLs and move the vector.
    const size_t index = modules.size() - 1;
    Cpu& cpu = currentCpu();
    for (size_t k = 0; k < modules[index].tlsCallbacks.size(); ++k) cpu.call(modules[index].tlsCallbacks[k], {base, 1, 0});
    if (const u32 entry = modules[index].entry; entry && cpu.call(entry, {base, 1, 0}) == 0) {
        rt::logPrintf("[modhost] %s: DllMain failed\n", name.c_str());
        return nullptr;
    }
    return &modules[index];
}

const Module* Host::moduleByName(const std::string& lowerName) const {
    for (const Module& m : modules)
        if (lower(m.name) == lowerName) return &m;
    return nullptr;
}

const Module* Host::moduleAt(u32 address) const {
    for (const Module& m : modules)
        if (address - m.base < m.size) return &m;
    return nullptr;
}

bool Host::inModule(u32 address) const {
    if (address < 0x10000 || forbidden(address, 1)) return false;
    const Module* m = moduleAt(address);
    return m && std::any_of(m->codeRanges.begin(), m->codeRanges.end(),
                            [&](const auto& r) { return r.first <= address && address < r.second; });
}

u32 Host::moduleHandle(const std::string& name, bool always) {
    if (const auto known = systemHandles.find(name); known != systemHandles.end()) return known->second;
    if (!always && !isSystemDll(name)) return 0;
    const u32 handle = kFirstSystemHandle + 0x10000 * static_cast<u32>(systemHandles.size());
    systemHandles.emplace(name, handle);
    return handle;
}

std::string Host::moduleName(u32 handle) const {
    for (const auto& [name, h] : systemHandles)
        if (h == handle) return name;
    return {};
}

u32 Host::procAddress(const std::string& dll, const std::string& name) {
    const Handler handler = apiLookup(dll.c_str(), name.c_str());
    return handler ? thunk(dll + "!" + name, handler) : 0;
}

void Host::tlsThreadAttach(Cpu& cpu) {
    for (size_t m = 0; m < modules.size(); ++m)
        for (size_t k = 0; k < modules[m].tlsCallbacks.size(); ++k)
            cpu.call(modules[m].tlsCallbacks[k], {modules[m].base, 2, 0});
}

}  // namespace mh
