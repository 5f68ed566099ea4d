#pragma once
// A device for the targets that load pictures: the recording texture device
// of the tests (textures held in memory, every creation recorded) plus
// surfaces in memory and a back buffer of a chosen format, so that pictures
// loaded into surfaces are converted and written in full.
#include <cstdint>
#include <vector>

#include "platform/d3dx/ImageDecode.h"
#include "tests/world/FakeTextureDevice.h"

namespace fuzzdev {

using namespace pgfx;

class MemSurface : public GfxSurface {
public:
    MemSurface(UINT w, UINT h, D3DFORMAT f)
        : width(w), height(h), format(f), pitch(w * d3dximg::BytesPerPixel(uint32_t(f))),
          bytes(size_t(pitch) * h) {}
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetDevice(GfxDevice**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDesc(D3DSURFACE_DESC* d) override {
        *d = D3DSURFACE_DESC{};
        d->Format = format;
        d->Type = D3DRTYPE_SURFACE;
        d->Pool = D3DPOOL_SYSTEMMEM;
        d->Size = UINT(bytes.size());
        d->Width = width;
        d->Height = height;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT*, DWORD) override {
        locked->pBits = bytes.data();
        locked->Pitch = int32_t(pitch);
        return D3D_OK;
    }
    HRESULT UnlockRect() override { return D3D_OK; }

    UINT width, height;
    D3DFORMAT format;
    UINT pitch;
    std::vector<uint8_t> bytes;

private:
    ULONG m_refs = 1;
};

class SurfaceDevice : public testgfx::FakeDevice {
public:
    HRESULT GetBackBuffer(UINT, D3DBACKBUFFER_TYPE, GfxSurface** out) override {
        *out = new MemSurface(1, 1, backFormat);
        return D3D_OK;
    }
    HRESULT CreateImageSurface(UINT w, UINT h, D3DFORMAT f, GfxSurface** out) override {
        if (w == 0 || h == 0 || w > 4096 || h > 4096 || d3dximg::BytesPerPixel(uint32_t(f)) == 0)
            return D3DERR_INVALIDCALL;
        *out = new MemSurface(w, h, f);
        return D3D_OK;
    }
    D3DFORMAT backFormat = D3DFMT_X8R8G8B8;
};

// Sums every byte, so that a size that is wrong shows under the sanitizers.
inline void Touch(const uint8_t* p, size_t n) {
    unsigned sum = 0;
    for (size_t i = 0; i < n; ++i) sum += p[i];
    volatile unsigned sink = sum;
    (void)sink;
}

}  // namespace fuzzdev
