// The emulated Direct3D 9 device and its objects. Every method of every interface is a thunk
// that reaches d3dDispatch with its interface and slot; results follow the interface's method by
// name, the device's by the table below.
#include "modhost/win/d3d9.h"

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>

#include "modhost/win/api.h"
#include "modhost/x86/host.h"

namespace mh {

namespace {

// Gives 32-bit mods a Direct3D 9 that keeps records but draws nothing. Each table fixes an
// interface's vtable: a row's position is its slot and its number is the argument words, the
// object pointer included. d3dVtable makes one thunk per row, and d3dDispatch decodes the slot,
// has a helper fill the out pointers and pops the row's words. Guest objects hold just a vtable
// pointer; their state sits in g_d3dObjects under the guest address, and d3dData allocates pixels
// or buffer bytes at the first lock. d3dInit has to run before the device can be handed out.
constexpr D3dMethod kDeviceMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"TestCooperativeLevel", 1}, {"GetAvailableTextureMem", 1},
    {"EvictManagedResources", 1}, {"GetDirect3D", 2}, {"GetDeviceCaps", 2}, {"GetDisplayMode", 3},
    {"GetCreationParameters", 2}, {"SetCursorProperties", 4}, {"SetCursorPosition", 4}, {"ShowCursor", 2},
    {"CreateAdditionalSwapChain", 3}, {"GetSwapChain", 3}, {"GetNumberOfSwapChains", 1}, {"Reset", 2}, {"Present", 5},
    {"GetBackBuffer", 5}, {"GetRasterStatus", 3}, {"SetDialogBoxMode", 2}, {"SetGammaRamp", 4}, {"GetGammaRamp", 3},
    {"CreateTexture", 9}, {"CreateVolumeTexture", 10}, {"CreateCubeTexture", 8}, {"CreateVertexBuffer", 7},
    {"CreateIndexBuffer", 7}, {"CreateRenderTarget", 9}, {"CreateDepthStencilSurface", 9}, {"UpdateSurface", 5},
    {"UpdateTexture", 3}, {"GetRenderTargetData", 3}, {"GetFrontBufferData", 3}, {"StretchRect", 6}, {"ColorFill", 4},
    {"CreateOffscreenPlainSurface", 7}, {"SetRenderTarget", 3}, {"GetRenderTarget", 3}, {"SetDepthStencilSurface", 2},
    {"GetDepthStencilSurface", 2}, {"BeginScene", 1}, {"EndScene", 1}, {"Clear", 7}, {"SetTransform", 3},
    {"GetTransform", 3}, {"MultiplyTransform", 3}, {"SetViewport", 2}, {"GetViewport", 2}, {"SetMaterial", 2},
    {"GetMaterial", 2}, {"SetLight", 3}, {"GetLight", 3}, {"LightEnable", 3}, {"GetLightEnable", 3},
    {"SetClipPlane", 3}, {"GetClipPlane", 3}, {"SetRenderState", 3}, {"GetRenderState", 3}, {"CreateStateBlock", 3},
    {"BeginStateBlock", 1}, {"EndStateBlock", 2}, {"SetClipStatus", 2}, {"GetClipStatus", 2}, {"GetTexture", 3},
    {"SetTexture", 3}, {"GetTextureStageState", 4}, {"SetTextureStageState", 4}, {"GetSamplerState", 4},
    {"SetSamplerState", 4}, {"ValidateDevice", 2}, {"SetPaletteEntries", 3}, {"GetPaletteEntries", 3},
    {"SetCurrentTexturePalette", 2}, {"GetCurrentTexturePalette", 2}, {"SetScissorRect", 2}, {"GetScissorRect", 2},
    {"SetSoftwareVertexProcessing", 2}, {"GetSoftwareVertexProcessing", 1}, {"SetNPatchMode", 2},
    {"GetNPatchMode", 1}, {"DrawPrimitive", 4}, {"DrawIndexedPrimitive", 7}, {"DrawPrimitiveUP", 5},
    {"DrawIndexedPrimitiveUP", 9}, {"ProcessVertices", 7}, {"CreateVertexDeclaration", 3},
    {"SetVertexDeclaration", 2}, {"GetVertexDeclaration", 2}, {"SetFVF", 2}, {"GetFVF", 2}, {"CreateVertexShader", 3},
    {"SetVertexShader", 2}, {"GetVertexShader", 2}, {"SetVertexShaderConstantF", 4}, {"GetVertexShaderConstantF", 4},
    {"SetVertexShaderConstantI", 4}, {"GetVertexShaderConstantI", 4}, {"SetVertexShaderConstantB", 4},
    {"GetVertexShaderConstantB", 4}, {"SetStreamSource", 5}, {"GetStreamSource", 5}, {"SetStreamSourceFreq", 3},
    {"GetStreamSourceFreq", 3}, {"SetIndices", 2}, {"GetIndices", 2}, {"CreatePixelShader", 3}, {"SetPixelShader", 2},
    {"GetPixelShader", 2}, {"SetPixelShaderConstantF", 4}, {"GetPixelShaderConstantF", 4},
    {"SetPixelShaderConstantI", 4}, {"GetPixelShaderConstantI", 4}, {"SetPixelShaderConstantB", 4},
    {"GetPixelShaderConstantB", 4}, {"DrawRectPatch", 4}, {"DrawTriPatch", 4}, {"DeletePatch", 2}, {"CreateQuery", 3},
};
constexpr D3dMethod kD3D9Methods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"RegisterSoftwareDevice", 2}, {"GetAdapterCount", 1},
    {"GetAdapterIdentifier", 4}, {"GetAdapterModeCount", 3}, {"EnumAdapterModes", 5}, {"GetAdapterDisplayMode", 3},
    {"CheckDeviceType", 6}, {"CheckDeviceFormat", 7}, {"CheckDeviceMultiSampleType", 7},
    {"CheckDepthStencilMatch", 6}, {"CheckDeviceFormatConversion", 5}, {"GetDeviceCaps", 4}, {"GetAdapterMonitor", 2},
    {"CreateDevice", 7},
};
constexpr D3dMethod kTextureMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"SetPrivateData", 5},
    {"GetPrivateData", 4}, {"FreePrivateData", 2}, {"SetPriority", 2}, {"GetPriority", 1}, {"PreLoad", 1},
    {"GetType", 1}, {"SetLOD", 2}, {"GetLOD", 1}, {"GetLevelCount", 1}, {"SetAutoGenFilterType", 2},
    {"GetAutoGenFilterType", 1}, {"GenerateMipSubLevels", 1}, {"GetLevelDesc", 3}, {"GetSurfaceLevel", 3},
    {"LockRect", 5}, {"UnlockRect", 2}, {"AddDirtyRect", 2},
};
// Differs from the 2D texture in the face argument: GetCubeMapSurface, LockRect, UnlockRect and
// AddDirtyRect each take one word more, which moves their out pointers by 4 bytes in
// resourceMethod.
constexpr D3dMethod kCubeTextureMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"SetPrivateData", 5},
    {"GetPrivateData", 4}, {"FreePrivateData", 2}, {"SetPriority", 2}, {"GetPriority", 1}, {"PreLoad", 1},
    {"GetType", 1}, {"SetLOD", 2}, {"GetLOD", 1}, {"GetLevelCount", 1}, {"SetAutoGenFilterType", 2},
    {"GetAutoGenFilterType", 1}, {"GenerateMipSubLevels", 1}, {"GetLevelDesc", 3}, {"GetCubeMapSurface", 4},
    {"LockRect", 6}, {"UnlockRect", 3}, {"AddDirtyRect", 3},
};
constexpr D3dMethod kVolumeTextureMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"SetPrivateData", 5},
    {"GetPrivateData", 4}, {"FreePrivateData", 2}, {"SetPriority", 2}, {"GetPriority", 1}, {"PreLoad", 1},
    {"GetType", 1}, {"SetLOD", 2}, {"GetLOD", 1}, {"GetLevelCount", 1}, {"SetAutoGenFilterType", 2},
    {"GetAutoGenFilterType", 1}, {"GenerateMipSubLevels", 1}, {"GetLevelDesc", 3}, {"GetVolumeLevel", 3},
    {"LockBox", 5}, {"UnlockBox", 2}, {"AddDirtyBox", 2},
};
constexpr D3dMethod kSurfaceMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"SetPrivateData", 5},
    {"GetPrivateData", 4}, {"FreePrivateData", 2}, {"SetPriority", 2}, {"GetPriority", 1}, {"PreLoad", 1},
    {"GetType", 1}, {"GetContainer", 3}, {"GetDesc", 2}, {"LockRect", 4}, {"UnlockRect", 1}, {"GetDC", 2},
    {"ReleaseDC", 2},
};
// Serves vertex and index buffers alike, as their vtables have the same shape;
// D3dObject::indexBuffer tells them apart where the descriptions differ.
constexpr D3dMethod kBufferMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"SetPrivateData", 5},
    {"GetPrivateData", 4}, {"FreePrivateData", 2}, {"SetPriority", 2}, {"GetPriority", 1}, {"PreLoad", 1},
    {"GetType", 1}, {"Lock", 5}, {"Unlock", 1}, {"GetDesc", 2},
};
constexpr D3dMethod kShaderMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"GetFunction", 3},
};
constexpr D3dMethod kDeclMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"GetDeclaration", 3},
};
constexpr D3dMethod kStateBlockMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"Capture", 1}, {"Apply", 1},
};
constexpr D3dMethod kQueryMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"GetDevice", 2}, {"GetType", 1}, {"GetDataSize", 1},
    {"Issue", 2}, {"GetData", 4},
};
constexpr D3dMethod kSwapChainMethods[] = {
    {"QueryInterface", 3}, {"AddRef", 1}, {"Release", 1}, {"Present", 6}, {"GetFrontBufferData", 2},
    {"GetBackBuffer", 4}, {"GetRasterStatus", 2}, {"GetDisplayMode", 2}, {"GetDevice", 2},
    {"GetPresentParameters", 2},
};


