// The first rendered world: the real program runs in this process, headless,
// on a copy of the sample data, and the screenshot it saves is checked by
// properties this test computes itself from the world file, the mesh files
// and the camera's matrices: the sky in the upper rows, the lit wall against
// the one facing away from the sky light, the marked crate's texels where it
// projects, the depth order of two overlapping crates and the window pane
// blending over the house behind it.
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
#include "core/console/GlobalSettings.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"
#include "world/mesh/EMesh.h"
#include "world/reader/EWorldMgr.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// What the test keeps of a placed mesh at the moment of the screenshot: its
// world-space triangles with their texture coordinates and texture names.
struct MeshCapture {
    bool found = false;
    D3DXVECTOR3 position{0, 0, 0};
    std::vector<Triangle> triangles;
    D3DXVECTOR3 worldMin{0, 0, 0}, worldMax{0, 0, 0};
    // The sprite that stands in for the mesh at a distance, when there is one.
    bool substitute = false, replaced = false;
    D3DXVECTOR3 spritePos{0, 0, 0}, spriteScale{0, 0, 0};
};

MeshCapture Capture(const char* name) {
    MeshCapture c;
    EWorldObject* obj = Engine.FindObjectByName(name);
    EMesh* mesh = obj ? dynamic_cast<EMesh*>(static_cast<MeshPayload*>(obj->m_pObject)) : nullptr;
    if (!mesh || !mesh->m_pSourceMesh) return c;
    c.found = true;
    c.position = mesh->m_vPosition;
    c.worldMin = mesh->m_vWorldBoxMin;
    c.worldMax = mesh->m_vWorldBoxMax;
    c.triangles = WorldTriangles(*mesh);
    if (mesh->m_pSubstitute && mesh->m_bSubstituteExists) {
        c.substitute = true;
        c.replaced = mesh->m_bReplacedBySprite != 0;
        Engine.GetObjectPosition(mesh->m_pSubstitute, &c.spritePos);
        Engine.GetObjectScale(mesh->m_pSubstitute, &c.spriteScale);
    }
    return c;
}

class ShotLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        ++updates;
        if (updates > 5000) RequestQuit();
        if (!shotRequested) {
            if (IsRenderingOn() && Engine.Game().FrameCounter() > 120) {
                Engine.m_bScreenshotRequest = 1;
                shotRequested = true;
                view = Camera.view;
                projection = Camera.projection;
                eye = Camera.position;
                skyLight = Engine.m_vSkyLightDir;
                Engine.GetSkyLightColor(&skyLightColor);
                cameraUp = Camera.upAxis;
                fogColor = Camera.GetFogColor();
                fogNear = Camera.GetFogNear();
                fogFar = Camera.GetFogFar();
                fogOn = Camera.IsFogOn();
                for (const char* n : {"walls", "crate_marked", "crate_behind", "pane", "tree_yard", "tree_west",
                                      "tree_north", "tree_far"})
                    meshes[n] = Capture(n);
            }
        } else if (!Engine.m_bScreenshotRequest && ++afterShot > 2) {
            RequestQuit();
        }
    }
    int updates = 0;
    bool shotRequested = false;
    int afterShot = 0;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye, skyLight;
    uint32_t skyLightColor = 0, fogColor = 0;
    D3DXVECTOR3 cameraUp{0, 1, 0};
    float fogNear = 0, fogFar = 0;
    bool fogOn = false;
    std::map<std::string, MeshCapture> meshes;
};

struct RunResult {
    bool ran = false;
    d3dximg::ImageLevel shot;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye, skyLight;
    std::map<std::string, MeshCapture> meshes;
    std::map<std::string, D3DXVECTOR3> positions;
    d3dximg::ImageLevel markTexture;
    uint32_t skyLightColor = 0, fogColor = 0;
    D3DXVECTOR3 cameraUp{0, 1, 0};
    float fogNear = 0, fogFar = 0;
    bool fogOn = false;
    std::string errorLog;  // "!error.txt" after the run ("" when missing)
};

