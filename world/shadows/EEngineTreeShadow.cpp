/*
 * Draws meshes marked as into-sprite into a shadow map, seen along the sky shadow direction
 * towards one centre point, then projects that map over nearby receiver meshes. Entering a world
 * takes the centre from a marker object and prepares the map. Update gathers the receivers, which
 * Render then draws, so it has to run first. The map's contents are kept between frames under
 * m_bDepthRendered until Init or Invalidate clears it, while the matrices follow the camera on
 * each Render.
 */
#include "world/shadows/EEngineTreeShadow.h"

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "world/mesh/EMesh.h"
#include "world/shadows/EShadowMaps.h"
#include "world/shadows/EShadowProjected.h"
#include "world/shadows/ShadowPass.h"

using namespace pgfx;

EEngineTreeShadow TreeShadow;

namespace {

void Trace(const char* text) {
    if (g_Settings.raporttechs) WriteTech(text);
}

// Null for inactive objects, other types and objects without a payload, so callers need just one
// test. The pointer goes through MeshPayload first because dynamic_cast needs a class type to
// start from.
EMesh* MeshOf(EWorldObject& o) {
    if (!o.m_bActive || o.m_iType != OBJ_MESH || !o.m_pObject) return nullptr;
    return dynamic_cast<EMesh*>(static_cast<MeshPayload*>(o.m_pObject));
}

}  // namespace

EEngineTreeShadow::EEngineTreeShadow() {
    D3DXMatrixIdentity(&m_CameraView);
    m_ProjTexture = m_ProjDepth = m_LightView = m_TexTransform = m_CameraView;
}

void EEngineTreeShadow::OnEnterWorld() {
    EWorldObject* marker = Engine.FindObjectByName("tree_shadow");
    if (!marker) return;
    Trace("tree_shadow found");
    Engine.GetObjectPosition(marker, &m_vCentre);
    Init();
}

void EEngineTreeShadow::OnExitWorld() { m_bInitialised = 0; }

void EEngineTreeShadow::Init() {
    Trace("EEngineTreeShadow::Init");
    const int slot = ShadowMaps.AcquireSlot(nullptr);
    // A newly acquired map holds no tree shadow yet, so the next Prepare has to draw it.
    m_bDepthRendered = 0;
    // Without its map (the device made none) there is nothing to draw into.
    if (!ShadowMaps.Texture(slot) || !ShadowMaps.Surface(slot)) return;
    Trace("Textures created");
    m_bInitialised = 1;
    const float size = float(ShadowMaps.Size(slot));
    const float fov = D3DX_PI / 4;
    // Both projections share a 45 degree field, aspect 1 and the range 1 to kFar. They differ only
    // in the offsets: 0.5, -0.5 for drawing the map, none for looking it up.
    BuildShadowProjectionMatrix(&m_ProjDepth, fov, 1, 1.0f, kFar, 0.5f, -0.5f, size, size);
    BuildShadowProjectionMatrix(&m_ProjTexture, fov, 1, 1.0f, kFar, 0, 0, size, size);
    Trace("exit EEngineTreeShadow::Init");
}

void EEngineTreeShadow::Update() {
    m_bUpdated = 0;
    // Init is tried again on each call until a map exists.
    if (!m_bInitialised) Init();
    if (!m_bInitialised) return;
    m_bUpdated = 1;
    int n = 0;
    D3DXVECTOR3 sky;
    Engine.GetSkyShadowsDirection(&sky);
    for (int i = 0; i < EEngine::kMaxObjects && n < kMaxReceivers; ++i) {
        EWorldObject& o = Engine.m_Objects[i];
        if (!(o.m_dwFlags & FLAG_RECEIVES_SHADOWS) || !(o.m_dwState & STATE_ENABLED)) continue;
        EMesh* mesh = MeshOf(o);
        if (!mesh || !mesh->m_bVisible) continue;
        const D3DXVECTOR3 away = mesh->m_vPosition - m_vCentre;
        // Smaller meshes count only when they lie at least 0.5 along the sky direction from the
        // centre. With sky (0,-1,0), a mesh 10 below gives 10 and stays; one 10 above gives -10
        // and is skipped. A radius of 1024 or more passes anywhere.
        if (mesh->m_fRadius < 1024 && D3DXVec3Dot(&away, &sky) < 0.5f) continue;
        m_pReceivers[n++] = &o;
    }
    // Clears leftovers of a longer earlier list. Index kMaxReceivers is written too, so the array
    // needs one entry more than that.
    for (int i = n; i <= kMaxReceivers; ++i) m_pReceivers[i] = nullptr;
}

int EEngineTreeShadow::ReceiverCount() const {
    int n = 0;
    while (n < kMaxReceivers && m_pReceivers[n]) ++n;
    return n;
}

