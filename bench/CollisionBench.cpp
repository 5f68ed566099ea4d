// Moves per second of the player's sliding collision over 1000 scripted
// walks in a generated yard (ground, walls, steps, 200 crates: some 20k
// triangles) against Bullet's kinematic character controller (step height
// 18, the body as a box shape, the triangles in one BVH triangle-mesh shape)
// on the same walks; then box tests per second (MovePlayer) against Bullet's
// contact test with the same box. End points and hit counts are printed so
// that both sides can be seen doing the same work.
//
// Where a move's time goes: its own steps run up to some 25 sweeps (two
// slides of two sweeps, the step's slide and put-down, four detours of two
// slides each, the spread path), each of up to five swept-box tests, and a
// swept-box test walks every gathered triangle against both end boxes and
// the six face prisms. The controller's one sweep per phase does far less.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletCollisionCommon.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "anim/collision/EBoxCollision.h"
#include "anim/collision/EPlayerCollision.h"
#include "bench/BenchRatio.h"
#include "tests/core/QueriesSupport.h"
#include "tests/support/SeamDoubles.h"

namespace {

// The body: its box and position.
class BodyMesh final : public TestMesh {
public:
    D3DXVECTOR3 at{0, 0, 0};
    // A box of 32 x 128 x 32 about the position. Its half sizes must equal those of btBox in
    // BuildBullet, or the two sides collide different bodies.
    void GetBoundingBox(D3DXVECTOR3* mn, D3DXVECTOR3* mx) const override {
        if (mn) *mn = D3DXVECTOR3(-16, -64, -16);
        if (mx) *mx = D3DXVECTOR3(16, 64, 16);
    }
    void SetPosition(const D3DXVECTOR3& p) override { at = p; }
    void GetPosition(D3DXVECTOR3* out) const override {
        if (out) *out = at;
    }
};

constexpr int kWalks = 1000;
constexpr int kFrames = 16;
// 16 frames of 6 units ask for 96 units a walk, and one pass over the walks makes 16000 moves.
constexpr float kStep = 6;  // a frame's walk

struct Walk {
    D3DXVECTOR3 start, dir;
};

// One scene held twice: Add registers each block with CatchTriangles and also copies its world
// triangles, from which BuildBullet makes the Bullet mesh. The walks and probes are shared too, so
// both sides get the same input.
struct Yard {
    testsupport::InertSeams seams;
    std::vector<std::unique_ptr<EWorldObject>> objects;
    std::vector<std::unique_ptr<TestMesh>> meshes;
    std::vector<D3DXVECTOR3> triangles;
    std::vector<Walk> walks;
    std::vector<D3DXVECTOR3> probes;
    EWorldObject body;
    BodyMesh bodyMesh;

    std::unique_ptr<btTriangleMesh> btMesh;
    std::unique_ptr<btBvhTriangleMeshShape> btShape;
    std::unique_ptr<btCollisionObject> btGround;
    std::unique_ptr<btDefaultCollisionConfiguration> btConfig;
    std::unique_ptr<btCollisionDispatcher> btDispatcher;
    std::unique_ptr<btDbvtBroadphase> btBroadphase;
    std::unique_ptr<btGhostPairCallback> btGhostCallback;
    std::unique_ptr<btCollisionWorld> btWorld;
    std::unique_ptr<btBoxShape> btBox;
    std::unique_ptr<btPairCachingGhostObject> btGhost;
    std::unique_ptr<btKinematicCharacterController> btController;
    std::unique_ptr<btCollisionObject> btProbe;

