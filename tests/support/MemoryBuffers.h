#pragma once
// Vertex and index buffers held in plain memory, for recording devices: a lock
// hands out the bytes at its offset, the description gives the size, and the
// last release frees the buffer.
#include <cstring>
#include <vector>

#include "platform/gfx/GfxDevice.h"

namespace testgfx {

template <class Base, class Desc, pgfx::D3DRESOURCETYPE kType>
class MemoryBuffer : public Base {
public:
    explicit MemoryBuffer(pgfx::UINT size) : bytes(size) {}
    pgfx::ULONG AddRef() override { return ++refs; }
    pgfx::ULONG Release() override {
        const pgfx::ULONG left = --refs;
        if (!left) delete this;
        return left;
    }
    pgfx::HRESULT GetDevice(pgfx::GfxDevice**) override { return pgfx::D3D_OK; }
    pgfx::D3DRESOURCETYPE GetType() override { return kType; }
    pgfx::DWORD SetPriority(pgfx::DWORD) override { return 0; }
    pgfx::DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    pgfx::HRESULT Lock(pgfx::UINT offset, pgfx::UINT, pgfx::BYTE** data, pgfx::DWORD) override {
        *data = bytes.data() + offset;
        return pgfx::D3D_OK;
    }
    pgfx::HRESULT Unlock() override { return pgfx::D3D_OK; }
    pgfx::HRESULT GetDesc(Desc* d) override {
        std::memset(d, 0, sizeof *d);
        d->Size = pgfx::UINT(bytes.size());
        return pgfx::D3D_OK;
    }
    std::vector<pgfx::BYTE> bytes;
    pgfx::ULONG refs = 1;
};

using MemoryVertexBuffer =
    MemoryBuffer<pgfx::GfxVertexBuffer, pgfx::D3DVERTEXBUFFER_DESC, pgfx::D3DRTYPE_VERTEXBUFFER>;
using MemoryIndexBuffer =
    MemoryBuffer<pgfx::GfxIndexBuffer, pgfx::D3DINDEXBUFFER_DESC, pgfx::D3DRTYPE_INDEXBUFFER>;

}  // namespace testgfx
