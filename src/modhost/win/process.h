// The process as mods see it: the PC release's executable with the loaded mod DLLs and the
// system DLLs' pseudo handles beside it, further DLLs loaded on request, the virtual-memory
// area and guest-to-guest copies.
#pragma once
#include <string>

#include "modhost/x86/types.h"

namespace mh {

inline constexpr u32 kMainModule = 0x400000;
inline constexpr char kMainModuleFile[] = "C:\\ZPRX\\corvin2app.exe";

// Next address VirtualAlloc gives when no usable address was asked for: from kVirtualStart in
// 64 KiB steps, never back.
extern u32 g_virtualCursor;

// GetModuleHandle's answer for a module name: the main module, a loaded mod DLL or a system
// DLL's pseudo handle; 0 for any other name.
u32 moduleHandleOf(const std::string& name);
// The guest file name of a module handle.
std::string moduleFileName(u32 handle);
// LoadLibrary: a known module, a DLL file the mod may read, else a pseudo handle for the name.
u32 loadLibrary(const std::string& name);
// The Windows name a mod sees for a host path: below "C:\ZPRX" inside the working folder, the
// absolute host path outside it.
std::string guestPathOf(const std::string& hostPath);
// Copies count bytes ascending, a 32-bit word at a time while the destination is aligned, so
// copies into the PC executable reach the bridge as the words and bytes a mod would write.
void copyGuest(u32 destination, u32 source, u32 count);

}  // namespace mh