// d3dInit stores the device's address 56 bytes into a zeroed block of 1024 bytes, and the block's
// address in the global.
constexpr u32 kRendererGlobal = 0x01A557C0, kRendererBlock = 1024, kDeviceInRenderer = 56;
// E_NOINTERFACE, D3DERR_INVALIDCALL and E_OUTOFMEMORY; success is 0.
constexpr u32 kNoInterface = 0x80004002, kInvalidCall = 0x8876086C, kOutOfMemory = 0x8007000E;
constexpr u64 kMostData = 256u << 20;   // the largest block a lock gives
constexpr u32 kFormatA8R8G8B8 = 21, kFormatX8R8G8B8 = 22, kFormatD24S8 = 75;
// FourCC codes, the letters in little-endian order: the bytes 44 58 54 31 spell DXT1.
constexpr u32 kDxt1 = 0x31545844, kDxt2 = 0x32545844, kDxt3 = 0x33545844, kDxt4 = 0x34545844, kDxt5 = 0x35545844;

// Bytes a texel of the format takes (4 for the formats not listed).
u64 bytesPerTexel(u32 format) {
    // Takes D3DFORMAT numbers. The DXT formats are sized by blocks in layoutOf and return there
    // before this is called.
    switch (format) {
    case 27: case 28: case 41: case 50: case 52: return 1;                                   // R3G3B2 A8 P8 L8 A4L4
    case 20: return 3;                                                                        // R8G8B8
    // 16-bit formats, such as R5G6B5 (23), D16 (80) and INDEX16 (101).
    case 23: case 24: case 25: case 26: case 29: case 30: case 40: case 51: case 60: case 61:
    case 70: case 73: case 80: case 81: case 101: case 111: case 117: return 2;
    case 36: case 110: case 113: case 115: return 8;                                          // 64-bit formats
    case 116: return 16;                                                                      // A32B32G32R32F
    default: return 4;
    }
}

