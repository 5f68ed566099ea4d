/*
 * Builds closed shadow volumes from a mesh's triangles and draws them as a plain triangle list. A
 * buffer is made first, then a directional or point build fills it with side quads along the
 * outline and with near and far caps, and Render draws the result. Both builds overwrite the same
 * buffer, so just the latest one can be drawn. Directional volumes stay in model space and point
 * volumes are in world space, which Render tells apart by a flag.
 */
#include "world/shadows/EShadowVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "world/shadows/LockedMesh.h"

using namespace pgfx;

namespace {

// One scratch list for every builder, light rays included. Its contents last until the next build,
// so builds must not overlap or run on several threads.
SilhouetteEdge g_Edges[kMaxSilhouetteEdges];

D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    return c;
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

ID3DXMesh* MeshOf(EMesh& mesh) { return static_cast<ID3DXMesh*>(mesh.GetD3DXMesh()); }

}  // namespace

SilhouetteEdge* SharedSilhouetteEdges() { return g_Edges; }

// Toggles an edge: a second arrival in either direction removes the first by moving the last entry
// into its place. Faces 0 1 2 and 2 1 3 leave 0-1, 2-0, 1-3 and 3-2, because 1-2 cancels. Matching
// is by vertex index, not position, and the stored direction is kept for the winding of the side
// quads. A full list ignores the call.
void AddSilhouetteEdge(SilhouetteEdge* list, int& count, uint16_t a, uint16_t b) {
    if (count > kMaxSilhouetteEdges - 1) return;
    for (int i = 0; i < count; ++i) {
        if ((list[i].a == a && list[i].b == b) || (list[i].a == b && list[i].b == a)) {
            list[i] = list[count - 1];
            --count;
            return;
        }
    }
    list[count].a = a;
    list[count].b = b;
    ++count;
}

EShadowVolume::~EShadowVolume() { ReleaseBuffer(); }

void EShadowVolume::CreateBuffer(ID3DXMesh* mesh, GfxDevice* device) {
    // An existing buffer is kept whatever its size, so ReleaseBuffer must come first when the mesh
    // changes.
    if (m_pBuffer || !mesh || !device) return;
    // A mesh of 100 vertices gets room for 896. This is an estimate rather than a worst case, so
    // the builders check the capacity as they write.
    unsigned capacity = 8 * unsigned(mesh->GetNumVertices()) + 96;
    if (capacity > kVertexLimit - 1) {
        ConsolePrint("MAX_NUM_VERTICES limit hit!");
        WriteLog("MAX_NUM_VERTICES limit hit!");
        capacity = kVertexLimit;
    }
    GfxVertexBuffer* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(capacity * kStride, D3DUSAGE_WRITEONLY, m_dwFVF, D3DPOOL_MANAGED, &buffer)) ||
        !buffer)
        return;
    MemTracker::Add("ShadowVolumeVB");
    m_pBuffer = buffer;
    m_uCapacity = capacity;
    m_uVertexCount = 0;
}

void EShadowVolume::ReleaseBuffer() {
    m_uVertexCount = 0;
    if (!m_pBuffer) return;
    m_pBuffer->Release();
    m_pBuffer = nullptr;
    MemTracker::Remove("ShadowVolumeVB");
}

template <class Fn>
void EShadowVolume::WithLocks(ID3DXMesh* mesh, Fn&& build) {
    // The builders set the vertex count to 0 before coming here, so a failed lock leaves an empty
    // volume instead of a stale one.
    LockedMesh src(mesh);
    BYTE* out = nullptr;
    if (!src.Ok() || FAILED(m_pBuffer->Lock(0, 0, &out, 0)) || !out) return;
    build(src, reinterpret_cast<D3DXVECTOR3*>(out));
    m_pBuffer->Unlock();
}

