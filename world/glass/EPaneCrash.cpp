// Breaking glass: the shatter, the shards' flight and their drawing.
#include "world/glass/EPaneCrash.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/Random.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/queries/EIntersectSegment.h"
#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/D3DXMeshFvf.h"
#include "platform/gfx/GfxDevice.h"
#include "world/mesh/EMesh.h"

using namespace pgfx;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF;

// Binds texture slots as the mesh passes do (slot 0 unbinds the stage).
WorldMeshRenderServices g_Textures;

D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 n;
    D3DXVec3Normalize(&n, &v);
    return n;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// A uniform draw in [0, 1).
float Uniform() { return float(GameRand()) / 32768.0f; }

// Landing rays pass through the pane being broken and the player.
bool FilterNotPaneNorPlayer(EWorldObject* obj, void* pane) { return FilterNotPlayer(obj, nullptr) && obj != pane; }

D3DXVECTOR3 Corner(const PaneVertex& v) { return {v.x, v.y, v.z}; }

// The texture slot a mesh gives its attribute range `range`, as its
// collision view records it; 0 (no texture) when it records none.
int32_t RangeTextureSlot(EWorldObject* obj, size_t range) {
    const MeshPayload* mesh = static_cast<MeshPayload*>(obj->m_pObject);
    const MeshCollisionView* view = mesh ? mesh->CollisionView() : nullptr;
    // A negative subset count is treated as zero, and the range is checked before it is used as an
    // index.
    if (!view || !view->subsets || range >= size_t(std::max(view->subsetCount, 0))) return 0;
    return view->subsets[range].textureSlot;
}

// A buffer's vertices for the time of one lock, unlocked when it goes.
class LockedVertices {
public:
    // The lock is tried just for a real buffer with at least one triangle, as a size of zero would
    // ask Direct3D for the whole buffer. When it fails, get() returns null and the destructor
    // leaves the buffer alone, so callers test get() first.
    LockedVertices(GfxVertexBuffer* vb, int32_t triangles, DWORD flags) : m_vb(vb) {
        BYTE* data = nullptr;
        if (vb && triangles > 0 &&
            SUCCEEDED(vb->Lock(0, UINT(triangles) * EPaneCrash::kBytesPerTriangle, &data, flags)) && data)
            m_vertices = reinterpret_cast<PaneVertex*>(data);
    }
    ~LockedVertices() {
        if (m_vertices) m_vb->Unlock();
    }
    LockedVertices(const LockedVertices&) = delete;
    LockedVertices& operator=(const LockedVertices&) = delete;
    PaneVertex* get() const { return m_vertices; }

private:
    GfxVertexBuffer* m_vb;
    PaneVertex* m_vertices = nullptr;
};

}  // namespace

// ---- lifetime -----------------------------------------------------------------------------------

EPaneCrash::EPaneCrash() { MemTracker::Add("EPaneCrash_Constructor"); }

EPaneCrash::~EPaneCrash() {
    Free();
    MemTracker::Remove("EPaneCrash_Constructor");
}

void EPaneCrash::Free() {
    // Allocate counts the subset list just when it has entries, so an empty list has nothing to
    // take back. This also makes repeated calls harmless.
    if (m_Subsets.empty()) return;
    for (PaneCrashSubset& s : m_Subsets) {
        if (s.buffer) {
            s.buffer->Release();
            MemTracker::Remove("PaneCrashVB");
        }
        // The shards are counted once for each subset, not once for each shard, to match
        // StartShards.
        if (!s.shards.empty()) MemTracker::Remove("TrianglePhysics");
    }
    m_Subsets.clear();
    MemTracker::Remove("PaneCrashSubset");
}

void EPaneCrash::Allocate(size_t count) {
    Free();
    if (count == 0) return;
    m_Subsets.resize(count);
    MemTracker::Add("PaneCrashSubset");
}

// Returns null when there is no device, no triangle or no memory, and then nothing has been
// counted. The managed pool lets the vertices survive a device reset and be read back, which
// StartShards and Update need.
GfxVertexBuffer* EPaneCrash::NewBuffer(int32_t triangles) {
    GfxDevice* d = Engine.m_pDevice;
    GfxVertexBuffer* vb = nullptr;
    if (!d || triangles <= 0 ||
        FAILED(d->CreateVertexBuffer(UINT(triangles) * kBytesPerTriangle, 0, kFvf, D3DPOOL_MANAGED, &vb)) || !vb)
        return nullptr;
    MemTracker::Add("PaneCrashVB");
    return vb;
}