// One row's bytes (of 4x4 blocks for the compressed formats) and the rows of one slice.
struct Layout {
    // 64 bits wide, so that d3dData can compare a large product with its cap before narrowing it
    // to 32 bits.
    u64 pitch, rows;
};

// Sizes count as at least 1, and partial blocks are rounded up. A 100x50 DXT1 surface has (100 +
// 3) / 4 = 25 blocks of 8 bytes a row, so pitch 200, and (50 + 3) / 4 = 13 rows; in A8R8G8B8 it
// has pitch 400 and 50 rows.
Layout layoutOf(const D3dObject& o) {
    const u64 w = std::max<u32>(o.width, 1), h = std::max<u32>(o.height, 1);
    if (o.format == kDxt1) return {(w + 3) / 4 * 8, (h + 3) / 4};
    if (o.format == kDxt2 || o.format == kDxt3 || o.format == kDxt4 || o.format == kDxt5) return {(w + 3) / 4 * 16, (h + 3) / 4};
    return {w * bytesPerTexel(o.format), h};
}

Memory& mem() { return host().memory; }
// Reads a stack word of the call in progress: offset 0 is the return address, 4 the object
// pointer, 8 the first declared argument. The n-th word of a method is thus at 4 * n, and the
// reads have to come before returnStdcall pops them.
u32 at(const Cpu& c, u32 offset) { return c.memory->rd32(c.esp + offset); }

