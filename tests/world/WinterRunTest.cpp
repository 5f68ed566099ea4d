// The winter courtyard in the real program, from the default camera. Snow is
// started once the world runs, as the game does for a level block that says
// `winter`, and the player's frame counter is put past 120. Three
// screenshots of one view: with everything, without the snow clouds, and
// without the snow and the flare too; the probes compare them where the
// clouds, the flakes and the flare's elements project and where none of
// them does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console/GlobalSettings.h"
#include "core/math/Orientation.h"
#include "game/CMainGame.h"
#include "tests/world/WeatherRunSupport.h"
#include "world/sky/lensflare.h"
#include "world/weather/Snow.h"
#include "world/weather/SnowClouds.h"

namespace {

using namespace weatherrun;
using rendertest::Distance;
using rendertest::Luma;
using rendertest::Mean;

// A flare element as the second screenshot shows it.
struct Element {
    D3DXVECTOR3 position{0, 0, 0};
    float size = 0;
    bool on = false;
};

struct WinterRun {
    Shots shots;
    D3DXVECTOR3 eye{0, 0, 0}, forward{0, 0, 1}, right{1, 0, 0}, up{0, 1, 0};
    bool snowStarted = false, flareShown = false;
    D3DXVECTOR3 cloud{0, 0, 0};  // the cloud over the marker, at the first screenshot
    std::vector<D3DXVECTOR3> flakes;  // at the second, with their sway
    Element elements[lensflare::kElements];
};

const WinterRun& RunWinter() {
    static WinterRun r;
    static bool done = false;
    if (done) return r;
    done = true;
    static testsupport::TempDataDir dir("winter-run");
    Hooks h;
    h.start = [] {
        Snow.Init();
        r.snowStarted = Snow.m_bInitialised != 0;
        // The flakes hold still (they sway in place), so that the three
        // screenshots show them where the second one's capture has them.
        Snow.m_vVelocity[0] = Snow.m_vVelocity[1] = D3DXVECTOR3(0, 0, 0);
    };
    h.frame = [] { MainGame.m_Player.m_iFrameCounter = 120; };
    Step all, noClouds, bare;
    all.capture = [] {
        r.eye = Camera.position;
        r.forward = Camera.forwardAxis;
        r.right = Camera.rightAxis;
        r.up = Camera.upAxis;
        if (EWorldObject* c = SnowClouds.m_pClouds[6][6]) Engine.GetObjectPosition(c, &r.cloud);
    };
    noClouds.before = [] { g_Settings.DrawSnowClouds = 0; };
    noClouds.capture = [] {
        const float a = Snow.m_fClock * 4;
        const D3DXVECTOR3 sway[2] = {{2 * std::sin(a), 0, 1.5f * std::cos(a)},
                                     {1.5f * std::sin(a + 3.1415927f), 0, 2 * std::cos(a + 3.1415927f)}};
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < Snow.m_iCount; ++i) r.flakes.push_back(Snow.m_vPos[l][i] + sway[l]);
        r.flareShown = lensflare.m_bShown != 0;
        for (int i = 0; i < lensflare::kElements; ++i) {
            EWorldObject* e = lensflare.m_pElements[i];
            if (!e) continue;
            D3DXVECTOR3 scale{0, 0, 0};
            Engine.GetObjectPosition(e, &r.elements[i].position);
            Engine.GetObjectScale(e, &scale);
            r.elements[i].size = scale.x;
            r.elements[i].on = (Engine.GetObjectState(e) & 1) != 0;
        }
    };
    bare.before = [] {
        g_Settings.drawsnow = 0;
        g_Settings.UpdateLensFlare = 0;
        lensflare.Hide();
    };
    h.steps = {all, noClouds, bare};
    r.shots = RunShots(dir, "worlds\\courtyard_winter.w", "SnowNumFlakes 4096\nDrawStencilShadows 0\n", h);
    return r;
}

