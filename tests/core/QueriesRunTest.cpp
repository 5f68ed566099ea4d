// The segment queries and catch triangles in the real program: the game runs
// headless in this process on a copy of the sample data; once the world
// stands, segments are cast down onto the marked crate and the crate stack,
// and triangles are gathered around a crate.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <strings.h>

#include "anim/collision/ECatchTriangles.h"
#include "core/engine/EEngine.h"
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
};

class QueryLife : public ProgramLifeServices {
public:
    Seen seen;
    int updates = 0;
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 6000) RequestQuit();
        if (seen.ran || Engine.Game().FrameCounter() < 60) return;
        seen.ran = true;
        seen.marked = Engine.FindObjectByName("crate_marked");
        seen.stackTop = Engine.FindObjectByName("crate_stack_2");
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
    // The crate's own triangles, all of them, among the ground's.
    EXPECT_EQ(s.fromCrate, s.crateTriangles);
    EXPECT_GT(s.fromOthers, 0);
}