// Out pointers are written only when they are not 0.
void put(u32 pointer, u32 value) {
    if (pointer) mem().wr32(pointer, value);
}
void putWords(u32 pointer, std::initializer_list<u32> words) {
    if (!pointer) return;
    u32 k = 0;
    for (const u32 w : words) mem().wr32(pointer + 4 * k++, w);
}

// An address without a record gets a default one instead of failing. The reference stays valid
// while other objects are created, since std::map does not move its elements.
D3dObject& recordOf(u32 address) { return g_d3dObjects[address]; }

// For objects that need no more than a size and a format; the other fields keep D3dObject's
// defaults. Returns the guest address.
u32 newObject(u32 interface, u32 width = 0, u32 height = 0, u32 format = kFormatA8R8G8B8) {
    D3dObject d;
    d.width = width;
    d.height = height;
    d.format = format;
    return d3dCreateObject(interface, d);
}

// Width, height, refresh rate and format in D3DDISPLAYMODE order. The 640x480 also appears in
// deviceMethod's back buffer, render target, depth surface and viewport, so a change belongs in
// all of them.
void putDisplayMode(u32 pointer) { putWords(pointer, {640, 480, 60, kFormatX8R8G8B8}); }

// D3DSURFACE_DESC order: format, resource type (1 is a surface), usage, pool, two multisample
// words of 0, width and height.
void putSurfaceDesc(u32 pointer, const D3dObject& o) {
    putWords(pointer, {o.format, 1, o.usage, o.pool, 0, 0, std::max<u32>(o.width, 1), std::max<u32>(o.height, 1)});
}

void putCaps(u32 pointer) {
    if (!pointer) return;
    // D3DCAPS9 is 304 bytes, or 76 words. Clearing it first means that a capability not listed
    // below reads as absent.
    for (u32 k = 0; k < 304; k += 4) mem().wr32(pointer + k, 0);
    // Byte offsets into D3DCAPS9, among them the device type (0, where 1 is HAL), the largest
    // texture width and height (88, 92), the vertex and pixel shader versions (196, 204, both 3.0)
    // and the number of simultaneous render targets (240).
    const std::pair<u32, u32> fields[] = {{0, 1},         {88, 4096},         {92, 4096},     {108, 16},  {148, 8},
                                          {152, 8},       {160, 8},           {180, 0xFFFFF}, {184, 0xFFFFF},
                                          {188, 16},      {192, 255},         {196, 0xFFFE0300},
                                          {200, 256},     {204, 0xFFFF0300},  {240, 4}};
    for (const auto& [offset, value] : fields) mem().wr32(pointer + offset, value);
}

// Render states use their bare number as key in g_d3dStates, so the top byte keeps the three kinds
// apart. Stage 1, type 5 gives 0x01000105. The type has to stay below 256, or it would run into
// the stage bits.
u32 textureStageKey(u32 stage, u32 type) { return 0x01000000 | stage << 8 | type; }
u32 samplerKey(u32 sampler, u32 type) { return 0x02000000 | sampler << 8 | type; }

// LockRect: the pitch and the block, or E_OUTOFMEMORY.
u32 lockRect(D3dObject& o, u32 lockedRect) {
    // Fills D3DLOCKED_RECT, the pitch before the address. The block stays allocated after
    // UnlockRect, so the next lock finds what was written.
    const u32 data = d3dData(o);
    if (!data) return kOutOfMemory;
    putWords(lockedRect, {static_cast<u32>(layoutOf(o).pitch), data});
    return 0;
}

