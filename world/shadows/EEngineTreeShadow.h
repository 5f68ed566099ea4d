#pragma once
// The trees' shadow: every mesh that turns into a sprite at a distance is
// drawn once into shadow-map slot 0 as the sun sees it from far along the
// sky-shadow direction above the world's "tree_shadow" marker, and each frame
// that map is projected onto the receiving meshes with a multiplying blend.
//
// It needs the shadow maps and the meshes, so it lives with the shadows; the
// engine reaches it through its update, lifecycle and render seams.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

class EEngineTreeShadow {
public:
    static constexpr int kMaxReceivers = 127;
    static constexpr float kFar = 60000;
    static constexpr float kLightDistance = 36000;

    EEngineTreeShadow();

    // Finds the "tree_shadow" object, takes its position as the centre and
    // initialises (world entry and after a device reset).
    void OnEnterWorld();
    // World exit and device loss: uninitialised until the next entry or update.
    void OnExitWorld();
    void Init();
    // Per frame: initialises when needed and collects the receivers.
    void Update();
    void Render();
    // The depth shadow colour changed: the map is drawn again.
    void Invalidate();

    int ReceiverCount() const;

    // ---- fields, in the order of the record -------------------------------
    uint8_t m_bDepthRendered = 0;
    EWorldObject* m_pReceivers[kMaxReceivers + 1] = {};
    D3DXMATRIX m_CameraView;
    D3DXMATRIX m_ProjTexture;
    D3DXMATRIX m_ProjDepth;
    D3DXMATRIX m_LightView;
    D3DXMATRIX m_TexTransform;
    D3DXVECTOR3 m_vCameraEye{0, 0, 0}, m_vCameraAt{0, 0, 0}, m_vCameraUp{0, 1, 0};
    D3DXVECTOR3 m_vLightEye{0, 0, 0}, m_vLightAt{0, 0, 0}, m_vLightUp{0, 1, 0};
    D3DXVECTOR3 m_vLightOffset{0, 0, 0};
    D3DXVECTOR3 m_vCentre{0, 0, 0};
    uint8_t m_bInitialised = 0;
    uint8_t m_bUpdated = 0;

private:
    void Prepare();
    void ComputeMatrices();
    void RenderDepthMap(bool noClear);
};

extern EEngineTreeShadow TreeShadow;
