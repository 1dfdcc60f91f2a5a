// Libraries through LoadLibraryExW, after a check that the file is a whole x64 DLL: the
// loader maps the sections the headers name, and a file cut short (an interrupted build, a
// full disk) must be refused rather than mapped.
#include "platform/win32/win32.h"

#include <psapi.h>

#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// The OVERLAPPED only carries the offset, split into two 32-bit halves, so no seek is needed. A
// short read, as at the end of the file, counts as failure.
bool readAt(HANDLE file, void* out, std::uint64_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    return size <= 0xFFFFFFFFu && ReadFile(file, out, static_cast<DWORD>(size), &n, &at) && n == size;
}

// Written without offset + size, which could overflow. With a file of 100 bytes, offset 90 and
// size 20 fail because 90 is more than 80.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return size <= fileSize && offset <= fileSize - size;
}

bool wholeLibraryFile(const std::wstring& path) {
    // Write sharing is left out, so the open fails while another process still has the file open
    // for writing.
    win32::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!file || !GetFileSizeEx(file.h, &size)) return false;
    const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
    IMAGE_DOS_HEADER dos;
    if (!readAt(file.h, &dos, sizeof dos, 0) || dos.e_magic != IMAGE_DOS_SIGNATURE) return false;
    IMAGE_NT_HEADERS64 nt;
    // A negative header offset becomes a huge positive one, which the read below then refuses.
    const std::uint64_t ntAt = static_cast<std::uint32_t>(dos.e_lfanew);
    if (!readAt(file.h, &nt, sizeof nt, ntAt) || nt.Signature != IMAGE_NT_SIGNATURE ||
        nt.FileHeader.Machine != IMAGE_FILE_MACHINE_AMD64 || !(nt.FileHeader.Characteristics & IMAGE_FILE_DLL) ||
        nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return false;
    // The section table follows the optional header, whose length the file states: with the usual
    // 240 bytes it starts at ntAt + 24 + 240.
    const std::uint64_t sectionsAt = ntAt + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    // The table's range is checked before it is read, and a DLL without sections is refused.
    if (sections.empty() ||
        !fits(sectionsAt, sections.size() * sizeof(IMAGE_SECTION_HEADER), fileSize) ||
        !readAt(file.h, sections.data(), sections.size() * sizeof(IMAGE_SECTION_HEADER), sectionsAt))
        return false;
    // Each section's raw data must end within the file; this is what catches a file cut short.
    for (const IMAGE_SECTION_HEADER& s : sections)
        if (!fits(s.PointerToRawData, s.SizeOfRawData, fileSize)) return false;
    return true;
}

// Whether the address lies in an executable section of the module.
bool inCode(HMODULE module, const void* address) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* s = IMAGE_FIRST_SECTION(nt);
    // An address below the base wraps to a huge value and so matches no section.
    const auto rva = static_cast<std::uintptr_t>(static_cast<const unsigned char*>(address) - base);
    // For a section at 0x1000 with size 0x200, 0x11FF is inside and 0x1200 is not.
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s)
        if (rva >= s->VirtualAddress && rva - s->VirtualAddress < s->Misc.VirtualSize)
            return (s->Characteristics & IMAGE_SCN_MEM_EXECUTE) != 0;
    return false;
}

}  // namespace

// Give an absolute path: the altered search order is defined only for one. Null covers a bad path,
// a file that fails the check and a refusal by the loader.
void* loadLibrary(const std::string& path) {
    std::wstring widePath;
    if (!win32::widen(path, widePath) || !wholeLibraryFile(widePath)) return nullptr;
    // Its own imports are looked for beside it first; the loader shows no error box.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryExW(widePath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // The error mode belongs to the whole process, so the earlier one is put back.
    SetErrorMode(previous);
    return module;
}

void* findSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

// Turns away exported data, which findSymbol would return. An export forwarded to another DLL lies
// outside this module and gives null too.
void* findFunction(void* library, const char* name) {
    void* address = findSymbol(library, name);
    return address && inCode(static_cast<HMODULE>(library), address) ? address : nullptr;
}

// Pins the modules loaded at this moment, so a later FreeLibrary cannot unmap them before the
// process ends.
void keepLoadedLibraries() {
    HMODULE modules[1024];
    DWORD bytes = 0;
    if (!EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &bytes)) return;
    // The byte count is what all modules would need and can exceed the array, hence the second
    // bound.
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < std::size(modules); ++i) {
        HMODULE pinned;
        // A module handle is its base address, so it can serve as the address to look up.
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(modules[i]), &pinned);
    }
}

}  // namespace platform
