// The courtyard's grass in the real program: the camera placed in the yard at
// eye height, as the player will stand, looking north over the grass. The
// screenshot shows tufts where the cells in view project and leaves what lies
// above their tops as it is with `drawgrass` 0; the ".grs" side file is
// written on the first run and read, not built again, on the next.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/console/GlobalSettings.h"
#include "tests/world/WeatherRunSupport.h"
#include "world/grass/PlantMgr.h"

namespace {

using namespace weatherrun;

const std::string kProgram = std::string(GAME_BINARY_DIR) + "/app/dravik";
// Over the grid's eroded border row by the south wall, 70 up, looking north
// and a little down over the yard.
const D3DXVECTOR3 kEye{200, 70, -3290};

struct GrassRun {
    Shots shots;
    std::vector<GrassCell> cells;  // present ones, at the first screenshot
    int quads = 0;
    std::string grs;               // the side file after the first run
    std::string grsCleared;        // the same with every cell cleared
    std::string grsAfterSecond;    // the file after the second run
    int secondRun = -3;            // the second run's exit code
};

const GrassRun& RunBoth() {
    static GrassRun r;
    static bool done = false;
    if (done) return r;
    done = true;
    static testsupport::TempDataDir dir("grass-run");
    Hooks h;
    h.start = [] {
        Camera.SetPosition(kEye);
        Camera.SetYawPitch(3.14159265f, 0.12f);
    };
    Step grass, bare;
    grass.capture = [] {
        const size_t n = size_t(PlantMgr.m_uColumns) * PlantMgr.m_uRows;
        for (size_t i = 0; i < n; ++i)
            if (PlantMgr.m_pCells[i].present) r.cells.push_back(PlantMgr.m_pCells[i]);
        r.quads = PlantMgr.m_Kinds[0].quads;
    };
    bare.before = [] { g_Settings.drawgrass = 0; };
    h.steps = {grass, bare};
    r.shots = RunShots(dir, "worlds\\courtyard.w", "DrawStencilShadows 0\nDrawTreeShadows 0\ndrawgrass 1\n", h);
    if (!r.shots.ran || !dir.exists("worlds/courtyard.w.grs")) return r;
    r.grs = dir.read("worlds/courtyard.w.grs");
    // The next run must take the file as it finds it: clear every cell.
    r.grsCleared = r.grs;
    for (size_t at = PlantMgr::kHeaderBytes + 42; at < r.grsCleared.size(); at += PlantMgr::kCellBytes)
        r.grsCleared[at] = 0;
    dir.write("worlds/courtyard.w.grs", r.grsCleared);
    dir.write("input.txt", "wait 60 frames\nclose\n");
    const pid_t pid = testsupport::StartProgram(kProgram, (dir.path() / "input.txt").string());
    r.secondRun = testsupport::WaitProgram(pid, 300);
    r.grsAfterSecond = dir.read("worlds/courtyard.w.grs");
    return r;
}

// The "grass" marker's position and scaling_axis in the world file.
bool GrassMarker(D3DXVECTOR3* pos, D3DXVECTOR3* scale) {
    std::ifstream f(kData / "worlds" / "courtyard.w");
    std::string line;
    bool inGrass = false, found = false;
    while (std::getline(f, line)) {
        std::istringstream ss(line);
        std::string key;
        ss >> key;
        if (key == "mesh" || key == "light") inGrass = false;
        else if (key == "name") {
            std::string name;
            ss >> name;
            inGrass = name == "grass";
            found = found || inGrass;
        } else if (inGrass && key == "xpos") ss >> pos->x;
        else if (inGrass && key == "ypos") ss >> pos->y;
        else if (inGrass && key == "zpos") ss >> pos->z;
        else if (inGrass && key == "scaling_axis") ss >> scale->x >> scale->y >> scale->z;
    }
    return found;
}

// How far the grass changed the pixel: first screenshot against the second.
int Change(const Shots& s, int x, int y) {
    return rendertest::Distance(rendertest::Mean(s.images[0], x, y, 1), rendertest::Mean(s.images[1], x, y, 1));
}

float F32(const std::string& s, size_t at) {
    float f = 0;
    std::memcpy(&f, s.data() + at, 4);
    return f;
}

}  // namespace

TEST(GrassRun, SideFileWrittenOnTheFirstEntryAndReadOnTheNext) {
    const GrassRun& r = RunBoth();
    if (!r.shots.ran) GTEST_SKIP() << "needs the sample data in " << kData;
    D3DXVECTOR3 pos{0, 0, 0}, scale{0, 0, 0};
    ASSERT_TRUE(GrassMarker(&pos, &scale));
    const uint32_t cols = uint32_t(scale.x) / 48, rows = uint32_t(scale.z) / 48;
    ASSERT_EQ(r.grs.size(), 32 + size_t(cols) * rows * 48);
    EXPECT_FLOAT_EQ(F32(r.grs, 0), pos.x);
    EXPECT_FLOAT_EQ(F32(r.grs, 8), pos.z);
    EXPECT_FLOAT_EQ(F32(r.grs, 12), scale.x);
    EXPECT_FLOAT_EQ(F32(r.grs, 16), scale.y);
    uint32_t c = 0, w = 0;
    std::memcpy(&c, r.grs.data() + 24, 4);
    std::memcpy(&w, r.grs.data() + 28, 4);
    EXPECT_EQ(c, cols);
    EXPECT_EQ(w, rows);
    // Most of the yard grows grass; the house, the crates and the steps do not.
    EXPECT_GT(r.cells.size(), size_t(cols) * rows / 3);
    EXPECT_LT(r.cells.size(), size_t(cols) * rows * 9 / 10);
    // The second entry read the cleared file and did not cast the rays again.
    EXPECT_EQ(r.secondRun, 0);
    EXPECT_EQ(r.grsAfterSecond, r.grsCleared);
    EXPECT_EQ(r.shots.errorLog.find("Grass"), std::string::npos) << r.shots.errorLog;
}

TEST(GrassRun, TuftsWhereTheCellsInViewProjectAndNothingAboveThem) {
    const GrassRun& r = RunBoth();
    if (!r.shots.ran) GTEST_SKIP() << "needs the sample data in " << kData;
    ASSERT_GT(r.quads, 0);
    int cells = 0, grass = 0, above = 0, aboveSame = 0;
    for (const GrassCell& cell : r.cells) {
        const float dx = cell.position.x - kEye.x, dz = cell.position.z - kEye.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d < 150 || d > 700) continue;
        int x = 0, y = 0;
        if (!Pixel(r.shots, cell.position, &x, &y)) continue;
        ++cells;
        grass += Change(r.shots, x, y) > 24;
        // 120 above the tuft's top nothing of the grass shows.
        const D3DXVECTOR3 top{cell.position.x, cell.position.y + cell.size.y / 2 + 120, cell.position.z};
        if (!Pixel(r.shots, top, &x, &y)) continue;
        ++above;
        aboveSame += Change(r.shots, x, y) <= 24;
    }
    ASSERT_GT(cells, 40);
    EXPECT_GE(grass, cells * 3 / 4) << grass << " of " << cells << " cells show tufts";
    ASSERT_GT(above, 40);
    EXPECT_GE(aboveSame, above * 19 / 20) << aboveSame << " of " << above << " points above the tops unchanged";
}
