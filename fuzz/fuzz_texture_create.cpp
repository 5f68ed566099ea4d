// A texture made from a picture file in memory on the recording device. The
// first eight bytes choose what is asked for: the size (0 = the file's), the
// mip levels, the format (some the device lacks, so that the nearest one is
// chosen), the filters, the colour key and the device's limits; the rest is
// the file (.tga, .bmp or .dds, told apart by their contents).
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzDeviceSupport.h"
#include "platform/d3dx/D3DXTexture.h"

using namespace pgfx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    static testgfx::FakeDevice dev;
    static const D3DFORMAT kFormats[] = {D3DFMT_UNKNOWN,  D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                                         D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_DXT1,
                                         D3DFMT_DXT3,     D3DFMT_DXT5,     D3DFMT_L8,       D3DFMT_A8,
                                         D3DFMT_R8G8B8,   D3DFMT_P8};
    dev.maxTexture = (data[6] & 1) ? 64 : 2048;
    dev.textureCaps = (data[6] & 2) ? D3DPTEXTURECAPS_POW2 : 0;
    if (data[6] & 4) dev.iface.formats.erase(D3DFMT_DXT1);
    else dev.iface.formats.insert(D3DFMT_DXT1);
    const UINT width = data[0] ? data[0] : D3DX_DEFAULT;
    const UINT height = data[1] ? data[1] : D3DX_DEFAULT;
    const UINT mips = data[2] == 0xFF ? D3DX_DEFAULT : data[2] % 12u;
    const D3DFORMAT format = kFormats[data[3] % (sizeof kFormats / sizeof kFormats[0])];
    const DWORD filter = 1u + data[4] % 5u, mipFilter = 1u + (data[4] / 5u) % 5u;
    const D3DCOLOR key = (data[5] & 1) ? 0xFF000000u | (D3DCOLOR(data[5]) * 0x010101u) : 0;
    D3DXIMAGE_INFO info{};
    GfxTexture* tex = nullptr;
    if (DxSucceeded(D3DXCreateTextureFromFileInMemoryEx(&dev, data + 8, UINT(size - 8), width, height, mips, 0,
                                                        format, D3DPOOL_MANAGED, filter, mipFilter, key, &info,
                                                        nullptr, &tex)) &&
        tex) {
        for (const auto& level : static_cast<testgfx::FakeTexture*>(tex)->data)
            fuzzdev::Touch(level.data(), level.size());
        tex->Release();
    }
    D3DXGetImageInfoFromFileInMemory(data + 8, UINT(size - 8), &info);
    dev.created.clear();
    return 0;
}
