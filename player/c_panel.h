#pragma once
// The heads-up display: the interface the hub and the engine use.
#include <cstdint>

#include "core/console/GlobalSettings.h"

class c_panel {
public:
    c_panel() = default;
    virtual ~c_panel() = default;

    void LoadTextures();                       // world entry
    void Release();                            // world exit
    void Update();                             // sets the game-running flag while the game runs
    void Render();
    void SetCenterMessage(const char* text);   // null or "" clears it
    void FadeFromBlack();
    void ShowObjective(const char* name);

    // The game-running flag lives in the settings block, where the engine
    // side reads it (its start value is 1).
    static bool GameRunning() { return g_Settings.GameRunning != 0; }
    static void SetGameRunning(bool on) { g_Settings.GameRunning = on ? 1 : 0; }

    float m_fGrenadeCharge = 0;                // the grenade-throw charge
};

extern c_panel panel;
// Set while a cutscene or a scripted level sequence runs.
extern uint8_t g_bInCutscene;
// The objectives screen is shown (toggled by input action 18).
extern uint8_t g_bActionsHeld;