// Runs the program once for all the checks below.
const RunResult& RunProgram() {
    static RunResult result;
    static bool done = false;
    if (done) return result;
    done = true;
    if (!fs::exists(kData / "worlds" / "courtyard.w")) return result;

    testsupport::TempDataDir dir("render-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\nMeshMaterialAmbient 0.35\n"
               "DrawTreeShadows 0\ndrawlightrays 0\n";  // shadows and rays have their own run
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");

    GameStart();
    ShotLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (code != 0 || !life.shotRequested || !dir.exists("d2_screen0000.bmp")) return result;
    if (dir.exists("!error.txt")) result.errorLog = dir.read("!error.txt");
    if (!testsupport::DecodeImageFile((dir.path() / "d2_screen0000.bmp").string(), result.shot)) return result;
    if (const char* keep = std::getenv("RENDER_TEST_KEEP"))
        fs::copy_file(dir.path() / "d2_screen0000.bmp", keep, fs::copy_options::overwrite_existing);
    result.view = life.view;
    result.projection = life.projection;
    result.eye = life.eye;
    result.skyLight = life.skyLight;
    result.meshes = life.meshes;
    result.skyLightColor = life.skyLightColor;
    result.cameraUp = life.cameraUp;
    result.fogColor = life.fogColor;
    result.fogNear = life.fogNear;
    result.fogFar = life.fogFar;
    result.fogOn = life.fogOn;
    if (!testsupport::DecodeImageFile((kData / "textures" / "crate_mark.tga").string(), result.markTexture)) {
        for (const auto& e : fs::recursive_directory_iterator(kData))
            if (e.path().filename() == "crate_mark.tga")
                testsupport::DecodeImageFile(e.path().string(), result.markTexture);
    }
    result.positions = ReadMeshPositions((kData / "worlds" / "courtyard.w").string());
    result.ran = true;
    return result;
}

}  // namespace

TEST(RenderRun, SampleWorldScreenshotShowsTheScene) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << kData;
    const RunResult& r = RunProgram();
    ASSERT_TRUE(r.ran) << "the program did not render and save a screenshot";
    ASSERT_EQ(r.shot.width, 1024u);
    ASSERT_EQ(r.shot.height, 768u);
}

namespace {

D3DXVECTOR3 At(const Triangle& t, float a, float b) {
    return t.p[0] * (1 - a - b) + t.p[1] * a + t.p[2] * b;
}

bool FacesEye(const Triangle& t, const D3DXVECTOR3& eye) {
    const D3DXVECTOR3 c = At(t, 1.0f / 3, 1.0f / 3);
    const D3DXVECTOR3 toEye = eye - c;
    return D3DXVec3Dot(&t.normal, &toEye) > 0;
}

// Pearson correlation of two series.
double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = a.size();
    if (n < 2) return 0;
    double ma = 0, mb = 0;
    for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
    ma /= double(n), mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return (saa > 0 && sbb > 0) ? sab / std::sqrt(saa * sbb) : 0;
}

// Screen rectangle of a world box.
void ScreenRect(const RunResult& r, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, int* x0, int* y0, int* x1, int* y1) {
    *x0 = *y0 = 1 << 20;
    *x1 = *y1 = -(1 << 20);
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 c((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &r.view, &r.projection);
        D3DXVECTOR4 h;
        D3DXVec3Transform(&h, &c, &vp);
        const int x = int((h.x / h.w * 0.5f + 0.5f) * float(r.shot.width));
        const int y = int((0.5f - h.y / h.w * 0.5f) * float(r.shot.height));
        *x0 = std::min(*x0, x), *y0 = std::min(*y0, y), *x1 = std::max(*x1, x), *y1 = std::max(*y1, y);
    }
}

}  // namespace

TEST(RenderRun, UpperRowsShowTheSky) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    // Nothing of the world reaches above the horizon in the upper rows: they
    // show the sky, blue across the whole width.
    for (int y = 0; y < 120; y += 10) {
        // (clear of the console's overlay lines on the left and the frame
        // rate on the right)
        const uint32_t left = Mean(r.shot, 400, y + 4, 3), middle = Mean(r.shot, 512, y + 4, 3),
                       right = Mean(r.shot, 800, y + 4, 3);
        for (uint32_t c : {left, middle, right}) {
            EXPECT_GT(Channel(c, 0), Channel(c, 16) + 40) << "row " << y;
            EXPECT_GT(Channel(c, 0), Channel(c, 8) + 20) << "row " << y;
        }
    }
}

TEST(RenderRun, WallFacingTheSkyLightIsBrighter) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    const MeshCapture& walls = r.meshes.at("walls");
    ASSERT_TRUE(walls.found);
    EXPECT_NEAR(walls.position.z, r.positions.at("walls").z, 0.01f);
    D3DXVECTOR3 toLight = -r.skyLight;
    D3DXVec3Normalize(&toLight, &toLight);
    // The brick inner faces of the west and east walls: upright, facing into
    // the yard.
    std::vector<int> lit, away;
    for (const Triangle& t : walls.triangles) {
        if (std::fabs(t.normal.x) < 0.9f || !FacesEye(t, r.eye) || t.texture.find("brick") == std::string::npos)
            continue;
        const D3DXVECTOR3 c = At(t, 0.25f, 0.25f);
        if (t.normal.x * (c.x - walls.position.x) >= 0) continue;  // outer faces
        if (std::fabs(c.x - walls.position.x) < 600) continue;      // the gate's sides
        int x, y;
        if (!Project(c, r.view, r.projection, int(r.shot.width), int(r.shot.height), &x, &y)) continue;
        const int luma = Luma(Mean(r.shot, x, y, 1));
        (D3DXVec3Dot(&t.normal, &toLight) > 0 ? lit : away).push_back(luma);
    }
    ASSERT_FALSE(lit.empty());
    ASSERT_FALSE(away.empty());
    std::sort(lit.begin(), lit.end());
    std::sort(away.begin(), away.end());
    EXPECT_GT(lit[lit.size() / 2], away[away.size() / 2] + 20);
}

