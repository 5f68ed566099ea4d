// Rag-doll steps per second: 64 of the sample soldier's dolls (his death
// files, a skeleton of his shape) dropped from 40 above a ground of two
// triangles and stepped for two seconds in precise mode, against Bullet in
// the same run on the same 64 starting places:
//   - rag-dolls of 11 capsules (head, torso, pelvis, thighs, shins, upper
//     arms, forearms) joined by cone-twist joints (neck, spine, hips,
//     shoulders) and hinges (knees, elbows), on the same two triangles,
//     stepSimulation(0.0215, 0) with 4 solver iterations;
//   - soft bodies of the same 122 nodes and the same links, 4 position
//     iterations, on a box whose top is the ground (soft bodies collide with
//     convex shapes).
// Every benchmark steps 64 bodies 93 times per iteration, so the ratio of
// times is the ratio of steps per second. After every step each body is
// written into a skeleton of his shape and the skeleton posed from those
// targets (`PoseFromTargets`): ours by the doll's own write-back, Bullet's
// capsules by the bones each carries, its soft bodies' nodes by the same
// write-back through a doll's particles. Then the doll's save block: saving
// and loading it against one fwrite and one fread of as many bytes. Needs
// the sample data in the build's data folder.
#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include <cfloat>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "anim/ragdoll/RagDoll.h"
#include "anim/skeleton/ZMojSzkielet.h"
#include "bench/BenchRatio.h"
#include "core/engine/EEngine.h"
#include "platform/fs/FileSystem.h"
#include "tests/anim/RagDollRig.h"
#include "tests/core/QueriesSupport.h"

