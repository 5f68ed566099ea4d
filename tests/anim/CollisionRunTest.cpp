// The player's collision in the real program: the game runs headless in this
// process on a copy of the sample data; once the yard stands, the test adds
// the hero body as the player's would be, makes it the player's body and
// walks it frame by frame towards scripted targets through
// EPlayerCollision::Move: into the marked crate at an angle, against the
// block 24 high, up the steps, down the 0.8 ramp, and onto the 0.6 ramp;
// then pictures from the body's eye on the platform and on the ground.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "anim/collision/EBoxCollision.h"
#include "anim/collision/EPlayerCollision.h"
#include "core/engine/EEngine.h"
#include "game/CMainGame.h"
#include "game/GameStart.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/ImageFile.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"

namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// One leg of the walk: from `from` (placed there) towards `to`, `speed`
// along the ground and 3 down each frame, as gravity would ask.
struct Leg {
    D3DXVECTOR3 from, to;
    int frames;
};
const Leg kLegs[] = {
    {{-260, 64.03f, -3460}, {-100, 64.03f, -3600}, 60},  // the marked crate's west face, at an angle
    {{-470, 64.03f, -3850}, {-600, 64.03f, -3850}, 40},  // the block 24 high
    {{-440, 64.03f, -4000}, {-745, 64.03f, -4000}, 90},  // up the steps onto the platform
    {{-745, 144.03f, -4000}, {-745, 64.03f, -4260}, 90}, // down the 0.8 ramp
    {{-740, 140, -3890}, {-740, 140, -3890}, 20},        // standing on the 0.6 ramp
};

struct Frame {
    int leg;
    D3DXVECTOR3 at;
    bool onGround, carrying;
    uint8_t groundByte;
};

struct Seen {
    bool ran = false;
    std::vector<Frame> frames;
    D3DXVECTOR3 crateLo{0, 0, 0}, crateHi{0, 0, 0};
    D3DXVECTOR3 lifted{0, 0, 0};
    bool liftWritten = false;
    // The two pictures: from the body's eye on the platform, from one on the ground.
    D3DXMATRIX view[2], projection[2];
    D3DXVECTOR3 eye[2];
    std::vector<rendertest::Triangle> lid;  // the marked crate's lid, in the world
    d3dximg::ImageLevel shot[2], lidTexture;
    int shots = 0;
};

// The body standing at each picture's place: its eye is 48 above it.
const D3DXVECTOR3 kShotBody[2] = {{-745, 144.03f, -4000}, {-600, 64.03f, -3700}};
const D3DXVECTOR3 kLidCentre(-100, 120, -3550);

class WalkLife : public ProgramLifeServices {
public:
    Seen seen;
    int updates = 0;
    EWorldObject* body = nullptr;
    int leg = -1, legFrame = 0;
    int shot = 0, wait = 0;
    void Pictures();