// Matches by name, so one branch can serve several interfaces, with argument offsets chosen where
// their signatures differ. A method that no branch names, such as UnlockRect, returns 0.
u32 resourceMethod(const Cpu& c, u32 interface, const D3dMethod& row) {
    const std::string_view m = row.name;
    D3dObject& o = recordOf(at(c, 4));
    if (m == "GetLevelCount") return o.levels;
    if (m == "GetDesc" && interface == kD3dBuffer) {
        // An index buffer's description has five words with type 7; a vertex buffer's has type 6
        // and a sixth word, the FVF, given as 0.
        if (o.indexBuffer) putWords(at(c, 8), {o.format, 7, o.usage, o.pool, o.size});
        else putWords(at(c, 8), {o.format, 6, o.usage, o.pool, o.size, 0});
        return 0;
    }
    // Has to follow the buffer branch, which takes the other GetDesc. With the output as last
    // argument, GetLevelDesc (3 words) writes through offset 12 and a surface's GetDesc (2 words)
    // through offset 8.
    if (m == "GetLevelDesc" || m == "GetDesc") {
        putSurfaceDesc(at(c, 4 * row.words), o);   // the last argument
        return 0;
    }
    if (m == "GetSurfaceLevel" || m == "GetCubeMapSurface") {
        const D3dObject texture = o;
        // The texture's out pointer follows the level; the cube's follows the face and the level.
        put(at(c, m == "GetSurfaceLevel" ? 12 : 16), newObject(kD3dSurface, texture.width, texture.height, texture.format));
        return 0;
    }
    // The locked rectangle comes after the level for a texture, after the face and the level for a
    // cube, and directly after the object for a surface.
    if (m == "LockRect") return lockRect(o, at(c, interface == kD3dTexture ? 12 : interface == kD3dCubeTexture ? 16 : 8));
    if (m == "LockBox") {
        const u32 data = d3dData(o);
        if (!data) return kOutOfMemory;
        const Layout l = layoutOf(o);
        // D3DLOCKED_BOX order: row pitch, slice pitch, address. A 64x32 A8R8G8B8 slice gives 256
        // and 256 * 32 = 8192.
        putWords(at(c, 12), {static_cast<u32>(l.pitch), static_cast<u32>(l.pitch * l.rows), data});
        return 0;
    }
    if (m == "Lock") {
        const u32 offset = at(c, 8);
        // Refused before anything is allocated. An offset equal to the size passes and yields the
        // address just past the data.
        if (offset > o.size) return kInvalidCall;
        const u32 data = d3dData(o);
        if (!data) return kOutOfMemory;
        put(at(c, 16), data + offset);
        return 0;
    }
    if (m == "GetFunction") {
        // This is the size pointer: the create methods keep no shader code, so the reported length
        // is 0.
        put(at(c, 12), 0);
        return 0;
    }
    if (m == "GetDataSize") return 4;
    if (m == "GetType") return interface == kD3dTexture ? 3 : interface == kD3dSurface ? 1 : interface == kD3dBuffer ? 6 : 0;
    if (m == "GetContainer" || m == "GetDC") return kNoInterface;
    return 0;
}

// CreateDevice gives out the one device that d3dInit made, whatever the adapter, window or
// parameters. Methods not named here return 0 and write nothing.
u32 direct3dMethod(const Cpu& c, std::string_view m) {
    if (m == "GetAdapterCount") return 1;
    if (m == "GetDeviceCaps") putCaps(at(c, 16));
    else if (m == "CreateDevice") put(at(c, 28), g_d3dDevice);
    else if (m == "GetAdapterDisplayMode") putDisplayMode(at(c, 12));
    return 0;
}

// The state store's Set and Get methods: key from the arguments, the value or its pointer next.
u32 stateMethod(const Cpu& c, bool set, u32 key, u32 valueOffset) {
    // For a Set the word at valueOffset is the value, for a Get the pointer to receive it. A state
    // that was not set reads as 0, and the lookup with find adds no entry for it.
    if (set) g_d3dStates[key] = at(c, valueOffset);
    else if (const auto found = g_d3dStates.find(key); found != g_d3dStates.end()) put(at(c, valueOffset), found->second);
    else put(at(c, valueOffset), 0);
    return 0;
}

