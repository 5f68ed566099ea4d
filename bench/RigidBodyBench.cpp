// Rigid-body steps per second. 200 crates of 80 units: 100 in a 10 x 10 grid
// dropped from 100 above the floor, and 20 piles of 5 stacked a little apart,
// on a floor of 800 triangles (cells of 100), stepped in frames of 0.033 s
// until every body sleeps:
//   - the engine's bodies: real mesh objects in the engine's table, the floor
//     and the crates registered for gathering, each crate's Verlet body updated
//     as the engine's frame does (up to two steps a frame, the gathering, the
//     write-back, the sleep tests);
//   - Bullet: a btDiscreteDynamicsWorld of btBoxShapes (mass 1) on a
//     btBvhTriangleMeshShape of the same triangles, gravity matched to the
//     bodies' fall per step, one fixed step of 0.033 s a frame.
// A body-step is one step of one awake body. Each side prints its body-steps
// per second, its frames and how many bodies fell asleep by coming to rest;
// the closing line is the ratio of the two rates (goal: at least Bullet's).
#include <btBulletDynamicsCommon.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/character/CharacterServices.h"
#include "anim/rigid/ERigidBodyVerlet.h"
#include "tests/support/CollisionWorld.h"

namespace {

using testsupport::Shape;
constexpr int kGrid = 100, kPiles = 20, kPile = 5;
constexpr float kFrame = 0.033f;
constexpr int kMaxFrames = 2400;  // past the 60 s a body stays awake
constexpr uint32_t kBoxBody = 0x22000;
// The bodies' fall per step (0.2 x 0.66) as an acceleration.
constexpr float kGravity = 0.2f * 0.66f / (kFrame * kFrame);

std::vector<D3DXVECTOR3> Starts() {
    std::vector<D3DXVECTOR3> s;
    for (int i = 0; i < kGrid; ++i) s.push_back({float(i % 10) * 150 - 1775, 140, float(i / 10) * 150 - 675});
    for (int p = 0; p < kPiles; ++p)
        for (int k = 0; k < kPile; ++k)
            s.push_back({float(p % 5) * 300 + 300 + float(k % 2) * 6, 41 + 90 * float(k),
                         float(p / 5) * 300 - 450 - float(k % 2) * 6});
    return s;
}

Shape Floor() {
    Shape s;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 20; ++j) {
            const float x = float(i) * 100 - 2000, z = float(j) * 100 - 1000;
            s.Floor(x, z, x + 100, z + 100, 0);
        }
    return s;
}

// A step count of the frame rule: the accumulator runs one step when it is
// above 0 and a second while it stays at or above 0.
int StepsOf(const ERigidBodyVerlet& b) {
    const float a = b.m_fAccumulator + kFrame;
    if (a <= 0) return 0;
    return a - b.m_Params.m_fStepLength >= 0 ? 2 : 1;
}

struct Result {
    double bodySteps = 0, frames = 0, restSleepers = 0;
};

struct VerletYard {
    testsupport::CollisionWorld world{"rigid-bench"};
    AnimPayloadFactory factory;
    std::vector<EWorldObject*> crates;
    std::vector<D3DXVECTOR3> starts = Starts();

    VerletYard() {
        Engine.SetPayloadFactory(&factory);
        world.Add("floor", Floor(), {0, 0, 0});
        for (const D3DXVECTOR3& p : starts)
            if (EWorldObject* o = world.Add("crate", Shape().Box({-40, -40, -40}, {40, 40, 40}), p, STATE_DEFAULT, kBoxBody))
                crates.push_back(o);
    }
    static ERigidBodyVerlet& Body(EWorldObject* o) { return *static_cast<ERigidBodyVerlet*>(o->m_pRigidBody); }
    void Drop() {
        for (size_t i = 0; i < crates.size(); ++i) {
            Engine.SetObjectPosition(crates[i], starts[i]);
            Engine.SetObjectOrientation(crates[i], Orientation());
            static_cast<MeshPayload*>(crates[i]->m_pObject)->SetPhysicsMode();
            Body(crates[i]).Create(crates[i]);
            Body(crates[i]).Wake(60, true);
        }
    }
    Result Run() {
        Result r;
        Engine.m_fFrameTime = kFrame;
        for (int f = 0; f < kMaxFrames; ++f) {
            bool any = false;
            for (EWorldObject* o : crates) {
                ERigidBodyVerlet& b = Body(o);
                if (!b.m_bAwake) continue;
                any = true;
                r.bodySteps += StepsOf(b);
                b.Update();
            }
            if (!any) break;
            ++r.frames;
        }
        for (EWorldObject* o : crates) r.restSleepers += !Body(o).m_bAwake && Body(o).m_fAwakeSeconds >= 0;
        return r;
    }
};

