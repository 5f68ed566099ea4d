/*
 * Gives the texture and effect tests a device whose results can be inspected in plain memory.
 * Creating a texture allocates a zeroed buffer for each mip level and logs the request, while
 * binding and state calls store their values for later reading. The texture reports its birth and
 * death through a counter in the device, so a test can look for leaks. Tests steer the outcome
 * through public fields, such as the accepted formats, the caps, a forced creation failure and the
 * refused colour operations, and must set them before the code under test asks.
 */
#pragma once
// A device that keeps textures in memory and records what was made and bound,
// for the texture-manager and effect tests that look at textures, not pixels.
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "tests/world/GfxStubs.h"

namespace testgfx {

class FakeTexture : public GfxTextureStub {
public:
    // Each level halves the size, but never below 1. DXT levels are stored in 4x4 blocks, rounded
    // up: an 8x4 DXT1 texture has a pitch of 2 * 8 = 16 and one row, and its 2x1 third level still
    // takes a whole block of 8 bytes. Other formats get 4 bytes a pixel, whatever their real size.
    // With levels at 0 no buffer is made.
    FakeTexture(UINT w, UINT h, UINT levels, D3DFORMAT f, int* live) : width(w), height(h), format(f), m_live(live) {
        for (UINT i = 0; i < levels; ++i) {
            const UINT lw = w >> i ? w >> i : 1, lh = h >> i ? h >> i : 1;
            const bool block = f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
            const UINT pitch = block ? ((lw + 3) / 4) * (f == D3DFMT_DXT1 ? 8 : 16) : lw * 4;
            const UINT rows = block ? (lh + 3) / 4 : lh;
            pitches.push_back(pitch);
            data.emplace_back(size_t(pitch) * rows, 0);
        }
        ++*m_live;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        // The count is copied first, because the member is gone once the object has deleted
        // itself.
        const ULONG n = --m_refs;
        if (n == 0) {
            --*m_live;
            delete this;
        }
        return n;
    }
    DWORD GetLevelCount() override { return DWORD(data.size()); }
    // The rectangle and flags are ignored, so pBits points to the start of the level even for a
    // partial lock. The buffers are not resized after construction, so the pointer holds until the
    // texture dies.
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT*, DWORD) override {
        if (level >= data.size()) return D3DERR_INVALIDCALL;
        locked->pBits = data[level].data();
        locked->Pitch = int32_t(pitches[level]);
        return D3D_OK;
    }
    HRESULT UnlockRect(UINT) override { return D3D_OK; }

    UINT width, height;
    D3DFORMAT format;
    std::vector<UINT> pitches;
    std::vector<std::vector<uint8_t>> data;

private:
    ULONG m_refs = 1;
    // Points at the device's liveTextures, so the device must outlive its textures.
    int* m_live;
};

class FakeInterface : public GfxInterfaceStub {
public:
    // The interface is a member of FakeDevice, so its count is fixed and Release deletes nothing.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD, D3DRESOURCETYPE, D3DFORMAT f) override {
        // Only the format asked about decides; adapter, usage and resource type play no part. A
        // test erases a format from the set to make it unavailable.
        return formats.count(f) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    std::set<D3DFORMAT> formats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,  D3DFMT_X1R5G5B5,
                                   D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_DXT1,    D3DFMT_DXT3,
                                   D3DFMT_DXT5,     D3DFMT_L8,       D3DFMT_A8};
};

class FakeDevice : public GfxDeviceStub {
public:
    struct Created {
        UINT width, height, levels;
        D3DFORMAT format;
        // No reference is held here, so the pointer dangles after the texture's last Release.
        FakeTexture* texture;
    };

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDirect3D(GfxInterface** out) override {
        *out = &iface;
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override {
        // Fields not set below read as zero, which includes the shader versions.
        std::memset(caps, 0, sizeof *caps);
        caps->MaxTextureWidth = caps->MaxTextureHeight = maxTexture;
        caps->TextureCaps = textureCaps;
        caps->MaxTextureBlendStages = 8;
        return D3D_OK;
    }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override {
        mode->Format = D3DFMT_X8R8G8B8;
        return D3D_OK;
    }
    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD, D3DFORMAT f, D3DPOOL, GfxTexture** out) override {
        // A forced failure comes before any work: nothing is logged or counted, and the caller's
        // pointer is left as it was.
        if (failCreate) return D3DERR_OUTOFVIDEOMEMORY;
        auto* t = new FakeTexture(w, h, levels, f, &liveTextures);
        created.push_back({w, h, levels, f, t});
        *out = t;
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, GfxBaseTexture* texture) override {
        // The device takes no reference on a bound texture. A stage of 8 or above is not stored,
        // but the call still enters the bound list.
        if (stage < 8) stages[stage] = texture;
        bound.push_back(texture);
        return D3D_OK;
    }
    HRESULT GetTexture(DWORD stage, GfxBaseTexture** texture) override {
        *texture = stage < 8 ? stages[stage] : nullptr;
        // The caller receives its own reference and has to release it.
        if (*texture) (*texture)->AddRef();
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        render[s] = v;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
        *v = render.count(s) ? render[s] : 0;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        stage_[{stage, t}] = v;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
        *v = stage_.count({stage, t}) ? stage_[{stage, t}] : 0;
        return D3D_OK;
    }
    HRESULT ValidateDevice(DWORD* passes) override {
        *passes = 1;
        // A stage colour operation this device cannot do.
        for (const auto& kv : stage_)
            if (kv.first.second == D3DTSS_COLOROP && refusedColorOps.count(kv.second)) return D3DERR_UNSUPPORTEDCOLOROPERATION;
        return D3D_OK;
    }

    FakeInterface iface;
    UINT maxTexture = 2048;
    DWORD textureCaps = 0;
    bool failCreate = false;
    int liveTextures = 0;
    std::vector<Created> created;
    GfxBaseTexture* stages[8] = {};
    // Keeps the textures in the order of the SetTexture calls, including null for an unbind.
    std::vector<GfxBaseTexture*> bound;
    std::map<DWORD, DWORD> render;
    std::map<std::pair<DWORD, DWORD>, DWORD> stage_;
    // Holds colour operation values that make ValidateDevice fail if any stage has one set. Empty
    // means that everything validates.
    std::set<DWORD> refusedColorOps;
};

}  // namespace testgfx
