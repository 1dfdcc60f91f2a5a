// The emulated Direct3D 9: one device published through the PC executable's renderer global,
// objects whose methods answer consistently (reference counts, descriptions, caps, lockable
// memory, a state store) and never reach the screen.
#pragma once
#include <array>
#include <map>

#include "modhost/x86/cpu.h"

namespace mh {

struct D3dMethod {
    const char* name;
    u32 words;   // dword arguments, this included
};

struct D3dInterface {
    const char* name;
    const D3dMethod* methods;
    u32 count;
};

enum D3dInterfaceIndex : u32 {
    kD3dDevice, kD3d9, kD3dTexture, kD3dCubeTexture, kD3dVolumeTexture, kD3dSurface, kD3dBuffer, kD3dShader,
    kD3dDecl, kD3dStateBlock, kD3dQuery, kD3dSwapChain,
};

// The twelve interfaces in index order, each with its methods in vtable order.
extern const std::array<D3dInterface, 12> kD3d9Interfaces;

// The host's record of one guest object.
struct D3dObject {
    u32 interface = kD3dDevice;
    u32 refs = 1;
    u32 width = 0, height = 0;
    u32 format = 21;   // A8R8G8B8
    u32 levels = 1;
    u32 usage = 0, pool = 0;
    u32 size = 0;      // bytes of data; a buffer's length
    u32 data = 0;      // the lockable block, 0 until the first lock
    u32 depth = 1;     // a volume's slices
    bool indexBuffer = false;
};

extern std::map<u32, D3dObject> g_d3dObjects;   // by the object's guest address
extern std::map<u32, u32> g_d3dStates;          // render, texture-stage and sampler states by key
extern std::array<u32, 12> g_d3dVtables;        // guest vtables by interface, 0 until built
extern u32 g_d3dDevice;

// Creates the device once and stores a renderer record holding it at +56 behind the PC global
// at 0x01A557C0.
void d3dInit();
u32 d3dCreateObject(u32 interface, const D3dObject& description);
u32 d3dVtable(u32 interface);
// The handler of every method thunk: argument = interface << 16 | method.
void d3dDispatch(Cpu& c, u32 argument);
// The object's lockable block, made on the first lock; 0 when its size is beyond what a lock
// may give or the heap has no room.
u32 d3dData(D3dObject& object);

}  // namespace mh
