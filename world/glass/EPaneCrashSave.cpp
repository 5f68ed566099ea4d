// The breaking glass's block of a saved game: the subsets with their shard
// records and vertex bytes, read back so that a damaged block never leaves
// the stream out of step or overruns a buffer.
#include <cstring>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/MemTracker.h"
#include "platform/gfx/GfxDevice.h"
#include "world/glass/EPaneCrash.h"

using namespace pgfx;

namespace {

// The fixed part of a saved subset: triangle count, texture slot, byte size.
constexpr long kSubsetHead = 12;

template <class T>
void Put(uint8_t* out, size_t at, const T& v) {
    std::memcpy(out + at, &v, sizeof v);
}
template <class T>
void Get(const uint8_t* in, size_t at, T& v) {
    std::memcpy(&v, in + at, sizeof v);
}

void PutVector(uint8_t* out, size_t at, const D3DXVECTOR3& v) {
    Put(out, at, v.x);
    Put(out, at + 4, v.y);
    Put(out, at + 8, v.z);
}
void GetVector(const uint8_t* in, size_t at, D3DXVECTOR3& v) {
    Get(in, at, v.x);
    Get(in, at + 4, v.y);
    Get(in, at + 8, v.z);
}

// Reads a saved file while keeping count of the bytes left in it, so that a
// count is checked against what the file holds before anything is made for
// it. When the stream cannot tell its size, reads simply stop at its end.
class BlockReader {
public:
    explicit BlockReader(FILE* f) : m_file(f), m_left(long(BytesLeft(f))) {}
    bool Bytes(void* out, size_t n) {
        if (Knows() && long(n) > m_left) return false;
        if (n && std::fread(out, 1, n, m_file) != n) return false;
        if (Knows()) m_left -= long(n);
        return true;
    }
    bool Int(int32_t& v) { return Bytes(&v, 4); }
    // Passes over n bytes.
    bool Skip(long n) {
        if (Knows() && n > m_left) return false;
        if (std::fseek(m_file, n, SEEK_CUR) == 0) {
            if (Knows()) m_left -= n;
            return true;
        }
        uint8_t chunk[4096];
        while (n > 0) {
            const size_t piece = n < long(sizeof chunk) ? size_t(n) : sizeof chunk;
            if (!Bytes(chunk, piece)) return false;
            n -= long(piece);
        }
        return true;
    }
    // Whether `n` more bytes can be in the file.
    bool Holds(int64_t n) const { return n >= 0 && (!Knows() || n <= m_left); }

private:
    bool Knows() const { return m_left >= 0; }
    FILE* m_file;
    long m_left;
};

bool Refuse(const char* text) {
    Console::Print(text);
    return false;
}

}  // namespace

void TrianglePhysics::Write(uint8_t out[kSavedSize]) const {
    std::memset(out, 0, kSavedSize);
    Put(out, 0, delay);
    out[4] = active;
    PutVector(out, 8, origin);
    PutVector(out, 20, position);
    PutVector(out, 32, landing);
    PutVector(out, 44, direction);
    Put(out, 56, travel);
    Put(out, 60, acceleration);
    Put(out, 64, spinRate);
    Put(out, 68, spinSign);
    Put(out, 76, landingDistance);
}

void TrianglePhysics::Read(const uint8_t in[kSavedSize]) {
    Get(in, 0, delay);
    active = in[4];
    GetVector(in, 8, origin);
    GetVector(in, 20, position);
    GetVector(in, 32, landing);
    GetVector(in, 44, direction);
    Get(in, 56, travel);
    Get(in, 60, acceleration);
    Get(in, 64, spinRate);
    Get(in, 68, spinSign);
    Get(in, 76, landingDistance);
}