// ---- the shatter --------------------------------------------------------------------------------

void EPaneCrash::Create(EWorldObject* obj, const D3DXVECTOR3& impact, const D3DXVECTOR3& /*second*/) {
    // The old pieces go first, so a call that gives up further down leaves an empty pane and not
    // the previous one.
    Free();
    if (!obj || obj->m_iType != OBJ_MESH) return;
    auto* mesh = static_cast<ID3DXMesh*>(Engine.GetMeshD3DXMesh(obj));
    if (!mesh) return;
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    Engine.GetMeshWorldMatrix(obj, &world);

    const d3dxmesh::FvfLayout layout = d3dxmesh::LayoutOf(mesh->GetFVF());
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD numVertices = mesh->GetNumVertices();
    const int uvAt = layout.texCount > 0 ? layout.tex[0] : -1;
    BYTE* vertices = nullptr;
    BYTE* indexBytes = nullptr;
    // A position takes three floats, 12 bytes, so a smaller vertex could not hold one.
    if (stride < 12 || FAILED(mesh->LockVertexBuffer(D3DLOCK_READONLY, &vertices)) || !vertices) return;
    if (FAILED(mesh->LockIndexBuffer(D3DLOCK_READONLY, &indexBytes)) || !indexBytes) {
        // The vertex lock already succeeded and has to be undone before leaving.
        mesh->UnlockVertexBuffer();
        return;
    }
    const auto* indices = reinterpret_cast<const uint16_t*>(indexBytes);
    const size_t indexCount = size_t(mesh->GetNumFaces()) * 3;

    DWORD ranges = 0;
    // The first call asks for the number of ranges alone, the second fills the table. Subset r
    // then belongs to range r throughout.
    mesh->GetAttributeTable(nullptr, &ranges);
    std::vector<D3DXATTRIBUTERANGE> table(ranges);
    if (ranges) mesh->GetAttributeTable(table.data(), &ranges);
    table.resize(ranges);
    Allocate(table.size());

    for (size_t r = 0; r < table.size(); ++r) {
        PaneCrashSubset& s = m_Subsets[r];
        const D3DXATTRIBUTERANGE& range = table[r];
        // Faces past the end of the mesh's indices are not part of it.
        const size_t first = std::min<size_t>(range.FaceStart, indexCount / 3);
        // In a mesh of 10 faces, a range starting at 8 with 5 faces keeps 2. One starting at 12 is
        // moved to 10 and keeps none, so it gets no buffer.
        const size_t faces = std::min<size_t>(range.FaceCount, indexCount / 3 - first);
        s.textureSlot = RangeTextureSlot(obj, r);
        s.buffer = NewBuffer(int32_t(faces));
        if (!s.buffer) continue;
        // The count is set once a buffer exists, so a subset without one is passed over by the
        // flight and the drawing.
        s.triangleCount = int32_t(faces);
        LockedVertices out(s.buffer, s.triangleCount, 0);
        if (!out.get()) continue;
        // The indices are resolved here and each face gets three vertices of its own. Neighbouring
        // faces no longer share corners, which lets each fly off alone.
        for (size_t f = 0; f < faces; ++f) {
            for (int k = 0; k < 3; ++k) {
                PaneVertex& v = out.get()[f * 3 + size_t(k)];
                const DWORD at = indices[(first + f) * 3 + size_t(k)];
                D3DXVECTOR3 p{0, 0, 0};
                float uv[2] = {0, 0};
                // An index past the last vertex reads nothing and leaves the corner at the
                // object's origin.
                if (at < numVertices) {
                    const BYTE* src = vertices + size_t(at) * stride;
                    std::memcpy(&p, src, sizeof p);
                    // The pair is read when its 8 bytes end within the vertex; otherwise it stays
                    // 0, 0.
                    if (uvAt >= 0 && DWORD(uvAt) + 8 <= stride) std::memcpy(uv, src + uvAt, sizeof uv);
                }
                D3DXVECTOR3 w;
                // The corners are stored in world space, so flight and drawing need no object
                // matrix later.
                D3DXVec3TransformCoord(&w, &p, &world);
                v = PaneVertex{w.x, w.y, w.z, kWhite, uv[0], uv[1]};
            }
        }
    }
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    // StartShards locks the new buffers again, which works because each `out` lock ended with its
    // own pass of the loop.
    StartShards(obj, impact);
}