// The screen circle of a world point with a half-size along the camera's
// right axis (false off screen).
struct Circle {
    int x = 0, y = 0;
    float radius = 0;
};
bool ScreenCircle(const WinterRun& r, const D3DXVECTOR3& p, float half, Circle* c) {
    int ex = 0, ey = 0;
    if (!Pixel(r.shots, p, &c->x, &c->y)) return false;
    Pixel(r.shots, p + r.right * half, &ex, &ey);
    c->radius = std::hypot(float(ex - c->x), float(ey - c->y));
    return true;
}

// True when a flare element or a flake near enough to show covers (x, y).
bool Covered(const WinterRun& r, int x, int y, float margin) {
    for (const Element& e : r.elements) {
        Circle c;
        if (e.on && ScreenCircle(r, e.position, e.size / 2, &c) && std::hypot(float(x - c.x), float(y - c.y)) < c.radius + margin)
            return true;
    }
    for (const D3DXVECTOR3& f : r.flakes) {
        Circle c;
        if (ScreenCircle(r, f, 2, &c) && std::hypot(float(x - c.x), float(y - c.y)) < c.radius + margin) return true;
    }
    return false;
}

// The screen row of the horizon: a point far ahead at the eye's height.
int HorizonRow(const WinterRun& r) {
    int x = 0, y = 0;
    const D3DXVECTOR3 ahead{r.forward.x, 0, r.forward.z};
    Pixel(r.shots, r.eye + ahead * 100000, &x, &y);
    return y;
}

// The share of sky points (a grid above the horizon, away from the flare and
// the flakes) that screenshots a and b show alike.
double SkyAlike(const WinterRun& r, int a, int b) {
    const int w = int(r.shots.images[0].width), horizon = HorizonRow(r);
    int points = 0, same = 0;
    for (int y = 16; y < horizon - 16; y += 24)
        for (int x = 16; x < w - 16; x += 24) {
            if (Covered(r, x, y, 10)) continue;
            ++points;
            same += Distance(Mean(r.shots.images[size_t(a)], x, y, 1), Mean(r.shots.images[size_t(b)], x, y, 1)) <= 12;
        }
    EXPECT_GT(points, 100);
    return points ? double(same) / points : 0;
}

}  // namespace

TEST(WinterRun, SunAheadOfTheDefaultCameraAndAboveIt) {
    const WinterRun& r = RunWinter();
    if (!r.shots.ran) GTEST_SKIP() << "needs the sample data in " << kData;
    std::ifstream f(kData / "worlds" / "courtyard_winter.w");
    std::string line;
    float pitch = 0, rotation = 0;
    bool found = false;
    while (std::getline(f, line)) {
        std::istringstream ss(line);
        std::string key;
        ss >> key;
        if (key == "sky_shadows_direction") found = bool(ss >> pitch >> rotation);
    }
    ASSERT_TRUE(found);
    Orientation o;
    o.FromYawPitchRoll(rotation * 3.14159265f / 180, pitch * 3.14159265f / 180, 0);
    D3DXVECTOR3 s;
    D3DXVec3Normalize(&s, o.GetForward());
    const D3DXVECTOR3 F = r.forward;
    EXPECT_LT(D3DXVec3Dot(&F, &s), 0) << "the sun lies ahead";
    EXPECT_LT(s.y, 0) << "and above: its light falls";
    auto denominator = [](float d) { return (d > -0.0001f && d < 0.0001f) ? 0.01f : d; };
    const float hs = (s.z * F.x - s.x * F.z) / denominator(std::hypot(s.x, s.z) * std::hypot(F.x, F.z));
    const float vs = (F.x * s.y - s.x * F.y) / denominator(std::hypot(s.x, s.y) * std::hypot(F.x, F.y));
    EXPECT_GT(1.1309735f - std::sqrt(hs * hs + vs * vs), 0) << "inside the flare's cone";
    EXPECT_TRUE(r.flareShown);
    EXPECT_TRUE(r.snowStarted);
    EXPECT_EQ(r.shots.errorLog, "") << "the winter world reads without a complaint";
}

