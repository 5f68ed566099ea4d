// Segments per second on a generated world of some 100k triangles (400
// meshes turned and scaled), long weapon-like and short probe segments: the
// segment query against the brute-force walk of every entry and triangle,
// Embree 3 (rtcIntersect1 on the same world triangles) and Bullet (rayTest
// with a closest-hit callback over one triangle-mesh shape). Then gathering
// boxes per second against the brute-force walk. Hit counts are printed so
// that the peers can be seen answering the same question.
#include <embree3/rtcore.h>

#include <btBulletCollisionCommon.h>

#include <memory>
#include <random>
#include <vector>

#include "bench/BenchRatio.h"
#include "tests/core/QueriesSupport.h"

namespace {

// Holds one generated scene in four forms: entries registered with IntersectSegment and
// CatchTriangles, a flat list of world triangles, an Embree scene and a Bullet world. Both peers
// are built from the flat list, which is read back from the placed meshes, so all of them search
// the same geometry. The vectors own the objects and meshes whose raw pointers are registered, so
// they have to stay alive while queries run.
struct BenchWorld {
    std::vector<std::unique_ptr<EWorldObject>> objects;
    std::vector<std::unique_ptr<TestMesh>> meshes;
    std::vector<D3DXVECTOR3> triangles;  // world-space, three per triangle
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> longSegs, shortSegs;
    std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> boxes;

    RTCDevice device = nullptr;
    RTCScene scene = nullptr;

    // Declaration order matters here: members are destroyed in reverse, so the collision world
    // goes before the broadphase, dispatcher and configuration it points to, and the shape before
    // the triangle mesh it reads.
    std::unique_ptr<btTriangleMesh> btMesh;
    std::unique_ptr<btBvhTriangleMeshShape> btShape;
    std::unique_ptr<btCollisionObject> btObject;
    std::unique_ptr<btDefaultCollisionConfiguration> btConfig;
    std::unique_ptr<btCollisionDispatcher> btDispatcher;
    std::unique_ptr<btDbvtBroadphase> btBroadphase;
    std::unique_ptr<btCollisionWorld> btWorld;

    BenchWorld() {
        // The fixed seed gives every run of one build the same scene and segments, so hit counts
        // can be compared between runs. Adding or moving a draw changes everything generated after
        // it.
        std::mt19937 rng(7);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        for (int i = 0; i < 400; ++i) {
            auto o = std::make_unique<EWorldObject>();
            auto m = std::make_unique<TestMesh>();
            if (i % 2) m->subsets.push_back(SphereSubset(uni(20, 80), 10, 12, 1));
            else {
                TestMesh::Subset s = SphereSubset(uni(20, 80), 10, 12, 2);
                for (D3DXVECTOR3& v : s.vertices) v.y *= 0.4f;  // flattened rocks
                m->subsets.push_back(s);
            }
            o->m_bActive = 1;
            o->m_iType = OBJ_MESH;
            o->m_dwState = 0x4 | 0x8;
            o->m_pObject = m.get();
            D3DXQUATERNION q;
            D3DXQuaternionRotationYawPitchRoll(&q, uni(0, 6), uni(0, 6), uni(0, 6));
            // Placing comes before the copy below, which reads the world-space vertices of the
            // mesh.
            m->Place(o.get(), {uni(-3000, 3000), uni(-200, 200), uni(-3000, 3000)}, q,
                     {uni(0.6f, 2), uni(0.6f, 2), uni(0.6f, 2)});
            IntersectSegment.AddObject(o.get());
            CatchTriangles.AddWorldObject(o.get());
            const MeshSubsetView& sub = m->views[0];
            // The indices are expanded, so triangle t takes elements 3t to 3t+2 of the list and
            // shared corners are repeated. Only the first view is read, which is enough because
            // each mesh gets a single subset.
            for (int t = 0; t < sub.triangleCount; ++t)
                for (int k = 0; k < 3; ++k) triangles.push_back(sub.worldVertices[sub.indices[3 * t + k]]);
            o->m_pObject = m.get();
            objects.push_back(std::move(o));
            meshes.push_back(std::move(m));
        }
        for (int i = 0; i < 1024; ++i) {
            const D3DXVECTOR3 a(uni(-3000, 3000), uni(-150, 150), uni(-3000, 3000));
            D3DXVECTOR3 d(uni(-1, 1), uni(-0.2f, 0.2f), uni(-1, 1));
            // With d at unit length, the long and short segments are 4000 and 150 units long and
            // share start and direction. The box is centred on the same start, with h as its half
            // size, so it is 40 to 120 wide and 40 to 180 high.
            D3DXVec3Normalize(&d, &d);
            longSegs.emplace_back(a, a + d * 4000.0f);
            shortSegs.emplace_back(a, a + d * 150.0f);
            const D3DXVECTOR3 h(uni(20, 60), uni(20, 90), uni(20, 60));
            boxes.emplace_back(a - h, a + h);
        }
        // Both builders read the finished triangle list, so they have to come after the loop that
        // fills it.
        BuildEmbree();
        BuildBullet();
    }
    ~BenchWorld() {
        // The meshes are declared after the objects and so are destroyed first; clearing the
        // pointers keeps the objects from holding freed meshes when their own turn comes.
        for (auto& o : objects) o->m_pObject = nullptr;
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
        if (btWorld) btWorld->removeCollisionObject(btObject.get());
    }

