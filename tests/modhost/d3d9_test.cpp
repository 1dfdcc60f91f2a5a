// The emulated Direct3D 9: its interface tables, the device behind the PC executable's renderer
// global, and a controlled mod's calls through the COM macros of <d3d9.h>.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt_guest.h"
#include "modhost/win/d3d9.h"
#include "modhost/x86/host.h"

namespace {

using namespace modhost_test;

TEST(ModHostD3d9, InterfacesAndTheirMethods) {
    const std::vector<std::pair<std::string, u32>> expected = {
        {"Device", 119}, {"D3D9", 17},  {"Texture", 22}, {"CubeTexture", 22}, {"VolumeTexture", 22}, {"Surface", 17},
        {"Buffer", 14},  {"Shader", 5}, {"Decl", 5},     {"StateBlock", 6},   {"Query", 8},          {"SwapChain", 10}};
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_EQ(mh::kD3d9Interfaces[i].name, expected[i].first);
        EXPECT_EQ(mh::kD3d9Interfaces[i].count, expected[i].second) << expected[i].first;
        EXPECT_STREQ(mh::kD3d9Interfaces[i].methods[0].name, "QueryInterface");
    }
    const mh::D3dInterface& device = mh::kD3d9Interfaces[mh::kD3dDevice];
    EXPECT_STREQ(device.methods[57].name, "SetRenderState");
    EXPECT_STREQ(device.methods[118].name, "CreateQuery");
    EXPECT_EQ(device.methods[23].words, 9u);   // CreateTexture
    EXPECT_STREQ(mh::kD3d9Interfaces[mh::kD3dCubeTexture].methods[19].name, "LockRect");
    EXPECT_EQ(mh::kD3d9Interfaces[mh::kD3dCubeTexture].methods[19].words, 6u);
    EXPECT_STREQ(mh::kD3d9Interfaces[mh::kD3dVolumeTexture].methods[19].name, "LockBox");
}

TEST(ModHostD3d9, OneDeviceBehindTheRendererGlobal) {
    mh::d3dInit();
    const u32 device = mh::g_d3dDevice;
    mh::d3dInit();
    EXPECT_EQ(mh::g_d3dDevice, device);
    const u32 renderer = guest().rd32(0x01A557C0);
    EXPECT_EQ(guest().rd32(renderer + 56), device);
    const u32 vtable = guest().rd32(device);
    EXPECT_EQ(vtable, mh::d3dVtable(mh::kD3dDevice));
    const u32 slot57 = guest().rd32(vtable + 4 * 57);
    EXPECT_EQ(mh::host().thunks.at((slot57 - mh::kThunkStart) / 16).name, "d3d9.Device::SetRenderState");
}

TEST(ModHostD3d9, AMethodRemovesItsArguments) {
    mh::d3dInit();
    mh::Cpu& c = cpu();
    const u32 esp = c.esp, out = mh::host().alloc(4);
    const u32 args[] = {mh::g_d3dDevice, 256, 128, 0, 0, 21, 1, out, 0};
    for (size_t k = std::size(args); k-- > 0;) {
        c.esp -= 4;
        guest().wr32(c.esp, args[k]);
    }
    c.esp -= 4;
    guest().wr32(c.esp, 0x12345678);   // the return address
    mh::d3dDispatch(c, mh::kD3dDevice << 16 | 23);
    EXPECT_EQ(c.eip, 0x12345678u);
    EXPECT_EQ(c.esp, esp);   // 40 bytes above the esp on entry
    EXPECT_EQ(c.eax, 0u);
    EXPECT_EQ(mh::g_d3dObjects.at(guest().rd32(out)).interface, mh::kD3dTexture);
}

TEST(ModHostD3d9, AModsCallsThroughTheComMacros) {
    mh::d3dInit();
    const mh::Module* mod = mh::host().loadDll(MODHOST_D3D_MOD);
    ASSERT_NE(mod, nullptr);
    const u32 results = mh::host().alloc(4 * 64);
    cpu().call(mod->exports.at("run"), {results});
    const std::vector<u32> expected = {
        mh::g_d3dDevice,
        5, 0, 2,                                        // states set and unset
        0, 2, 1, 0, 0, 1,                               // CreateTexture, AddRef, three Releases, levels
        0, 1024, 1, 21, 256, 128,                       // LockRect, pitch, the same block, the level's description
        128, 128, 0x8007000E,                           // DXT1 and 64-bit pitches; a block too large
        0, 32, 256,                                     // LockBox: row and slice pitch
        16, 0x8876086C, 6, 100, 0xEEEEEEEE,             // vertex buffer: offset, past its end, six dwords
        101, 7, 60, 0xEEEEEEEE,                         // index buffer: five dwords
        640, 480, 60, 22, 640, 480, 60, 22,             // display modes
        1, 4096, 0xFFFF0300, 4,                         // adapters, caps
        0x80004002, 0,                                  // QueryInterface
    };
    std::vector<u32> got;
    for (u32 k = 0; k < expected.size(); ++k) got.push_back(guest().rd32(results + 4 * k));
    EXPECT_EQ(got, expected);

    std::vector<u32> sizes;
    for (const auto& [address, o] : mh::g_d3dObjects)
        if (o.data && (o.interface == mh::kD3dTexture || o.interface == mh::kD3dVolumeTexture) && o.format == 21)
            sizes.push_back(o.size);
    EXPECT_EQ(sizes, (std::vector<u32>{131072, 1024}));
}

}  // namespace
