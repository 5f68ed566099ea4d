/*
 * Builds and draws coloured strips that run from a mesh's outline along a light direction. Create
 * counts the outline edges to size a managed vertex buffer, Update finds the outline again and
 * writes two triangles per edge, and Render draws what has been written. The outline goes through
 * the edge list shared with EShadowVolume, so it must be used up before another builder fills that
 * list. Update appends at the current vertex count, so Reset has to come first when the quads are
 * to be rewritten.
 */
#include "world/shadows/ELightRay.h"

#include "core/base/Random.h"
#include "core/console/MemTracker.h"
#include "world/shadows/EShadowVolume.h"
#include "world/shadows/LockedMesh.h"

using namespace pgfx;

namespace {

struct RayVertex {
    D3DXVECTOR3 p;
    uint32_t colour;
};
static_assert(sizeof(RayVertex) == ELightRay::kStride);

// Fills the shared edge list with the outline of the faces turned towards d
// (outward normal (p1 - p0) x (p2 - p0), dot with d not negative); the count.
int Silhouette(const LockedMesh& src, const D3DXVECTOR3& d) {
    SilhouetteEdge* edges = SharedSilhouetteEdges();
    int count = 0;
    uint16_t t[3];
    for (unsigned f = 0; f < src.FaceCount(); ++f) {
        if (!src.Triangle(f, t)) continue;
        const D3DXVECTOR3 p0 = src.Position(t[0]);
        const D3DXVECTOR3 e1 = src.Position(t[1]) - p0, e2 = src.Position(t[2]) - p0;
        D3DXVECTOR3 n;
        D3DXVec3Cross(&n, &e1, &e2);
        // Only the sign is used, so n and d need no normalising.
        if (D3DXVec3Dot(&n, &d) < 0) continue;
        // An edge shared by two kept faces is added twice and cancels out, which leaves the
        // outline.
        AddSilhouetteEdge(edges, count, t[0], t[1]);
        AddSilhouetteEdge(edges, count, t[1], t[2]);
        AddSilhouetteEdge(edges, count, t[2], t[0]);
    }
    return count;
}

// Red, green and blue each raised by 0..7 (drawn in that order), wrapping.
uint32_t Flicker(uint32_t colour) {
    uint32_t out = colour & 0xFF000000u;
    for (int shift : {16, 8, 0}) {
        // The mask drops the carry, so a channel never spills into its neighbour: 0xFE plus 5 is
        // 0x103 and becomes 0x03.
        const uint32_t c = ((colour >> shift) + uint32_t(GameRand() % 8)) & 0xFFu;
        out |= c << shift;
    }
    return out;
}

}  // namespace

ELightRay::ELightRay() { MemTracker::Add("::ELightRay"); }

ELightRay::~ELightRay() {
    MemTracker::Remove("::ELightRay");
    ReleaseBuffer();
}

void ELightRay::ReleaseBuffer() {
    if (!m_pBuffer) return;
    m_pBuffer->Release();
    m_pBuffer = nullptr;
    MemTracker::Remove("LightRay");
}

void ELightRay::Create(ID3DXMesh* mesh, GfxDevice* device, const D3DXVECTOR3& d) {
    ReleaseBuffer();
    m_uCapacity = 0;
    if (!mesh || !device) return;
    unsigned count = 0;
    {
        LockedMesh src(mesh);
        if (!src.Ok()) return;
        const int edges = Silhouette(src, d);
        // Counting stops once past 63488, so at six vertices an edge it ends at 63492 at most.
        for (int e = 0; e < edges && count <= 63488; ++e) count += 6;
    }
    m_uCapacity = count + 24;
    GfxVertexBuffer* buffer = nullptr;
    if (FAILED(device->CreateVertexBuffer(m_uCapacity * kStride, D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_MANAGED, &buffer)) ||
        !buffer)
        return;
    m_pBuffer = buffer;
    MemTracker::Add("LightRay");
    m_uVertexCount = 0;
}

unsigned ELightRay::Update(ID3DXMesh* mesh, const D3DXVECTOR3& d, float length, uint32_t colour, bool /*flag*/) {
    if (!mesh || !m_pBuffer) return m_uVertexCount;
    D3DXVECTOR3 D;
    D3DXVec3Normalize(&D, &d);
    D *= length;
    LockedMesh src(mesh);
    BYTE* bytes = nullptr;
    if (!src.Ok() || FAILED(m_pBuffer->Lock(0, 0, &bytes, 0)) || !bytes) return m_uVertexCount;
    const int edges = Silhouette(src, d);
    const SilhouetteEdge* list = SharedSilhouetteEdges();
    RayVertex* out = reinterpret_cast<RayVertex*>(bytes);
    unsigned& v = m_uVertexCount;
    // Create leaves room for at least 24 vertices, so the subtraction cannot wrap. An outline of
    // 10 edges gives a capacity of 84, and its 60 vertices stay under the limit of 68.
    for (int e = 0; e < edges && v < m_uCapacity - 16; ++e) {
        const uint32_t C = Flicker(colour);
        const D3DXVECTOR3 A = src.Position(list[e].a), B = src.Position(list[e].b);
        const D3DXVECTOR3 A2 = A - D, B2 = B - D;
        out[v++] = {A, C};
        out[v++] = {B, C};
        out[v++] = {A2, 0};
        out[v++] = {B, C};
        out[v++] = {B2, 0};
        out[v++] = {A2, 0};
    }
    m_pBuffer->Unlock();
    return v;
}

unsigned ELightRay::Render(GfxDevice* device) {
    if (!m_pBuffer || !device) return 0;
    device->SetVertexShader(kFVF);
    device->SetStreamSource(0, m_pBuffer, kStride);
    if (m_uVertexCount >= 3) device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, m_uVertexCount / 3);
    return m_uVertexCount;
}
