/*
 * Draws one character into a borrowed shadow map from the light's side, then projects that map
 * onto nearby meshes. Update decides whether the shadow is on, takes or returns a slot in
 * ShadowMaps and collects the receivers; Render fills the map and draws those receivers with it.
 * Another object can take the slot between the two calls, so Render checks for it again. The
 * receiver list holds plain pointers into the engine's object array and ends at the first null.
 */
#include "world/shadows/EShadowProjected.h"

#include <cmath>
#include <cstring>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "world/mesh/EMesh.h"
#include "world/shadows/EShadowMaps.h"
#include "world/shadows/ShadowPass.h"

using namespace pgfx;

HRESULT BuildShadowProjectionMatrix(D3DXMATRIX* out, float fov, float aspect, float zn, float zf, float ox, float oy,
                                    float width, float height) {
    if (!out || std::fabs(zf - zn) < 0.01f || std::fabs(std::sin(fov * 0.5f)) < 0.01f) return D3DERR_INVALIDCALL;
    const float h = zn * std::tan(fov * 0.5f);
    const float w = h * aspect;
    // After the divide by w the offset becomes a constant shift of -2 * ox / width. For ox = 0.5
    // and a width of 256 that is -1/256, half a texel to the left, because the 256 texels span 2
    // units of clip space.
    const float dx = -2 * w * ox / width;
    const float dy = -2 * h * oy / height;
    const float left = dx - w, right = dx + w, top = dy + h, bottom = dy - h;
    std::memset(out, 0, sizeof *out);
    out->m[0][0] = 2 * zn / (right - left);
    out->m[1][1] = 2 * zn / (top - bottom);
    out->m[2][0] = (left + right) / (right - left);
    out->m[2][1] = (top + bottom) / (top - bottom);
    // With the term in m[3][2] this maps depth zn to 0 and zf to 1.
    out->m[2][2] = zf / (zf - zn);
    out->m[2][3] = 1;
    out->m[3][2] = -zn * zf / (zf - zn);
    return D3D_OK;
}

namespace {

void Trace(const char* text) {
    if (g_Settings.raporttechs) WriteTech(text);
}

CharacterPayload* CharacterOf(EWorldObject* obj) {
    return obj && obj->m_iType == OBJ_SKINNED ? dynamic_cast<CharacterPayload*>(obj->m_pObject) : nullptr;
}

}  // namespace

EShadowProjected::EShadowProjected(EWorldObject* owner) : m_pOwner(owner) {
    D3DXMatrixIdentity(&m_CameraView);
    m_ProjTexture = m_ProjRender = m_LightView = m_TexTransform = m_CameraView;
}

EShadowProjected::~EShadowProjected() { ReleaseTarget(); }

void EShadowProjected::Update() {
    m_bCollected = 0;
    // m_bCollected is already 0, so Ready stays false on every early return below, even when the
    // slot is kept.
    if (!m_pOwner || !(m_pOwner->m_dwState & STATE_STENCIL_SHADOW)) return;
    m_bOn = 0;
    if (CharacterPayload* c = CharacterOf(m_pOwner)) c->GetBodyPosition(&m_vPosition);

    const D3DXVECTOR3 toCamera = Camera.position - m_vPosition;
    const float d = D3DXVec3Length(&toCamera);
    m_fCameraDistance = d;
    m_fFrameTime = Engine.m_fFrameTime;
    // 0.0015625 is 1 / 640, so at distance 640 with a coefficient of 1 the countdown is 0.03.
    m_fUpdateCountdown = d * g_Settings.MeshUpdateCoef * 0.03f * 0.0015625f;
    if (Engine.HasGameServices() && Engine.Game().InCutscene()) m_fUpdateCountdown = 0;

    if (!(m_pOwner->m_dwState & STATE_ENABLED)) return;
    if (d < kNearDistance) {
        m_bOn = 1;
    } else if (d > g_Settings.ProjectedShadowDist) {
        m_bOn = 0;
    } else {
        // Farther away only while in front of the camera.
        const D3DXVECTOR3 unit = d > 0 ? toCamera / d : toCamera;
        // The unit vector runs from the character to the camera, so a character straight ahead
        // gives -1. Below -0.5 means within 60 degrees of the view axis, given a forward axis of
        // unit length.
        m_bOn = D3DXVec3Dot(&Camera.forwardAxis, &unit) < -0.5f ? 1 : 0;
    }

    if (!m_bOn) {
        ReleaseTarget();
        return;
    }
    // After a stolen slot or a failed request, the next Update that finds the shadow on asks
    // again.
    if (!m_bHasTarget) AcquireTarget();
    if (!m_bHasTarget) return;
    m_bCollected = 1;
    CollectReceivers();
}

void EShadowProjected::AcquireTarget() {
    m_iTargetSlot = ShadowMaps.AcquireSlot(m_pOwner);
    if (m_iTargetSlot == 0) return;
    m_bHasTarget = 1;
    const float size = float(ShadowMaps.Size(m_iTargetSlot));
    const float fov = D3DX_PI / 4;
    // The texel shift depends on the map size, so both projections are built when a slot is taken.
    // Drawing into the map is shifted half a texel left and up to line pixels up with texels; the
    // projection used for lookup is not shifted. At 45 degrees and light distance 320 the map
    // spans about 265 units at the character.
    BuildShadowProjectionMatrix(&m_ProjRender, fov, 1, 1, kFar, 0.5f, -0.5f, size, size);
    BuildShadowProjectionMatrix(&m_ProjTexture, fov, 1, 1, kFar, 0, 0, size, size);
}

