// World lights in the real program: the game runs headless in this process on
// a copy of the sample data, with the camera held above the south-east of the
// yard. The test adds a point light and then a spot light of its own over the
// yard's floor (cells of 50: every probe point is a floor vertex) and takes a
// screenshot with each and one without; then it kills the barrel, whose death
// runs lamp_barrel's action, and compares the barrel's wreck with the lamp
// switched off by that action, switched on again and deleted.
//
// What a light adds to a floor vertex is worked out here as the device lights
// a vertex: colour times 1 / (a0 + a1 d + a2 d^2), nothing beyond the range,
// times N.L, and for the spot the cone factor. The texture and the rest of the
// vertex's light are the same in both screenshots, so the added light over
// the light without it, per channel, is the light's term over the rest: its
// ratio between two vertices is the ratio of the light's terms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectDesc.h"
#include "core/lights/ELight.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

const D3DXVECTOR3 kEye(250, 900, -2700);
const D3DXVECTOR3 kLookAt(250, 0, -3650);

// The test's point light: grey, no ambient, range 300.
const D3DXVECTOR3 kPoint(250, 150, -3350);
constexpr float kPointRange = 300, kPointA1 = 0.002f, kGrey = 0.6f;
// The test's spot light: 45 degrees down towards +x, with the record the
// engine gives a spot (range 640, attenuation 0, 0.01, 0, theta pi/2, phi pi,
// falloff 1), but grey and without ambient so that no vertex saturates.
const D3DXVECTOR3 kSpot(250, 100, -3350);

enum Shot { kBase, kWithPoint, kWithSpot, kBarrelOffByAction, kBarrelOnAgain, kBarrelLampDeleted, kShots };

struct Seen {
    bool ready = false, done = false;
    std::string why;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 forward{0, 0, 0};
    float fogNear = 0, fogFar = 0;
    bool fogOn = false;
    uint32_t fogColor = 0;
    pgfx::D3DLIGHT8 spot{};
    bool wreck = false;
    bool lampOffAfterDeath = false;
};

class LightLife : public ProgramLifeServices {
public:
    Seen seen;
    int updates = 0, phase = 0;
    float waited = 0;
    EWorldObject* added = nullptr;