    void BuildEmbree() {
        device = rtcNewDevice(nullptr);
        scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t n = triangles.size() / 3;
        auto* v = static_cast<float*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), 3 * n));
        auto* idx = static_cast<unsigned*>(
            rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), n));
        // Corners are already laid out three per triangle, so the index buffer simply counts:
        // triangle 2 uses vertices 6, 7 and 8.
        for (size_t i = 0; i < 3 * n; ++i) {
            v[3 * i] = triangles[i].x;
            v[3 * i + 1] = triangles[i].y;
            v[3 * i + 2] = triangles[i].z;
            idx[i] = unsigned(i);
        }
        // The geometry has to be committed before the scene commit, which builds the search
        // structure the rays need. The scene keeps its own reference once the geometry is
        // attached, so the local one can be released in between.
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }

    void BuildBullet() {
        btMesh = std::make_unique<btTriangleMesh>();
        for (size_t i = 0; i < triangles.size(); i += 3)
            btMesh->addTriangle(btVector3(triangles[i].x, triangles[i].y, triangles[i].z),
                                btVector3(triangles[i + 1].x, triangles[i + 1].y, triangles[i + 1].z),
                                btVector3(triangles[i + 2].x, triangles[i + 2].y, triangles[i + 2].z));
        // The shape refers to the triangle mesh instead of copying it, which is why btMesh stays a
        // member. The object keeps its identity transform because the triangles are already in
        // world space.
        btShape = std::make_unique<btBvhTriangleMeshShape>(btMesh.get(), true);
        btObject = std::make_unique<btCollisionObject>();
        btObject->setCollisionShape(btShape.get());
        btConfig = std::make_unique<btDefaultCollisionConfiguration>();
        btDispatcher = std::make_unique<btCollisionDispatcher>(btConfig.get());
        btBroadphase = std::make_unique<btDbvtBroadphase>();
        btWorld = std::make_unique<btCollisionWorld>(btDispatcher.get(), btBroadphase.get(), btConfig.get());
        btWorld->addCollisionObject(btObject.get());
        btWorld->updateAabbs();
    }
};

// Built once, on the first call, and shared by all the benchmarks. The global query objects
// receive this scene's entries during that call.
BenchWorld& World() {
    static BenchWorld w;
    return w;
}

using Segs = std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>>;
const Segs& Pick(int which) { return which ? World().shortSegs : World().longSegs; }

// The hits passed in are those of the last pass, not a sum over iterations, while the item count
// covers every iteration: 10 iterations over 1024 segments report 10240 items.
void Report(benchmark::State& state, int hits, size_t per) {
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(per));
}

// One pass over the segments with a query function; the hits it counted.
template <class Query>
void RunSegments(benchmark::State& state, Query&& query) {
    // Picking the segments before the timed loop also builds the world, so the construction is not
    // timed and IntersectSegment is filled before the first query.
    const Segs& segs = Pick(int(state.range(0)));
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& s : segs) {
            SegmentQuery q;
            q.start = &s.first;
            q.end = &s.second;
            HitInfo h;
            // The return value is added as it is, so a query must give 1 for a hit and 0 for a
            // miss for the counter to mean hits.
            hits += query(q, &h);
        }
    }
    Report(state, hits, segs.size());
}

void BM_Ours(benchmark::State& state) {
    RunSegments(state, [](const SegmentQuery& q, HitInfo* h) { return IntersectSegment.Intersect(&q, h); });
}

void BM_Brute(benchmark::State& state) {
    // Walks the table of the same IntersectSegment that BM_Ours queries, so both see the same
    // entries.
    RunSegments(state, [](const SegmentQuery& q, HitInfo* h) {
        return LiteralQueries::Intersect(IntersectSegment.IntersectTable(), q, h);
    });
}

