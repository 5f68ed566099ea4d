#pragma once
// Breaking glass: a glass mesh that dies turns every one of its triangles
// into a shard of its own. A shard waits while the crack runs out to it from
// the impact, then flies off along the pane's normal with a random sideways
// push, speeding up and tumbling, until it reaches the point where a ray cast
// along its flight first met the world; resting shards stay and are drawn.
//
// The engine keeps the broken panes in its pane slots (EEngine::m_pPanes),
// updates and draws them each frame and writes them into saved games.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/engine/ObjectPayloads.h"
#include "platform/d3dx/math/D3DXMath.h"

namespace pgfx {
class GfxVertexBuffer;
}
struct EWorldObject;

// One shard: 80 bytes in a saved game (see TrianglePhysics::kSavedSize).
struct TrianglePhysics {
    static constexpr size_t kSavedSize = 80;

    float delay = 0;                    // seconds before the shard starts to move
    uint8_t active = 0;                 // 1 while the shard moves
    D3DXVECTOR3 origin{0, 0, 0};        // the triangle's centre at the break
    D3DXVECTOR3 position{0, 0, 0};      // its current centre
    D3DXVECTOR3 landing{0, 0, 0};       // where it comes to rest
    D3DXVECTOR3 direction{0, 0, 0};     // flight vector
    float travel = 0;                   // grows by the acceleration each second
    float acceleration = 0;
    float spinRate = 0;
    float spinSign = 1;                 // -1 or +1
    float landingDistance = 0;          // distance from the origin at which it stops

    // The saved record: delay, active, 3 bytes of padding, origin, position,
    // landing point, direction, travel, acceleration, spin rate, spin sign,
    // 4 unused bytes, landing distance; little-endian.
    void Write(uint8_t out[kSavedSize]) const;
    void Read(const uint8_t in[kSavedSize]);
};

// A shard's vertex: world position, colour, one texture-coordinate pair.
struct PaneVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(PaneVertex) == 24);

// The shards of one attribute range of the broken mesh, three vertices each.
struct PaneCrashSubset {
    int32_t triangleCount = 0;
    pgfx::GfxVertexBuffer* buffer = nullptr;  // triangleCount * 72 bytes
    int32_t textureSlot = 0;                  // the mesh's texture slot of the range
    std::vector<TrianglePhysics> shards;
};

class EPaneCrash : public PanePayload {
public:
    static constexpr uint32_t kFvf = pgfx::D3DFVF_XYZ | pgfx::D3DFVF_DIFFUSE | pgfx::D3DFVF_TEX1;
    static constexpr uint32_t kBytesPerTriangle = 3 * sizeof(PaneVertex);
    // The crack's speed across the pane in units per second.
    static constexpr float kCrackSpeed = 110.0f;
    // How far a landing ray reaches, and where a shard whose ray meets
    // nothing stops.
    static constexpr float kRayLength = 1000.0f;
    static constexpr float kMissDistance = 3000.0f;
    static constexpr int32_t kTextureSlots = 1024;

    EPaneCrash();
    ~EPaneCrash() override;
    EPaneCrash(const EPaneCrash&) = delete;
    EPaneCrash& operator=(const EPaneCrash&) = delete;

    // Breaks the mesh of `obj` at `impact`; `second` is not used. An object
    // that is not a mesh with geometry, or a mesh without an attribute table,
    // leaves the pane empty.
    void Create(EWorldObject* obj, const D3DXVECTOR3& impact, const D3DXVECTOR3& second);
    // Gives every shard its delay, flight, landing point and spin.
    void StartShards(EWorldObject* obj, const D3DXVECTOR3& impact);
    void Update() override;
    void Render() override;
    void Destroy() override { Free(); }
    // The block: subset count, then per subset the triangle count T, T shard
    // records, the texture slot, the buffer's byte size (T * 72) and its bytes.
    bool SaveGame(FILE* file) const override;
    // Reads a block written by SaveGame. A damaged subset (no buffer, or a
    // byte size other than T * 72) is skipped by its byte size so that what
    // follows stays in step, and counts the file cannot hold are refused;
    // each refusal prints a console line and the answer is false.
    bool LoadGame(FILE* file) override;

    void Free();
    uint32_t SubsetCount() const { return uint32_t(m_Subsets.size()); }
    const PaneCrashSubset& Subset(uint32_t i) const { return m_Subsets[i]; }
    PaneCrashSubset& Subset(uint32_t i) { return m_Subsets[i]; }

private:
    // A managed vertex buffer for `triangles` shards, or null.
    static pgfx::GfxVertexBuffer* NewBuffer(int32_t triangles);
    // Frees the subsets and starts `count` empty ones.
    void Allocate(size_t count);

    std::vector<PaneCrashSubset> m_Subsets;
};
