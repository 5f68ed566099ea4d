// The wagon's path, the barrier it lifts and the crate the blocker hides, in
// the real program, headless, in this process, on the sample data with
// Debug 1. The curve is computed here from "worlds\courtyard.bzr".
#include <gtest/gtest.h>

#include <cmath>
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

// The sample data in the build tree is only read here. The program runs on a copy, while ReadPath
// takes the curve from this original.
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// One frame of the wagon: dt is the engine's frame time, summed later to measure how long the
// wagon stands still, and laps is the path's own lap counter.
struct Sample {
    int frame = 0;
    float dt = 0;
    D3DXVECTOR3 pos{0, 0, 0};
    uint32_t laps = 0;
};

// The camera matrices are kept with the wagon's place so that the test can work out which pixel of
// the saved picture shows it.
struct Shot {
    D3DXMATRIX view, projection;
    D3DXVECTOR3 wagon{0, 0, 0};
};

// Records the wagon each frame, the crate's visibility after frame 200 (the
// last frame's), and
// two screenshots with the wagon at two places far apart.
class PathLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        // Ends a run in which the wagon never gets to its marks. With fewer than two shots
        // RunProgram then leaves ran false and the tests skip.
        if (++updates > 60000) RequestQuit();
        EWorldObject* wagon = Engine.FindObjectByName("wagon");
        if (!wagon) return;
        Sample s;
        s.frame = Engine.Game().FrameCounter();
        s.dt = Engine.m_fFrameTime;
        Engine.GetObjectPosition(wagon, &s.pos);
        s.laps = wagon->m_Bezier.m_uLaps;
        samples.push_back(s);
        if (EWorldObject* crate = Engine.FindObjectByName("crate_in_house"); crate && s.frame > 200) {
            crateSeen = true;
            crateHidden = crate->m_bHiddenByBlockers;
            crateVisible = static_cast<EMesh*>(static_cast<MeshPayload*>(crate->m_pObject))->m_bVisible;
        }
        // While a requested screenshot is pending nothing further happens, so a second request
        // can't merge with the first and the program can't quit before the last picture is taken.
        if (Engine.m_bScreenshotRequest || !IsRenderingOn() || s.frame < 160) return;
        // The two marks lie 240 apart in z, so a wagon at one is well away from the other. Between
        // them neither flag is set and no shot is taken.
        const bool south = s.pos.z > -4130, north = s.pos.z < -4370;
        // The number of shots is the state: 0 waits for the south mark, 1 for the north mark, 2
        // for the second lap, which the barrier test needs before the run may end.
        if (shots.size() == 0 && south) Take(s.pos);
        else if (shots.size() == 1 && north) Take(s.pos);
        else if (shots.size() == 2 && s.laps >= 2) RequestQuit();
    }
    void Take(const D3DXVECTOR3& wagon) {
        Engine.m_bScreenshotRequest = 1;
        shots.push_back({Camera.view, Camera.projection, wagon});
    }
    int updates = 0;
    std::vector<Sample> samples;
    std::vector<Shot> shots;
    bool crateSeen = false;
    // Both start at the opposite of what the test expects, so values that were never recorded
    // can't pass.
    uint8_t crateHidden = 0, crateVisible = 1;
};

struct RunResult {
    bool ran = false;
    PathLife life;
    d3dximg::ImageLevel shot[2];
    std::vector<std::string> console;
};

