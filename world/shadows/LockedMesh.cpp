/*
 * Holds a mesh's vertex and index buffers locked read-only for the object's lifetime; a failed
 * step leaves the later members null or zero, so Ok() is false.
 */
#include "world/shadows/LockedMesh.h"

using namespace pgfx;

LockedMesh::LockedMesh(ID3DXMesh* mesh) : m_pMesh(mesh) {
    if (!mesh) return;
    BYTE* vertices = nullptr;
    BYTE* indices = nullptr;
    if (FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices)) || !vertices) return;
    // Recorded before the index lock is tried, so the destructor still unlocks the vertices when
    // that second lock fails.
    m_vertices = vertices;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indices)) || !indices) return;
    m_indices = reinterpret_cast<const uint16_t*>(indices);
    m_stride = mesh->GetNumBytesPerVertex();
    m_vertexCount = mesh->GetNumVertices();
    m_faceCount = mesh->GetNumFaces();
}

LockedMesh::~LockedMesh() {
    if (m_vertices) m_pMesh->UnlockVertexBuffer();
    if (m_indices) m_pMesh->UnlockIndexBuffer();
}
