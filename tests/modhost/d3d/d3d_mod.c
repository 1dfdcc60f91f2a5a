/* A controlled mod that reaches Direct3D 9 as mods of the PC release do: the device behind the
   renderer global of the PC executable, COM calls through <d3d9.h>'s C macros. run() notes
   what the device answers, word after word, in the order of the test's expectations. */
#define COBJMACROS
#include <d3d9.h>

typedef unsigned int u32;

#define RENDERER_GLOBAL 0x01A557C0

/* Write cursor shared by note() and run(). Each note moves it one word, so adding or removing one
   shifts every later result against the expected list. */
static u32* out;
static void note(u32 v) { *out++ = v; }

/* Two loads: the global holds the renderer's address, and the device pointer lies 56 bytes into
   the renderer. Both must be in place before run() is called. */
static IDirect3DDevice9* device(void) {
    const unsigned char* renderer = *(unsigned char* const*)RENDERER_GLOBAL;
    return *(IDirect3DDevice9* const*)(renderer + 56);
}

__declspec(dllexport) void __cdecl run(u32* results) {
    out = results;
    IDirect3DDevice9* dev = device();
    note((u32)dev);

    /* States. */
    DWORD value = 99;
    /* value starts at 99, so a getter that stores nothing would be noticed. */
    IDirect3DDevice9_SetRenderState(dev, D3DRS_ZENABLE, 5);
    IDirect3DDevice9_GetRenderState(dev, D3DRS_ZENABLE, &value);
    note(value);
    /* This state was not set here and is expected to read 0; a getter that wrote nothing would
       leave the 5. */
    IDirect3DDevice9_GetRenderState(dev, D3DRS_FILLMODE, &value);
    note(value);
    IDirect3DDevice9_SetSamplerState(dev, 1, D3DSAMP_MAGFILTER, 2);
    IDirect3DDevice9_GetSamplerState(dev, 1, D3DSAMP_MAGFILTER, &value);
    note(value);

    /* A texture: references, levels, locks. */
    IDirect3DTexture9* texture = 0;
    note(IDirect3DDevice9_CreateTexture(dev, 256, 128, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, 0));
    /* The count goes 2, 1, 0, and a further Release still answers 0. The calls below keep using
       the texture, so they rely on the object outliving its last reference. */
    note(IDirect3DTexture9_AddRef(texture));
    note(IDirect3DTexture9_Release(texture));
    note(IDirect3DTexture9_Release(texture));
    note(IDirect3DTexture9_Release(texture));
    note(IDirect3DTexture9_GetLevelCount(texture));
    D3DLOCKED_RECT rect, again;
    note(IDirect3DTexture9_LockRect(texture, 0, &rect, 0, 0));
    note(rect.Pitch);
    /* A second lock without an unlock must give the same memory. The pitch noted before it is 256
       pixels of 4 bytes, 1024. */
    IDirect3DTexture9_LockRect(texture, 0, &again, 0, 0);
    note(again.pBits == rect.pBits);
    D3DSURFACE_DESC desc;
    IDirect3DTexture9_GetLevelDesc(texture, 0, &desc);
    note(desc.Format);
    note(desc.Width);
    note(desc.Height);

    /* Pitches of other formats, and a block too large to give. */
    IDirect3DTexture9* other = 0;
    /* DXT1 stores 4 by 4 blocks of 8 bytes, so 64 pixels make 16 blocks and a pitch of 128. The
       next format also gives 128, from 16 pixels of 8 bytes. */
    IDirect3DDevice9_CreateTexture(dev, 64, 64, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &other, 0);
    IDirect3DTexture9_LockRect(other, 0, &rect, 0, 0);
    note(rect.Pitch);
    IDirect3DDevice9_CreateTexture(dev, 16, 16, 1, 0, D3DFMT_A16B16G16R16F, D3DPOOL_MANAGED, &other, 0);
    IDirect3DTexture9_LockRect(other, 0, &rect, 0, 0);
    note(rect.Pitch);
    /* 65536 * 65536 * 16 is 2^36 bytes, which would wrap to 0 in 32 bits. The failure is looked
       for at the lock, not at creation. */
    IDirect3DDevice9_CreateTexture(dev, 65536, 65536, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &other, 0);
    note(IDirect3DTexture9_LockRect(other, 0, &rect, 0, 0));

    /* A volume keeps its depth. */
    IDirect3DVolumeTexture9* volume = 0;
    IDirect3DDevice9_CreateVolumeTexture(dev, 8, 8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, 0);
    D3DLOCKED_BOX box;
    /* A row is 8 * 4 = 32 bytes and a slice 8 rows, 256 bytes. */
    note(IDirect3DVolumeTexture9_LockBox(volume, 0, &box, 0, 0));
    note(box.RowPitch);
    note(box.SlicePitch);

    /* Buffers. */
    IDirect3DVertexBuffer9* vertices = 0;
    IDirect3DDevice9_CreateVertexBuffer(dev, 100, 0, 0, D3DPOOL_MANAGED, &vertices, 0);
    void* whole = 0;
    void* part = 0;
    /* A length of 0 locks the whole buffer; the second lock must point 16 bytes into that same
       block. */
    IDirect3DVertexBuffer9_Lock(vertices, 0, 0, &whole, 0);
    IDirect3DVertexBuffer9_Lock(vertices, 16, 4, &part, 0);
    note((u32)part - (u32)whole);
    /* Offset 101 lies past the 100-byte end, so an error code is expected. */
    note(IDirect3DVertexBuffer9_Lock(vertices, 101, 4, &part, 0));
    /* The description has six words. The seventh is a guard that must keep its 0xEEEEEEEE, showing
       that nothing is written past the structure. */
    u32 vdesc[7] = {0, 0, 0, 0, 0, 0xEEEEEEEE, 0xEEEEEEEE};
    IDirect3DVertexBuffer9_GetDesc(vertices, (D3DVERTEXBUFFER_DESC*)vdesc);
    note(vdesc[1]);
    note(vdesc[4]);
    note(vdesc[6]);
    IDirect3DIndexBuffer9* indices = 0;
    IDirect3DDevice9_CreateIndexBuffer(dev, 60, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, 0);
    /* An index buffer's description is one word shorter, so the guard is the sixth word here. */
    u32 idesc[6] = {0, 0, 0, 0, 0, 0xEEEEEEEE};
    IDirect3DIndexBuffer9_GetDesc(indices, (D3DINDEXBUFFER_DESC*)idesc);
    note(idesc[0]);
    note(idesc[1]);
    note(idesc[4]);
    note(idesc[5]);

    /* The display mode, from the device and from its Direct3D object. */
    D3DDISPLAYMODE mode;
    IDirect3DDevice9_GetDisplayMode(dev, 0, &mode);
    note(mode.Width);
    note(mode.Height);
    note(mode.RefreshRate);
    note(mode.Format);
    IDirect3D9* d3d = 0;
    IDirect3DDevice9_GetDirect3D(dev, &d3d);
    IDirect3D9_GetAdapterDisplayMode(d3d, 0, &mode);
    note(mode.Width);
    note(mode.Height);
    note(mode.RefreshRate);
    note(mode.Format);
    note(IDirect3D9_GetAdapterCount(d3d));
    D3DCAPS9 caps;
    IDirect3DDevice9_GetDeviceCaps(dev, &caps);
    note(caps.MaxTextureWidth);
    note(caps.PixelShaderVersion);
    note(caps.NumSimultaneousRTs);

    /* No new interfaces through QueryInterface. */
    static const GUID kAnyInterface = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    /* Starts non-null so that the refused query can be seen to clear it. */
    void* unknown = (void*)1;
    note(IDirect3DDevice9_QueryInterface(dev, &kAnyInterface, &unknown));
    note((u32)unknown);
}

int __stdcall DllMain(void* base, u32 reason, void* reserved) {
    (void)base; (void)reason; (void)reserved;
    /* Nonzero tells the loader that initialization succeeded. */
    return 1;
}
