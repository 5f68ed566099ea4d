// Breaking glass on real mesh objects and segment tables, with a device
// double whose vertex buffers hold exactly the bytes asked for: the shatter
// through the engine's death of a glass mesh, the shards' delays, landing
// rays, flight, tumble and rest, the draw calls, and the pane's save block
// against hand-built bytes and its damaged forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Random.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "tests/support/CollisionWorld.h"
#include "tests/support/SeamDoubles.h"
#include "tests/world/GlassTestSupport.h"
#include "tests/world/SpriteTestSupport.h"
#include "world/glass/EPaneCrash.h"
#include "world/texture/ETextureMgr.h"

namespace {

using namespace pgfx;
using testsupport::CollisionWorld;
using testsupport::Shape;

class GlassGame : public testsupport::InertGameServices {
public:
    EWorldObject* PlayerBodyObject() override { return player; }
    EWorldObject* player = nullptr;
};

float Dist(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}
D3DXVECTOR3 P(const PaneVertex& v) { return {v.x, v.y, v.z}; }

// A small triangle, its centroid at c, in the plane z = c.z.
Shape& Upright(Shape& s, const D3DXVECTOR3& c) {
    return s.Tri(c + D3DXVECTOR3(-9, -6, 0), c + D3DXVECTOR3(9, -6, 0), c + D3DXVECTOR3(0, 12, 0));
}

class Glass : public ::testing::Test {
protected:
    void SetUp() override {
        Engine.SetGameServices(&game);
        Engine.m_pDevice = &dev;
        TextureMgr.SetDevice(&dev);
        TextureMgr.Init();
        Engine.m_fFrameTime = 0.05f;
        Console::Reset();
        GameSrand(11);
    }
    void TearDown() override {
        for (int i = 0; i < EEngine::kMaxPanes; ++i) Engine.m_fPaneLife[i] = 0;
        Engine.UpdatePanes();
        Engine.m_pDevice = nullptr;
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        Engine.SetGameServices(nullptr);
    }
    // Breaks the mesh the way a bullet's death does: through the engine's
    // death of a glass object and the payload factory's pane.
    EPaneCrash* Break(EWorldObject* pane, const D3DXVECTOR3& impact) {
        pane->m_DeathParams.m_bShatterLikeGlass = 1;
        const D3DXVECTOR3 along(0, 0, 1);
        Engine.HandleObjectDeath(pane, &impact, &along);
        for (PanePayload* p : Engine.m_pPanes)
            if (p) return dynamic_cast<EPaneCrash*>(p);
        return nullptr;
    }
    static const TrianglePhysics* ShardAt(const EPaneCrash& pane, const D3DXVECTOR3& centre, int* index = nullptr) {
        for (uint32_t s = 0; s < pane.SubsetCount(); ++s)
            for (size_t i = 0; i < pane.Subset(s).shards.size(); ++i)
                if (Dist(pane.Subset(s).shards[i].origin, centre) < 0.01f) {
                    if (index) *index = int(i);
                    return &pane.Subset(s).shards[i];
                }
        return nullptr;
    }
    // The three vertices of a shard of subset 0.
    std::vector<D3DXVECTOR3> Corners(const EPaneCrash& pane, int index) {
        auto* vb = static_cast<spritetest::MemVB*>(pane.Subset(0).buffer);
        const auto* v = reinterpret_cast<const PaneVertex*>(vb->bytes.get()) + index * 3;
        return {P(v[0]), P(v[1]), P(v[2])};
    }
    void Run(EPaneCrash& pane, int frames) {
        for (int i = 0; i < frames; ++i) pane.Update();
    }