    void HoldCamera() {
        Camera.SetPosition(kEye);
        Camera.SetYawPitch(yaw, pitch);
    }
    // The yaw and pitch that look from kEye at kLookAt, found on the camera.
    void AimCamera() {
        D3DXVECTOR3 want = kLookAt - kEye;
        D3DXVec3Normalize(&want, &want);
        float best = -2;
        for (int y = 0; y < 72; ++y)
            for (int p = -36; p <= 36; ++p) {
                const float cy = float(y) * 0.0872665f, cp = float(p) * 0.0436332f;
                Camera.SetYawPitch(cy, cp);
                Camera.Update();
                D3DXVECTOR3 f;
                Camera.GetForward(&f);
                const float dot = D3DXVec3Dot(&f, &want);
                if (dot > best) best = dot, yaw = cy, pitch = cp;
            }
        HoldCamera();
    }
    void Take() {
        Engine.m_bScreenshotRequest = 1;
        seen.view = Camera.view;
        seen.projection = Camera.projection;

        waited = 0;
    }
    EWorldObject* AddLight(int type, const D3DXVECTOR3& at, const D3DXVECTOR3& direction) {
        ObjectDesc d;
        d.type = type;
        d.position = at;
        d.range = kPointRange;
        d.orientation.FromDirection(direction.x, direction.y, direction.z);
        EWorldObject* o = Engine.AddObject(&d);
        if (!o) return nullptr;
        Engine.SetLightDiffuse(o, {kGrey, kGrey, kGrey, 1});
        Engine.SetLightAmbient(o, {0, 0, 0, 0});
        if (type == OBJ_POINT_LIGHT) {
            Engine.SetLightRange(o, kPointRange);
            Engine.SetLightAttenuation(o, 1, kPointA1, 0);
        }
        return o;
    }
    void Fail(const char* why) {
        seen.why = why;
        RequestQuit();
    }
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 9000) return Fail("the run did not finish");
        if (!IsRenderingOn() || Engine.Game().FrameCounter() <= 150) return;
        HoldWagonAndCart();
        if (phase == 0) {
            AimCamera();
            Camera.GetForward(&seen.forward);
            seen.fogNear = Camera.GetFogNear();
            seen.fogFar = Camera.GetFogFar();
            seen.fogOn = Camera.IsFogOn();
            seen.fogColor = Camera.GetFogColor();
            // Only lamp_barrel stays: it lights none of the probes.
            for (const char* lamp : {"lamp_door", "lamp_crates"})
                if (EWorldObject* o = Engine.FindObjectByName(lamp)) Engine.DeleteObject(o);
            // The loose props round the barrel go too: its blast throws them,
            // and where they come to rest depends on the frame times, so one
            // could land over a probe of the wreck between two screenshots.
            for (const char* prop : {"keg", "ball", "plank", "crate_loose"})
                if (EWorldObject* o = Engine.FindObjectByName(prop)) Engine.DeleteObject(o);
            phase = 1;
            return;
        }
        HoldCamera();
        if (Engine.m_bScreenshotRequest) return;
        waited += Engine.m_fFrameTime;
        // Long enough for the one-second gate of the meshes' light choice.
        const bool settled = waited > 1.5f;
        switch (phase) {
            case 1:
                if (settled) Take(), phase = 2;
                return;
            case 2:
                if (!(added = AddLight(OBJ_POINT_LIGHT, kPoint, {0, -1, 0}))) return Fail("no point light");
                phase = 3;
                return;
            case 3:
                if (settled) Take(), phase = 4;
                return;
            case 4:
                Engine.DeleteObject(added);
                if (!(added = AddLight(OBJ_SPOT_LIGHT, kSpot, {1, -1, 0}))) return Fail("no spot light");
                seen.spot = static_cast<LightPayload*>(added->m_pObject)->m_Light;
                phase = 5;
                return;
            case 5:
                if (settled) Take(), phase = 6;
                return;
            case 6:
                Engine.DeleteObject(added);
                phase = 7;
                return;
            case 7: {
                // A second and more after the last change of lights, so the
                // lamp's switch is not held back by the one-second gate.
                if (!settled) return;
                EWorldObject* barrel = Engine.FindObjectByName("barrel");
                if (!barrel) return Fail("no barrel");
                Engine.HandleObjectDeath(barrel, nullptr, nullptr);
                waited = 0;
                phase = 8;
                return;
            }
            case 8:
                // Within a second of the death, as the lamp's action left it.
                if (waited < 1.0f) return;
                seen.wreck = Engine.FindObjectByName("barrel_broken") != nullptr;
                if (EWorldObject* lamp = Engine.FindObjectByName("lamp_barrel"))
                    seen.lampOffAfterDeath = !static_cast<LightPayload*>(lamp->m_pObject)->IsOn();
                Take();
                phase = 9;
                return;
            case 9:
                Engine.RunAction("lamp_barrel", 0);  // the switch again: on
                phase = 10;
                return;
            case 10:
                if (settled) Take(), phase = 11;
                return;
            case 11:
                if (EWorldObject* lamp = Engine.FindObjectByName("lamp_barrel")) Engine.DeleteObject(lamp);
                phase = 12;
                return;
            case 12:
                if (settled) Take(), phase = 13;
                return;
            default:
                seen.done = true;
                RequestQuit();
        }
    }
    float yaw = 0, pitch = 0;
};

struct RunResult {
    Seen seen;
    d3dximg::ImageLevel shot[kShots];
    bool ran = false;
};

const RunResult& RunOnce() {
    static RunResult run;
    static bool started = false;
    if (started) return run;
    started = true;
    if (!fs::exists(kData / "worlds" / "courtyard.w")) return run;
    testsupport::TempDataDir dir("light-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 800\nScreenHeight 600\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\nDrawTreeShadows 0\n"
               "drawlightrays 0\ndrawgrass 0\nDrawSprites 0\nNumLights 7\n"
               // The sky light's ambient is its whole colour: with the full
               // material ambient every vertex would be at its brightest
               // already, and no light could add to it.
               "MeshMaterialAmbient 0.2\nMeshMaterialDiffuse 0.5\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    LightLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    run.seen = life.seen;
    if (code != 0 || !life.seen.done) return run;
    const char* keep = std::getenv("LIGHT_RUN_KEEP");
    for (int i = 0; i < kShots; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "d2_screen%04d.bmp", i);
        if (!testsupport::DecodeImageFile((dir.path() / name).string(), run.shot[i])) return run;
        if (keep) fs::copy_file(dir.path() / name, fs::path(keep) / name, fs::copy_options::overwrite_existing);
    }
    run.ran = true;
    return run;
}

