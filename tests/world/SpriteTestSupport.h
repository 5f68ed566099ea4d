/*
 * Lets sprite code draw into memory and keeps what it did for later checks. The setters store the
 * current stream, stride, vertex format and transforms. DrawPrimitive copies them, with the render
 * and stage states, into a Draw, so later state changes leave earlier records alone. Vertex bytes
 * are not copied: a record points at its buffer, which is valid only until the last Release.
 */
#pragma once
// The sprite tests' device double: vertex buffers of exactly the bytes asked
// for (so that a quad written past a group's capacity is caught by the
// address sanitizer), textures in memory, and a record of every draw with the
// states it was drawn under.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "tests/world/FakeTextureDevice.h"
#include "world/sprites/SpriteMgr.h"

namespace spritetest {

using namespace pgfx;

class MemVB : public GfxVertexBuffer {
public:
    // Zero-filled, so vertices that were never written read as zeros.
    explicit MemVB(UINT n) : size(n), bytes(new BYTE[n]) { std::memset(bytes.get(), 0, n); }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        // The count is copied first because refs is gone once the object deletes itself. For the
        // same reason a MemVB must come from new.
        const ULONG n = --refs;
        if (n == 0) delete this;
        return n;
    }
    HRESULT GetDevice(GfxDevice**) override { return D3D_OK; }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    HRESULT Lock(UINT offset, UINT n, BYTE** data, DWORD) override {
        // A refused lock leaves the pointer and the count untouched. With 128 bytes, offset 96 and
        // length 48 is refused.
        if (offset + n > size) return D3DERR_INVALIDCALL;
        *data = bytes.get() + offset;
        ++locks;
        return D3D_OK;
    }
    HRESULT Unlock() override {
        ++unlocks;
        return D3D_OK;
    }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC*) override { return D3D_OK; }
    const SpriteVertex* Vertices() const { return reinterpret_cast<const SpriteVertex*>(bytes.get()); }

    UINT size;
    std::unique_ptr<BYTE[]> bytes;
    ULONG refs = 1;
    int locks = 0, unlocks = 0;
};

struct Draw {
    GfxVertexBuffer* vb;
    UINT stride;
    DWORD fvf;
    UINT triangles;
    GfxBaseTexture* texture;
    std::map<DWORD, DWORD> render;
    std::map<std::pair<DWORD, DWORD>, DWORD> stage;
    D3DMATRIX world;
};

class SpriteDevice : public testgfx::FakeDevice {
public:
    struct Buffer {
        UINT length;
        DWORD usage, fvf;
        D3DPOOL pool;
        MemVB* vb;
    };
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, GfxVertexBuffer** out) override {
        // Fails before anything is allocated or recorded, and out is not written.
        if (failBuffers) return D3DERR_OUTOFVIDEOMEMORY;
        auto* vb = new MemVB(length);
        buffers.push_back({length, usage, fvf, pool, vb});
        *out = vb;
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT, GfxVertexBuffer* vb, UINT s) override {
        // The stream number is ignored and no reference is taken.
        stream = vb;
        stride = s;
        return D3D_OK;
    }
    HRESULT SetVertexShader(DWORD h) override {
        fvf = h;
        return D3D_OK;
    }
    HRESULT GetVertexShader(DWORD* h) override {
        *h = fvf;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
        transforms[s] = *m;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
        // A transform that was never set reads as all zeros, not as identity, and asking for it
        // adds no entry.
        if (transforms.count(s)) *m = transforms[s];
        else std::memset(m, 0, sizeof *m);
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        // An unexpected draw is counted but still recorded.
        if (type != D3DPT_TRIANGLELIST || start != 0) ++badDraws;
        draws.push_back({stream, stride, fvf, count, stages[0], render, stage_, transforms[D3DTS_WORLD]});
        return D3D_OK;
    }
    bool failBuffers = false;
    int badDraws = 0;
    std::vector<Buffer> buffers;
    std::vector<Draw> draws;
    std::map<DWORD, D3DMATRIX> transforms;
    GfxVertexBuffer* stream = nullptr;
    UINT stride = 0;
    DWORD fvf = 0;
};

}  // namespace spritetest