TEST(WinterRun, CloudVeilsTheYardBelowItsTopAndLeavesTheSky) {
    const WinterRun& r = RunWinter();
    if (!r.shots.ran) GTEST_SKIP() << "needs the sample data in " << kData;
    int x = 0, top = 0;
    // The top edge of the cloud over the marker (half its 1024 height up).
    ASSERT_TRUE(Pixel(r.shots, r.cloud + D3DXVECTOR3(0, 512, 0), &x, &top));
    const int w = int(r.shots.images[0].width), h = int(r.shots.images[0].height);
    int points = 0, veiled = 0;
    for (int y = top + 8; y < h - 4; y += 8)
        for (int px = 16; px < w - 16; px += 16) {
            if (Covered(r, px, y, 10)) continue;
            ++points;
            veiled += Distance(Mean(r.shots.images[0], px, y, 1), Mean(r.shots.images[1], px, y, 1)) > 12;
        }
    ASSERT_GT(points, 100);
    EXPECT_GE(veiled, points / 4) << veiled << " of " << points << " points below the cloud's top";
    EXPECT_GE(SkyAlike(r, 0, 1), 0.97);
}

TEST(WinterRun, FlakesShowWhereTheyProjectOverTheSky) {
    const WinterRun& r = RunWinter();
    if (!r.shots.ran) GTEST_SKIP() << "needs the sample data in " << kData;
    const int horizon = HorizonRow(r);
    int flakes = 0, white = 0;
    for (const D3DXVECTOR3& f : r.flakes) {
        const D3DXVECTOR3 to = f - r.eye;
        const float d = D3DXVec3Dot(&to, &r.forward);
        if (d < 30 || d > 600) continue;
        Circle c;
        if (!ScreenCircle(r, f, 2, &c) || c.y > horizon - 4) continue;
        bool onFlare = false;
        for (const Element& e : r.elements) {
            Circle ec;
            onFlare |= e.on && ScreenCircle(r, e.position, e.size / 2, &ec) &&
                       std::hypot(float(c.x - ec.x), float(c.y - ec.y)) < ec.radius + 6;
        }
        if (onFlare) continue;
        ++flakes;
        white += Luma(r.shots.images[1].Pixel(uint32_t(c.x), uint32_t(c.y))) -
                     Luma(r.shots.images[2].Pixel(uint32_t(c.x), uint32_t(c.y))) >= 12;
    }
    ASSERT_GE(flakes, 5);
    EXPECT_GE(white, flakes * 7 / 10) << white << " of " << flakes << " flakes over the sky";
}

TEST(WinterRun, FlareAtItsElementsAndNowhereElse) {
    const WinterRun& r = RunWinter();
    if (!r.shots.ran) GTEST_SKIP() << "needs the sample data in " << kData;
    int elements = 0, bright = 0;
    for (int i = 0; i < lensflare::kElements; ++i) {
        const Element& e = r.elements[i];
        Circle c;
        if (!e.on || !ScreenCircle(r, e.position, e.size / 2, &c) || c.radius < 4) continue;
        // The most light it adds at its centre or on a ring at 0.7 of its
        // radius (the rings' pictures are clear in the middle).
        int gain = -255;
        for (int k = 0; k <= 8; ++k) {
            const float a = float(k) * 0.785398f, rr = k == 0 ? 0.0f : 0.7f * c.radius;
            const int x = c.x + int(rr * std::cos(a)), y = c.y + int(rr * std::sin(a));
            if (x < 1 || y < 1 || x + 1 >= int(r.shots.images[1].width) || y + 1 >= int(r.shots.images[1].height)) continue;
            gain = std::max(gain, Luma(Mean(r.shots.images[1], x, y, 1)) - Luma(Mean(r.shots.images[2], x, y, 1)));
        }
        if (i == lensflare::kSunDisc) EXPECT_GE(gain, 15) << "the sun disc";
        ++elements;
        bright += gain >= 6;
    }
    ASSERT_GE(elements, 4);
    EXPECT_GE(bright, elements * 3 / 4) << bright << " of " << elements << " elements";
    EXPECT_GE(SkyAlike(r, 1, 2), 0.97);
}