// The colour of a world point in a screenshot, per channel 0..255 (r, g, b),
// with the fog taken out again (it blends by the eye-space depth).
struct Rgb {
    float c[3];
};

bool Probe(const RunResult& r, int shot, const D3DXVECTOR3& p, Rgb* out) {
    int x, y;
    const d3dximg::ImageLevel& img = r.shot[shot];
    if (!Project(p, r.seen.view, r.seen.projection, int(img.width), int(img.height), &x, &y)) return false;
    const uint32_t c = Mean(img, x, y, 1);
    float f = 1;
    if (r.seen.fogOn) {
        D3DXVECTOR3 eye;
        D3DXVec3TransformCoord(&eye, &p, &r.seen.view);
        f = std::clamp((r.seen.fogFar - eye.z) / (r.seen.fogFar - r.seen.fogNear), 0.0f, 1.0f);
    }
    for (int k = 0; k < 3; ++k) {
        const int s = 16 - 8 * k;
        out->c[k] = (float(Channel(c, s)) - (1 - f) * float(Channel(r.seen.fogColor, s))) / f;
    }
    return true;
}

// What one light adds over what the vertex has without it: one value per
// floor vertex, from the channel the floor shows brightest.
struct Added {
    float ratio = 0;      // (with - without) / without
    float levels = 0;     // with - without
    float without = 0;
};

Added AddedAt(const RunResult& r, int with, const D3DXVECTOR3& p) {
    Rgb a{}, b{};
    EXPECT_TRUE(Probe(r, with, p, &a) && Probe(r, kBase, p, &b)) << p.x << " " << p.z << " off screen";
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (b.c[i] > b.c[k]) k = i;
    Added out;
    out.without = b.c[k];
    out.levels = a.c[k] - b.c[k];
    out.ratio = b.c[k] > 0 ? out.levels / b.c[k] : 0;
    EXPECT_LT(a.c[k], 250) << "saturated at " << p.x << " " << p.z;
    return out;
}

float Attenuation(float a0, float a1, float a2, float d) { return 1 / (a0 + a1 * d + a2 * d * d); }

// The device's term of a point light on a floor vertex (normal up), without
// its colour.
float PointTerm(const D3DXVECTOR3& light, float range, float a0, float a1, float a2, const D3DXVECTOR3& v) {
    const D3DXVECTOR3 d = light - v;
    const float dist = D3DXVec3Length(&d);
    if (dist > range) return 0;
    return Attenuation(a0, a1, a2, dist) * std::max(0.0f, d.y / dist);
}

float SpotTerm(const pgfx::D3DLIGHT8& s, const D3DXVECTOR3& v) {
    const D3DXVECTOR3 pos(s.Position.x, s.Position.y, s.Position.z);
    D3DXVECTOR3 dir(s.Direction.x, s.Direction.y, s.Direction.z);
    D3DXVec3Normalize(&dir, &dir);
    D3DXVECTOR3 toV = v - pos;
    const float dist = D3DXVec3Length(&toV);
    const float rho = D3DXVec3Dot(&toV, &dir) / dist;
    const float inner = std::cos(s.Theta / 2), outer = std::cos(s.Phi / 2);
    float cone = 1;
    if (rho <= outer) cone = 0;
    else if (rho <= inner) cone = std::pow((rho - outer) / (inner - outer), s.Falloff);
    return cone * PointTerm(pos, s.Range, s.Attenuation0, s.Attenuation1, s.Attenuation2, v);
}

#define NEED_RUN()                                                              \
    const RunResult& r = RunOnce();                                             \
    if (!fs::exists(kData / "worlds" / "courtyard.w"))                          \
        GTEST_SKIP() << "needs the sample data in " << kData;                   \
    ASSERT_TRUE(r.ran) << "the run did not give its screenshots: " << r.seen.why

}  // namespace