// Creation methods make records, state methods go through g_d3dStates and queries give fixed
// answers. What is left, such as the draw calls, BeginScene and Present, falls through to 0.
u32 deviceMethod(Cpu& c, std::string_view m) {
    // pointerAt is the stack offset of the out pointer, not the pointer itself. The 0u result lets
    // a branch return the call directly as success.
    const auto create = [&](u32 pointerAt, u32 interface, u32 width = 0, u32 height = 0, u32 format = kFormatA8R8G8B8) {
        put(at(c, pointerAt), newObject(interface, width, height, format));
        return 0u;
    };
    // For descriptions with more fields than a size and a format; the caller has to set
    // d.interface, which selects the vtable.
    const auto createWith = [&](u32 pointerAt, const D3dObject& d) {
        put(at(c, pointerAt), d3dCreateObject(d.interface, d));
        return 0u;
    };
    if (m == "GetAvailableTextureMem") return 0x20000000;
    if (m == "GetDirect3D") return create(8, kD3d9);
    // The comma runs the void helper first and then yields 0 as the method's result; the lines
    // below use the same form.
    if (m == "GetDeviceCaps") return putCaps(at(c, 8)), 0u;
    if (m == "GetDisplayMode") return putDisplayMode(at(c, 12)), 0u;
    // D3DDEVICE_CREATION_PARAMETERS order: adapter 0, device type 1 (HAL), the focus window's
    // handle, and behaviour flags 0x40 for hardware vertex processing.
    if (m == "GetCreationParameters") return putWords(at(c, 8), {0, 1, 0x00010010, 0x40}), 0u;
    if (m == "CreateAdditionalSwapChain" || m == "GetSwapChain") return create(12, kD3dSwapChain);
    if (m == "GetNumberOfSwapChains") return 1;
    if (m == "GetBackBuffer") return create(20, kD3dSurface, 640, 480);
    if (m == "GetRenderTarget") return create(12, kD3dSurface, 640, 480);
    if (m == "GetDepthStencilSurface") return create(8, kD3dSurface, 640, 480, kFormatD24S8);
    if (m == "CreateTexture") {
        D3dObject d;
        d.interface = kD3dTexture;
        d.width = at(c, 8);
        d.height = at(c, 12);
        // A requested count of 0 is stored as 1, so GetLevelCount returns at least 1 for a texture
        // made here.
        d.levels = std::max<u32>(at(c, 16), 1);
        d.usage = at(c, 20);
        d.format = at(c, 24);
        d.pool = at(c, 28);
        return createWith(32, d);
    }
    if (m == "CreateVolumeTexture") {
        D3dObject d;
        d.interface = kD3dVolumeTexture;
        d.width = at(c, 8);
        d.height = at(c, 12);
        // At least 1, as d3dData multiplies the slice size by it.
        d.depth = std::max<u32>(at(c, 16), 1);
        d.format = at(c, 28);
        return createWith(36, d);
    }
    // A cube has a single edge length, used as both width and height.
    if (m == "CreateCubeTexture") return create(28, kD3dCubeTexture, at(c, 8), at(c, 8), at(c, 20));
    if (m == "CreateVertexBuffer" || m == "CreateIndexBuffer") {
        D3dObject d;
        d.interface = kD3dBuffer;
        d.size = at(c, 8);
        d.usage = at(c, 12);
        d.indexBuffer = m == "CreateIndexBuffer";
        // The word at 16 is the format for an index buffer but the FVF for a vertex buffer, which
        // therefore records 0.
        d.format = d.indexBuffer ? at(c, 16) : 0;
        d.pool = at(c, 20);
        return createWith(24, d);
    }
    if (m == "CreateRenderTarget" || m == "CreateDepthStencilSurface") return create(32, kD3dSurface, at(c, 8), at(c, 12), at(c, 16));
    if (m == "CreateOffscreenPlainSurface") return create(24, kD3dSurface, at(c, 8), at(c, 12), at(c, 16));
    if (m == "GetTransform") {
        // Writes the identity matrix: k % 5 == 0 holds for elements 0, 5, 10 and 15, the diagonal
        // of a 4x4 matrix.
        if (const u32 matrix = at(c, 12))
            for (u32 k = 0; k < 16; ++k) mem().wr32(matrix + 4 * k, k % 5 == 0 ? std::bit_cast<u32>(1.0f) : 0);
        return 0;
    }
    // D3DVIEWPORT9 order: x, y, width, height, then the depth range 0 to 1 as float bits; a zero
    // word is also 0.0f.
    if (m == "GetViewport") return putWords(at(c, 8), {0, 0, 640, 480, 0, std::bit_cast<u32>(1.0f)}), 0u;
    // The first letter tells Set from Get, as the branch admits just these two names.
    if (m == "SetRenderState" || m == "GetRenderState") return stateMethod(c, m[0] == 'S', at(c, 8), 12);
    if (m == "SetTextureStageState" || m == "GetTextureStageState")
        return stateMethod(c, m[0] == 'S', textureStageKey(at(c, 8), at(c, 12)), 16);
    if (m == "SetSamplerState" || m == "GetSamplerState") return stateMethod(c, m[0] == 'S', samplerKey(at(c, 8), at(c, 12)), 16);
    if (m == "CreateStateBlock") return create(12, kD3dStateBlock);
    if (m == "EndStateBlock") return create(8, kD3dStateBlock);
    if (m == "CreateVertexDeclaration") return create(12, kD3dDecl);
    if (m == "CreateVertexShader" || m == "CreatePixelShader") return create(12, kD3dShader);
    if (m == "CreateQuery") return create(12, kD3dQuery);
    // A null object means that nothing is bound.
    if (m == "GetTexture" || m == "GetStreamSource") return put(at(c, 12), 0), 0u;
    if (m == "GetVertexDeclaration" || m == "GetVertexShader" || m == "GetIndices" || m == "GetPixelShader" || m == "GetFVF")
        return put(at(c, 8), 0), 0u;
    // The pass count: one pass is enough.
    if (m == "ValidateDevice") return put(at(c, 8), 1), 0u;
    // A float result is returned on the x87 stack, not in eax, so it has to be pushed or the
    // caller would pop a value that isn't there.
    if (m == "GetNPatchMode") fpuPush(c, 0.0);
    return 0;
}

}  // namespace

