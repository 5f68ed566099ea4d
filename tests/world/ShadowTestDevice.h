#pragma once
// A recording device with vertex buffers in memory, and small test meshes,
// for the shadow volume and light-ray tests.
#include <array>
#include <cstring>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"
#include "tests/support/MemoryBuffers.h"
#include "tests/world/GfxStubs.h"

namespace shadowtest {
using namespace pgfx;

using testgfx::MemoryVertexBuffer;

// Records what a volume asks of the device.
class VolumeDevice final : public testgfx::GfxDeviceStub {
public:
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, GfxVertexBuffer** out) override {
        created = {length, usage, fvf, DWORD(pool)};
        last = new MemoryVertexBuffer(length);
        *out = last;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
        if (state == D3DTS_WORLD) worlds.push_back(*m);
        return D3D_OK;
    }
    HRESULT SetVertexShader(DWORD handle) override {
        shader = handle;
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT s, GfxVertexBuffer* b, UINT st) override {
        stream = s;
        source = b;
        stride = st;
        return D3D_OK;
    }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
        draws.push_back({DWORD(type), start, count});
        return D3D_OK;
    }
    std::array<DWORD, 4> created{};
    MemoryVertexBuffer* last = nullptr;
    std::vector<D3DMATRIX> worlds;
    DWORD shader = 0;
    UINT stream = 99, stride = 0;
    GfxVertexBuffer* source = nullptr;
    std::vector<std::array<DWORD, 3>> draws;
};

// A mesh of 32-byte vertices (position, normal, one texture set), so that a
// builder reading positions at a 12-byte stride reads normals instead.
struct TestMesh {
    ID3DXMesh* mesh = nullptr;
    TestMesh(const std::vector<D3DXVECTOR3>& points, const std::vector<std::array<uint16_t, 3>>& faces) {
        const DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
        EXPECT_EQ(D3DXCreateMeshFVF(DWORD(faces.size()), DWORD(points.size()), D3DXMESH_SYSTEMMEM, fvf, nullptr, &mesh),
                  D3D_OK);
        BYTE* v = nullptr;
        mesh->LockVertexBuffer(0, &v);
        const DWORD stride = mesh->GetNumBytesPerVertex();
        for (size_t i = 0; i < points.size(); ++i) {
            const float filler[5] = {7, 7, 7, 7, 7};
            std::memcpy(v + i * stride, &points[i], 12);
            std::memcpy(v + i * stride + 12, filler, sizeof filler);
        }
        mesh->UnlockVertexBuffer();
        BYTE* ix = nullptr;
        mesh->LockIndexBuffer(0, &ix);
        std::memcpy(ix, faces.data(), faces.size() * 6);
        mesh->UnlockIndexBuffer();
    }
    ~TestMesh() {
        if (mesh) mesh->Release();
    }
};

}  // namespace shadowtest
