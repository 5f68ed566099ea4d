#pragma once
// The projected shadow of one skinned character: while the character is near
// enough, it holds a shadow map, draws the character into it in the depth
// shadow colour as the sun sees it, and projects the map onto the opaque
// subsets of the meshes that lie down-light of it with a multiplying blend.
#include <cstdint>

#include "core/engine/ObjectPayloads.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxResult.h"

struct EWorldObject;

// A left-handed perspective projection (row vectors) whose window is moved by
// (ox, oy) texels of a width x height target. D3DERR_INVALIDCALL, with `out`
// unchanged, when far and near lie within 0.01 or the angle is nearly 0.
pgfx::HRESULT BuildShadowProjectionMatrix(D3DXMATRIX* out, float fov, float aspect, float zn, float zf, float ox,
                                          float oy, float width, float height);

class EShadowProjected final : public ShadowPayload {
public:
    static constexpr int kMaxReceivers = 127;
    static constexpr float kNearDistance = 320;  // always on nearer than this
    static constexpr float kLightDistance = 320;
    static constexpr float kFar = 700;

    explicit EShadowProjected(EWorldObject* owner = nullptr);
    ~EShadowProjected() override;  // gives the slot back
    EShadowProjected(const EShadowProjected&) = delete;
    EShadowProjected& operator=(const EShadowProjected&) = delete;

    void Update() override;
    void AcquireTarget();
    void ReleaseTarget();
    // A nearer character took the slot.
    void OnTargetStolen();
    void RebuildReceivers() override;
    void CollectReceivers();
    void Render();

    // Has a slot, collected its receivers and is on: the engine draws it.
    bool Ready() const { return m_bHasTarget && m_bCollected && m_bOn; }
    int ReceiverCount() const;

    // ---- fields, in the order of the record -------------------------------
    EWorldObject* m_pReceivers[kMaxReceivers + 1] = {};
    int32_t m_iTargetSlot = 0;
    D3DXMATRIX m_CameraView;
    D3DXMATRIX m_ProjTexture;
    D3DXMATRIX m_ProjRender;
    D3DXMATRIX m_LightView;
    D3DXMATRIX m_TexTransform;
    float m_fFrameTime = 0;
    float m_fCameraDistance = 0;
    D3DXVECTOR3 m_vPosition{0, 0, 0};
    uint8_t m_bHasTarget = 0;
    uint8_t m_bOn = 0;
    uint8_t m_bCollected = 0;
    EWorldObject* m_pOwner = nullptr;
};