void EShadowProjected::ReleaseTarget() {
    if (m_pOwner) ShadowMaps.ReleaseSlot(m_pOwner);
    m_iTargetSlot = 0;
    m_bHasTarget = 0;
}

// Leaves ShadowMaps alone, since AcquireSlot writes the new owner into the slot right after this
// call.
void EShadowProjected::OnTargetStolen() {
    m_iTargetSlot = 0;
    m_bHasTarget = 0;
}

void EShadowProjected::RebuildReceivers() { CollectReceivers(); }

void EShadowProjected::CollectReceivers() {
    int n = 0;
    const D3DXVECTOR3 sky = Engine.m_vSkyLightDir;
    for (int i = 0; i < EEngine::kMaxObjects && n < kMaxReceivers; ++i) {
        EWorldObject& o = Engine.m_Objects[i];
        if (!o.m_bActive || !(o.m_dwFlags & FLAG_RECEIVES_SHADOWS) || o.m_iType != OBJ_MESH || !o.m_pObject) continue;
        EMesh* mesh = dynamic_cast<EMesh*>(static_cast<MeshPayload*>(o.m_pObject));
        if (!mesh || !mesh->m_bVisible || !(o.m_dwState & STATE_ENABLED)) continue;
        const float r = mesh->m_fRadius;
        // Distance is measured to the near side of the bounding sphere: with a limit of 1000, a
        // mesh at 1100 with radius 200 still counts. Meshes of radius below 16 are skipped.
        if (mesh->m_fCameraDistance - r > g_Settings.ProjectedShadowDist || r < 16) continue;
        const D3DXVECTOR3 away = mesh->m_vPosition - m_vPosition;
        // The sky direction points away from the light, so a negative or tiny dot means the mesh
        // centre is not behind the character. Meshes of radius 1024 or more skip this test, as
        // they can reach down-light even when their centre does not.
        if (r < 1024 && D3DXVec3Dot(&sky, &away) < 0.5f) continue;
        m_pReceivers[n++] = &o;
    }
    // Clears old pointers and keeps the last entry null, so the list has an end even with 127
    // receivers.
    for (int i = n; i <= kMaxReceivers; ++i) m_pReceivers[i] = nullptr;
}

int EShadowProjected::ReceiverCount() const {
    int n = 0;
    while (n < kMaxReceivers && m_pReceivers[n]) ++n;
    return n;
}

void EShadowProjected::Render() {
    GfxDevice* d = Engine.m_pDevice;
    if (!d || !m_bHasTarget || m_iTargetSlot == 0) return;
    GfxSurface* surface = ShadowMaps.Surface(m_iTargetSlot);
    GfxTexture* map = ShadowMaps.Texture(m_iTargetSlot);
    if (!surface || !map) return;
    Trace("EShadowProjected::Render");

    shadowpass::SavedTransforms transforms;
    transforms.Save(d);
    shadowpass::SavedStates states;
    states.Save(d);

    const D3DXVECTOR3 l = shadowpass::Normalised(Engine.m_vSkyLightDir);
    const D3DXVECTOR3 eye = m_vPosition - kLightDistance * l;
    m_LightView = shadowpass::LookAt(eye, m_vPosition);
    m_CameraView = shadowpass::LookAt(Camera.position, Camera.lookAt);
    d->SetTransform(D3DTS_VIEW, &m_CameraView);

    {
        shadowpass::MapTarget target(d, surface, ShadowMaps.Depth(m_iTargetSlot), ShadowMaps.Size(m_iTargetSlot));
        // White leaves a receiver unchanged under the multiplying blend, so only the character's
        // silhouette darkens it.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0);
        d->SetTransform(D3DTS_VIEW, &m_LightView);
        d->SetTransform(D3DTS_PROJECTION, &m_ProjRender);
        d->BeginScene();
        shadowpass::SetFlatColourStages(d, Engine.m_dwDepthShadowColor);
        if (CharacterPayload* c = CharacterOf(m_pOwner)) c->Render();
        d->EndScene();
    }

    // The receivers must be drawn with the caller's view and projection, not the light's. The same
    // saved set is restored once more at the end.
    transforms.Restore(d);
    shadowpass::SavedTextureTransforms textures;
    textures.Save(d);

    m_TexTransform = shadowpass::TextureTransform(m_CameraView, m_LightView, m_ProjTexture);
    shadowpass::SetTextureTransform(d, m_TexTransform);
    shadowpass::SetProjectionStates(d, map);

    Trace("Petla renderu");
    for (int i = 0; i < kMaxReceivers && m_pReceivers[i]; ++i) shadowpass::DrawReceiver(m_pReceivers[i]);
    Trace("Po Petli renderu");

    // The map becomes a render target again on a later call, and Direct3D does not allow a texture
    // to be both sampled and drawn into.
    shadowpass::UnbindMap(d);
    states.Restore(d);
    textures.Restore(d);
    transforms.Restore(d);
    Trace("exiting EShadowProjected::Render");
}