void EPaneCrash::StartShards(EWorldObject* obj, const D3DXVECTOR3& impact) {
    for (PaneCrashSubset& s : m_Subsets) {
        LockedVertices vertices(s.buffer, s.triangleCount, D3DLOCK_READONLY);
        if (!vertices.get()) continue;
        if (s.shards.empty() && s.triangleCount > 0) MemTracker::Add("TrianglePhysics");
        // Starting from fresh records clears whatever an earlier flight left behind.
        s.shards.assign(size_t(s.triangleCount), TrianglePhysics{});
        for (int32_t t = 0; t < s.triangleCount; ++t) {
            const PaneVertex* tri = vertices.get() + size_t(t) * 3;
            const D3DXVECTOR3 p0 = Corner(tri[0]), p1 = Corner(tri[1]), p2 = Corner(tri[2]);
            D3DXVECTOR3 cross;
            const D3DXVECTOR3 e1 = p1 - p0, e2 = p2 - p0;
            D3DXVec3Cross(&cross, &e1, &e2);
            const D3DXVECTOR3 n = Unit(cross);
            const D3DXVECTOR3 c = (p0 + p1 + p2) / 3.0f;
            const float dist = Distance(c, impact);

            TrianglePhysics& sh = s.shards[size_t(t)];
            // The difference of two draws lies between -1 and 1 and is most often near 0, so most
            // shards drift little and a few go up to 2 units aside.
            const float rx = 2 * (Uniform() - Uniform());
            const float rz = 2 * (Uniform() - Uniform());
            // The shard falls by 7 and is pushed 2 along the pane's normal, plus the random drift.
            // A pane facing +z gives (rx, -7, 2 + rz). The vector is not normalized: its length is
            // part of the speed in Update.
            sh.direction = D3DXVECTOR3(2 * n.x + rx, -7, 2 * n.z + rz);

            // A shard whose ray meets nothing stops where its flight has
            // taken it the full miss distance, not back at the ray's end.
            const D3DXVECTOR3 along = Unit(sh.direction);
            // The ray starts at the shard's centre and runs along its flight path, so its hit is
            // the place where the shard will come to rest.
            const D3DXVECTOR3 rayEnd = c + along * kRayLength;
            sh.landing = c + along * kMissDistance;
            sh.landingDistance = kMissDistance;
            SegmentQuery q;
            q.start = &c;
            q.end = &rayEnd;
            q.filter = FilterNotPaneNorPlayer;
            q.filterArg = obj;
            HitInfo hit;
            if (IntersectSegment.Intersect(&q, &hit) && hit.hit) {
                sh.landingDistance = Distance(hit.point, c);
                sh.landing = hit.point;
            }

            sh.origin = c;
            sh.position = c;
            sh.active = 1;
            // The crack spreads outwards from the impact: a shard twice as far away waits twice as
            // long before it falls.
            sh.delay = dist / kCrackSpeed;
            sh.travel = 0;
            // This gives 45 to 122.9 in steps of 0.1.
            sh.acceleration = 45 + float(GameRand() % 780) * 0.1f;
            // The spin starts between 24 and about 30.7 and weakens with distance: 100 units from
            // the impact it is divided by 2.7, so 24 becomes about 8.9.
            sh.spinRate = (24 + float(GameRand() % 1000) / 150.0f) / (1 + 0.017f * dist);
            sh.spinSign = GameRand() % 6 < 3 ? -1.0f : 1.0f;
        }
    }
}

// ---- flight -------------------------------------------------------------------------------------

