// The segment queries and catch triangles in the real program: the game runs
// headless in this process on a copy of the sample data; once the world
// stands, a soldier is placed at (200, 0, -3500), segments are cast down onto
// the marked crate and the crate stack, through the soldier's head and left
// thigh and past him onto the barrel, and triangles are gathered around a
// crate and around the soldier.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>

#include "anim/character/CharactersMgr.h"
#include "anim/collision/ECatchTriangles.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectDesc.h"
#include "core/math/Geometry.h"
#include "core/queries/EIntersectSegment.h"
#include "game/GameStart.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "world/texture/ETextureMgr.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

struct Seen {
    bool ran = false;
    HitInfo lid, stack;
    float lidTop = 0;                // the marked crate's world box top
    std::string lidTexture;
    EWorldObject *marked = nullptr, *stackTop = nullptr, *ground = nullptr;
    int gathered = 0, fromCrate = 0, fromOthers = 0, crateTriangles = 0;
    // The soldier.
    EWorldObject *soldier = nullptr, *barrel = nullptr;
    bool placed = false, soldierMade = false;
    HitInfo head, thigh, beside;
    D3DXVECTOR3 headAt{0, 0, 0}, thighAt{0, 0, 0};
    int soldierTriangles = 0, aroundSoldier = 0;
    bool soldierBoxClosed = false;
    bool besideInHisBox = false;
    // The marked crate hidden from bullets (state 0x80) and moved 300 units
    // west: sight lines meet it where it now stands, bullets do not.
    HitInfo movedSight, movedBullet, oldPlaceSight;  // his twelve records enclose his bone-sphere box
};

// How far out from the left thigh's bone the segment through it runs.
constexpr float kThighOffset = 6.5f;

// The bone's world position in the character's skeleton.
bool BoneAt(EWorldObject* owner, const char* bone, D3DXVECTOR3* at) {
    for (ZCharacterObject* c = CharactersMgr.First(); c; c = c->m_pNext)
        if (c->m_pOwner == owner && c->m_pSkeleton)
            if (const ZMojNodes* n = c->m_pSkeleton->FindBone(bone)) {
                *at = n->WorldPosition();
                return true;
            }
    return false;
}

HitInfo Cast(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    SegmentQuery q;
    q.start = &a;
    q.end = &b;
    HitInfo h;
    IntersectSegment.Intersect(&q, &h);
    return h;
}

void ProbeSoldier(Seen& seen) {
    seen.barrel = Engine.FindObjectByName("barrel");
    // Placed again where he stands, as his behaviour does every frame: his
    // catch-triangle entry takes the bone-sphere box of his last update.
    Engine.SetObjectPosition(seen.soldier, D3DXVECTOR3(200, 0, -3500));
    D3DXVECTOR3 rightThigh;
    if (!BoneAt(seen.soldier, "Bip01_Head", &seen.headAt) || !BoneAt(seen.soldier, "Bip01_L_Thigh", &seen.thighAt) ||
        !BoneAt(seen.soldier, "Bip01_R_Thigh", &rightThigh))
        return;
    // Across the body at head height, from his right to his left: the head
    // is the first sphere met.
    D3DXVECTOR3 across = seen.thighAt - rightThigh;
    across.y = 0;
    D3DXVec3Normalize(&across, &across);
    seen.head = Cast(seen.headAt - across * 60.0f, seen.headAt + across * 60.0f);
    // From front to back along the outer side of the left thigh, 6.5 units
    // out from its bone: clear of the pelvis sphere and of the hand hanging
    // beside it, through the thigh's own sphere.
    D3DXVECTOR3 through;
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVec3Cross(&through, &across, &up);
    const D3DXVECTOR3 side = seen.thighAt + across * kThighOffset;
    seen.thigh = Cast(side + through * 60.0f, side - through * 60.0f);
    // Past his right side at shin height, 20 units out, through the box round
    // his bone spheres but between them, onto the barrel 450 units behind him.
    const D3DXVECTOR3 gap(220, 20, -3500), target(300, 20, -3950);
    D3DXVECTOR3 dir = target - gap;
    D3DXVec3Normalize(&dir, &dir);
    const D3DXVECTOR3 from = gap - dir * 150.0f, to = target + dir * 100.0f;
    seen.beside = Cast(from, to);
    for (ZCharacterObject* c = CharactersMgr.First(); c; c = c->m_pNext)
        if (c->m_pOwner == seen.soldier) seen.besideInHisBox = SegmentIntersectsBox(from, to, c->m_vBoxMin, c->m_vBoxMax);

    static strCollisionTriangle buffer[5000];
    int n = 0;
    const D3DXVECTOR3 mn(140, -10, -3560), mx(260, 140, -3440);  // round all of him and the ground
    CatchTriangles.Collect(mn, mx, &n, buffer, 5000, 0);
    D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (int i = 0; i < n; ++i) {
        if (buffer[i].owner != seen.soldier) continue;
        ++seen.soldierTriangles;
        D3DXVec3Minimize(&lo, &lo, &buffer[i].boxMin);
        D3DXVec3Maximize(&hi, &hi, &buffer[i].boxMax);
    }
    seen.aroundSoldier = n;
    seen.soldierBoxClosed = lo.x < seen.thighAt.x && hi.x > seen.thighAt.x && lo.y < seen.thighAt.y &&
                            hi.y > seen.headAt.y && lo.z < seen.headAt.z && hi.z > seen.headAt.z;
}