    void Add(const TestMesh::Subset& s, const D3DXVECTOR3& pos) {
        auto o = std::make_unique<EWorldObject>();
        auto m = std::make_unique<TestMesh>();
        m->subsets.push_back(s);
        o->m_bActive = 1;
        o->m_iType = OBJ_MESH;
        o->m_dwState = 0x4 | 0x8;
        // The object only borrows the mesh; the meshes list owns it.
        o->m_pObject = m.get();
        m->Place(o.get(), pos, D3DXQUATERNION(0, 0, 0, 1), D3DXVECTOR3(1, 1, 1));
        CatchTriangles.AddWorldObject(o.get());
        const MeshSubsetView& sub = m->views[0];
        // Unrolls the indices into three world-space vertices per triangle, the flat form
        // BuildBullet reads. This has to follow Place, since the copy is taken from the placed
        // view.
        for (int t = 0; t < sub.triangleCount; ++t)
            for (int k = 0; k < 3; ++k) triangles.push_back(sub.worldVertices[sub.indices[3 * t + k]]);
        objects.push_back(std::move(o));
        meshes.push_back(std::move(m));
    }
    // A box of 12 triangles, each face split into n x n quads.
    static TestMesh::Subset Block(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, int n) {
        // Gives 12 * n * n triangles and 24 * n * n vertices, as no quad shares its corners. The
        // indices are 16 bits wide, so n may be 52 at most (64896 vertices); the ground's 24 needs
        // 13824.
        TestMesh::Subset s;
        auto quad = [&](D3DXVECTOR3 o, D3DXVECTOR3 u, D3DXVECTOR3 v) {
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const D3DXVECTOR3 a = o + u * (float(i) / float(n)) + v * (float(j) / float(n));
                    const D3DXVECTOR3 b = a + u / float(n), c = a + u / float(n) + v / float(n), d = a + v / float(n);
                    const uint16_t base = uint16_t(s.vertices.size());
                    s.vertices.insert(s.vertices.end(), {a, b, c, d});
                    // Triangles a-b-c and a-c-d wind the same way, so both have the normal u x v.
                    s.indices.insert(s.indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                                       uint16_t(base + 2), uint16_t(base + 3)});
                }
        };
        const D3DXVECTOR3 dx(hi.x - lo.x, 0, 0), dy(0, hi.y - lo.y, 0), dz(0, 0, hi.z - lo.z);
        // each face's normal u x v facing out
        quad(lo, dx, dz);       // bottom
        quad(lo + dy, dz, dx);  // top
        quad(lo, dz, dy);       // -x
        quad(lo + dx, dy, dz);  // +x
        quad(lo, dy, dx);       // -z
        quad(lo + dz, dx, dy);  // +z
        return s;
    }

    Yard() {
        // CatchTriangles is global; clearing it first leaves only this yard's blocks in it.
        CatchTriangles.Clear();
        // The fixed seed repeats the same yard in each run with the same library. Crates, walks
        // and probes draw from one sequence, so an extra draw anywhere changes everything after
        // it.
        std::mt19937 rng(31);
        auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        // Ground 3200 square in 24 x 24 quads a face, four walls, a flight of steps.
        Add(Block({-1600, -20, -1600}, {1600, 0, 1600}, 24), {0, 0, 0});
        Add(Block({-1640, 0, -1640}, {-1600, 300, 1640}, 8), {0, 0, 0});
        Add(Block({1600, 0, -1640}, {1640, 300, 1640}, 8), {0, 0, 0});
        Add(Block({-1600, 0, -1640}, {1600, 300, -1600}, 8), {0, 0, 0});
        Add(Block({-1600, 0, 1600}, {1600, 300, 1640}, 8), {0, 0, 0});
        // Step k starts at x = -400 + 40k and is 16k high: the first at -360 is 16 high, the fifth
        // at -200 is 80. Each rise of 16 stays under the controller's step height of 18.
        for (int k = 1; k <= 5; ++k) Add(Block({-400 + 40 * float(k), 0, -200}, {0, 16 * float(k), 200}, 2), {0, 0, 0});
        for (int i = 0; i < 200; ++i) {
            // h is half the width, so crates are 24 to 80 high, more than the step height of 18,
            // and have to be slid around.
            const float h = uni(12, 40);
            Add(Block({-h, 0, -h}, {h, 2 * h, h}, 2), {uni(-1500, 1500), 0, uni(-1500, 1500)});
        }
        for (int i = 0; i < kWalks; ++i) {
            const float a = uni(0, 6.2831853f);
            // The ground's top is at 0 and the body reaches 64 below its centre, so a start at
            // 64.03 leaves a gap of 0.03. Crates are not avoided, so a walk may begin inside one.
            walks.push_back({{uni(-1400, 1400), 64.03f, uni(-1400, 1400)}, {std::cos(a), 0, std::sin(a)}});
            // A centre below 64 puts the box through the ground's surface and a higher one clears
            // it, so the probes mix hits with misses.
            probes.push_back({uni(-1500, 1500), uni(40, 90), uni(-1500, 1500)});
        }
        body.m_bActive = 1;
        body.m_iType = OBJ_MESH;
        body.m_dwState = 0x480;
        body.m_dwFlags = 0x11040;
        body.m_pObject = &bodyMesh;
        // Comes last because it reads the triangles that the Add calls collected.
        BuildBullet();
    }
    ~Yard() {
        // The meshes are declared after the objects and so destroyed before them; clearing the
        // pointers keeps an object from outliving what it points to.
        for (auto& o : objects) o->m_pObject = nullptr;
        body.m_pObject = nullptr;
        // Out of the world before the world goes.
        btWorld->removeCollisionObject(btGhost.get());
        btWorld->removeCollisionObject(btGround.get());
        // The controller holds a plain pointer to the ghost, so it goes first.
        btController.reset();
        btGhost.reset();
        btWorld.reset();
    }

    void BuildBullet() {
        btMesh = std::make_unique<btTriangleMesh>();
        for (size_t i = 0; i < triangles.size(); i += 3)
            btMesh->addTriangle(btVector3(triangles[i].x, triangles[i].y, triangles[i].z),
                                btVector3(triangles[i + 1].x, triangles[i + 1].y, triangles[i + 1].z),
                                btVector3(triangles[i + 2].x, triangles[i + 2].y, triangles[i + 2].z));
        // The shape refers to btMesh rather than copying it, so the mesh has to live as long as
        // the shape. The flag asks for the compressed, quantized tree.
        btShape = std::make_unique<btBvhTriangleMeshShape>(btMesh.get(), true);
        btGround = std::make_unique<btCollisionObject>();
        btGround->setCollisionShape(btShape.get());
        btConfig = std::make_unique<btDefaultCollisionConfiguration>();
        btDispatcher = std::make_unique<btCollisionDispatcher>(btConfig.get());
        btBroadphase = std::make_unique<btDbvtBroadphase>();
        btGhostCallback = std::make_unique<btGhostPairCallback>();
        // This callback fills the ghost's list of overlapping objects. The controller sweeps only
        // against that list, so without it the body would pass through the yard.
        btBroadphase->getOverlappingPairCache()->setInternalGhostPairCallback(btGhostCallback.get());
        btWorld = std::make_unique<btCollisionWorld>(btDispatcher.get(), btBroadphase.get(), btConfig.get());
        btWorld->addCollisionObject(btGround.get(), btBroadphaseProxy::StaticFilter,
                                    btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        btBox = std::make_unique<btBoxShape>(btVector3(16, 64, 16));
        btGhost = std::make_unique<btPairCachingGhostObject>();
        btGhost->setCollisionShape(btBox.get());
        btGhost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
        btWorld->addCollisionObject(btGhost.get(), btBroadphaseProxy::CharacterFilter,
                                    btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
        btController = std::make_unique<btKinematicCharacterController>(btGhost.get(), btBox.get(), 18.0f,
                                                                        btVector3(0, 1, 0));
        btController->setGravity(btVector3(0, -600, 0));
        // The probe is never added to the world; contactTest accepts an object from outside it.
        btProbe = std::make_unique<btCollisionObject>();
        btProbe->setCollisionShape(btBox.get());
        btWorld->updateAabbs();
    }
};

Yard& World() {
    // Built by whichever benchmark runs first, before its timed loop, then shared by the rest.
    // They also share the body and the ghost, so each walk must set its own start.
    static Yard y;
    return y;
}

void BM_Move(benchmark::State& state) {
    Yard& y = World();
    // The same time step that the Bullet side passes to playerStep.
    Engine.m_fFrameTime = 1.0f / 60;
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const Walk& w : y.walks) {
            // Cleared so that no walk starts with what the one before it left pending.
            PlayerCollision.carryPending = 0;
            y.bodyMesh.at = w.start;
            for (int f = 0; f < kFrames; ++f) {
                // Each frame asks for 6 units ahead and 2 down. From the start height of 64.03
                // that is 62.03, which would sink the box 1.97 into the ground, so the floor is
                // tested in every frame as well.
                D3DXVECTOR3 wanted = y.bodyMesh.at + w.dir * kStep + D3DXVECTOR3(0, -2, 0);
                uint8_t onGround = 0;
                PlayerCollision.Move(&y.body, &wanted, &onGround, false);
                // Move writes the position it allows back into wanted, and the next frame starts
                // from there.
                y.bodyMesh.at = wanted;
            }
            sum += double(y.bodyMesh.at.x + y.bodyMesh.at.y + y.bodyMesh.at.z);
        }
        benchmark::DoNotOptimize(sum);
    }
    // The sum restarts with each iteration, so the figure describes one pass and does not grow
    // with the iteration count.
    state.counters["end_sum"] = sum;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWalks * kFrames);
}