    GlassGame game;
    CollisionWorld world{"glass"};
    spritetest::SpriteDevice dev;
};

// The pane lies at (100, 200, 50) and breaks at its origin. Under the shard
// 330 units along x lies the player's body; under the one 200 units along
// -z, a crate; below everything, the floor.
TEST_F(Glass, ShardsWaitForTheCrackThenFallAndRestWhereTheirRaysMetTheWorld) {
    const D3DXVECTOR3 at(100, 200, 50);
    const D3DXVECTOR3 centreA(0, 0, 0), centreB(330, 0, 0), centreK(0, 0, -200);
    Shape pane;
    Upright(pane, centreA);
    Upright(pane, centreB);
    Upright(pane, centreK);
    EWorldObject* glass = world.Add("pane", pane, at);
    ASSERT_NE(glass, nullptr);
    ASSERT_NE(world.Add("floor", Shape().Floor(-20, -500, 1000, 500, 0), {0, 0, 0}), nullptr);
    ASSERT_NE(world.Add("crate", Shape().Box({40, 90, -250}, {160, 110, -90}), {0, 0, 0}), nullptr);
    game.player = world.Add("hero", Shape().Box({400, 80, -20}, {460, 120, 120}), {0, 0, 0});
    ASSERT_NE(game.player, nullptr);

    EPaneCrash* crash = Break(glass, at);
    ASSERT_NE(crash, nullptr) << "the glass object's death makes a pane";
    ASSERT_EQ(crash->SubsetCount(), 1u);
    ASSERT_EQ(crash->Subset(0).triangleCount, 3);
    ASSERT_EQ(dev.buffers.size(), 1u);
    EXPECT_EQ(dev.buffers[0].length, 3u * 72u);
    EXPECT_EQ(dev.buffers[0].fvf, EPaneCrash::kFvf);
    EXPECT_EQ(dev.buffers[0].pool, D3DPOOL_MANAGED);

    struct Case {
        const char* name;
        D3DXVECTOR3 centre;
        float delay;
        float restY;  // the height of what its ray meets
    } cases[] = {
        {"at the impact", centreA, 0, 0},
        {"over the player", centreB, 3.0f, 0},  // the player's body is not met
        {"over the crate", centreK, 200 / 110.0f, 110},
    };
    int indexA = -1, indexB = -1;
    for (const Case& c : cases) {
        const TrianglePhysics* s = ShardAt(*crash, at + c.centre);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_NEAR(s->delay, c.delay, 1e-4f) << c.name;
        EXPECT_EQ(s->active, 1) << c.name;
        EXPECT_EQ(s->position, s->origin) << c.name;
        EXPECT_FLOAT_EQ(s->travel, 0) << c.name;
        EXPECT_FLOAT_EQ(s->direction.y, -7) << c.name;
        EXPECT_NEAR(s->landing.y, c.restY, 0.01f) << c.name;
        EXPECT_NEAR(s->landingDistance, Dist(s->landing, s->origin), 0.01f) << c.name;
        EXPECT_GE(s->acceleration, 45.0f) << c.name;
        EXPECT_LE(s->acceleration, 45 + 77.9f + 1e-3f) << c.name;
        EXPECT_TRUE(s->spinSign == 1 || s->spinSign == -1) << c.name;
    }
    const D3DXVECTOR3 startB = at + centreB;
    ShardAt(*crash, at + centreA, &indexA);
    ShardAt(*crash, startB, &indexB);
    const std::vector<D3DXVECTOR3> cornersB = Corners(*crash, indexB);

    // The shard at the impact starts at once: its travel grows on the first
    // frame and it has moved by the second.
    Run(*crash, 2);
    EXPECT_LT(ShardAt(*crash, at + centreA)->position.y, at.y);
    // The one 330 units away waits three seconds.
    Run(*crash, 56);  // 2.9 s
    EXPECT_EQ(ShardAt(*crash, startB)->position, startB);
    EXPECT_EQ(Corners(*crash, indexB), cornersB);
    Run(*crash, 6);  // 3.2 s
    EXPECT_LT(ShardAt(*crash, startB)->position.y, startB.y);

    Run(*crash, 200);
    for (const Case& c : cases) {
        int index = -1;
        const TrianglePhysics* s = ShardAt(*crash, at + c.centre, &index);
        EXPECT_EQ(s->active, 0) << c.name;
        EXPECT_EQ(s->position, s->landing) << c.name;
        // The shard has turned about its centre as one piece.
        const std::vector<D3DXVECTOR3> v = Corners(*crash, index);
        EXPECT_LT(Dist((v[0] + v[1] + v[2]) / 3.0f, s->position), 0.05f) << c.name;
    }
    const std::vector<D3DXVECTOR3> restB = Corners(*crash, indexB);
    EXPECT_NEAR(Dist(restB[0], restB[1]), Dist(cornersB[0], cornersB[1]), 0.05f);
    EXPECT_NEAR(Dist(restB[1], restB[2]), Dist(cornersB[1], cornersB[2]), 0.05f);
    // Resting shards stay where they are.
    const std::vector<D3DXVECTOR3> restA = Corners(*crash, indexA);
    Run(*crash, 3);
    EXPECT_EQ(Corners(*crash, indexA), restA);
}

// Over nothing but the pane itself (a level triangle of it lies under the
// shard at the impact): the rays meet nothing, and the shards fly on.
TEST_F(Glass, SpinAtAHundredUnitsStartsBetween8_9And11_4AndDiesOutWhileAMissedRayStopsAt3000) {
    const D3DXVECTOR3 at(-300, 500, 700);
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        GameSrand(seed);
        Shape pane;
        Upright(pane, {0, 0, 0});
        Upright(pane, {0, 0, 100});
        pane.Tri({-90, -50, -60}, {0, -50, 120}, {90, -50, -60});  // facing up
        EWorldObject* glass = world.Add("pane" + std::to_string(seed), pane, at);
        ASSERT_NE(glass, nullptr);
        EPaneCrash crash;
        crash.Create(glass, at, at);
        Engine.DeleteObject(glass);  // the next seed's pane takes its place
        int near = -1, far = -1;
        const TrianglePhysics* s0 = ShardAt(crash, at, &near);
        const TrianglePhysics* s100 = ShardAt(crash, at + D3DXVECTOR3(0, 0, 100), &far);
        ASSERT_TRUE(s0 && s100);
        EXPECT_GE(s100->spinRate, 24 / 2.7f);
        EXPECT_LE(s100->spinRate, (24 + 999 / 150.0f) / 2.7f);
        EXPECT_GE(s0->spinRate, 24.0f);
        for (const TrianglePhysics* s : {s0, s100}) {
            EXPECT_FLOAT_EQ(s->landingDistance, 3000);
            D3DXVECTOR3 along;
            D3DXVec3Normalize(&along, &s->direction);
            EXPECT_LT(Dist(s->landing, s->origin + along * 3000), 0.05f);
        }
        // Delay 0.91 s and at most 2.53 s of spin: by 3.6 s it no longer
        // turns, whether it still flies or has come to rest. The shard at
        // the impact spins for up to 6.8 s.
        Run(crash, 72);
        if (s100->active) {
            EXPECT_EQ(s100->spinRate, 0);
        }
        EXPECT_GT(s0->spinRate, 0);
        const std::vector<D3DXVECTOR3> a = Corners(crash, far);
        const D3DXVECTOR3 posA = s100->position;
        Run(crash, 1);
        const std::vector<D3DXVECTOR3> b = Corners(crash, far);
        const D3DXVECTOR3 moved = s100->position - posA;
        for (int k = 0; k < 3; ++k) EXPECT_LT(Dist(b[size_t(k)] - moved, a[size_t(k)]), 0.01f);

        Run(crash, 400);
        for (const TrianglePhysics* s : {s0, s100}) {
            EXPECT_EQ(s->active, 0);
            EXPECT_NEAR(Dist(s->position, s->origin), 3000, 0.05f);
        }
    }
}