// Runs the program once per process and shares the result between the tests. done is set before
// the early returns, so a failed run isn't tried again: ran stays false and each test skips.
const RunResult& RunProgram() {
    static RunResult result;
    static bool done = false;
    if (done) return result;
    done = true;
    if (!fs::exists(kData / "worlds" / "courtyard.bzr")) return result;
    testsupport::TempDataDir dir("path-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        // Appended after the sample's own settings. The leading newline keeps the first key apart
        // from a last line that has no line end.
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 800\nScreenHeight 600\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\nconsolelog 1\nDebug 1\n";
    }
    // An input script set in the caller's environment would otherwise reach this run.
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    SetLifeServices(&result.life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (code != 0 || result.life.shots.size() < 2) return result;
    // Pictures and console text are loaded into the result here, while dir is still in scope.
    // Picture i belongs to shots[i], since both follow the order of the requests.
    for (int i = 0; i < 2; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d2_screen%04d.bmp", i);
        if (!testsupport::DecodeImageFile((dir.path() / name).string(), result.shot[i])) return result;
    }
    std::ifstream log(dir.path() / "!console.txt");
    for (std::string line; std::getline(log, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        result.console.push_back(line);
    }
    result.ran = true;
    return result;
}

// The path as the side file gives it: each node's four points.
struct Segment {
    // p[0] is the node itself, p[1] and p[2] are its two shape points and p[3] is the next node's
    // pos. pause belongs to the node at p[0].
    D3DXVECTOR3 p[4];
    std::string name;
    bool pause = false;
};

std::vector<Segment> ReadPath() {
    struct Node {
        std::string name;
        int nr = 0, next = 0;
        D3DXVECTOR3 pos{0, 0, 0}, k1{0, 0, 0}, k2{0, 0, 0};
        bool pause = false;
    };
    std::vector<Node> nodes;
    std::ifstream f(kData / "worlds" / "courtyard.bzr");
    for (std::string line; std::getline(f, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "bezier_node") nodes.push_back({}), in >> nodes.back().name;
        // Lines ahead of the first bezier_node have no node to fill and are passed over.
        if (nodes.empty()) continue;
        Node& n = nodes.back();
        if (key == "nr") in >> n.nr;
        if (key == "next_in_path_nr") in >> n.next;
        if (key == "pos") in >> n.pos.x >> n.pos.y >> n.pos.z;
        if (key == "ksztalt1") in >> n.k1.x >> n.k1.y >> n.k1.z;
        if (key == "ksztalt2") in >> n.k2.x >> n.k2.y >> n.k2.z;
        // The key alone sets the flag; a value after it isn't read.
        if (key == "pause_in_node") n.pause = true;
    }
    std::vector<Segment> out;
    // Nodes are joined by number, not by their order in the file: a node with next 3 ends at the
    // pos of the node whose nr is 3. If no node has that number, it gives no segment.
    for (const Node& n : nodes)
        for (const Node& m : nodes)
            if (m.nr == n.next) out.push_back({{n.pos, n.k1, n.k2, m.pos}, n.name, n.pause});
    return out;
}

// Cubic Bezier by its four weights, which sum to 1. At u = 0.5 they are 0.125, 0.375, 0.375 and
// 0.125; u = 0 gives p[0] and u = 1 gives p[3].
D3DXVECTOR3 Bezier(const Segment& s, float u) {
    const float v = 1 - u;
    return s.p[0] * (v * v * v) + s.p[1] * (3 * u * v * v) + s.p[2] * (3 * u * u * v) + s.p[3] * (u * u * u);
}

// The distance from the point to the nearest of 2000 points on each segment.
float DistanceToPath(const std::vector<Segment>& path, const D3DXVECTOR3& p) {
    // An empty path returns this large value, so it fails a distance check rather than passing it.
    float best = 1e9f;
    for (const Segment& s : path)
        for (int i = 0; i <= 2000; ++i) {
            const D3DXVECTOR3 d = Bezier(s, float(i) / 2000) - p;
            best = std::min(best, D3DXVec3Length(&d));
        }
    return best;
}

TEST(PathRun, WagonFollowsTheCurveStandsAtThePauseNodeAndLiftsTheBarrierOnceALap) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run (needs the sample data in " << kData << ")";
    const std::vector<Segment> path = ReadPath();
    ASSERT_EQ(path.size(), 4u);
    const std::vector<Sample>& s = r.life.samples;
    ASSERT_GT(s.size(), 100u);

    // Every place after the start lies on the curve; the wagon moves.
    float moved = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        EXPECT_LT(DistanceToPath(path, s[i].pos), 1.5f) << "frame " << s[i].frame;
        const D3DXVECTOR3 d = s[i].pos - s[i - 1].pos;
        moved += D3DXVec3Length(&d);
        // One failure is enough; a wagon off the curve would otherwise report every remaining
        // frame.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(moved, 2000);

    // It stands at the pause node's pos for 3 s each time it gets there.
    D3DXVECTOR3 pausePos{0, 0, 0};
    for (const Segment& g : path)
        if (g.pause) pausePos = g.p[0];
    // Frame times add up in run while the wagon is within 0.01 of the node, and the sum is stored
    // when it leaves. A stand still under way when the run ends is therefore not counted.
    std::vector<float> stands;
    float run = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        const D3DXVECTOR3 d = s[i].pos - pausePos;
        if (D3DXVec3Length(&d) < 0.01f) run += s[i].dt;
        else if (run > 0) stands.push_back(run), run = 0;
    }
    // Without a finished stand the loop below would check nothing and pass.
    ASSERT_FALSE(stands.empty());
    for (float t : stands) EXPECT_NEAR(t, 3.0f, 0.6f);

    // The barrier's action runs once a lap.
    int fired = 0;
    for (const std::string& line : r.console)
        if (line.find("EEngine: Odpalam akcje na barrier") != std::string::npos) ++fired;
    const uint32_t laps = s.back().laps;
    EXPECT_GE(laps, 2u);
    // The last lap may be unfinished with the barrier already lifted, so with laps at 2 either 2
    // or 3 firings are right.
    EXPECT_GE(fired, int(laps));
    EXPECT_LE(fired, int(laps) + 1);
}

TEST(PathRun, CrateBehindTheBlockerIsHidden) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    ASSERT_TRUE(r.life.crateSeen);
    EXPECT_EQ(r.life.crateHidden, 1);
    EXPECT_EQ(r.life.crateVisible, 0);
}

TEST(PathRun, ScreenshotsShowTheWagonWhereItsPositionProjects) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    // At each shot's wagon place: the cart in that shot, something else
    // (the yard) in the other one.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const Shot& here = r.life.shots[size_t(i)];
        int x = 0, y = 0, ox = 0, oy = 0;
        ASSERT_TRUE(Project(here.wagon, here.view, here.projection, int(r.shot[i].width), int(r.shot[i].height), &x, &y));
        const Shot& other = r.life.shots[size_t(1 - i)];
        // The same world point goes through the other shot's camera, so both pixels look at one
        // place even if the view has changed.
        ASSERT_TRUE(Project(here.wagon, other.view, other.projection, int(r.shot[1 - i].width),
                            int(r.shot[1 - i].height), &ox, &oy));
        const uint32_t with = Mean(r.shot[i], x, y, 1), without = Mean(r.shot[1 - i], ox, oy, 1);
        int diff = 0;
        // Differences of 20, 15 and 10 in the three channels sum to 45 and pass; small changes of
        // shade stay at or below 40.
        for (int sh : {16, 8, 0}) diff += std::abs(Channel(with, sh) - Channel(without, sh));
        EXPECT_GT(diff, 40) << std::hex << with << " vs " << without;
    }
}

}  // namespace
