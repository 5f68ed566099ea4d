// Which console hooks are wired.
#include "core/console/ConsoleHooks.h"

// Answers a start-up question: is each hook filled in, and if not, which one should be named? The
// given struct is turned into a local table of names and flags, and the first row whose flag is
// false decides the result. No hook is called and nothing is stored, so the check can be repeated
// at any point while owners are still wiring.
const char* FirstUnwiredHook(const ConsoleHooks& h) {
    struct Entry {
        const char* name;
        bool wired;
    };
    // A hook added to ConsoleHooks needs a row here as well; without one it could stay empty and
    // the result would still be null. Row order decides which name wins: with SetFarZ and Say both
    // empty, the answer is "SetFarZ".
    const Entry entries[] = {
        {"RequestQuit", bool(h.RequestQuit)},
        {"SetPendingWorld", bool(h.SetPendingWorld)},
        {"SetSkyLightDirection", bool(h.SetSkyLightDirection)},
        {"SetSkyShadowsDirection", bool(h.SetSkyShadowsDirection)},
        {"SetSkyLightR", bool(h.SetSkyLightR)},
        {"SetSkyLightG", bool(h.SetSkyLightG)},
        {"SetSkyLightB", bool(h.SetSkyLightB)},
        {"GetSkyLightR", bool(h.GetSkyLightR)},
        {"GetSkyLightG", bool(h.GetSkyLightG)},
        {"GetSkyLightB", bool(h.GetSkyLightB)},
        {"RecalculateAllMeshLights", bool(h.RecalculateAllMeshLights)},
        {"ReleaseKeyboard", bool(h.ReleaseKeyboard)},
        {"AcquireKeyboard", bool(h.AcquireKeyboard)},
        {"SaveScreenshot", bool(h.SaveScreenshot)},
        {"SetFarZ", bool(h.SetFarZ)},
        {"SetFogFar", bool(h.SetFogFar)},
        {"SetFogNear", bool(h.SetFogNear)},
        {"SetFogR", bool(h.SetFogR)},
        {"SetFogG", bool(h.SetFogG)},
        {"SetFogB", bool(h.SetFogB)},
        {"SetAmbientR", bool(h.SetAmbientR)},
        {"SetAmbientG", bool(h.SetAmbientG)},
        {"SetAmbientB", bool(h.SetAmbientB)},
        {"SetGamma", bool(h.SetGamma)},
        {"SetGammaR", bool(h.SetGammaR)},
        {"SetGammaG", bool(h.SetGammaG)},
        {"SetGammaB", bool(h.SetGammaB)},
        {"GetFarZ", bool(h.GetFarZ)},
        {"GetFogFar", bool(h.GetFogFar)},
        {"GetFogNear", bool(h.GetFogNear)},
        {"GetFogR", bool(h.GetFogR)},
        {"GetFogG", bool(h.GetFogG)},
        {"GetFogB", bool(h.GetFogB)},
        {"GetAmbientR", bool(h.GetAmbientR)},
        {"GetAmbientG", bool(h.GetAmbientG)},
        {"GetAmbientB", bool(h.GetAmbientB)},
        {"GetGamma", bool(h.GetGamma)},
        {"StartCutscene", bool(h.StartCutscene)},
        {"GiveWeapon", bool(h.GiveWeapon)},
        {"SetCheatUsed", bool(h.SetCheatUsed)},
        {"IsMultiplayerSession", bool(h.IsMultiplayerSession)},
        {"Say", bool(h.Say)},
    };
    // The table dies on return, but the name points to a string literal, so the caller may keep
    // it.
    for (const Entry& e : entries)
        if (!e.wired) return e.name;
    return nullptr;
}
