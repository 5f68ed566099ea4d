// The sample level's moving parts in the real program, headless, in this
// process: the start trigger around the camera passes its action on to the
// door, the door to the lift. The console log keeps their lines in order;
// a screenshot before the trigger and one after the lift has stopped show
// the door leaf moved from its closed place to its open one and the lift
// raised by its travel. Every probe is computed here from the world file,
// the meshes' boxes and the camera's matrices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"
#include "world/mesh/EMesh.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

EMesh* MeshNamed(const char* name) {
    EWorldObject* obj = Engine.FindObjectByName(name);
    return obj ? dynamic_cast<EMesh*>(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
}

struct Boxes {
    D3DXVECTOR3 lo{0, 0, 0}, hi{0, 0, 0};
    D3DXVECTOR3 position{0, 0, 0};
    uint8_t running = 0, toggled = 0;
};

Boxes BoxOf(const char* name) {
    Boxes b;
    if (EMesh* m = MeshNamed(name)) {
        b.lo = m->m_vWorldBoxMin;
        b.hi = m->m_vWorldBoxMax;
        b.position = m->m_vPosition;
        b.running = m->m_bActionRunning;
        b.toggled = m->m_bActionToggled;
    }
    return b;
}

// Takes one screenshot before the trigger can fire (frame 120) and one once
// the lift has finished its run, keeping the camera and the boxes of each.
class ActionLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 40000) RequestQuit();
        if (Engine.m_bScreenshotRequest) return;
        if (shots == 0 && IsRenderingOn() && Engine.Game().FrameCounter() > 120) {
            Take(before);
        } else if (shots == 1) {
            const Boxes lift = BoxOf("lift");
            if (lift.toggled && !lift.running) Take(after);
        } else if (shots == 2 && ++afterShot > 2) {
            RequestQuit();
        }
    }
    struct Moment {
        D3DXMATRIX view, projection;
        std::map<std::string, Boxes> boxes;
        int frame = 0;
    };
    void Take(Moment& m) {
        Engine.m_bScreenshotRequest = 1;
        ++shots;
        m.view = Camera.view;
        m.projection = Camera.projection;
        m.frame = Engine.Game().FrameCounter();
        for (const char* n : {"door", "lift", "start_trigger"}) m.boxes[n] = BoxOf(n);
    }
    int updates = 0, shots = 0, afterShot = 0;
    Moment before, after;
};

struct RunResult {
    bool ran = false;
    d3dximg::ImageLevel before, after;
    ActionLife::Moment momentBefore, momentAfter;
    std::vector<std::string> console;
    std::map<std::string, D3DXVECTOR3> positions;
};

const RunResult& RunProgram() {
    static RunResult result;
    static bool done = false;
    if (done) return result;
    done = true;
    if (!fs::exists(kData / "worlds" / "courtyard.w")) return result;

    testsupport::TempDataDir dir("action-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 800\nScreenHeight 600\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\nconsolelog 1\nDebug 1\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");

    GameStart();
    ActionLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (code != 0 || life.shots < 2) return result;
    if (!testsupport::DecodeImageFile((dir.path() / "d2_screen0000.bmp").string(), result.before)) return result;
    if (!testsupport::DecodeImageFile((dir.path() / "d2_screen0001.bmp").string(), result.after)) return result;
    if (const char* keep = std::getenv("ACTION_TEST_KEEP"))
        fs::copy_file(dir.path() / "d2_screen0001.bmp", keep, fs::copy_options::overwrite_existing);
    std::ifstream log(dir.path() / "!console.txt");
    for (std::string line; std::getline(log, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        result.console.push_back(line);
    }
    result.momentBefore = life.before;
    result.momentAfter = life.after;
    result.positions = ReadMeshPositions((kData / "worlds" / "courtyard.w").string());
    result.ran = true;
    return result;
}

// The lines of `want`, in this order, among `lines` (others may come between).
size_t FindInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& want) {
    size_t at = 0, found = 0;
    for (const std::string& w : want) {
        while (at < lines.size() && lines[at].find(w) == std::string::npos) ++at;
        if (at == lines.size()) break;
        ++found, ++at;
    }
    return found;
}

// The colour at a world point's pixel (a 3 x 3 mean, or the one pixel for
// radius 0); false when it projects off the picture.
bool ColourAt(const d3dximg::ImageLevel& img, const ActionLife::Moment& m, const D3DXVECTOR3& p, int radius,
              uint32_t* out) {
    int x = 0, y = 0;
    if (!Project(p, m.view, m.projection, int(img.width), int(img.height), &x, &y)) return false;
    *out = Mean(img, x, y, radius);
    return true;
}

// The paint of the door leaf (green) and the lift's steel (blue) against
// the bricks, plaster and grass: the channel clearly above the other two.
bool Dominant(uint32_t c, int shift) {
    const int v = Channel(c, shift);
    for (int other : {16, 8, 0})
        if (other != shift && v < Channel(c, other) + 25) return false;
    return true;
}
constexpr int kGreen = 8, kBlue = 0;

}  // namespace

