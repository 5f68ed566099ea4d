#pragma once
// The focus manager: a full-screen device is lost whenever the player
// switches away from the game. Every main-loop iteration asks
// TestCooperativeLevel first; while the device is lost nothing is updated or
// drawn and the input devices are given up. Once the device can be reset,
// GainFocus resets it with g_PresentParams and rebuilds everything that
// depends on it, in a fixed order.
#include <cstdint>

class FacusMgr {
public:
    FacusMgr() = default;
    virtual ~FacusMgr() = default;
    FacusMgr(const FacusMgr&) = delete;
    FacusMgr& operator=(const FacusMgr&) = delete;

    // Sets m_bOnFocus; called once by WinMain after D3DMain::Init.
    void Init();
    // True when a frame may be updated and drawn; runs LoseFocus or GainFocus
    // as the device's answer asks.
    bool TestCooperativeLevel();
    void LoseFocus();
    void GainFocus();

    bool IsInitialised() const { return m_bInitialised != 0; }

    uint32_t m_dwSavedFogColor = 0;  // the camera's fog colour while focus is away
    // The camera's fog distances while focus is away: the base render states
    // of the reset set them to 0 and 10000, which would leave the world's
    // fog starting at the eye for the rest of the level.
    float m_fSavedFogFar = 10000.0f, m_fSavedFogNear = 0.0f;
    unsigned char m_bOnFocus = 0;    // WndProc, D3DMain::Render and EEngine::Update do nothing while clear
    unsigned char m_bInitialised = 0;  // Init has run (the window procedure handles WM_DESTROY from then on)
};

// The one focus manager (shares the class's name, as the trace lines call it).
extern class FacusMgr FacusMgr;
