#pragma once
// The sun's lens flare: a sun disc, a glow and a row of flare rings on the
// line from the sun through the centre of the view, eleven sprite objects
// described by a small script. It fades with the angle between the view and
// the sun and is hidden while world geometry stands between the camera and
// the sun. One global instance that shares the class's name.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;

class lensflare {
public:
    static constexpr int kElements = 11;
    static constexpr int kSunDisc = 3;
    static constexpr int kGlow = 10;
    static constexpr const char* kDefaultScript = "scripts\\cs\\lensflare.txt";

    lensflare() = default;
    virtual ~lensflare() = default;
    lensflare(const lensflare&) = delete;
    lensflare& operator=(const lensflare&) = delete;

    void Init();      // world entry: builds the flare from the level's script
    void Release();   // world exit
    void Update();
    void Show();
    void Hide();

    // Internal steps, public for the tests.
    bool IsSunBehind() const;
    void ComputeSunAngles();
    bool IsSunOccluded();
    void PlaceSunDisc();

    uint8_t m_bEnabled = 0;  // set by the hub once the world's objects exist

    // ---- fields ----------------------------------------------------------------
    uint8_t m_bShown = 0;
    uint8_t m_bActive = 0;
    EWorldObject* m_pElements[kElements] = {};
    float m_fOffset[kElements] = {};
    float m_fSize[kElements] = {};
    float m_fBrightness[kElements] = {};
    D3DXVECTOR3 m_vSunDir{1, -2, 1};
    D3DXVECTOR3 m_vCamPos{0, 0, 0}, m_vCamForward{0, 0, 1};
    float m_fHorizontalSine = 0, m_fVerticalSine = 0;
    float m_fOcclusionTimer = 0;
    uint8_t m_bOccluded = 0;
};

extern class lensflare lensflare;