void BM_Embree(benchmark::State& state) {
    const Segs& segs = Pick(int(state.range(0)));
    RTCScene scene = World().scene;
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& s : segs) {
            RTCIntersectContext ctx;
            rtcInitIntersectContext(&ctx);
            RTCRayHit rh{};
            rh.ray.org_x = s.first.x;
            rh.ray.org_y = s.first.y;
            rh.ray.org_z = s.first.z;
            // The direction is left unnormalised, so distance along the ray is a fraction of the
            // segment and tfar = 1 ends it at the segment's end. On a long segment, 0.25 is 1000
            // units from the start.
            rh.ray.dir_x = s.second.x - s.first.x;
            rh.ray.dir_y = s.second.y - s.first.y;
            rh.ray.dir_z = s.second.z - s.first.z;
            rh.ray.tnear = 0;
            rh.ray.tfar = 1;
            rh.ray.mask = ~0u;
            // Embree writes geomID only when it finds a hit, so it has to be set to invalid for
            // each ray. The zero left by the initialiser is the ID of the scene's one geometry,
            // and every miss would count as a hit.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &ctx, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    }
    Report(state, hits, segs.size());
}

void BM_Bullet(benchmark::State& state) {
    const Segs& segs = Pick(int(state.range(0)));
    btCollisionWorld* world = World().btWorld.get();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& s : segs) {
            const btVector3 from(s.first.x, s.first.y, s.first.z), to(s.second.x, s.second.y, s.second.z);
            // A new callback for each segment, since it keeps the closest hit found so far and
            // would carry it over to the next ray.
            btCollisionWorld::ClosestRayResultCallback cb(from, to);
            world->rayTest(from, to, cb);
            hits += cb.hasHit();
        }
    }
    Report(state, hits, segs.size());
}

template <class Gather>
void RunBoxes(benchmark::State& state, Gather&& gather) {
    // Both callers pass 5000 along with this buffer, so the size and the two calls have to change
    // together. Being static, it also stays off the stack.
    static strCollisionTriangle buffer[5000];
    int total = 0;
    for (auto _ : state) {
        total = 0;
        for (const auto& b : World().boxes) {
            // The count restarts for each box, so total is the sum over all boxes in one pass.
            int n = 0;
            gather(b.first, b.second, &n, buffer);
            total += n;
        }
    }
    state.counters["triangles"] = double(total);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(World().boxes.size()));
}

void BM_Collect(benchmark::State& state) {
    RunBoxes(state, [](const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, int* n, strCollisionTriangle* buf) {
        CatchTriangles.Collect(mn, mx, n, buf, 5000, 0);
    });
}

void BM_CollectBrute(benchmark::State& state) {
    // Uses the mesh table of the same CatchTriangles as BM_Collect, with the same limit, so the
    // two triangle counters can be compared.
    RunBoxes(state, [](const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, int* n, strCollisionTriangle* buf) {
        LiteralQueries::Collect(CatchTriangles.MeshTable(), mn, mx, n, buf, 5000, 0);
    });
}

// range 0: long segments, 1: short probes. The query and Embree, whose ratio
// is the tightest goal, run one after the other and five times each, and the
// fastest of each counts: on a shared machine a single run far from its peer
// measures the neighbours' load as much as either program.
BENCHMARK(BM_Ours)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Embree)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Brute)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bullet)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Collect)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollectBrute)->Unit(benchmark::kMicrosecond);

}  // namespace

// The names must match the registered benchmarks, with /0 or /1 appended where an Arg is given.
// Each ratio is the first one's time over the second's, so above 1 favours the query in the brute
// and Bullet rows, while lower is better in the Embree rows: 30 against 12 microseconds gives 2.5,
// within the goal of 3.
BENCH_RATIO_MAIN({
    {"brute walk / query, long segments", "BM_Brute/0", "BM_Ours/0", 1.0},
    {"brute walk / query, short probes", "BM_Brute/1", "BM_Ours/1", 1.0},
    {"Bullet / query, long segments (goal: ahead)", "BM_Bullet/0", "BM_Ours/0", 1.0},
    {"Bullet / query, short probes (goal: ahead)", "BM_Bullet/1", "BM_Ours/1", 1.0},
    {"query / Embree, long segments (goal: at most 3)", "BM_Ours/0", "BM_Embree/0", 0},
    {"query / Embree, short probes (goal: at most 3)", "BM_Ours/1", "BM_Embree/1", 0},
    {"brute walk / gathering", "BM_CollectBrute", "BM_Collect", 1.0},
})