void EShadowVolume::BuildDirectional(ID3DXMesh* mesh, const D3DXVECTOR3* light) {
    if (!mesh || !m_pBuffer || !light) return;
    m_bWorldSpace = 0;
    const D3DXVECTOR3 L = *light;
    const D3DXVECTOR3 unit = Normalised(L);
    // The light vector is not normalised here, so its length sets the reach: a length of 1000
    // extrudes by 550.
    const D3DXVECTOR3 E = L * 0.55f;
    m_uVertexCount = 0;
    WithLocks(mesh, [&](const LockedMesh& src, D3DXVECTOR3* out) {
        SilhouetteEdge* edges = SharedSilhouetteEdges();
        int count = 0;
        uint16_t t[3];
        for (unsigned f = 0; f < src.FaceCount(); ++f) {
            if (!src.Triangle(f, t)) continue;
            const D3DXVECTOR3 p0 = src.Position(t[0]), p1 = src.Position(t[1]), p2 = src.Position(t[2]);
            // This order of factors gives the reverse of (p1 - p0) x (p2 - p0). For (0,0,0),
            // (1,0,0), (0,1,0) it is (0,0,-1), so with the light vector at (0,0,1) the face fails
            // the test below and becomes a cap instead.
            const D3DXVECTOR3 n = Normalised(Cross(Normalised(p2 - p1), Normalised(p1 - p0)));
            if (Dot(n, unit) > 0) {
                // On a closed, evenly wound mesh the neighbouring cap face runs along this edge
                // the other way, so the side quads and caps wind consistently.
                AddSilhouetteEdge(edges, count, t[0], t[1]);
                AddSilhouetteEdge(edges, count, t[1], t[2]);
                AddSilhouetteEdge(edges, count, t[2], t[0]);
            }
        }
        unsigned& v = m_uVertexCount;
        // Capacity is at least 96, so the subtraction cannot wrap, and six more vertices fit
        // whenever the test passes. Once the buffer is full, the remaining sides and caps are left
        // out.
        for (int e = 0; e < count && v < m_uCapacity - 6; ++e) {
            const D3DXVECTOR3 A = src.Position(edges[e].a), B = src.Position(edges[e].b);
            const D3DXVECTOR3 A2 = A - E, B2 = B - E;
            out[v++] = A;
            out[v++] = B;
            out[v++] = A2;
            out[v++] = B;
            out[v++] = B2;
            out[v++] = A2;
        }
        for (unsigned f = 0; f < src.FaceCount() && v < m_uCapacity - 6; ++f) {
            if (!src.Triangle(f, t)) continue;
            const D3DXVECTOR3 p0 = src.Position(t[0]), p1 = src.Position(t[1]), p2 = src.Position(t[2]);
            // The opposite sign to the outline test, so these caps close the sides built above.
            // Only the sign counts, hence no normalising.
            if (Dot(Cross(p2 - p1, p1 - p0), L) < 0) {
                out[v++] = p0;
                out[v++] = p1;
                out[v++] = p2;
                // The far cap lists its corners in reverse so that it faces the other way from the
                // near cap.
                out[v++] = p2 - E;
                out[v++] = p1 - E;
                out[v++] = p0 - E;
            }
        }
    });
}