// Samples of the marked crate's camera-facing textured faces: texel luma and
// screen luma at the projected point, optionally only inside a screen rect.
void SampleMarkedCrate(const RunResult& r, const int* rect, std::vector<double>* texels, std::vector<double>* pixels) {
    const MeshCapture& crate = r.meshes.at("crate_marked");
    const d3dximg::ImageLevel& tex = r.markTexture;
    for (const Triangle& t : crate.triangles) {
        if (t.texture.find("crate_mark") == std::string::npos || !FacesEye(t, r.eye)) continue;
        for (int i = 1; i < 20; ++i)
            for (int j = 1; i + j < 20; ++j) {
                const float a = float(i) / 20, b = float(j) / 20;
                int x, y;
                if (!Project(At(t, a, b), r.view, r.projection, int(r.shot.width), int(r.shot.height), &x, &y))
                    continue;
                if (rect && (x < rect[0] || x > rect[2] || y < rect[1] || y > rect[3])) continue;
                float u = t.u[0] * (1 - a - b) + t.u[1] * a + t.u[2] * b;
                float v = t.v[0] * (1 - a - b) + t.v[1] * a + t.v[2] * b;
                u -= std::floor(u), v -= std::floor(v);
                const uint32_t texel =
                    tex.Pixel(std::min(tex.width - 1, uint32_t(u * float(tex.width))),
                              std::min(tex.height - 1, uint32_t(v * float(tex.height))));
                texels->push_back(Luma(texel));
                pixels->push_back(Luma(r.shot.Pixel(uint32_t(x), uint32_t(y))));
            }
    }
}

TEST(RenderRun, MarkedCrateTexelsAtItsProjectedPosition) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    ASSERT_TRUE(r.meshes.at("crate_marked").found);
    ASSERT_GT(r.markTexture.width, 0u);
    std::vector<double> texels, pixels;
    SampleMarkedCrate(r, nullptr, &texels, &pixels);
    ASSERT_GT(texels.size(), 50u);
    EXPECT_GT(Correlation(texels, pixels), 0.6) << "the mark's pattern shows where the crate projects";
}

TEST(RenderRun, NearerCrateHidesTheOneBehind) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    const MeshCapture& behind = r.meshes.at("crate_behind");
    ASSERT_TRUE(behind.found);
    // The crate behind is farther from the eye than the marked one.
    const D3DXVECTOR3 dFront = r.meshes.at("crate_marked").position - r.eye, dBehind = behind.position - r.eye;
    ASSERT_LT(D3DXVec3Length(&dFront), D3DXVec3Length(&dBehind));
    int rect[4];
    ScreenRect(r, behind.worldMin, behind.worldMax, &rect[0], &rect[1], &rect[2], &rect[3]);
    // Where the two overlap on screen the front crate's texels still show.
    std::vector<double> texels, pixels;
    SampleMarkedCrate(r, rect, &texels, &pixels);
    ASSERT_GT(texels.size(), 20u) << "the crates overlap on screen";
    // (the overlap holds the face's edges, so the bar is lower than above;
    // the crate behind drawn over it would leave no correlation at all)
    EXPECT_GT(Correlation(texels, pixels), 0.45);
}

TEST(RenderRun, PaneBlendsOverTheHouse) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    const MeshCapture& pane = r.meshes.at("pane");
    ASSERT_TRUE(pane.found);
    int x0, y0, x1, y1;
    ScreenRect(r, pane.worldMin, pane.worldMax, &x0, &y0, &x1, &y1);
    ASSERT_GT(x1 - x0, 12);
    ASSERT_GT(y1 - y0, 12);
    // Inside the pane: tinted towards the glass (bluer than the plaster
    // around it), yet the brown door behind it still shows through.
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    int insideTint = 0, n = 0, brown = 0;
    for (int y = y0 + 4; y < y1 - 3; ++y)
        for (int x = x0 + 4; x < x1 - 3; ++x) {
            const uint32_t c = r.shot.Pixel(uint32_t(x), uint32_t(y));
            insideTint += Channel(c, 0) - Channel(c, 16);
            ++n;
            brown += Channel(c, 16) - Channel(c, 0) > 15;
        }
    ASSERT_GT(n, 0);
    const uint32_t outsideLeft = Mean(r.shot, x0 - 6, cy, 2), outsideRight = Mean(r.shot, x1 + 6, cy, 2);
    const int outsideTint =
        (Channel(outsideLeft, 0) - Channel(outsideLeft, 16) + Channel(outsideRight, 0) - Channel(outsideRight, 16)) / 2;
    EXPECT_GT(insideTint / n, outsideTint + 8) << "the glass tints what lies behind it";
    EXPECT_GT(brown, 4) << "the door shows through the pane at x " << cx;
}

