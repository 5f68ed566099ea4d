/*
 * Owns three square render targets with their depth surfaces and lends two of them to world
 * objects by distance from the camera. Create has to run before the maps can be drawn into; after
 * that, AcquireSlot and ReleaseSlot just change owner pointers. The textures are in the default
 * pool, so they must be released before a device reset and made again afterwards.
 */
#include "world/shadows/EShadowMaps.h"

#include <algorithm>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "world/shadows/EShadowProjected.h"

using namespace pgfx;

EShadowMaps ShadowMaps;

namespace {

float CameraDistance(EWorldObject* obj) {
    D3DXVECTOR3 p = obj->m_vPos;  // kept when the slot has no object
    Engine.GetObjectPosition(obj, &p);
    const D3DXVECTOR3 d = p - Camera.position;
    return D3DXVec3Length(&d);
}

// Nulling the pointer makes a second call harmless and keeps the tracker's adds and removes
// paired.
template <class T>
void Drop(T*& resource, const char* tag) {
    if (!resource) return;
    resource->Release();
    resource = nullptr;
    MemTracker::Remove(tag);
}

}  // namespace

EShadowMaps::~EShadowMaps() { ReleaseAll(); }

GfxDevice* EShadowMaps::Device() const { return m_pDevice ? m_pDevice : Engine.m_pDevice; }

void EShadowMaps::Create() {
    GfxDevice* d = Device();
    if (!d) return;
    // A limit of 2048 with a divisor of 2 gives min(2048, 512) / 2 = 256; a large divisor cannot
    // bring the size below 1.
    int size = std::min(g_Settings.g_iMaxTextureSize, kMaxSize);
    if (g_Settings.g_iTextureDivisor != 0) size /= g_Settings.g_iTextureDivisor;
    size = std::max(size, 1);
    for (int i = 0; i < kSlots; ++i) {
        m_iSizes[i] = size;
        m_pOwners[i] = nullptr;
        if (m_pTextures[i]) continue;
        GfxTexture* tex = nullptr;
        if (FAILED(d->CreateTexture(UINT(size), UINT(size), 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &tex)) || !tex)
            continue;
        GfxSurface* surf = nullptr;
        // The surface carries its own reference and is released separately. A texture is stored
        // only together with its surface.
        if (FAILED(tex->GetSurfaceLevel(0, &surf)) || !surf) {
            tex->Release();
            continue;
        }
        m_pTextures[i] = tex;
        MemTracker::Add("m_pShadowMap");
        m_pSurfaces[i] = surf;
        MemTracker::Add("m_pShadowMapSurf");
    }
    for (int i = 0; i < kSlots; ++i) {
        // Depth surfaces have their own loop, so one that failed earlier is tried again even where
        // the texture exists.
        if (m_pDepth[i]) continue;
        GfxSurface* depth = nullptr;
        if (FAILED(d->CreateDepthStencilSurface(UINT(size), UINT(size), D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth)) ||
            !depth)
            continue;
        m_pDepth[i] = depth;
        MemTracker::Add("m_pShadowMapDepth");
    }
}

void EShadowMaps::Release() { ReleaseAll(); }

void EShadowMaps::ReleaseAll() {
    for (int i = 0; i < kSlots; ++i) {
        m_pOwners[i] = nullptr;
        Drop(m_pSurfaces[i], "m_pShadowMapSurf");
        Drop(m_pTextures[i], "m_pShadowMap");
        Drop(m_pDepth[i], "m_pShadowMapDepth");
    }
}

int EShadowMaps::AcquireSlot(EWorldObject* owner) {
    if (!owner) return 0;
    const float d = CameraDistance(owner);
    for (int i = 1; i < kSlots; ++i) {
        if (!m_pOwners[i]) {
            m_pOwners[i] = owner;
            return i;
        }
        if (m_pOwners[i] == owner) return i;
    }
    // Both held by others: the farther holder (the lower slot on a tie) gives
    // way when the new owner is not farther still.
    const float d1 = CameraDistance(m_pOwners[1]), d2 = CameraDistance(m_pOwners[2]);
    const int candidate = d2 > d1 ? 2 : 1;
    // With holders at 100 and 300, a new owner at 200 takes slot 2, while one at 400 gets 0.
    if (d > (candidate == 2 ? d2 : d1)) return 0;
    EWorldObject* loser = m_pOwners[candidate];
    // The loser is told first, so that it stops using a map it no longer owns. The cast gives null
    // for a missing shadow or one of another kind.
    if (auto* shadow = dynamic_cast<EShadowProjected*>(loser->m_pShadowProjected)) shadow->OnTargetStolen();
    m_pOwners[candidate] = owner;
    return candidate;
}

void EShadowMaps::ReleaseSlot(EWorldObject* owner) {
    for (EWorldObject*& o : m_pOwners)
        if (o == owner) o = nullptr;
}
