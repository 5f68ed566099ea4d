// The mesh's light ray: made while the mesh is visible and its ray is
// switched on, rebuilt when the mesh turns or the sky light moves.
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "world/mesh/EMesh.h"
#include "world/shadows/ELightRay.h"

// LightRayStep creates and frees m_pLightRay and hands over to CheckLightRay while the ray is
// switched on. CheckLightRay compares the rotation and sky direction stored at the last change
// with the current ones, and RebuildLightRay refills the ray from the source mesh. FreeLightRay
// leaves the exists and drawn flags alone, so its callers clear them.
void EMesh::FreeLightRay() {
    if (!m_pLightRay) return;
    delete m_pLightRay;
    m_pLightRay = nullptr;
    MemTracker::Remove("ELightRay");
}

void EMesh::LightRayStep() {
    if (!m_bVisible) {
        if (m_bLightRayExists) FreeLightRay();
        m_bLightRayExists = 0;
        m_bLightRayDrawn = 0;
        return;
    }
    if (m_bLightRayEnabled) {
        if (!m_bLightRayExists) {
            FreeLightRay();
            m_pLightRay = new ELightRay();
            MemTracker::Add("ELightRay");
            RebuildLightRay();
            m_bLightRayExists = 1;
        }
        CheckLightRay();
        return;
    }
    if (m_bLightRayExists) {
        FreeLightRay();
        m_bLightRayExists = 0;
        m_bLightRayDrawn = 0;
    }
}

void EMesh::CheckLightRay() {
    bool changed = false;
    const D3DXQUATERNION& r = m_qLightRayRotation;
    if (r.x != m_qRotation.x || r.y != m_qRotation.y || r.z != m_qRotation.z || r.w != m_qRotation.w) {
        m_qLightRayRotation = m_qRotation;
        changed = true;
    }
    const D3DXVECTOR3 moved = g_vMainLightDir - m_vLightRaySkyDir;
    // The stored direction moves on only past the threshold, so slow drift adds up: steps of 3
    // along one line give 3, 6, then 9, and the third one rebuilds.
    if (D3DXVec3Length(&moved) > 8) {
        m_vLightRaySkyDir = g_vMainLightDir;
        changed = true;
    }
    if (!m_bVisible) m_bLightRayDrawn = 0;
    else if (m_bLightRayEnabled && m_bLightRayExists) m_bLightRayDrawn = 1;
    if (changed && m_bLightRayDrawn) RebuildLightRay();
}

void EMesh::RebuildLightRay() {
    if (!m_pLightRay) return;
    const D3DXVECTOR3 d = SunVectorInModelSpace();
    m_pLightRay->Reset();
    // The ray is reset before this test, so a mesh without a record does not keep its old ray
    // contents.
    if (!m_pRecord) return;
    if (!m_pLightRay->HasBuffer()) m_pLightRay->Create(m_pSourceMesh, Engine.m_pDevice, d);
    m_pLightRay->Update(m_pSourceMesh, d, m_fLightRayLength, m_dwLightRayColour, m_bLightRayFlag != 0);
    m_bLightRayDrawn = 1;
}