void EEngineTreeShadow::ComputeMatrices() {
    GfxDevice* d = Engine.m_pDevice;
    D3DXVECTOR3 sky;
    Engine.GetSkyShadowsDirection(&sky);
    // The eye sits against the light's direction: sky (0,-1,0) puts it kLightDistance above the
    // centre.
    m_vLightOffset = shadowpass::Normalised(sky) * -kLightDistance;
    m_vLightEye = m_vCentre + m_vLightOffset;
    m_vLightAt = m_vCentre;
    m_vLightUp = D3DXVECTOR3(0, 1, 0);
    m_LightView = shadowpass::LookAt(m_vLightEye, m_vLightAt);

    m_vCameraEye = Camera.position;
    m_vCameraAt = Camera.lookAt;
    m_vCameraUp = D3DXVECTOR3(0, 1, 0);
    m_CameraView = shadowpass::LookAt(m_vCameraEye, m_vCameraAt);
    d->SetTransform(D3DTS_VIEW, &m_CameraView);

    m_TexTransform = shadowpass::TextureTransform(m_CameraView, m_LightView, m_ProjTexture);
    shadowpass::SetTextureTransform(d, m_TexTransform);
}

void EEngineTreeShadow::RenderDepthMap(bool noClear) {
    GfxDevice* d = Engine.m_pDevice;
    {
        shadowpass::MapTarget target(d, ShadowMaps.Surface(0), ShadowMaps.Depth(0), ShadowMaps.Size(0));
        if (!m_bDepthRendered) {
            // Texels no mesh covers stay white; covered ones take the depth shadow colour.
            if (!noClear) d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
            d->SetTransform(D3DTS_VIEW, &m_LightView);
            d->SetTransform(D3DTS_PROJECTION, &m_ProjDepth);
            d->BeginScene();
            shadowpass::SetFlatColourStages(d, Engine.m_dwDepthShadowColor);
            for (EWorldObject& o : Engine.m_Objects) {
                EMesh* mesh = MeshOf(o);
                if (!mesh) continue;
                bool intoSprite = false;
                Engine.GetMeshIntoSprite(&o, &intoSprite, nullptr, nullptr, 0);
                if (intoSprite) mesh->RenderAllSubsets();
            }
            d->EndScene();
        }
        d->SetTransform(D3DTS_VIEW, &m_CameraView);
    }
}

// The matrices come first because the map is drawn with m_LightView. Once the flag is set, later
// calls only refresh the matrices.
void EEngineTreeShadow::Prepare() {
    ComputeMatrices();
    RenderDepthMap(false);
    m_bDepthRendered = 1;
}

void EEngineTreeShadow::Invalidate() {
    // Cleared before the checks, so even an early return makes the next Prepare redraw the map.
    m_bDepthRendered = 0;
    if (!m_bInitialised || !Engine.m_pDevice || !ShadowMaps.Surface(0)) return;
    // Drawn with the shadow pass's own states, which are put back after.
    GfxDevice* d = Engine.m_pDevice;
    shadowpass::SavedTransforms transforms;
    transforms.Save(d);
    shadowpass::SavedStates states;
    states.Save(d);
    // Outside the frame's passes fog may be on: a fogged map would shade
    // the ground in the fog's colour instead of the shadow's.
    DWORD fog = 0;
    d->GetRenderState(D3DRS_FOGENABLE, &fog);
    if (fog) d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    Prepare();
    shadowpass::UnbindMap(d);
    if (fog) d->SetRenderState(D3DRS_FOGENABLE, fog);
    states.Restore(d);
    transforms.Restore(d);
}

void EEngineTreeShadow::Render() {
    GfxDevice* d = Engine.m_pDevice;
    GfxTexture* map = ShadowMaps.Texture(0);
    if (!d || !m_bInitialised || !map || !ShadowMaps.Surface(0)) return;
    Trace("EEngineTreeShadow::Render");
    shadowpass::SavedTransforms transforms;
    transforms.Save(d);
    shadowpass::SavedStates states;
    states.Save(d);

    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    Prepare();

    // Drawing the map leaves m_ProjDepth as the projection; the receivers need the one saved at
    // the start.
    transforms.Restore(d);
    shadowpass::SavedTextureTransforms textures;
    textures.Save(d);
    m_TexTransform = shadowpass::TextureTransform(m_CameraView, m_LightView, m_ProjTexture);
    shadowpass::SetTextureTransform(d, m_TexTransform);
    shadowpass::SetProjectionStates(d, map);

    Trace("Petla renderu");
    for (int i = 0; i < kMaxReceivers && m_pReceivers[i]; ++i) shadowpass::DrawReceiver(m_pReceivers[i]);
    Trace("Po Petli renderu");

    shadowpass::UnbindMap(d);
    states.Restore(d);
    textures.Restore(d);
    transforms.Restore(d);
    Trace("exiting EEngineTreeShadow::Render");
}
