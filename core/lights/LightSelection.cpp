// The nearest lights of each mesh: the device lights with at most eight lit
// at once (the sky light 0 and up to seven world lights), chosen per mesh
// by distance over range, switched on while the mesh draws.
#include <cmath>

#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/lights/ELight.h"

// Picks the lights that matter most at a point, switches them on and off through the device, and
// limits how often the meshes repeat that choice. FindNearestLights fills a list of light indices,
// nearest first, with 0 for unused places; EnableLights and DisableLights take such a list.
// EnableLights also publishes the first live light in the three globals here.
uint8_t g_bMainLight = 0;
D3DXVECTOR3 g_vMainLightPos{0, 0, 0};
pgfx::D3DCOLORVALUE g_MainLightAmbient{0, 0, 0, 0};

namespace {

// Index 0 marks an empty place in the lists, so it gives null like an index out of range.
LightPayload* LiveLight(const EEngine& e, int32_t index) {
    return (index > 0 && index < EEngine::kMaxLights) ? e.m_pLights[index] : nullptr;
}

}  // namespace

void EEngine::FindNearestLights(const D3DXVECTOR3& point, int32_t* list) {
    float scores[kNearestLights];
    for (int k = 0; k < kNearestLights; ++k) list[k] = 0;
    for (int i = 1; i < kMaxLights; ++i) {
        const LightPayload* light = m_pLights[i];
        // Written as a negated >=, the range test also rejects a NaN and keeps the division below
        // away from zero.
        if (!light || !(light->m_Light.Range >= 10) || !light->IsOn()) continue;
        const float dx = point.x - light->m_Light.Position.x, dy = point.y - light->m_Light.Position.y,
                    dz = point.z - light->m_Light.Position.z;
        // A light 150 away with range 600 scores 0.25 and goes before one 100 away with range 200,
        // which scores 0.5.
        const float score = std::sqrt(dx * dx + dy * dy + dz * dz) / light->m_Light.Range;
        int at = 0;
        while (at < kNearestLights && list[at] != 0 && scores[at] < score) ++at;
        // All places are taken by lower scores. Otherwise the entries behind `at` move down one
        // and the last drops out.
        if (at == kNearestLights) continue;
        for (int k = kNearestLights - 1; k > at; --k) {
            list[k] = list[k - 1];
            scores[k] = scores[k - 1];
        }
        list[at] = i;
        scores[at] = score;
    }
}

void EEngine::EnableLights(const int32_t* list) {
    g_bMainLight = 0;
    int count = g_Settings.numlights;
    // At least two entries are tried, even if the setting says 0.
    if (count < 2) count = 2;
    if (count > kNearestLights) count = kNearestLights;
    bool first = true;
    for (int k = 0; k < count; ++k) {
        LightPayload* light = LiveLight(*this, list[k]);
        // A listed light may have been removed since the list was made; the next live one then
        // becomes the main light.
        if (!light) continue;
        m_pServices->EnableDeviceLight(list[k], true);
        if (first) {
            first = false;
            g_bMainLight = 1;
            g_vMainLightPos = D3DXVECTOR3(light->m_Light.Position.x, light->m_Light.Position.y,
                                          light->m_Light.Position.z);
            g_MainLightAmbient = light->m_Light.Ambient;
        }
    }
}

// Goes through the whole list, not just the part numlights allowed, so lowering the setting
// between the two calls leaves no light on.
void EEngine::DisableLights(const int32_t* list) {
    for (int k = 0; k < kNearestLights; ++k)
        if (list[k] > 0) m_pServices->EnableDeviceLight(list[k], false);
}

void EEngine::RecalculateAllMeshLights() {
    // Calls that come too soon after a re-pick merely leave a pending mark, so many lights
    // changing together do not repeat the work for all meshes.
    if (m_fLightRecalcTimer < 1.0f) {
        m_bLightRecalcPending = 1;
        return;
    }
    m_bLightRecalcPending = 0;
    m_fLightRecalcTimer = 0;
    for (EWorldObject& o : m_Objects)
        if (o.m_bActive && o.m_iType == OBJ_MESH && o.m_pObject)
            static_cast<MeshPayload*>(o.m_pObject)->RepickLights();
}
