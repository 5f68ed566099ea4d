#pragma once
// The snow-cloud sprites laid around a "snow_cloud" marker object: 11 x 11
// large cloud sprites over the ground, each bobbing on a 14-second cycle and
// faded by its distance from the camera. One global instance that shares the
// class's name.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

// Drops a cloud onto the ground: a downward trace from `from` to `to` that
// ignores the player and the effects; true on a hit, with the hit point's
// height in *hitY. The game layer owns the trace (the weapons manager's).
using CloudGroundTrace = bool (*)(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float* hitY);

class SnowClouds {
public:
    static constexpr int kGrid = 12;           // the arrays' side; the grid uses 11
    static constexpr int kFirst = -6, kLast = 4;  // rows and columns round the marker
    static constexpr float kSpacing = 3096.0f;
    static constexpr float kCycle = 14.0f;
    static constexpr int kSines = 4096;
    static constexpr const char* kTexture = "spr_chmura_sniegu0.tga";

    SnowClouds() = default;
    virtual ~SnowClouds() = default;
    SnowClouds(const SnowClouds&) = delete;
    SnowClouds& operator=(const SnowClouds&) = delete;

    // World entry (only a level with a "snow_cloud" object gets clouds). A
    // null trace finds no ground: every cloud stands at the marker's height.
    void Init(CloudGroundTrace ground = nullptr);
    void Release();   // world exit
    void Update();

    // ---- fields ----------------------------------------------------------------
    uint8_t m_bEnabled = 0;
    EWorldObject* m_pClouds[kGrid][kGrid] = {};
    D3DXVECTOR3 m_vBase[kGrid][kGrid] = {};
    D3DXVECTOR3 m_vScale{6096.0f, 1024.0f, 6096.0f};
    float m_fSpacing = kSpacing;
    float m_fTime = 0;
    float m_fSines[kSines] = {};
    float m_fPhase[kGrid][kGrid] = {};
    uint8_t m_bShown = 0;
};

extern class SnowClouds SnowClouds;