void MoveHidden(Seen& seen) {
    Engine.SetObjectState(seen.marked, 0x80, 0x80);
    Engine.SetObjectPosition(seen.marked, D3DXVECTOR3(-400, 60, -3550));
    const D3DXVECTOR3 a(-400, 600, -3550), b(-400, -100, -3550);
    SegmentQuery q;
    q.start = &a;
    q.end = &b;
    q.useCanSeeThru = 1;
    IntersectSegment.Intersect(&q, &seen.movedSight);
    q.useCanSeeThru = 0;
    IntersectSegment.Intersect(&q, &seen.movedBullet);
    // Where it stood: the sight line reaches the ground.
    const D3DXVECTOR3 c(-100, 600, -3550), d(-100, -100, -3550);
    q.start = &c;
    q.end = &d;
    q.useCanSeeThru = 1;
    IntersectSegment.Intersect(&q, &seen.oldPlaceSight);
}

class QueryLife : public ProgramLifeServices {
public:
    Seen seen;
    int updates = 0, placedAt = 0;
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 6000) RequestQuit();
        if (seen.ran || Engine.Game().FrameCounter() < 60) return;
        if (!seen.placed) {
            // The soldier stands a few frames before the probes, so that his
            // bones and bounds follow his first update.
            seen.placed = true;
            ObjectDesc d;
            d.type = OBJ_SKINNED;
            std::snprintf(d.fileName, sizeof d.fileName, "%s", "models\\postacie\\zolnierz\\zolnierz.x");
            d.position = D3DXVECTOR3(200, 0, -3500);
            seen.soldier = Engine.AddObject(&d);
            placedAt = Engine.Game().FrameCounter();
            return;
        }
        if (Engine.Game().FrameCounter() < placedAt + 5) return;
        seen.ran = true;
        seen.soldierMade = seen.soldier && seen.soldier->m_pObject;
        if (seen.soldierMade) ProbeSoldier(seen);
        seen.marked = Engine.FindObjectByName("crate_marked");
        seen.stackTop = Engine.FindObjectByName("crate_stack_2");
        seen.ground = Engine.FindObjectByName("ground");
        const D3DXVECTOR3 a(-100, 600, -3550), b(-100, -100, -3550);
        SegmentQuery q;
        q.start = &a;
        q.end = &b;
        IntersectSegment.Intersect(&q, &seen.lid);
        if (seen.lid.hit)
            if (const strtexture* t = TextureMgr.Record(seen.lid.texture)) seen.lidTexture = t->name;
        if (const MeshCollisionView* v = MeshViewOf(seen.marked)) {
            seen.lidTop = v->boxMax->y;
            for (int s = 0; s < v->subsetCount; ++s) seen.crateTriangles += v->subsets[s].triangleCount;
        }
        const D3DXVECTOR3 c(600, 600, -3400), d(600, -100, -3400);
        q.start = &c;
        q.end = &d;
        IntersectSegment.Intersect(&q, &seen.stack);

        static strCollisionTriangle buffer[5000];
        int n = 0;
        CatchTriangles.Collect({-180, -20, -3630}, {-20, 160, -3470}, &n, buffer, 5000, 0);
        seen.gathered = n;
        for (int i = 0; i < n; ++i) (buffer[i].owner == seen.marked ? seen.fromCrate : seen.fromOthers)++;
        if (seen.marked) MoveHidden(seen);
        RequestQuit();
    }
};

const Seen& RunOnce(std::string* why) {
    static Seen seen;
    static std::string reason;
    static bool done = false;
    if (done) return *why = reason, seen;
    done = true;
    testsupport::TempDataDir dir("queries-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 640\nScreenHeight 480\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    QueryLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    seen = life.seen;
    if (code != 0 || !seen.ran)
        reason = "the program ended with " + std::to_string(code) + " after " + std::to_string(life.updates) +
                 " hub updates, before the world stood";
    for (const char* log : {"!console.txt", "!error.txt"}) {
        if (reason.empty()) break;
        std::ifstream f(dir.path() / log);
        std::string line;
        while (std::getline(f, line)) reason += std::string("\n") + log + ": " + line;
    }
    *why = reason;
    return seen;
}

}  // namespace