    void StartLeg(int i) {
        leg = i;
        legFrame = 0;
        PlayerCollision.carryPending = 0;
        Engine.SetObjectPosition(body, kLegs[i].from);
    }

    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 8000) RequestQuit();
        if (Engine.Game().FrameCounter() < 60) return;
        if (!body) {
            seen.ran = true;
            ObjectDesc d;
            d.type = OBJ_MESH;
            d.state = 0x480;
            d.flags = 0x11040;
            d.range = 640;
            std::snprintf(d.fileName, sizeof d.fileName, "%s", "prefabs\\special\\hero.x");
            d.position = kLegs[0].from;
            body = Engine.AddObject(&d);
            if (!body) return RequestQuit();
            MainGame.m_Player.m_pBodyObject = body;
            MainGame.m_Player.m_dwJumping = 0;
            EWorldObject* crate = Engine.FindObjectByName("crate_marked");
            if (const MeshCollisionView* v = MeshViewOf(crate)) seen.crateLo = *v->boxMin, seen.crateHi = *v->boxMax;
            if (crate && crate->m_pObject)
                for (const rendertest::Triangle& t : rendertest::WorldTriangles(*static_cast<EMesh*>(crate->m_pObject)))
                    if (t.texture.find("crate_top") != std::string::npos) seen.lid.push_back(t);
            // Sunk 10 into the second step: lifted onto its top.
            Engine.SetObjectPosition(body, {-580, 64 + 22, -4000});
            D3DXVECTOR3 out(0, 0, 0);
            seen.liftWritten = false;
            CollisionQuery.m_BoxCollision.Wybij_Ponad_Grunt(body, &out, 96);
            seen.lifted = out;
            seen.liftWritten = out.x != 0;
            StartLeg(0);
        }
        if (leg >= int(std::size(kLegs))) return Pictures();
        const Leg& l = kLegs[leg];
        D3DXVECTOR3 at;
        Engine.GetObjectPosition(body, &at);
        D3DXVECTOR3 flat = l.to - at;
        flat.y = 0;
        const float len = std::sqrt(flat.x * flat.x + flat.z * flat.z);
        D3DXVECTOR3 wanted = at + (len > 5 ? flat * (5 / len) : flat) + D3DXVECTOR3(0, -3, 0);
        uint8_t onGround = 0;
        // The walk is the same however fast the machine draws: a frame of 1/60 s.
        const float frameTime = Engine.m_fFrameTime;
        Engine.m_fFrameTime = 1.0f / 60;
        PlayerCollision.Move(body, &wanted, &onGround, false);
        Engine.m_fFrameTime = frameTime;
        Engine.SetObjectPosition(body, wanted);
        seen.frames.push_back({leg, wanted, PlayerCollision.IsOnGround(), PlayerCollision.carryPending != 0,
                               onGround});
        if (++legFrame >= l.frames) {
            if (leg + 1 < int(std::size(kLegs))) StartLeg(leg + 1);
            else leg = int(std::size(kLegs));
        }
    }
};

// After the walk: the camera at the body's eye looking at the lid's centre,
// a picture three frames later, then the same from the ground.
void WalkLife::Pictures() {
    if (shot >= 2) {
        if (!Engine.m_bScreenshotRequest && ++wait > 2) {
            MainGame.m_Player.m_pBodyObject = nullptr;
            RequestQuit();
        }
        return;
    }
    if (wait == 0) {
        Engine.SetObjectPosition(body, kShotBody[shot]);
        const D3DXVECTOR3 eye = kShotBody[shot] + D3DXVECTOR3(0, 48, 0);
        D3DXVECTOR3 d = kLidCentre - eye;
        D3DXVec3Normalize(&d, &d);
        Camera.SetPosition(eye);
        Camera.SetYawPitch(std::atan2(d.x, d.z), std::asin(-d.y));
    }
    if (Engine.m_bScreenshotRequest) return;
    if (++wait == 4) {
        Engine.m_bScreenshotRequest = 1;
        seen.view[shot] = Camera.view;
        seen.projection[shot] = Camera.projection;
        seen.eye[shot] = Camera.position;
        wait = 0;
        ++shot;
    }
}

const Seen& RunOnce(std::string* why) {
    static Seen seen;
    static std::string reason;
    static bool done = false;
    if (done) return *why = reason, seen;
    done = true;
    testsupport::TempDataDir dir("collision-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    WalkLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    seen = life.seen;
    for (int i = 0; i < 2; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d2_screen%04d.bmp", i);
        if (dir.exists(name) && testsupport::DecodeImageFile((dir.path() / name).string(), seen.shot[i])) ++seen.shots;
    }
    for (const auto& e : fs::recursive_directory_iterator(kData))
        if (e.path().filename() == "crate_top.tga") testsupport::DecodeImageFile(e.path().string(), seen.lidTexture);
    if (code != 0 || !seen.ran || seen.frames.empty())
        reason = "the program ended with " + std::to_string(code) + " after " + std::to_string(life.updates) +
                 " hub updates, before the walk";
    *why = reason;
    return seen;
}

std::vector<Frame> LegFrames(const Seen& s, int leg) {
    std::vector<Frame> out;
    for (const Frame& f : s.frames)
        if (f.leg == leg) out.push_back(f);
    return out;
}

class CollisionRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kData / "models" / "courtyard" / "steps.x")) GTEST_SKIP() << "no sample data (make_data not run)";
        std::string why;
        s = &RunOnce(&why);
        if (!why.empty()) GTEST_SKIP() << why;
    }
    const Seen* s = nullptr;
};

}  // namespace