TEST(ActionRun, TriggerDoorAndLiftLinesInOrder) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << kData;
    const RunResult& r = RunProgram();
    ASSERT_TRUE(r.ran) << "the program did not run the actions to their end and save two screenshots";
    const std::vector<std::string> want = {
        "W srodku, uruchamiam akcje",       // the start trigger, touched
        "EEngine: Odpalam akcje na door",   // its pass-on after 4 s
        "W srodku, uruchamiam akcje",       // the door
        "EEngine: Odpalam akcje na lift",   // the door's pass-on after 1.5 s
        "W srodku, uruchamiam akcje",       // the lift
    };
    EXPECT_EQ(FindInOrder(r.console, want), want.size());
    // Each runs once: the trigger is once-only, and the door and the lift are
    // named by one pass-on each. The wagon's path runs the barrier's action
    // besides, once a lap.
    size_t runs = 0, barrier = 0;
    for (const std::string& l : r.console) {
        runs += l.find("W srodku, uruchamiam akcje") != std::string::npos;
        barrier += l.find("EEngine: Odpalam akcje na barrier") != std::string::npos;
    }
    EXPECT_EQ(runs, 3u + barrier);
}

TEST(ActionRun, LiftStoppedOneTravelHigherAndTheDoorTurned) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    const Boxes& liftBefore = r.momentBefore.boxes.at("lift");
    const Boxes& liftAfter = r.momentAfter.boxes.at("lift");
    EXPECT_FLOAT_EQ(liftBefore.position.y, r.positions.at("lift").y);
    EXPECT_FLOAT_EQ(liftAfter.position.y, r.positions.at("lift").y + 160);
    EXPECT_FLOAT_EQ(liftAfter.lo.y - liftBefore.lo.y, 160);
    EXPECT_FLOAT_EQ(liftAfter.position.x, liftBefore.position.x);
    EXPECT_FLOAT_EQ(liftAfter.position.z, liftBefore.position.z);

    // The leaf, shut along x (wider than thick), turned a quarter about up:
    // its width and thickness swap axes and its hinge edge stays put.
    const Boxes& doorBefore = r.momentBefore.boxes.at("door");
    const Boxes& doorAfter = r.momentAfter.boxes.at("door");
    const float width = doorBefore.hi.x - doorBefore.lo.x, thick = doorBefore.hi.z - doorBefore.lo.z;
    ASSERT_GT(width, 4 * thick);
    EXPECT_NEAR(doorAfter.hi.x - doorAfter.lo.x, thick, 0.1f);
    EXPECT_NEAR(doorAfter.hi.z - doorAfter.lo.z, width, 0.1f);
    EXPECT_NEAR(doorBefore.hi.x, r.positions.at("door").x, 0.1f);  // the hinge on the east edge
    EXPECT_NEAR(doorAfter.lo.y, doorBefore.lo.y, 0.1f);
    const D3DXVECTOR3 hinge = r.positions.at("door");
    EXPECT_LE(doorAfter.lo.x, hinge.x + 0.1f);
    EXPECT_GE(doorAfter.hi.x, hinge.x - 0.1f);
}

TEST(ActionRun, ScreenshotShowsTheDoorOpenAndTheLiftRaised) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    const ActionLife::Moment& b = r.momentBefore;
    const ActionLife::Moment& a = r.momentAfter;
    auto centre = [](const Boxes& x) { return (x.lo + x.hi) * 0.5f; };
    uint32_t before = 0, after = 0;

    // The leaf's face at its closed place: its paint before, not after.
    const Boxes& shut = b.boxes.at("door");
    const D3DXVECTOR3 shutFace(centre(shut).x, centre(shut).y, shut.hi.z);
    ASSERT_TRUE(ColourAt(r.before, b, shutFace, 1, &before) && ColourAt(r.after, a, shutFace, 1, &after))
        << "the doorway projects inside the picture";
    EXPECT_TRUE(Dominant(before, kGreen)) << std::hex << before;
    EXPECT_FALSE(Dominant(after, kGreen)) << std::hex << after << ": the leaf is still shut";

    // The leaf turned: its free edge, now towards the camera, shows the
    // paint after and not before.
    const Boxes& open = a.boxes.at("door");
    EXPECT_GT(open.hi.z, shut.hi.z + 100) << "the leaf opens into the yard";
    const D3DXVECTOR3 edge(centre(open).x, centre(open).y, open.hi.z);
    ASSERT_TRUE(ColourAt(r.before, b, edge, 0, &before) && ColourAt(r.after, a, edge, 0, &after));
    EXPECT_TRUE(Dominant(after, kGreen)) << std::hex << after;
    EXPECT_FALSE(Dominant(before, kGreen)) << std::hex << before;

    // The lift's top at its raised height: its steel after; before, the
    // same pixel showed what lies beyond the lowered platform.
    const Boxes& raised = a.boxes.at("lift");
    const D3DXVECTOR3 top(centre(raised).x, raised.hi.y, centre(raised).z);
    ASSERT_TRUE(ColourAt(r.before, b, top, 1, &before) && ColourAt(r.after, a, top, 1, &after));
    EXPECT_TRUE(Dominant(after, kBlue)) << std::hex << after;
    EXPECT_FALSE(Dominant(before, kBlue)) << std::hex << before;
    // And the lowered top's place: the steel before, the ground after.
    const Boxes& lowered = b.boxes.at("lift");
    const D3DXVECTOR3 lowTop(centre(lowered).x, lowered.hi.y, centre(lowered).z + 90);
    ASSERT_TRUE(ColourAt(r.before, b, lowTop, 1, &before) && ColourAt(r.after, a, lowTop, 1, &after));
    EXPECT_TRUE(Dominant(before, kBlue)) << std::hex << before;
}