void EPaneCrash::Update() {
    const float dt = Engine.m_fFrameTime;
    for (PaneCrashSubset& s : m_Subsets) {
        // Once its last shard has landed, a subset costs no more locks, and its buffer keeps the
        // shards where they lie.
        if (std::none_of(s.shards.begin(), s.shards.end(), [](const TrianglePhysics& t) { return t.active; }))
            continue;
        LockedVertices vertices(s.buffer, s.triangleCount, 0);
        if (!vertices.get()) continue;
        const size_t n = std::min(s.shards.size(), size_t(s.triangleCount));
        for (size_t t = 0; t < n; ++t) {
            TrianglePhysics& sh = s.shards[t];
            if (!sh.active) continue;
            // A waiting shard keeps its place in the pane. The frame that uses up the delay still
            // skips the flight, which begins with the next one.
            if (sh.delay > 0) {
                sh.delay -= dt;
                continue;
            }
            const D3DXVECTOR3 previous = sh.position;
            // `travel` is a speed factor that grows from 0. With direction (0, -7, 0) and
            // acceleration 100, it reaches 50 after half a second, which is 350 units a second
            // downwards.
            sh.position += sh.direction * (dt * sh.travel);
            // A fast shard can pass its landing point within one frame, so the distance from the
            // start is tested and the shard is set back onto that point.
            if (Distance(sh.position, sh.origin) > sh.landingDistance) {
                sh.active = 0;
                sh.position = sh.landing;
            }
            // The move is taken after that correction, so the corners end up at the landing point
            // too.
            const D3DXVECTOR3 move = sh.position - previous;

            const float a = dt * sh.spinRate * sh.spinSign;
            D3DXMATRIX rx, ry, spin;
            // The two axes turn at slightly different rates, which makes the shard tumble instead
            // of spinning about one fixed axis.
            D3DXMatrixRotationX(&rx, 0.43f * a);
            D3DXMatrixRotationY(&ry, 0.4f * a);
            D3DXMatrixMultiply(&spin, &rx, &ry);
            PaneVertex* tri = vertices.get() + t * 3;
            for (int k = 0; k < 3; ++k) {
                // The corners hold world positions, so each is carried along by the move, made
                // relative to the new centre, turned, and put back. Turning it directly would
                // swing the shard around the world's origin.
                const D3DXVECTOR3 rel = Corner(tri[k]) + move - sh.position;
                D3DXVECTOR3 turned;
                D3DXVec3TransformCoord(&turned, &rel, &spin);
                tri[k].x = sh.position.x + turned.x;
                tri[k].y = sh.position.y + turned.y;
                tri[k].z = sh.position.z + turned.z;
            }
            // The speed grows after the step, so the first frame of flight turns the shard but
            // does not move it.
            sh.travel += dt * sh.acceleration;
            // The spin loses 4.5 a second and stops at zero, so it cannot reverse. A rate of 24
            // would last about 5.3 seconds.
            sh.spinRate = std::max(sh.spinRate - 4.5f * dt, 0.0f);
        }
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void EPaneCrash::Render() {
    GfxDevice* d = Engine.m_pDevice;
    if (!d || m_Subsets.empty()) return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The corners are already in world space, so a matrix left by an earlier draw would move them
    // a second time.
    d->SetTransform(D3DTS_WORLD, &identity);
    // A tumbling shard shows both sides, so culling is off while they are drawn and set to
    // counter-clockwise again at the end.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (const PaneCrashSubset& s : m_Subsets) {
        if (!s.buffer || s.triangleCount <= 0) continue;
        g_Textures.SetTexture(0, s.textureSlot);
        d->SetStreamSource(0, s.buffer, sizeof(PaneVertex));
        // Direct3D 8 takes a vertex format code here in place of a shader, and it must match the
        // layout of PaneVertex.
        d->SetVertexShader(kFvf);
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(s.triangleCount));
    }
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// ---- the engine's hooks -------------------------------------------------------------------------

PanePayload* WorldPayloadFactory::NewPane(EWorldObject* obj, const D3DXVECTOR3& point, const D3DXVECTOR3& direction) {
    // The pane is returned even when Create gave up, for example on an object that is not a mesh.
    // It then has no subsets, and Update and Render do nothing with it.
    auto* pane = new EPaneCrash();
    pane->Create(obj, point, direction);
    return pane;
}

// This pane starts empty, without a shatter, and draws nothing while it has no subsets.
PanePayload* WorldPayloadFactory::NewPaneForLoad() { return new EPaneCrash(); }
