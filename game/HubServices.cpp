/*
 * Keeps the one pointer through which the hub reaches its services, and forwards the calls that
 * core answers to core's own global objects. SetHubServices has to run before the first call of
 * Hub.
 */
#include "game/HubServices.h"

#include "core/camera/Camera.h"
#include "core/console/MemTracker.h"
#include "core/draw/EFont.h"
#include "core/input/CmdMgr.h"
#include "core/input/Mouse.h"
#include "core/engine/EEngine.h"
#include "platform/gfx/GfxDevice.h"

namespace {
HubServices* g_pHubServices = nullptr;
}  // namespace

// Dereferences the pointer as it stands; code that may run before installation asks HasHubServices
// first.
HubServices& Hub() { return *g_pHubServices; }
void SetHubServices(HubServices* services) { g_pHubServices = services; }
bool HasHubServices() { return g_pHubServices != nullptr; }

void InputHubServices::SetDefaultConfig() { CmdMgr.SetDefaultConfig(); }
void InputHubServices::LoadCfg() { CmdMgr.LoadCfg(); }
void InputHubServices::SetMouseSmoothing(float value) { MouseFilter.SetSmoothing(value); }
void CameraHubServices::CameraUpdate() { Camera.Update(); }
void CameraHubServices::GetCameraPosition(D3DXVECTOR3* out) { Camera.GetPosition(out); }
void CameraHubServices::GetCameraDirection(D3DXVECTOR3* out) { Camera.GetForward(out); }
void TextHubServices::DrawText(const char* text, float x, float y, uint32_t argb, int font, float scale) {
    EFont::DrawText(text, x, y, argb, font, scale);
}
void TextHubServices::DrawMemCounters() { MemTracker::DrawCounters(); }
// Shifting the byte count right by 20 gives whole megabytes, so 268435456 becomes 256.
int DeviceHubServices::AvailableTextureMemMB() {
    return Engine.m_pDevice ? int(Engine.m_pDevice->GetAvailableTextureMem() >> 20) : 0;
}