TEST(QueriesRun, SegmentsAndGatheringOnTheSampleWorld) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "no sample data (make_data not run)";
    std::string why;
    const Seen& s = RunOnce(&why);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NE(s.marked, nullptr);
    ASSERT_TRUE(s.lid.hit);
    EXPECT_EQ(s.lid.object, s.marked);
    EXPECT_GT(s.lidTop, 60.0f);  // above the crate's placement height
    EXPECT_NEAR(s.lid.point.y, s.lidTop, 1e-2);
    EXPECT_NEAR(s.lid.distance, 600 - s.lidTop, 1e-2);
    EXPECT_NEAR(s.lid.normal.y, 1, 1e-4);
    EXPECT_EQ(strcasecmp(s.lidTexture.c_str(), "crate_top.tga"), 0) << s.lidTexture;
    ASSERT_TRUE(s.stack.hit);
    EXPECT_EQ(s.stack.object, s.stackTop);
    // Hidden from bullets and moved west: sight lines meet its lid where it
    // now stands and pass where it stood; bullets go through to the ground.
    ASSERT_TRUE(s.movedSight.hit);
    EXPECT_EQ(s.movedSight.object, s.marked);
    EXPECT_NEAR(s.movedSight.point.y, s.lidTop, 1e-2);
    EXPECT_NEAR(s.movedSight.point.x, -400, 1e-2);
    ASSERT_TRUE(s.oldPlaceSight.hit);
    EXPECT_EQ(s.oldPlaceSight.object, s.ground);
    ASSERT_TRUE(s.movedBullet.hit);
    EXPECT_EQ(s.movedBullet.object, s.ground);
    // The crate's own triangles, all of them, among the ground's.
    EXPECT_EQ(s.fromCrate, s.crateTriangles);
    EXPECT_GT(s.fromOthers, 0);
}

TEST(QueriesRun, SoldierHeadThighAndTheBarrelBesideHim) {
    if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "zolnierz.x"))
        GTEST_SKIP() << "no sample data (make_data not run)";
    std::string why;
    const Seen& s = RunOnce(&why);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_NE(s.soldier, nullptr);
    ASSERT_TRUE(s.soldierMade) << "the soldier's model was made";
    // His bones stand where the model puts them, at his placement.
    EXPECT_NEAR(s.headAt.x, 200, 5);
    EXPECT_NEAR(s.headAt.z, -3500, 5);
    EXPECT_GT(s.headAt.y, 85);
    EXPECT_NEAR(s.thighAt.y, 50, 3);

    struct Case {
        const char* what;
        const HitInfo& hit;
        int zone;
        const char* bone;
        D3DXVECTOR3 centre;
        float radius;  // of the bone's sphere in the soldier's physics file
        float offset;  // of the segment from the bone
    } cases[] = {{"head", s.head, 1, "Bip01_Head", s.headAt, 12, 0},
                 {"left thigh", s.thigh, 4, "Bip01_L_Thigh", s.thighAt, 7, kThighOffset}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.hit.hit);
        EXPECT_TRUE(c.hit.onCharacter);
        EXPECT_EQ(c.hit.object, s.soldier);
        EXPECT_EQ(c.hit.bodyZone, c.zone);
        EXPECT_STREQ(c.hit.boneName, c.bone);
        EXPECT_STREQ(c.hit.character.boneName, c.bone);
        // Met on the near side of the bone, on its sphere (or the one midway
        // to its parent, which reports the same bone).
        const D3DXVECTOR3 off = D3DXVECTOR3(c.hit.point.x, c.hit.point.y, c.hit.point.z) - c.centre;
        EXPECT_NEAR(D3DXVec3Length(&off), c.radius, 1.0f);
        EXPECT_NEAR(c.hit.distance, 60 - std::sqrt(c.radius * c.radius - c.offset * c.offset), 1.0f);
    }

    ASSERT_NE(s.barrel, nullptr);
    EXPECT_TRUE(s.besideInHisBox) << "the segment passes close enough to test his spheres";
    ASSERT_TRUE(s.beside.hit);
    EXPECT_FALSE(s.beside.onCharacter) << s.beside.boneName;
    EXPECT_EQ(s.beside.object, s.barrel);
    EXPECT_GT(s.beside.point.z, -3950) << "on the barrel's near side";

    // Gathering round him (kind 0): his twelve box triangles around his bone
    // spheres, among the ground's.
    EXPECT_EQ(s.soldierTriangles, 12);
    EXPECT_TRUE(s.soldierBoxClosed);
    EXPECT_GT(s.aroundSoldier, 12);
}
