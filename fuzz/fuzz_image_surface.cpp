// A picture loaded into an off-screen surface (the console and the loading
// screens): the decoder, resampling to the size asked for, the colour key and
// packing into the back buffer's format. The first four bytes choose the file
// kind by its name (.bmp, .tga, .dds), the back buffer's format and the size;
// the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/draw/ImageSurface.h"
#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "fuzz/FuzzDeviceSupport.h"
#include "platform/fs/FileSystem.h"

using namespace pgfx;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    fuzzbase::UsePrivateDataRoot();
    static fuzzdev::SurfaceDevice device;
    static const char* kNames[] = {"fuzz.bmp", "fuzz.tga", "fuzz.dds"};
    static const D3DFORMAT kBack[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,
                                      D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8};
    const char* name = kNames[data[0] % 3];
    device.backFormat = kBack[data[1] % 6];
    const int width = 1 + data[2], height = 1 + data[3];
    if (!fuzzbase::WriteInput(name, data + 4, size - 4)) return 0;

    Engine.m_pDevice = &device;
    {
        ImageSurface picture;
        if (picture.Load(name, width, height) == 0 && picture.surface) {
            auto* s = static_cast<fuzzdev::MemSurface*>(picture.surface);
            fuzzdev::Touch(s->bytes.data(), s->bytes.size());
            picture.DrawAt(0, 0);
        }
    }
    Engine.m_pDevice = nullptr;
    Engine.m_bQuit = 0;
    pfs::Delete(name);
    fuzzbase::RemoveLogs();
    return 0;
}