bool EPaneCrash::SaveGame(FILE* file) const {
    if (!file || !WriteInt(file, int32_t(m_Subsets.size()))) return false;
    for (const PaneCrashSubset& s : m_Subsets) {
        const int32_t t = s.triangleCount > 0 ? s.triangleCount : 0;
        if (!WriteInt(file, t)) return false;
        uint8_t record[TrianglePhysics::kSavedSize];
        for (int32_t i = 0; i < t; ++i) {
            (size_t(i) < s.shards.size() ? s.shards[size_t(i)] : TrianglePhysics{}).Write(record);
            if (std::fwrite(record, sizeof record, 1, file) != 1) return false;
        }
        const int32_t size = t * int32_t(kBytesPerTriangle);
        if (!WriteInt(file, s.textureSlot) || !WriteInt(file, size)) return false;
        if (size == 0) continue;
        // A buffer that cannot be read is saved as zeros, so the block keeps
        // the size it states.
        std::vector<uint8_t> bytes(size_t(size), 0);
        BYTE* data = nullptr;
        if (s.buffer && SUCCEEDED(s.buffer->Lock(0, UINT(size), &data, D3DLOCK_READONLY)) && data) {
            std::memcpy(bytes.data(), data, bytes.size());
            s.buffer->Unlock();
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) return false;
    }
    return true;
}

bool EPaneCrash::LoadGame(FILE* file) {
    Free();
    if (!file) return false;
    BlockReader in(file);
    constexpr const char* kShort = "EPaneCrash::LoadGame() the pane block ends early";
    int32_t count = 0;
    if (!in.Int(count)) return Refuse(kShort);
    if (!in.Holds(int64_t(count) * kSubsetHead)) return Refuse("EPaneCrash::LoadGame() subset count beyond the file");
    Allocate(size_t(count));

    bool whole = true;
    for (PaneCrashSubset& s : m_Subsets) {
        int32_t t = 0;
        if (!in.Int(t)) return Refuse(kShort);
        if (!in.Holds(int64_t(t) * int64_t(TrianglePhysics::kSavedSize) + 8))
            return Refuse("EPaneCrash::LoadGame() triangle count beyond the file");
        // Grown record by record, so that a stream that cannot tell its
        // size costs no more memory than it holds.
        std::vector<TrianglePhysics> shards;
        uint8_t record[TrianglePhysics::kSavedSize];
        for (int32_t i = 0; i < t; ++i) {
            if (!in.Bytes(record, sizeof record)) return Refuse(kShort);
            shards.emplace_back().Read(record);
        }
        int32_t slot = 0, size = 0;
        if (!in.Int(slot) || !in.Int(size)) return Refuse(kShort);
        // A slot the texture table does not have draws with no texture.
        s.textureSlot = slot >= 0 && slot < kTextureSlots ? slot : 0;
        if (!in.Holds(size)) return Refuse("EPaneCrash::LoadGame() vertex bytes beyond the file");

        GfxVertexBuffer* vb = t > 0 ? NewBuffer(t) : nullptr;
        const char* damage = nullptr;
        if (t > 0 && !vb) damage = "FATAL ERROR: EPaneCrash::LoadGame() Vertex Buffer is NULL!";
        else if (int64_t(size) != int64_t(t) * kBytesPerTriangle)
            damage = "FATAL ERROR: EPaneCrash::LoadGame() Vertex Buffer Size is different with SaveGame!";
        if (damage) {
            // The subset stays empty; its bytes are passed over so that the
            // rest of the block, and the next pane, read in step.
            Console::Print(damage);
            if (vb) {
                vb->Release();
                MemTracker::Remove("PaneCrashVB");
            }
            if (!in.Skip(size)) return Refuse(kShort);
            whole = false;
            continue;
        }
        s.buffer = vb;
        if (t == 0) continue;
        BYTE* data = nullptr;
        if (FAILED(vb->Lock(0, UINT(size), &data, 0)) || !data) {
            if (!in.Skip(size)) return Refuse(kShort);
            whole = Refuse("EPaneCrash::LoadGame() the vertex buffer cannot be filled");
            continue;
        }
        const bool read = in.Bytes(data, size_t(size));
        vb->Unlock();
        if (!read) return Refuse(kShort);
        s.triangleCount = t;
        if (t > 0) MemTracker::Add("TrianglePhysics");
        s.shards = std::move(shards);
    }
    return whole;
}
