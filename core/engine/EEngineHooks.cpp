// What the console does to the engine: its hooks, wired to one engine.
#include "core/console/ConsoleHooks.h"
#include "core/engine/EEngine.h"

void EEngine::WireConsoleHooks() {
    ConsoleHooks& h = g_ConsoleHooks;
    h.RequestQuit = [this] { RequestQuit(); };
    h.ReleaseKeyboard = [this] { ReleaseKeyboard(); };
    h.AcquireKeyboard = [this] { AcquireKeyboard(); };
    h.SaveScreenshot = [this] { m_pServices->SaveScreenshot(); };
    // `numlights` changes how many lights a mesh takes: every mesh looks again.
    h.RecalculateAllMeshLights = [this] { m_pServices->RecalculateAllMeshLights(); };
    h.SetSkyLightDirection = [this](float x, float y, float z) { SetSkyLightDirection(D3DXVECTOR3(x, y, z)); };
    h.SetSkyShadowsDirection = [this](float x, float y, float z) { SetSkyShadowsDirection(D3DXVECTOR3(x, y, z)); };
    h.SetSkyLightR = [this](float v) { SetSkyLightR(v); };
    h.SetSkyLightG = [this](float v) { SetSkyLightG(v); };
    h.SetSkyLightB = [this](float v) { SetSkyLightB(v); };
    h.GetSkyLightR = [this] { float v = 0; GetSkyLightR(&v); return v; };
    h.GetSkyLightG = [this] { float v = 0; GetSkyLightG(&v); return v; };
    h.GetSkyLightB = [this] { float v = 0; GetSkyLightB(&v); return v; };
}
