#pragma once
// The sprite manager: every sprite of the world (light halos, muzzle flashes,
// smoke, blood, flares, clouds, stains, far trees), kept in per-texture groups
// so that all sprites of one texture are drawn by one call per blend kind.
// Each frame Update decides which sprites are visible and rewrites the
// groups' vertex buffers; three passes draw them (stains and sky-lit groups
// inside the mesh passes, the rest at the end of the engine's render).
#include <cstdint>

#include "core/engine/ObjectPayloads.h"
#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"

struct ObjectDesc;
struct EWorldObject;
struct strSprites;

// Sprite flag bits (the world object's flags).
namespace spriteflags {
constexpr uint32_t kAdditive = 0x1;
constexpr uint32_t kMultiply = 0x2;
constexpr uint32_t kBig = 0x8;          // 256 slots, sky-light colour, sky-lit pass only
constexpr uint32_t kStain = 0x10;       // stain pass inside the mesh passes
constexpr uint32_t kNoLimit = 0x20;     // view cone alone; drawn up to 16000 units
constexpr uint32_t kGrows = 0x400;      // half-size 0.05 x sqrt(distance) beyond 100 units
// State flag bits (the world object's state).
constexpr uint32_t kEnabled = 0x1;
constexpr uint32_t kOriented = 0x2;     // own up and right axes instead of the camera's
constexpr uint32_t kRecheck = 0x100;    // visibility rechecked every frame
constexpr uint32_t kNoDepthTest = 0x800;
}  // namespace spriteflags

// One vertex of the group buffers: position, ARGB colour, one texture pair.
struct SpriteVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 24);

// A sprite: one slot of a group, and the world object's payload.
class strSingleSprite final : public SpritePayload {
public:
    EWorldObject* owner = nullptr;
    D3DXVECTOR3 position{0, 0, 0};
    D3DXVECTOR3 size{0, 0, 0};  // x the quad's width, y its height
    Orientation orientation;
    uint32_t color = 0;
    uint8_t used = 0;
    D3DXVECTOR3 forward{0, 0, 0}, up{0, 0, 0}, right{0, 0, 0};  // unit axes of the orientation
    uint32_t stateFlags = 0;
    uint32_t flags = 0;
    float recheckTimer = 0;
    uint8_t visible = 0;
    strSprites* group = nullptr;

    void SetPosition(const D3DXVECTOR3& pos) override { position = pos; }
    void GetPosition(D3DXVECTOR3* out) const override { if (out) *out = position; }
    void SetOrientation(const Orientation& o) override;
    void GetOrientation(Orientation* out) const override { if (out) *out = orientation; }
    void SetScale(const D3DXVECTOR3& s) override { size = s; }
    void GetScale(D3DXVECTOR3* out) const override { if (out) *out = size; }
    void SetColor(uint32_t argb) override { color = argb; }
    void SetFlags(uint32_t state) override { stateFlags = state; }
    void SetFlags2(uint32_t f) override { flags = f; }
};

// The blend kinds of a group, in the order the fill visits its buffers.
enum SpriteKind { kSpriteAdditive = 0, kSpriteMultiply = 1, kSpriteNormal = 2, kSpriteKinds = 3 };

// The kind whose buffer a sprite of these flags is drawn from (neither
// additive nor multiply: normal).
inline SpriteKind SpriteKindOf(uint32_t flags) {
    if (flags & spriteflags::kAdditive) return kSpriteAdditive;
    if (flags & spriteflags::kMultiply) return kSpriteMultiply;
    return kSpriteNormal;
}

// All sprites of one texture.
struct strSprites {
    static constexpr int kSlots = 256;
    static constexpr int kSmallCapacity = 96;

    uint8_t big = 0;    // the creating sprite's flag 8
    uint8_t stain = 0;  // the creating sprite's flag 0x10
    int textureSlot = 0;
    strSingleSprite slots[kSlots];
    int usedCount = 0;
    int quadCount[kSpriteKinds] = {};
    pgfx::GfxVertexBuffer* buffer[kSpriteKinds] = {};
    // Slots the buffers hold, fixed by the creating sprite: search, visibility
    // and fill never pass it, whatever the flags of later sprites.
    int capacity = kSmallCapacity;
    strSprites* previous = nullptr;
    strSprites* next = nullptr;
};

class SpriteMgr {
public:
    static constexpr int kGroupTable = 1024;
    static constexpr float kNoLimitDistance = 16000.0f;
    static constexpr uint32_t kFvf = pgfx::D3DFVF_XYZ | pgfx::D3DFVF_DIFFUSE | pgfx::D3DFVF_TEX1;

    SpriteMgr() = default;
    virtual ~SpriteMgr();

    void Init();
    void DeleteAll();
    // Gives the object a slot for the desc and returns it with its non-zero
    // handle, or null (handle 0) when no sprite can be made.
    strSingleSprite* AddSprite(EWorldObject* obj, const ObjectDesc& desc, int32_t* handle);
    void DeleteSprite(EWorldObject* obj);

    void Update();
    void Render();              // the general pass
    void RenderStainSprites();  // inside the mesh passes, depth bias set by the caller
    void RenderSkyLitSprites(); // big groups, alpha-tested

    // Replaces a ".spr" name, in place (room for 256 bytes), by its `texture`
    // argument. False when the file cannot be opened (a console line says so).
    static bool ReadSprFile(char* name);
    // 0 when the name ends in ".tga" in any case, -1 otherwise.
    static int IsTga(const char* name);

    // The device the groups' buffers are made on and the passes draw with;
    // the engine's device when none is set.
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    pgfx::GfxDevice* Device() const;

    strSprites* Groups() const { return m_pGroups; }
    strSprites* GroupOf(int textureSlot) const {
        return textureSlot >= 0 && textureSlot < kGroupTable ? m_pTable[textureSlot] : nullptr;
    }
    bool Enabled() const { return m_bEnabled != 0; }

    // ---- fields ----------------------------------------------------------------
    strSprites* m_pGroups = nullptr;
    strSprites* m_pTable[kGroupTable] = {};
    float m_fFrameTime = 0;
    D3DXVECTOR3 m_vCamPos{0, 0, 0}, m_vCamUp{0, 1, 0}, m_vCamRight{1, 0, 0}, m_vCamForward{0, 0, 1};
    float m_fCamFar = 0;
    uint8_t m_bEnabled = 0;

private:
    enum class Pass { General, Stain, SkyLit };
    void UpdateVisibility(strSprites& g);
    void Fill(strSprites& g);
    void DrawPass(Pass pass);
    void DrawKind(pgfx::GfxDevice* d, Pass pass, SpriteKind kind);
    pgfx::GfxDevice* m_pDevice = nullptr;
};

extern class SpriteMgr SpriteMgr;