void BM_BulletController(benchmark::State& state) {
    Yard& y = World();
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const Walk& w : y.walks) {
            // Reset also clears the walk direction and the fall speed, so it has to come before
            // setWalkDirection.
            y.btController->reset(y.btWorld.get());
            y.btController->warp(btVector3(w.start.x, w.start.y, w.start.z));
            // Bullet takes this as the displacement of one step, not as a speed, so it is the same
            // 6 units a frame.
            y.btController->setWalkDirection(btVector3(w.dir.x, 0, w.dir.z) * kStep);
            for (int f = 0; f < kFrames; ++f) {
                // preStep takes the ghost's current position as the starting point that playerStep
                // then sweeps from.
                y.btController->preStep(y.btWorld.get());
                y.btController->playerStep(y.btWorld.get(), 1.0f / 60);
            }
            const btVector3 p = y.btGhost->getWorldTransform().getOrigin();
            sum += double(p.x() + p.y() + p.z());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["end_sum"] = sum;
    state.SetItemsProcessed(int64_t(state.iterations()) * kWalks * kFrames);
}

void BM_MovePlayer(benchmark::State& state) {
    Yard& y = World();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        // The position is passed in directly, so the body itself is not moved between probes.
        for (const D3DXVECTOR3& p : y.probes) hits += CollisionQuery.m_BoxCollision.MovePlayer(&y.body, p);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(y.probes.size()));
}