// Indexed by the interface constants, so the order has to match them, and g_d3dVtables needs as
// many entries. The names show up in the thunk names, such as d3d9.Texture::LockRect.
const std::array<D3dInterface, 12> kD3d9Interfaces = {{
    {"Device", kDeviceMethods, std::size(kDeviceMethods)},
    {"D3D9", kD3D9Methods, std::size(kD3D9Methods)},
    {"Texture", kTextureMethods, std::size(kTextureMethods)},
    {"CubeTexture", kCubeTextureMethods, std::size(kCubeTextureMethods)},
    {"VolumeTexture", kVolumeTextureMethods, std::size(kVolumeTextureMethods)},
    {"Surface", kSurfaceMethods, std::size(kSurfaceMethods)},
    {"Buffer", kBufferMethods, std::size(kBufferMethods)},
    {"Shader", kShaderMethods, std::size(kShaderMethods)},
    {"Decl", kDeclMethods, std::size(kDeclMethods)},
    {"StateBlock", kStateBlockMethods, std::size(kStateBlockMethods)},
    {"Query", kQueryMethods, std::size(kQueryMethods)},
    {"SwapChain", kSwapChainMethods, std::size(kSwapChainMethods)},
}};

// Keyed by the guest address of the object. Release counts down but leaves the entry in place.
std::map<u32, D3dObject> g_d3dObjects;
// Keyed by the render state number, textureStageKey or samplerKey.
std::map<u32, u32> g_d3dStates;
// Guest address of each interface's vtable, 0 until the first object of that interface is created.
std::array<u32, 12> g_d3dVtables{};
u32 g_d3dDevice = 0;