TEST(RenderRun, NothingGoesToTheErrorLog) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    EXPECT_EQ(r.errorLog, "") << "every file the sample world names is there and reads";
}

TEST(RenderRun, FarTreesShowAsSkyLitBillboards) {
    const RunResult& r = RunProgram();
    if (!r.ran) GTEST_SKIP() << "no run";
    // The nearer trees stay meshes.
    for (const char* n : {"tree_yard", "tree_west"}) {
        ASSERT_TRUE(r.meshes.at(n).found) << n;
        EXPECT_FALSE(r.meshes.at(n).substitute) << n;
    }
    d3dximg::ImageLevel tex;
    for (const auto& e : fs::recursive_directory_iterator(kData))
        if (e.path().filename() == "tree_far.tga") testsupport::DecodeImageFile(e.path().string(), tex);
    ASSERT_EQ(tex.width, 64u);
    ASSERT_EQ(tex.height, 128u);
    for (const char* n : {"tree_north", "tree_far"}) {
        const MeshCapture& tree = r.meshes.at(n);
        ASSERT_TRUE(tree.found) << n;
        ASSERT_TRUE(tree.substitute) << n;
        EXPECT_TRUE(tree.replaced) << n << ": drawn as the sprite alone";
        // The sprite stands at the middle of the mesh's world box.
        const D3DXVECTOR3 mid = (tree.worldMin + tree.worldMax) * 0.5f;
        EXPECT_NEAR(tree.spritePos.x, mid.x, 1.0f) << n;
        EXPECT_NEAR(tree.spritePos.y, mid.y, 1.0f) << n;
        EXPECT_NEAR(tree.spritePos.z, mid.z, 1.0f) << n;
        // A point of the crown a quarter of the height above the middle: the
        // picture's texel there, times the sky-light colour, then fogged for
        // the point's depth in view.
        const float h = tree.spriteScale.y;
        ASSERT_GT(h, 100.0f) << n;
        const D3DXVECTOR3 p = tree.spritePos + r.cameraUp * (0.2f * h);
        const uint32_t texel = tex.Pixel(32, uint32_t((0.5f - 0.2f) * 128.0f));
        ASSERT_EQ(Channel(texel, 24), 255) << "the crown is opaque";
        int x, y;
        ASSERT_TRUE(Project(p, r.view, r.projection, int(r.shot.width), int(r.shot.height), &x, &y)) << n;
        D3DXVECTOR4 eye;
        D3DXVec3Transform(&eye, &p, &r.view);
        ASSERT_TRUE(r.fogOn);
        const float f = std::clamp((r.fogFar - eye.z) / (r.fogFar - r.fogNear), 0.0f, 1.0f);
        ASSERT_GT(f, 0.1f) << n << ": still seen through the fog";
        ASSERT_LT(f, 0.95f) << n << ": fogged at its distance";
        // Also what an untinted or an unfogged billboard would give.
        auto expected = [&](uint32_t tint, float fog) {
            uint32_t c = 0xFF000000u;
            for (int s : {16, 8, 0}) {
                const float lit = float(Channel(texel, s)) * float(Channel(tint, s)) / 255.0f;
                c |= uint32_t(std::lround(lit * fog + float(Channel(r.fogColor, s)) * (1 - fog))) << s;
            }
            return c;
        };
        const uint32_t want = expected(r.skyLightColor, f);
        const uint32_t got = Mean(r.shot, x, y, 1);
        EXPECT_LE(Distance(got, want), 9) << n << std::hex << ": got 0x" << got << " want 0x" << want;
        EXPECT_LT(Distance(got, want), Distance(got, expected(0xFFFFFFFFu, f))) << n << ": tinted by the sky light";
        EXPECT_LT(Distance(got, want), Distance(got, expected(r.skyLightColor, 1.0f))) << n << ": fogged";
        // Not the mesh's own leaves: untinted by the sky light they would
        // differ; and not the background beside the billboard.
        int bx, by;
        ASSERT_TRUE(Project(tree.spritePos + D3DXVECTOR3(0, 0, 0) + r.cameraUp * (0.2f * h) +
                                D3DXVECTOR3(tree.spriteScale.x * 1.5f, 0, 0),
                            r.view, r.projection, int(r.shot.width), int(r.shot.height), &bx, &by));
        EXPECT_GT(Distance(Mean(r.shot, bx, by, 1), want), 30) << n << ": the background beside differs";
    }
}