namespace {

using V = D3DXVECTOR3;
constexpr int kDolls = 64;
constexpr int kSteps = 93;  // two seconds
constexpr float kDt = 0.0215f;
// The doll's fall per step as an acceleration.
constexpr float kGravity = ragdoll::kGravity / (kDt * kDt);
const std::filesystem::path kData = std::filesystem::path(GAME_BINARY_DIR) / "data";

V Place(int i) { return V(float(i % 8) * 150 - 525, 40, float(i / 8) * 150 - 525); }

// The ground: two triangles 4000 across at y = 0, registered for gathering.
struct Ground {
    EWorldObject object;
    TestMesh mesh;
    Ground() {
        TestMesh::Subset s;
        s.vertices = {{-2000, 0, -2000}, {-2000, 0, 2000}, {2000, 0, 2000}, {2000, 0, -2000}};
        s.indices = {0, 1, 2, 0, 2, 3};
        mesh.subsets = {s};
        object.m_bActive = 1;
        object.m_iType = OBJ_MESH;
        object.m_dwState = 0x5 | 0x8;
        object.m_pObject = &mesh;
        mesh.Place(&object, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
        CatchTriangles.AddWorldObject(&object);
    }
    ~Ground() {
        CatchTriangles.RemoveWorldObject(&object);
        object.m_pObject = nullptr;
    }
};

// The rig's frames given the pose's offsets as their rest transforms, so
// that posing from targets works on a skeleton of his shape.
void GiveRestOffsets(ragdolltest::Rig& rig, const ragdolltest::Pose& pose) {
    for (ZMojNodes* n : rig.owner.m_pSkeleton->m_tNodes) {
        if (!n->frame || !pose.count(n->frame->m_szName)) continue;
        const std::string parent = ragdolltest::ParentOf(n->frame->m_szName);
        const V from = parent.empty() ? V(0, 0, 0) : pose.at(parent);
        D3DXMatrixTranslation(&n->frame->m_RestTransform, 0, 0, 0);
        const V at = pose.at(n->frame->m_szName) - from;
        n->frame->m_RestTransform._41 = at.x, n->frame->m_RestTransform._42 = at.y;
        n->frame->m_RestTransform._43 = -at.z;  // the file's z, mirrored by the root
    }
}

struct Dolls {
    Ground ground;
    std::vector<std::unique_ptr<ragdolltest::Rig>> rigs;
    std::vector<std::unique_ptr<ragdoll::ECharacterRagDoll>> dolls;
    bool ok = true;
    Dolls() {
        pfs::SetDataRoot(kData.string().c_str());
        for (int i = 0; i < kDolls && ok; ++i) {
            rigs.push_back(std::make_unique<ragdolltest::Rig>(ragdolltest::SoldierPose()));
            GiveRestOffsets(*rigs.back(), ragdolltest::SoldierPose());
            dolls.push_back(std::make_unique<ragdoll::ECharacterRagDoll>());
            ok = dolls.back()->Load(&rigs.back()->owner, "models\\postacie\\zolnierz\\death");
        }
    }
    // Posed where he stands and lifted, at rest.
    void Drop() {
        for (int i = 0; i < kDolls; ++i) {
            dolls[size_t(i)]->Start(0.9f, true);
            dolls[size_t(i)]->DragTo(dolls[size_t(i)]->m_vPinPoint + Place(i));
        }
    }
    void Step() {
        Engine.m_fFrameTime = kDt;
        for (size_t i = 0; i < dolls.size(); ++i) {
            // The owner's box round the body, as its bounds follow the doll.
            ragdoll::ECharacterRagDoll& d = *dolls[i];
            V mn(FLT_MAX, FLT_MAX, FLT_MAX), mx(-FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (int k = 0; k < d.m_iParticleCount; ++k) {
                D3DXVec3Minimize(&mn, &mn, &d.m_Particles[k].position);
                D3DXVec3Maximize(&mx, &mx, &d.m_Particles[k].position);
            }
            rigs[i]->owner.m_vBoxMin = mn - V(5, 5, 5);
            rigs[i]->owner.m_vBoxMax = mx + V(5, 5, 5);
            d.Update();  // ends with the write-back
            rigs[i]->owner.m_pSkeleton->PoseFromTargets();
        }
    }
};

Dolls& TheDolls() {
    static Dolls d;
    return d;
}

void BM_RagDolls(benchmark::State& state) {
    Dolls& d = TheDolls();
    if (!d.ok) return state.SkipWithError("no sample death files in the build's data folder");
    for (auto _ : state) {
        d.Drop();
        for (int s = 0; s < kSteps; ++s) d.Step();
    }
    float lowest = FLT_MAX;
    for (auto& doll : d.dolls)
        for (int k = 0; k < doll->m_iParticleCount; ++k) lowest = std::min(lowest, doll->m_Particles[k].position.y);
    state.counters["lowest"] = lowest;
    state.counters["steps/s"] = benchmark::Counter(double(kDolls) * kSteps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RagDolls)->Unit(benchmark::kMillisecond)->Repetitions(3);

// ---- Bullet ---------------------------------------------------------------------------

btVector3 B(const V& v) { return btVector3(v.x, v.y, v.z); }

struct BulletWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    btTriangleMesh groundMesh;
    std::unique_ptr<btBvhTriangleMeshShape> groundShape;
    std::unique_ptr<btRigidBody> groundBody;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btMotionState>> motions;
    std::vector<std::unique_ptr<btTypedConstraint>> joints;
    std::vector<btTransform> starts;
    // The skeletons the bodies are written into, and for each bone the body
    // that carries it with the bone's place in that body's frame.
    struct Carried {
        ZMojNodes* bone;
        btRigidBody* body;
        btVector3 at;
    };
    std::vector<std::unique_ptr<ragdolltest::Rig>> rigs;
    std::vector<Carried> carried;

    BulletWorld() {
        world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
        world->setGravity(btVector3(0, -kGravity, 0));
        world->getSolverInfo().m_numIterations = 4;
        groundMesh.addTriangle({-2000, 0, -2000}, {-2000, 0, 2000}, {2000, 0, 2000});
        groundMesh.addTriangle({-2000, 0, -2000}, {2000, 0, 2000}, {2000, 0, -2000});
        groundShape = std::make_unique<btBvhTriangleMeshShape>(&groundMesh, true);
        groundBody = std::make_unique<btRigidBody>(0.0f, nullptr, groundShape.get());
        world->addRigidBody(groundBody.get());
        for (int i = 0; i < kDolls; ++i) AddRagDoll(Place(i));
    }
    ~BulletWorld() {
        for (auto& j : joints) world->removeConstraint(j.get());
        for (auto& b : bodies) world->removeRigidBody(b.get());
        world->removeRigidBody(groundBody.get());
    }

    // A capsule from a to b.
    btRigidBody* Capsule(const V& a, const V& b, float radius) {
        const btVector3 d = B(b) - B(a);
        auto shape = std::make_unique<btCapsuleShape>(radius, std::max(1.0f, float(d.length()) - 2 * radius));
        btTransform t;
        t.setIdentity();
        t.setOrigin((B(a) + B(b)) * 0.5f);
        t.setRotation(shortestArcQuat(btVector3(0, 1, 0), d.normalized()));
        btVector3 inertia;
        shape->calculateLocalInertia(1.0f, inertia);
        auto motion = std::make_unique<btDefaultMotionState>(t);
        auto body = std::make_unique<btRigidBody>(1.0f, motion.get(), shape.get(), inertia);
        body->setDamping(0.05f, 0.85f);
        world->addRigidBody(body.get());
        starts.push_back(t);
        btRigidBody* raw = body.get();
        shapes.push_back(std::move(shape));
        motions.push_back(std::move(motion));
        bodies.push_back(std::move(body));
        return raw;
    }
    btTransform At(btRigidBody* body, const V& p, const btQuaternion& turn) {
        btTransform world;
        world.setIdentity();
        world.setOrigin(B(p));
        world.setRotation(turn);
        return body->getWorldTransform().inverse() * world;
    }
    void Cone(btRigidBody* a, btRigidBody* b, const V& p, float swing, float twist) {
        const btQuaternion up(btVector3(0, 0, 1), SIMD_HALF_PI);  // the joint's x axis along the body
        auto j = std::make_unique<btConeTwistConstraint>(*a, *b, At(a, p, up), At(b, p, up));
        j->setLimit(swing, swing, twist);
        world->addConstraint(j.get(), true);
        joints.push_back(std::move(j));
    }
    void Hinge(btRigidBody* a, btRigidBody* b, const V& p) {
        const btQuaternion side(btVector3(0, 1, 0), SIMD_HALF_PI);  // the hinge's z axis across the body
        auto j = std::make_unique<btHingeConstraint>(*a, *b, At(a, p, side), At(b, p, side));
        j->setLimit(-SIMD_HALF_PI, 0);
        world->addConstraint(j.get(), true);
        joints.push_back(std::move(j));
    }
    void AddRagDoll(const V& at) {
        ragdolltest::Pose pose = ragdolltest::SoldierPose();
        rigs.push_back(std::make_unique<ragdolltest::Rig>(pose));
        GiveRestOffsets(*rigs.back(), pose);
        ZMojSzkielet& skeleton = *rigs.back()->owner.m_pSkeleton;
        auto p = [&](const std::string& bone) { return pose[bone] + at; };
        auto carry = [&](btRigidBody* body, std::initializer_list<std::string> bones) {
            for (const std::string& b : bones)
                carried.push_back({skeleton.FindBone(b.c_str()), body, body->getWorldTransform().inverse() * B(p(b))});
        };
        btRigidBody* pelvis = Capsule(p("Bip01_L_Thigh") + V(0, 3, 0), p("Bip01_R_Thigh") + V(0, 3, 0), 8);
        btRigidBody* torso = Capsule(p("Bip01_Spine"), p("Bip01_Neck"), 11);
        btRigidBody* head = Capsule(p("Bip01_Head"), p("Bip01_HeadTop"), 8);
        Cone(pelvis, torso, p("Bip01_Spine"), 0.5f, 0.4f);
        Cone(torso, head, p("Bip01_Neck"), 0.7f, 0.8f);
        carry(pelvis, {"Bip01_L_Thigh", "Bip01_R_Thigh"});
        carry(torso, {"Bip01_Spine", "Bip01_Neck", "Bip01_L_UpperArm", "Bip01_R_UpperArm"});
        carry(head, {"Bip01_Head", "Bip01_HeadTop"});
        for (const char* side : {"L", "R"}) {
            const std::string s = std::string("Bip01_") + side + "_";
            btRigidBody* thigh = Capsule(p(s + "Thigh"), p(s + "Calf"), 6);
            btRigidBody* shin = Capsule(p(s + "Calf"), p(s + "Foot"), 5);
            btRigidBody* upper = Capsule(p(s + "UpperArm"), p(s + "Forearm"), 4);
            btRigidBody* fore = Capsule(p(s + "Forearm"), p(s + "Hand"), 4);
            Cone(pelvis, thigh, p(s + "Thigh"), 0.8f, 0.3f);
            Hinge(thigh, shin, p(s + "Calf"));
            Cone(torso, upper, p(s + "UpperArm"), 1.2f, 0.8f);
            Hinge(upper, fore, p(s + "Forearm"));
            carry(shin, {s + "Calf", s + "Foot"});
            carry(fore, {s + "Forearm", s + "Hand"});
        }
    }
    // Every carried bone's target where its body has taken it, the body's
    // long axis as its direction, and each skeleton posed from them.
    void WriteBack() {
        for (const Carried& c : carried) {
            const btTransform& t = c.body->getWorldTransform();
            const btVector3 at = t * c.at, axis = t.getBasis().getColumn(1);
            c.bone->targetPosition = V(at.x(), at.y(), at.z());
            c.bone->direction = V(axis.x(), axis.y(), axis.z());
        }
        for (auto& r : rigs) r->owner.m_pSkeleton->PoseFromTargets();
    }
    void Drop() {
        for (size_t i = 0; i < bodies.size(); ++i) {
            btRigidBody& b = *bodies[i];
            b.setWorldTransform(starts[i]);
            b.getMotionState()->setWorldTransform(starts[i]);
            b.setLinearVelocity({0, 0, 0});
            b.setAngularVelocity({0, 0, 0});
            b.clearForces();
            b.activate(true);
        }
    }
};

void BM_BulletCapsuleRagDolls(benchmark::State& state) {
    BulletWorld w;
    for (auto _ : state) {
        w.Drop();
        for (int s = 0; s < kSteps; ++s) {
            w.world->stepSimulation(kDt, 0);
            w.WriteBack();
        }
    }
    float lowest = FLT_MAX;
    for (auto& b : w.bodies) lowest = std::min(lowest, float(b->getWorldTransform().getOrigin().y()));
    state.counters["lowest centre"] = lowest;
    state.counters["steps/s"] = benchmark::Counter(double(kDolls) * kSteps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BulletCapsuleRagDolls)->Unit(benchmark::kMillisecond)->Repetitions(3);

struct SoftWorld {
    btSoftBodyRigidBodyCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btSoftBodyWorldInfo info;
    std::unique_ptr<btSoftRigidDynamicsWorld> world;
    btBoxShape groundShape{btVector3(2000, 100, 2000)};
    std::unique_ptr<btRigidBody> groundBody;
    std::vector<std::unique_ptr<btSoftBody>> bodies;
    std::vector<std::vector<btVector3>> starts;
    bool ok = true;

    SoftWorld() {
        world = std::make_unique<btSoftRigidDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
        world->setGravity(btVector3(0, -kGravity, 0));
        info.m_gravity = btVector3(0, -kGravity, 0);
        info.m_broadphase = &broadphase;
        info.m_dispatcher = &dispatcher;
        info.m_sparsesdf.Initialize();
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(0, -100, 0));
        groundBody = std::make_unique<btRigidBody>(0.0f, nullptr, &groundShape);
        groundBody->setWorldTransform(t);
        world->addRigidBody(groundBody.get());
        // The nodes where our dolls start, the links of their sticks.
        Dolls& d = TheDolls();
        if (!d.ok) {
            ok = false;
            return;
        }
        d.Drop();
        for (int i = 0; i < kDolls; ++i) {
            const ragdoll::ECharacterRagDoll& doll = *d.dolls[size_t(i)];
            std::vector<btVector3> x;
            std::vector<btScalar> m(size_t(doll.m_iParticleCount), 1.0f);
            for (int k = 0; k < doll.m_iParticleCount; ++k) x.push_back(B(doll.m_Particles[k].position));
            auto sb = std::make_unique<btSoftBody>(&info, doll.m_iParticleCount, x.data(), m.data());
            for (const ragdoll::strDistanceConstraint* c = doll.m_pDistance; c; c = c->next)
                sb->appendLink(int(c->a - doll.m_Particles), int(c->b - doll.m_Particles));
            sb->m_cfg.piterations = 4;
            sb->m_materials[0]->m_kLST = 1.0f;
            sb->getCollisionShape()->setMargin(0.5f);
            world->addSoftBody(sb.get());
            starts.push_back(x);
            bodies.push_back(std::move(sb));
        }
    }
    ~SoftWorld() {
        for (auto& b : bodies) world->removeSoftBody(b.get());
        world->removeRigidBody(groundBody.get());
    }
    void Drop() {
        for (size_t i = 0; i < bodies.size(); ++i) {
            btSoftBody& b = *bodies[i];
            for (int k = 0; k < b.m_nodes.size(); ++k) {
                b.m_nodes[k].m_x = b.m_nodes[k].m_q = starts[i][size_t(k)];
                b.m_nodes[k].m_v = btVector3(0, 0, 0);
            }
            b.updateBounds();
        }
    }
};

// The nodes of each soft body into the particles of a doll of the same
// files, and through the doll's write-back into its skeleton.
void WriteSoftBodiesBack(SoftWorld& w, Dolls& d) {
    for (size_t i = 0; i < w.bodies.size(); ++i) {
        ragdoll::ECharacterRagDoll& doll = *d.dolls[i];
        const btSoftBody& b = *w.bodies[i];
        for (int k = 0; k < b.m_nodes.size(); ++k) {
            const btVector3& x = b.m_nodes[k].m_x;
            doll.m_Particles[k].position = V(x.x(), x.y(), x.z());
        }
        doll.WriteBackToSkeleton();
        d.rigs[i]->owner.m_pSkeleton->PoseFromTargets();
    }
}

void BM_BulletSoftBodies(benchmark::State& state) {
    SoftWorld w;
    if (!w.ok) return state.SkipWithError("no sample death files in the build's data folder");
    Dolls& d = TheDolls();
    for (auto _ : state) {
        w.Drop();
        for (int s = 0; s < kSteps; ++s) {
            w.world->stepSimulation(kDt, 0);
            WriteSoftBodiesBack(w, d);
        }
    }
    float lowest = FLT_MAX;
    for (auto& b : w.bodies)
        for (int k = 0; k < b->m_nodes.size(); ++k) lowest = std::min(lowest, float(b->m_nodes[k].m_x.y()));
    state.counters["lowest"] = lowest;
    state.counters["steps/s"] = benchmark::Counter(double(kDolls) * kSteps, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BulletSoftBodies)->Unit(benchmark::kMillisecond)->Repetitions(3);

// ---- the save block ----------------------------------------------------------------

// A doll of his files mid-fall, and a scratch file.
struct SavedDoll {
    FILE* file = std::tmpfile();
    long bytes = 0;
    std::vector<char> plain;
    SavedDoll() {
        Dolls& d = TheDolls();
        if (!d.ok || !file) return;
        d.Drop();
        for (int s = 0; s < 20; ++s) d.Step();
        d.dolls[0]->SaveGame(file);
        bytes = std::ftell(file);
        plain.assign(size_t(bytes), 'x');
    }
    ~SavedDoll() {
        if (file) std::fclose(file);
    }
};

SavedDoll& TheSavedDoll() {
    static SavedDoll s;
    return s;
}

void BM_SaveBlock(benchmark::State& state) {
    SavedDoll& s = TheSavedDoll();
    if (s.bytes <= 0) return state.SkipWithError("no sample death files in the build's data folder");
    const ragdoll::ECharacterRagDoll& doll = *TheDolls().dolls[0];
    for (auto _ : state) {
        std::rewind(s.file);
        if (!doll.SaveGame(s.file)) return state.SkipWithError("the block was not written");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}
BENCHMARK(BM_SaveBlock)->Repetitions(3);

void BM_FwriteAsManyBytes(benchmark::State& state) {
    SavedDoll& s = TheSavedDoll();
    if (s.bytes <= 0) return state.SkipWithError("no sample death files in the build's data folder");
    for (auto _ : state) {
        std::rewind(s.file);
        benchmark::DoNotOptimize(std::fwrite(s.plain.data(), 1, s.plain.size(), s.file));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}
BENCHMARK(BM_FwriteAsManyBytes)->Repetitions(3);

void BM_LoadBlock(benchmark::State& state) {
    SavedDoll& s = TheSavedDoll();
    if (s.bytes <= 0) return state.SkipWithError("no sample death files in the build's data folder");
    ragdoll::ECharacterRagDoll& doll = *TheDolls().dolls[0];
    std::rewind(s.file);
    doll.SaveGame(s.file);  // the block the loads read
    std::fflush(s.file);
    for (auto _ : state) {
        std::rewind(s.file);
        if (!doll.LoadGame(s.file)) return state.SkipWithError("the block was refused");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}
BENCHMARK(BM_LoadBlock)->Repetitions(3);

void BM_FreadAsManyBytes(benchmark::State& state) {
    SavedDoll& s = TheSavedDoll();
    if (s.bytes <= 0) return state.SkipWithError("no sample death files in the build's data folder");
    std::rewind(s.file);
    TheDolls().dolls[0]->SaveGame(s.file);
    std::fflush(s.file);
    for (auto _ : state) {
        std::rewind(s.file);
        benchmark::DoNotOptimize(std::fread(s.plain.data(), 1, s.plain.size(), s.file));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * s.bytes);
}
BENCHMARK(BM_FreadAsManyBytes)->Repetitions(3);

}  // namespace

BENCH_RATIO_MAIN({
    {"rag-doll steps per second against Bullet's capsule rag-dolls", "BM_BulletCapsuleRagDolls", "BM_RagDolls", 0},
    {"rag-doll steps per second against Bullet's soft bodies", "BM_BulletSoftBodies", "BM_RagDolls", 0},
    {"saving the doll's block against one fwrite of as many bytes", "BM_SaveBlock", "BM_FwriteAsManyBytes", 0},
    {"loading the doll's block against one fread of as many bytes", "BM_LoadBlock", "BM_FreadAsManyBytes", 0},
})