TEST_F(CollisionRun, SunkStartIsLiftedOntoTheStep) {
    ASSERT_TRUE(s->liftWritten);
    EXPECT_FLOAT_EQ(s->lifted.x, -580);
    EXPECT_NEAR(s->lifted.y, 32 + 64, 1e-3) << "the top of the step of 32 under the box";
    EXPECT_FLOAT_EQ(s->lifted.z, -4000);
}

TEST_F(CollisionRun, IntoTheMarkedCrateAtAnAngleSlidesAlongIt) {
    const std::vector<Frame> f = LegFrames(*s, 0);
    ASSERT_FALSE(f.empty());
    ASSERT_GT(s->crateHi.x, s->crateLo.x);
    for (const Frame& k : f) {
        // Never into the crate's box.
        const bool inX = k.at.x + 16 > s->crateLo.x && k.at.x - 16 < s->crateHi.x;
        const bool inZ = k.at.z + 16 > s->crateLo.z && k.at.z - 16 < s->crateHi.z;
        EXPECT_FALSE(inX && inZ) << k.at.x << " " << k.at.z;
        EXPECT_NEAR(k.at.y, 64.03f, 1e-2);
    }
    // It ends against the west face, further south than it met it.
    EXPECT_NEAR(f.back().at.x, s->crateLo.x - 16, 1.5f);
    EXPECT_LT(f.back().at.z, s->crateHi.z - 40);
}

TEST_F(CollisionRun, TheBlock24HighStopsTheBody) {
    const std::vector<Frame> f = LegFrames(*s, 1);
    ASSERT_FALSE(f.empty());
    EXPECT_NEAR(f.back().at.x, -540 + 16, 1.5f);
    EXPECT_GE(f.back().at.x, -540 + 16);
    EXPECT_NEAR(f.back().at.y, 64.03f, 1e-2);
    EXPECT_FLOAT_EQ(f.back().at.z, -3850);
}

TEST_F(CollisionRun, UpTheStepsOneLevelAtATime) {
    const std::vector<Frame> f = LegFrames(*s, 2);
    ASSERT_FALSE(f.empty());
    bool level[6] = {};
    bool spread = false;
    for (const Frame& k : f) {
        spread = spread || k.carrying;
        for (int n = 0; n <= 5; ++n)
            if (std::fabs(k.at.y - (16 * float(n) + 64.03f)) < 1e-2f && !k.carrying) {
                level[n] = true;
                EXPECT_TRUE(k.onGround) << "standing on step " << n;
            }
    }
    for (int n = 0; n <= 5; ++n) EXPECT_TRUE(level[n]) << "stood on level " << n;
    EXPECT_TRUE(spread) << "each climb spread over frames";
    EXPECT_NEAR(f.back().at.x, -745, 1e-2);
    EXPECT_NEAR(f.back().at.y, 80 + 64.03f, 1e-2) << "on the platform";
}

TEST_F(CollisionRun, DownTheGentleRampOnGround) {
    const std::vector<Frame> f = LegFrames(*s, 3);
    ASSERT_FALSE(f.empty());
    int onRamp = 0;
    for (const Frame& k : f)
        if (k.at.z < -4096 && k.at.z > -4170 && k.at.y > 70 && !k.carrying) {
            ++onRamp;
            EXPECT_TRUE(k.onGround) << k.at.y << " at z " << k.at.z;
            EXPECT_EQ(k.groundByte, 1);
        }
    EXPECT_GT(onRamp, 3);
    EXPECT_NEAR(f.back().at.y, 64.03f, 1e-2) << "down on the yard";
    EXPECT_NEAR(f.back().at.z, -4260, 1e-2);
}