struct BulletYard {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    btTriangleMesh floorMesh;
    std::unique_ptr<btBvhTriangleMeshShape> floorShape;
    std::unique_ptr<btRigidBody> floorBody;
    btBoxShape box{btVector3(40, 40, 40)};
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<D3DXVECTOR3> starts = Starts();

    BulletYard() {
        world = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher, &broadphase, &solver, &config);
        world->setGravity(btVector3(0, -kGravity, 0));
        const Shape floor = Floor();
        for (size_t i = 0; i + 2 < floor.points.size(); i += 3) {
            auto v = [&](size_t k) { return btVector3(floor.points[k].x, floor.points[k].y, floor.points[k].z); };
            floorMesh.addTriangle(v(i), v(i + 1), v(i + 2));
        }
        floorShape = std::make_unique<btBvhTriangleMeshShape>(&floorMesh, true);
        floorBody = std::make_unique<btRigidBody>(0.0f, nullptr, floorShape.get());
        world->addRigidBody(floorBody.get());
        btVector3 inertia;
        box.calculateLocalInertia(1.0f, inertia);
        for (size_t i = 0; i < starts.size(); ++i) {
            motions.push_back(std::make_unique<btDefaultMotionState>());
            bodies.push_back(std::make_unique<btRigidBody>(1.0f, motions.back().get(), &box, inertia));
        }
    }
    ~BulletYard() {
        for (auto& b : bodies)
            if (b->isInWorld()) world->removeRigidBody(b.get());
        world->removeRigidBody(floorBody.get());
    }
    void Drop() {
        for (size_t i = 0; i < bodies.size(); ++i) {
            btRigidBody& b = *bodies[i];
            if (b.isInWorld()) world->removeRigidBody(&b);
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(starts[i].x, starts[i].y, starts[i].z));
            b.setWorldTransform(t);
            motions[i]->setWorldTransform(t);
            b.setLinearVelocity(btVector3(0, 0, 0));
            b.setAngularVelocity(btVector3(0, 0, 0));
            b.clearForces();
            b.forceActivationState(ACTIVE_TAG);
            b.setDeactivationTime(0);
            world->addRigidBody(&b);
        }
    }
    Result Run() {
        Result r;
        for (int f = 0; f < kMaxFrames; ++f) {
            int awake = 0;
            for (auto& b : bodies) awake += b->isActive();
            if (!awake) break;
            r.bodySteps += awake;
            world->stepSimulation(kFrame, 0);
            ++r.frames;
        }
        for (auto& b : bodies) r.restSleepers += !b->isActive();
        return r;
    }
};

template <class Yard> void Measure(benchmark::State& state) {
    static Yard yard;
    Result r;
    double steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        yard.Drop();
        state.ResumeTiming();
        r = yard.Run();
        steps += r.bodySteps;
    }
    state.counters["body_steps_per_s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
    state.counters["frames"] = r.frames;
    state.counters["rest_sleepers"] = r.restSleepers;
}

void BM_VerletCrates(benchmark::State& state) { Measure<VerletYard>(state); }
void BM_BulletCrates(benchmark::State& state) { Measure<BulletYard>(state); }
BENCHMARK(BM_VerletCrates)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_BulletCrates)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

// The console report, and the best rate of each side kept.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            if (size_t at = name.find("/"); at != std::string::npos) name.erase(at);
            auto it = r.counters.find("body_steps_per_s");
            if (it == r.counters.end()) continue;
            double& best = rate[name];
            if (it->second.value > best) best = it->second.value;
            sleepers[name] = r.counters.at("rest_sleepers").value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rate, sleepers;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    const double ours = rep.rate["BM_VerletCrates"], theirs = rep.rate["BM_BulletCrates"];
    std::printf("sleepers at rest: Verlet %.0f of %d, Bullet %.0f of %d\n", rep.sleepers["BM_VerletCrates"],
                kGrid + kPiles * kPile, rep.sleepers["BM_BulletCrates"], kGrid + kPiles * kPile);
    if (ours > 0 && theirs > 0)
        std::printf("ratio body-steps per second, Verlet over Bullet: %.2fx (goal >= 1.0x: %s)\n", ours / theirs,
                    ours >= theirs ? "met" : "NOT met");
    else
        std::printf("ratio body-steps per second, Verlet over Bullet: not measured\n");
    benchmark::Shutdown();
    return 0;
}