// Built once and shared by the interface's objects. Each thunk carries the interface in the high
// 16 bits and the slot in the low 16: slot 19 of interface 2, Texture::LockRect, is 0x00020013.
u32 d3dVtable(u32 interface) {
    if (u32 table = g_d3dVtables[interface]) return table;
    Host& h = host();
    const D3dInterface& i = kD3d9Interfaces[interface];
    const u32 table = h.alloc(4 * i.count);
    for (u32 k = 0; k < i.count; ++k)
        h.memory.wr32(table + 4 * k, h.thunkWithArg(std::string("d3d9.") + i.name + "::" + i.methods[k].name, d3dDispatch,
                                                     interface << 16 | k));
    return g_d3dVtables[interface] = table;
}

u32 d3dCreateObject(u32 interface, const D3dObject& description) {
    Host& h = host();
    // Mods reach the object through its first word, the vtable pointer, as COM requires;
    // everything else is kept in the host's record.
    const u32 object = h.alloc(16);
    h.memory.wr32(object, d3dVtable(interface));
    D3dObject& record = g_d3dObjects[object];
    record = description;
    record.interface = interface;
    // Cleared along with the interface override, so a description copied from another object can't
    // make two records share one block.
    record.data = 0;
    return object;
}

void d3dInit() {
    // A second call changes nothing, so the device address stays the same once given out.
    if (g_d3dDevice) return;
    Host& h = host();
    g_d3dDevice = d3dCreateObject(kD3dDevice, {});
    const u32 renderer = h.alloc(kRendererBlock);
    for (u32 k = 0; k < kRendererBlock; k += 4) h.memory.wr32(renderer + k, 0);
    h.memory.wr32(renderer + kDeviceInRenderer, g_d3dDevice);
    // A mod can now follow the global to the block, the word at 56 to the device, and the device's
    // first word to its vtable.
    h.memory.wr32(h.pcGlobal(kRendererGlobal, 4), renderer);
}

// Returns the object's guest block, allocating it on first use; 0 means too large or no memory,
// which the lock methods report as E_OUTOFMEMORY. The larger of the declared size and the layout
// counts: a 64x64 A8R8G8B8 texture needs 256 * 64 = 16384 bytes, while a 1000-byte vertex buffer,
// whose layout is one 4-byte texel, needs 1000.
u32 d3dData(D3dObject& o) {
    if (o.data) return o.data;
    const Layout l = layoutOf(o);
    const u64 bytes = std::max<u64>(o.size, l.pitch * l.rows * std::max<u32>(o.depth, 1));
    // Exactly 256 MiB still passes. The cap also keeps the cast to 32 bits below lossless.
    if (bytes > kMostData) return 0;
    o.data = host().alloc(static_cast<u32>(bytes));
    // Changed only on success, so a failed allocation leaves the size that Lock checks offsets
    // against as it was.
    if (o.data) o.size = static_cast<u32>(bytes);
    return o.data;
}

// Undoes d3dVtable's packing and picks the handler. Slots 0 to 2 are tested by number because
// QueryInterface, AddRef and Release open every table; GetDevice comes before the interface split
// because its arguments are the same wherever it occurs.
void d3dDispatch(Cpu& c, u32 argument) {
    const u32 interface = argument >> 16, method = argument & 0xFFFF;
    const D3dMethod& row = kD3d9Interfaces[interface].methods[method];
    const std::string_view m = row.name;
    u32 result = 0;
    if (method == 1) {
        result = ++recordOf(at(c, 4)).refs;
    } else if (method == 2) {
        D3dObject& o = recordOf(at(c, 4));
        // Stays at 0 when released too often, where an unsigned count would otherwise wrap.
        result = o.refs > 0 ? --o.refs : 0;
    } else if (method == 0) {
        // COM wants the out pointer nulled when an interface is refused.
        put(at(c, 12), 0);
        result = kNoInterface;
    } else if (m == "GetDevice") {
        put(at(c, 8), g_d3dDevice);
    } else if (interface == kD3d9) {
        result = direct3dMethod(c, m);
    } else if (interface == kD3dDevice) {
        result = deviceMethod(c, m);
    } else {
        result = resourceMethod(c, interface, row);
    }
    // The callee pops the arguments in stdcall, so a wrong word count in a table would shift the
    // mod's stack after the call. SetRenderState, with 3 words, removes 12 bytes.
    returnStdcall(c, result, row.words);
}

}  // namespace mh