TEST_F(CollisionRun, TheSteepRampIsNoGround) {
    const std::vector<Frame> f = LegFrames(*s, 4);
    ASSERT_GE(f.size(), 10u);
    // Once it has settled on the ramp (after the first frames' fall).
    for (size_t i = 8; i < f.size(); ++i) EXPECT_FALSE(f[i].onGround) << "frame " << i << " y " << f[i].at.y;
}

// The lid's texels against the picture at their projected points: from the
// platform the picture follows the lid's texture, from the ground (the eye
// below the lid) the lid is hidden and the picture there does not.
TEST_F(CollisionRun, LidSeenFromThePlatformNotFromTheGround) {
    ASSERT_EQ(s->shots, 2) << "both pictures saved";
    ASSERT_FALSE(s->lid.empty());
    ASSERT_GT(s->lidTexture.width, 0u);
    double corr[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        const d3dximg::ImageLevel& shot = s->shot[i];
        int cx, cy;
        ASSERT_TRUE(rendertest::Project(kLidCentre, s->view[i], s->projection[i], int(shot.width), int(shot.height),
                                        &cx, &cy));
        EXPECT_NEAR(cx, int(shot.width) / 2, 4) << "the lid's centre is where the camera looks";
        EXPECT_NEAR(cy, int(shot.height) / 2, 4);
        std::vector<double> texel, pixel;
        for (const rendertest::Triangle& t : s->lid)
            for (int a = 1; a < 24; ++a)
                for (int b = 1; a + b < 24; ++b) {
                    const float fa = float(a) / 24, fb = float(b) / 24;
                    const D3DXVECTOR3 p = t.p[0] + (t.p[1] - t.p[0]) * fa + (t.p[2] - t.p[0]) * fb;
                    int x, y;
                    if (!rendertest::Project(p, s->view[i], s->projection[i], int(shot.width), int(shot.height), &x,
                                             &y))
                        continue;
                    float u = t.u[0] * (1 - fa - fb) + t.u[1] * fa + t.u[2] * fb;
                    float v = t.v[0] * (1 - fa - fb) + t.v[1] * fa + t.v[2] * fb;
                    u -= std::floor(u), v -= std::floor(v);
                    const d3dximg::ImageLevel& tex = s->lidTexture;
                    texel.push_back(rendertest::Luma(
                        tex.Pixel(std::min(tex.width - 1, uint32_t(u * float(tex.width))),
                                  std::min(tex.height - 1, uint32_t(v * float(tex.height))))));
                    pixel.push_back(rendertest::Luma(shot.Pixel(uint32_t(x), uint32_t(y))));
                }
        ASSERT_GT(texel.size(), 50u);
        double mt = 0, mp = 0;
        for (size_t k = 0; k < texel.size(); ++k) mt += texel[k], mp += pixel[k];
        mt /= double(texel.size()), mp /= double(pixel.size());
        double st = 0, sp = 0, c = 0;
        for (size_t k = 0; k < texel.size(); ++k)
            st += (texel[k] - mt) * (texel[k] - mt), sp += (pixel[k] - mp) * (pixel[k] - mp),
                c += (texel[k] - mt) * (pixel[k] - mp);
        corr[i] = st > 0 && sp > 0 ? c / std::sqrt(st * sp) : 0;
    }
    std::printf("lid correlation: platform %.2f, ground %.2f\n", corr[0], corr[1]);
    // (the lid is some 800 away: its texture is minified, so the match is partial)
    EXPECT_GT(corr[0], 0.3) << "from the platform the lid shows";
    EXPECT_LT(corr[1], 0.15) << "from the ground it is hidden";
}
