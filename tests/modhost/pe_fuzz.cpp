// Any bytes as a DLL: the PE reader gives an image or a reason, and placing it in a fresh mod
// host (its entry points not run) refuses it or lists it, never crashing or hanging.
#include <cstddef>
#include <cstdint>

#include "modhost/x86/host.h"
#include "modhost/x86/pe.h"
#include "runtime_standin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const mh::u8> file(data, size);
    const auto read = mh::readPe(file);
    static mh::Host* host = nullptr;
    delete host;
    host = new mh::Host;
    modhost_test::loggedLines().clear();
    const auto placed = host->placeDll("fuzz.dll", "fuzz.dll", file);
    if (placed && !std::holds_alternative<mh::PeImage>(read)) __builtin_trap();   // placed what the reader refused
    return 0;
}