TEST(LightRun, PointLightPoolFollowsTheDeviceFormulaAndEndsAtItsRange) {
    NEED_RUN();
    EXPECT_LT(r.seen.forward.y, -0.5f) << "the camera looks down at the yard";
    // Floor vertices round the light, at distances 150 (under it), 187, 235
    // and 291.5 (just inside the range); beyond it at 308 and 339.
    const D3DXVECTOR3 under(250, 0, -3350);
    const D3DXVECTOR3 lit[] = {{350, 0, -3300}, {100, 0, -3450}, {0, 0, -3350}};
    const D3DXVECTOR3 beyond[] = {{0, 0, -3250}, {550, 0, -3300}};
    const Added ref = AddedAt(r, kWithPoint, under);
    const float refTerm = PointTerm(kPoint, kPointRange, 1, kPointA1, 0, under);
    EXPECT_GT(ref.levels, 20) << "a pool of light under the lamp";
    for (const D3DXVECTOR3& v : lit) {
        const Added a = AddedAt(r, kWithPoint, v);
        const float want = PointTerm(kPoint, kPointRange, 1, kPointA1, 0, v) / refTerm;
        EXPECT_NEAR(a.ratio / ref.ratio, want, 0.04f + 0.1f * want) << v.x << " " << v.z << " adds " << a.levels;
        EXPECT_GT(a.levels, 4) << v.x << " " << v.z;
    }
    for (const D3DXVECTOR3& v : beyond) {
        ASSERT_EQ(PointTerm(kPoint, kPointRange, 1, kPointA1, 0, v), 0);
        EXPECT_NEAR(AddedAt(r, kWithPoint, v).levels, 0, 1.5f) << v.x << " " << v.z << " lies beyond the range";
    }
}

TEST(LightRun, SpotLightsItsInnerConeFullyTheRimByTheFalloffAndNothingBehind) {
    NEED_RUN();
    const pgfx::D3DLIGHT8& s = r.seen.spot;
    ASSERT_EQ(s.Type, pgfx::D3DLIGHT_SPOT);
    EXPECT_NEAR(s.Direction.x, -s.Direction.y, 1e-3f) << "45 degrees down";
    EXPECT_NEAR(s.Direction.z, 0, 1e-3f);
    EXPECT_EQ(s.Range, 640);
    EXPECT_FLOAT_EQ(s.Theta, 1.5707964f);
    // Inside the inner cone (rho 0.95), on the rim between the cones (rho
    // 0.29 and 0.5), and behind the outer one.
    const D3DXVECTOR3 inner(300, 0, -3350);
    const D3DXVECTOR3 others[] = {{400, 0, -3300}, {200, 0, -3300}, {250, 0, -3450}};
    const D3DXVECTOR3 behind[] = {{100, 0, -3350}, {50, 0, -3250}};
    const Added ref = AddedAt(r, kWithSpot, inner);
    const float refTerm = SpotTerm(s, inner);
    EXPECT_GT(ref.levels, 20) << "the spot's pool";
    for (const D3DXVECTOR3& v : others) {
        const Added a = AddedAt(r, kWithSpot, v);
        const float want = SpotTerm(s, v) / refTerm;
        EXPECT_NEAR(a.ratio / ref.ratio, want, 0.04f + 0.1f * want) << v.x << " " << v.z << " adds " << a.levels;
    }
    for (const D3DXVECTOR3& v : behind) {
        ASSERT_EQ(SpotTerm(s, v), 0);
        EXPECT_NEAR(AddedAt(r, kWithSpot, v).levels, 0, 1.5f) << v.x << " " << v.z << " lies behind the cone";
    }
}

TEST(LightRun, BarrelsDeathSwitchesItsLampOffOverTheWreck) {
    NEED_RUN();
    ASSERT_TRUE(r.seen.wreck) << "the barrel left its wreck";
    EXPECT_TRUE(r.seen.lampOffAfterDeath);
    // The wreck's side that faces the camera, where lamp_barrel (160 up,
    // 100 towards the camera) shines when it is on.
    int lighter = 0, compared = 0;
    for (float x : {285.0f, 300.0f, 315.0f})
        for (float y : {12.0f, 24.0f}) {
            const D3DXVECTOR3 p(x, y, -3950 + 30);
            Rgb off{}, on{}, gone{};
            ASSERT_TRUE(Probe(r, kBarrelOffByAction, p, &off) && Probe(r, kBarrelOnAgain, p, &on) &&
                        Probe(r, kBarrelLampDeleted, p, &gone));
            ++compared;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(off.c[k], gone.c[k], 2.5f) << x << " " << y << " channel " << k;
            lighter += on.c[0] > gone.c[0] + 10;
        }
    EXPECT_EQ(lighter, compared) << "switched on again, the red lamp lights the wreck";
}