void EShadowVolume::BuildPoint(ID3DXMesh* mesh, const D3DXVECTOR3* light, const D3DXMATRIX& world, float range) {
    if (!mesh || !m_pBuffer || !light) return;
    m_bWorldSpace = 1;
    m_uVertexCount = 0;
    const D3DXVECTOR3 P = *light;
    // Pushes a point away from the light until it is `range` from it, and by at least 1. With
    // range 500, a point at 200 moves 300, while one at 600 moves 1 to 601. A point exactly at the
    // light has no direction and stays put, which also avoids a division by zero.
    auto extrude = [&](const D3DXVECTOR3& x) {
        const D3DXVECTOR3 v = x - P;
        const float len = D3DXVec3Length(&v);
        const float k = std::max(range - len, 1.0f);
        return len == 0 ? x + v * k : x + (v / len) * k;
    };
    WithLocks(mesh, [&](const LockedMesh& src, D3DXVECTOR3* out) {
        auto at = [&](uint16_t i) {
            const D3DXVECTOR3 p = src.Position(i);
            D3DXVECTOR3 w;
            D3DXVec3TransformCoord(&w, &p, &world);
            return w;
        };
        SilhouetteEdge* edges = SharedSilhouetteEdges();
        int count = 0;
        uint16_t t[3];
        for (unsigned f = 0; f < src.FaceCount(); ++f) {
            if (!src.Triangle(f, t)) continue;
            const D3DXVECTOR3 w0 = at(t[0]), w1 = at(t[1]), w2 = at(t[2]);
            const D3DXVECTOR3 n = Normalised(Cross(Normalised(w2 - w1), Normalised(w1 - w0)));
            // The vector runs from the light to the face here. With the light at (0,0,10) and a
            // triangle (0,0,0), (1,0,0), (0,1,0), n is (0,0,-1) and the vector (1,0,-10), so the
            // dot is positive and the edges are added.
            if (Dot(n, Normalised(w1 - P)) > 0) {
                AddSilhouetteEdge(edges, count, t[0], t[1]);
                AddSilhouetteEdge(edges, count, t[1], t[2]);
                AddSilhouetteEdge(edges, count, t[2], t[0]);
            }
        }
        unsigned& v = m_uVertexCount;
        for (int e = 0; e < count && v < m_uCapacity - 16; ++e) {
            const D3DXVECTOR3 A = at(edges[e].a), B = at(edges[e].b);
            const D3DXVECTOR3 A2 = extrude(A), B2 = extrude(B);
            out[v++] = A;
            out[v++] = B;
            out[v++] = A2;
            out[v++] = B;
            out[v++] = B2;
            out[v++] = A2;
        }
        for (unsigned f = 0; f < src.FaceCount() && v < m_uCapacity - 16; ++f) {
            if (!src.Triangle(f, t)) continue;
            const D3DXVECTOR3 w0 = at(t[0]), w1 = at(t[1]), w2 = at(t[2]);
            if (Dot(Cross(w2 - w1, w1 - w0), w1 - P) < 0) {
                out[v++] = w0;
                out[v++] = w1;
                out[v++] = w2;
                out[v++] = extrude(w2);
                out[v++] = extrude(w1);
                out[v++] = extrude(w0);
            }
        }
    });
}

unsigned EShadowVolume::Render(GfxDevice* device) {
    if (!m_pBuffer || !device) return 0;
    device->SetVertexShader(m_dwFVF);
    if (m_bWorldSpace) {
        // Built in world space: the mesh's world matrix set by the pass would
        // move it a second time.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The identity stays set on return, so whatever is drawn next must set its own world
        // matrix.
        device->SetTransform(D3DTS_WORLD, &identity);
    }
    device->SetStreamSource(0, m_pBuffer, kStride);
    if (m_uVertexCount >= 3) device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_uVertexCount / 3);
    return m_uVertexCount;
}

// The direction is not needed, because the capacity depends on the vertex count alone; the same
// holds for the point version.
void EShadowVolume::CreateBuffer(EMesh& mesh, const D3DXVECTOR3& /*dir*/) { CreateBuffer(MeshOf(mesh), Engine.m_pDevice); }

void EShadowVolume::CreatePointBuffer(EMesh& mesh, const D3DXVECTOR3& /*light*/, const D3DXMATRIX& /*world*/) {
    CreateBuffer(MeshOf(mesh), Engine.m_pDevice);
}

void EShadowVolume::BuildDirectional(EMesh& mesh, const D3DXVECTOR3& dir) { BuildDirectional(MeshOf(mesh), &dir); }

void EShadowVolume::BuildPoint(EMesh& mesh, const D3DXVECTOR3& light, const D3DXMATRIX& world, float range) {
    BuildPoint(MeshOf(mesh), &light, world, range);
}

void EShadowVolume::Draw(int* triangles) {
    const unsigned vertices = Render(Engine.m_pDevice);
    // The count comes from the vertices held, and a caller that does not want it may pass null.
    if (triangles) *triangles = int(vertices / 3);
}