struct AnyContact : btCollisionWorld::ContactResultCallback {
    bool hit = false;
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        // Bullet can report points that are near but still apart; only touching or overlapping
        // ones count.
        if (cp.getDistance() <= 0) hit = true;
        return 0;
    }
};

void BM_BulletContactTest(benchmark::State& state) {
    Yard& y = World();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const D3DXVECTOR3& p : y.probes) {
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(p.x, p.y, p.z));
            y.btProbe->setWorldTransform(t);
            // A new callback for each probe, since hit is never set back to false.
            AnyContact cb;
            y.btWorld->contactTest(y.btProbe.get(), cb);
            // Adds 0 or 1, so a probe counts once however many triangles it touches.
            hits += cb.hit;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(y.probes.size()));
}

}  // namespace

// The ratio lines use the fastest of the three runs, filed under the name without its repeats
// suffix.
BENCHMARK(BM_Move)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_BulletController)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_MovePlayer)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_BulletContactTest)->Unit(benchmark::kMillisecond)->Repetitions(3);

// Bullet's time is divided by ours, so a goal of 1.0 means at least as fast: 30 ms against 20 ms
// prints 1.50x, met.
BENCH_RATIO_MAIN({{"Move against btKinematicCharacterController", "BM_BulletController", "BM_Move", 1.0},
                  {"MovePlayer against btCollisionWorld::contactTest", "BM_BulletContactTest", "BM_MovePlayer", 1.0}})