// One triangle with distinct texture pairs, placed at (1000, 20, -30).
const D3DXVECTOR3 kCorners[3] = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
constexpr float kPairs[3][2] = {{0.25f, 0.5f}, {0.75f, 0.125f}, {1, 1}};
const D3DXVECTOR3 kPlace(1000, 20, -30);

TEST_F(Glass, AMeshWithoutAnAttributeTableOrAnObjectThatIsNoMeshLeavesAnEmptyPane) {
    glasstest::TriangleMesh bare(kCorners, kPairs, false, 7, kPlace), tabled(kCorners, kPairs, true, 7, kPlace);
    EPaneCrash crash;
    crash.Create(&bare.object, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(crash.SubsetCount(), 0u);
    crash.Update();
    crash.Render();
    EXPECT_TRUE(dev.draws.empty());
    EXPECT_TRUE(dev.buffers.empty());

    // The same mesh with its table breaks, in world space, with the mesh's
    // first texture pair and the range's texture slot.
    crash.Create(&tabled.object, {0, 0, 0}, {0, 0, 0});
    ASSERT_EQ(crash.SubsetCount(), 1u);
    EXPECT_EQ(crash.Subset(0).textureSlot, 7);
    const auto* v = reinterpret_cast<const PaneVertex*>(static_cast<spritetest::MemVB*>(crash.Subset(0).buffer)->bytes.get());
    EXPECT_EQ(P(v[1]), D3DXVECTOR3(1010, 20, -30));
    EXPECT_EQ(v[1].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[1].u, 0.75f);
    EXPECT_FLOAT_EQ(v[1].v, 0.125f);

    for (int type : {OBJ_POINT_LIGHT, OBJ_SKINNED}) {
        tabled.object.m_iType = type;
        crash.Create(&tabled.object, {0, 0, 0}, {0, 0, 0});
        EXPECT_EQ(crash.SubsetCount(), 0u) << type;
    }
    crash.Create(nullptr, {0, 0, 0}, {0, 0, 0});
    EXPECT_EQ(crash.SubsetCount(), 0u);

    // An empty pane saves its count 0 and nothing else.
    FILE* f = std::tmpfile();
    ASSERT_TRUE(crash.SaveGame(f));
    EXPECT_EQ(std::ftell(f), 4);
    std::fclose(f);
}

TEST_F(Glass, EachSubsetIsOneUnculledListFromItsBufferInWorldSpace) {
    glasstest::TriangleMesh tabled(kCorners, kPairs, true, 7, kPlace);
    EPaneCrash crash;
    crash.Create(&tabled.object, {0, 0, 0}, {0, 0, 0});
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 5, 6, 7);
    dev.SetTransform(D3DTS_WORLD, &moved);
    dev.render[D3DRS_CULLMODE] = D3DCULL_CW;
    crash.Render();
    ASSERT_EQ(dev.draws.size(), 1u);
    const spritetest::Draw& d = dev.draws[0];
    EXPECT_EQ(d.vb, crash.Subset(0).buffer);
    EXPECT_EQ(d.stride, 24u);
    EXPECT_EQ(d.fvf, EPaneCrash::kFvf);
    EXPECT_EQ(d.triangles, 1u);
    EXPECT_EQ(d.render.at(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(std::memcmp(&d.world, &identity, sizeof identity), 0);
    EXPECT_EQ(dev.render[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
}

// ---- the save block -----------------------------------------------------------------------------

struct Bytes {
    std::string b;
    Bytes& I(int32_t v) { return Raw(&v, 4); }
    Bytes& F(float v) { return Raw(&v, 4); }
    Bytes& Raw(const void* p, size_t n) {
        b.append(static_cast<const char*>(p), n);
        return *this;
    }
    Bytes& Zeros(size_t n) {
        b.append(n, '\0');
        return *this;
    }
    // A shard record with values that differ in every field.
    Bytes& Shard(float k) {
        F(0.5f * k).Raw("\x01\0\0\0", 4);
        for (int i = 0; i < 12; ++i) F(k * 100 + float(i));  // origin, position, landing, direction
        F(k + 0.25f).F(k + 45).F(k + 9).F(-1).Zeros(4).F(k * 7);
        return *this;
    }
    // Vertex bytes of `t` triangles, each byte its own value.
    Bytes& Vertices(int t, int seed) {
        for (int i = 0; i < t * 72; ++i) b.push_back(char((i * 7 + seed) & 0xFF));
        return *this;
    }
};

// A pane of two subsets: two shards with texture slot 7, then none with slot 3.
Bytes GoodPane(int seed = 1) {
    Bytes p;
    p.I(2).I(2).Shard(1).Shard(2).I(7).I(144).Vertices(2, seed);
    p.I(0).I(3).I(0);
    return p;
}

FILE* FileOf(const std::string& bytes) {
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    return f;
}

std::string Saved(const EPaneCrash& pane) {
    FILE* f = std::tmpfile();
    EXPECT_TRUE(pane.SaveGame(f));
    std::string out(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

bool ConsoleSaid(const char* text) {
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (std::strstr(Console::Line(i), text)) return true;
    return false;
}

TEST_F(Glass, PaneBlockReadsTheHandBuiltLayoutAndWritesItBackByteForByte) {
    const std::string good = GoodPane().b;
    ASSERT_EQ(good.size(), 4u + 4 + 160 + 8 + 144 + 12);
    FILE* f = FileOf(good);
    EPaneCrash pane;
    ASSERT_TRUE(pane.LoadGame(f));
    EXPECT_EQ(std::ftell(f), long(good.size()));
    std::fclose(f);
    ASSERT_EQ(pane.SubsetCount(), 2u);
    const PaneCrashSubset& s = pane.Subset(0);
    EXPECT_EQ(s.triangleCount, 2);
    EXPECT_EQ(s.textureSlot, 7);
    EXPECT_EQ(pane.Subset(1).triangleCount, 0);
    EXPECT_EQ(pane.Subset(1).textureSlot, 3);
    ASSERT_EQ(s.shards.size(), 2u);
    const TrianglePhysics& t = s.shards[1];
    EXPECT_FLOAT_EQ(t.delay, 1.0f);
    EXPECT_EQ(t.active, 1);
    EXPECT_EQ(t.origin, D3DXVECTOR3(200, 201, 202));
    EXPECT_EQ(t.position, D3DXVECTOR3(203, 204, 205));
    EXPECT_EQ(t.landing, D3DXVECTOR3(206, 207, 208));
    EXPECT_EQ(t.direction, D3DXVECTOR3(209, 210, 211));
    EXPECT_FLOAT_EQ(t.travel, 2.25f);
    EXPECT_FLOAT_EQ(t.acceleration, 47);
    EXPECT_FLOAT_EQ(t.spinRate, 11);
    EXPECT_FLOAT_EQ(t.spinSign, -1);
    EXPECT_FLOAT_EQ(t.landingDistance, 14);
    EXPECT_EQ(Saved(pane), good);
}

TEST_F(Glass, DamagedPaneBlocksAreRefusedAndKeepTheNextPaneInStep) {
    const std::string good = GoodPane(5).b;
    struct Case {
        const char* name;
        std::string block;
        const char* said;
        bool nextReads;  // the good pane after it reads right
    } cases[] = {
        {"size other than T x 72", Bytes().I(1).I(1).Shard(3).I(4).I(100).Zeros(100).b, "Size is different", true},
        {"size 0 for one shard", Bytes().I(1).I(1).Shard(3).I(4).I(0).b, "Size is different", true},
        {"T beyond the file", Bytes().I(1).I(1000000).Shard(3).b, "triangle count", false},
        {"negative T", Bytes().I(1).I(-2).b, "triangle count", false},
        {"subset count beyond the file", Bytes().I(400000).I(0).b, "subset count", false},
        {"negative subset count", Bytes().I(-1).b, "subset count", false},
        {"size beyond the file", Bytes().I(1).I(0).I(4).I(1 << 30).b, "vertex bytes", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console::Reset();
        FILE* f = FileOf(c.block + good);
        EPaneCrash bad, next;
        EXPECT_FALSE(bad.LoadGame(f));
        EXPECT_TRUE(ConsoleSaid(c.said));
        if (c.nextReads) {
            EXPECT_EQ(std::ftell(f), long(c.block.size()));
            ASSERT_TRUE(next.LoadGame(f));
            EXPECT_EQ(Saved(next), good);
        }
        std::fclose(f);
    }

    // No buffer for a subset: skipped by its size, the next pane reads right.
    {
        Console::Reset();
        FILE* f = FileOf(good + GoodPane(9).b);
        dev.failBuffers = true;
        EPaneCrash bad, next;
        EXPECT_FALSE(bad.LoadGame(f));
        EXPECT_TRUE(ConsoleSaid("Vertex Buffer is NULL"));
        EXPECT_EQ(bad.Subset(0).triangleCount, 0);
        dev.failBuffers = false;
        ASSERT_TRUE(next.LoadGame(f));
        EXPECT_EQ(Saved(next), GoodPane(9).b);
        std::fclose(f);
    }

    // A texture slot outside the table loads as none.
    for (const auto [slot, loads] : {std::pair{1024, 0}, {5000, 0}, {-3, 0}, {1023, 1023}}) {
        Bytes p;
        p.I(1).I(1).Shard(1).I(slot).I(72).Vertices(1, 0);
        FILE* f = FileOf(p.b);
        EPaneCrash pane;
        EXPECT_TRUE(pane.LoadGame(f)) << slot;
        EXPECT_EQ(pane.Subset(0).textureSlot, loads) << slot;
        std::fclose(f);
    }

    // Cut anywhere, the block is refused with a console line.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Console::Reset();
        FILE* f = FileOf(good.substr(0, cut));
        EPaneCrash pane;
        EXPECT_FALSE(pane.LoadGame(f)) << cut;
        EXPECT_TRUE(ConsoleSaid("EPaneCrash::LoadGame()")) << cut;
        std::fclose(f);
    }
}

// Saved mid-flight, a pane loaded from the block goes on exactly as the
// one that was saved.
TEST_F(Glass, APaneSavedInMidFlightResumesEveryShard) {
    const D3DXVECTOR3 at(0, 300, 0);
    Shape pane;
    Upright(pane, {0, 0, 0});
    Upright(pane, {60, 0, 0});
    Upright(pane, {200, 30, 0});
    EWorldObject* glass = world.Add("pane", pane, at);
    ASSERT_NE(world.Add("floor", Shape().Floor(-600, -600, 800, 600, 0), {0, 0, 0}), nullptr);
    EPaneCrash crash;
    crash.Create(glass, at, at);
    Run(crash, 14);  // some flying, one still waiting
    const std::string block = Saved(crash);
    FILE* f = FileOf(block);
    EPaneCrash loaded;
    ASSERT_TRUE(loaded.LoadGame(f));
    std::fclose(f);
    ASSERT_EQ(Saved(loaded), block);
    for (int i = 0; i < 30; ++i) {
        crash.Update();
        loaded.Update();
    }
    EXPECT_EQ(Saved(loaded), Saved(crash));
    EXPECT_NE(Saved(crash), block);
}

}  // namespace
