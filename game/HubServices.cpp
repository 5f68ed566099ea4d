#include "game/HubServices.h"

#include "core/camera/Camera.h"
#include "core/input/CmdMgr.h"
#include "core/input/Mouse.h"
#include "core/draw/EFont.h"
#include "core/console/MemTracker.h"

namespace {
HubServices g_EmptyHubServices;
HubServices* g_pHubServices = nullptr;
}  // namespace

HubServices& Hub() { return g_pHubServices ? *g_pHubServices : g_EmptyHubServices; }
void SetHubServices(HubServices* services) { g_pHubServices = services; }

void HubServices::SetDefaultConfig() { CmdMgr.SetDefaultConfig(); }
void HubServices::LoadCfg() { CmdMgr.LoadCfg(); }
void HubServices::SetMouseSmoothing(float value) { MouseFilter.SetSmoothing(value); }
void HubServices::CameraUpdate() { Camera.Update(); }
void HubServices::GetCameraPosition(D3DXVECTOR3* out) { Camera.GetPosition(out); }
void HubServices::GetCameraDirection(D3DXVECTOR3* out) { Camera.GetForward(out); }
void HubServices::DrawText(const char* text, float x, float y, uint32_t argb, int font, float scale) {
    EFont::DrawText(text, x, y, argb, font, scale);
}
void HubServices::DrawMemCounters() { MemTracker::DrawCounters(); }
