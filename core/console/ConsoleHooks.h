#pragma once
// What the console and its variables do to the rest of the program.
//
// The console is built before the engine, the camera, the player and the game
// hub exist, and it must not depend on them; each owner wires the hooks of its
// own operations when it starts (for example
//   g_ConsoleHooks.SetPendingWorld = [](const char* w) { Engine.SetPendingWorld(w); };
// ). The program's start-up refuses to go on while any hook is unwired
// (FirstUnwiredHook); the console itself skips an unwired hook, so that a
// console on its own (in tests) still runs. Each hook is named after the
// owner's operation that it stands for. All hooks run on the main thread.
#include <functional>

struct ConsoleHooks {
    // --- engine ---
    std::function<void()> RequestQuit;                    // console command "quit"
    std::function<void(const char* world)> SetPendingWorld; // `runworld` typed in the console
    std::function<void(float x, float y, float z)> SetSkyLightDirection;   // length-100 forward axis
    std::function<void(float x, float y, float z)> SetSkyShadowsDirection;
    std::function<void(float value)> SetSkyLightR, SetSkyLightG, SetSkyLightB;  // channel 0..255
    std::function<float()> GetSkyLightR, GetSkyLightG, GetSkyLightB;
    std::function<void()> RecalculateAllMeshLights;       // after `numlights`
    std::function<void()> ReleaseKeyboard;                // console opens: keys come as messages
    std::function<void()> AcquireKeyboard;                // console closes
    std::function<void()> SaveScreenshot;                 // F8 inside the console

    // --- camera ---
    std::function<void(float)> SetFarZ, SetFogFar, SetFogNear;
    std::function<void(float)> SetFogR, SetFogG, SetFogB;            // channel 0..255
    std::function<void(float)> SetAmbientR, SetAmbientG, SetAmbientB;
    std::function<void(float)> SetGamma, SetGammaR, SetGammaG, SetGammaB;
    std::function<float()> GetFarZ, GetFogFar, GetFogNear;
    std::function<float()> GetFogR, GetFogG, GetFogB;
    std::function<float()> GetAmbientR, GetAmbientG, GetAmbientB;
    std::function<float()> GetGamma;

    // --- game hub, cutscenes, player, multiplayer ---
    std::function<void(const char* scene)> StartCutscene;  // `cutscene` (CutsceneMgr::Start)
    std::function<void(const char* item)> GiveWeapon;       // `gimme` (Player::GiveWeapon)
    std::function<void()> SetCheatUsed;                     // `gimme` sets the hub's cheat-used byte
    std::function<bool()> IsMultiplayerSession;             // CMulti's role is not 0
    std::function<void(const char* text)> Say;              // `Say` (CMulti::Say)
};

// Wired by the owners during start-up (not from static constructors, which may
// run before this object is built); empty until they do.
extern ConsoleHooks g_ConsoleHooks;

// The name of the first hook of `hooks` that is not wired, or null when every
// one is.
const char* FirstUnwiredHook(const ConsoleHooks& hooks);
