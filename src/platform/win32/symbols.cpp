// Code addresses to modules and function names: the loader's module list and dbghelp, which
// reads the CodeView symbols of the programs' PDB files (and a DLL's exports without one).
#include "platform/win32/win32.h"

#include <dbghelp.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/platform.h"

namespace platform {

namespace {

// dbghelp serves one caller at a time; a report that finds it busy names nothing.
std::atomic_flag s_dbghelpBusy = ATOMIC_FLAG_INIT;
bool s_symbolsStarted = false;

struct DbghelpLock {
    bool held = !s_dbghelpBusy.test_and_set(std::memory_order_acquire);
    ~DbghelpLock() {
        if (held) s_dbghelpBusy.clear(std::memory_order_release);
    }
};

}  // namespace

bool findCodeModule(std::uintptr_t address, CodeModule& out) {
    HMODULE module = nullptr;
    // A null address would name the program itself.
    if (address == 0 || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(address), &module))
        return false;
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    if (n == 0 || n >= std::size(path)) return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(n), out.path, sizeof out.path - 1, nullptr, nullptr);
    if (bytes <= 0) return false;
    out.path[bytes] = 0;
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    out.base = reinterpret_cast<std::uintptr_t>(module);
    out.end = out.base + nt->OptionalHeader.SizeOfImage;
    return address >= out.base && address < out.end;
}

bool findSymbolName(const CodeModule& module, std::uintptr_t address, char* name, std::size_t size) {
    DbghelpLock lock;
    if (!lock.held || size == 0) return false;
    const HANDLE process = GetCurrentProcess();
    if (!s_symbolsStarted) {
        SymSetOptions(SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
        if (!SymInitializeW(process, nullptr, FALSE)) return false;
        s_symbolsStarted = true;
    }
    // Modules are added as they are first asked about (a module loaded later included).
    wchar_t path[MAX_PATH * 2];
    const int n = MultiByteToWideChar(CP_UTF8, 0, module.path, -1, path, static_cast<int>(std::size(path)));
    if (n <= 0) return false;
    if (!SymGetModuleBase64(process, address))
        SymLoadModuleExW(process, nullptr, path, nullptr, module.base, static_cast<DWORD>(module.end - module.base), nullptr, 0);
    alignas(SYMBOL_INFO) unsigned char storage[sizeof(SYMBOL_INFO) + 512];
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    std::memset(storage, 0, sizeof storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = 512;
    DWORD64 displacement = 0;
    // A name from the export table says nothing of the function that holds an address past it.
    if (!SymFromAddr(process, address, &displacement, symbol) || symbol->NameLen == 0 ||
        ((symbol->Flags & SYMFLAG_EXPORT) && displacement != 0))
        return false;
    const std::size_t length = std::min<std::size_t>(std::strlen(symbol->Name), size - 1);
    std::memcpy(name, symbol->Name, length);
    name[length] = 0;
    return true;
}

}  // namespace platform
