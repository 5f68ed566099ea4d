// The sprite passes on the real device (an OpenGL context, offscreen under
// the tests' video driver): each expected colour is computed here from the
// passes' blend table and the scene the test draws.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/TempDir.h"
#include "world/sprites/SpriteMgr.h"
#include "world/texture/ETextureMgr.h"

using namespace pgfx;
using namespace gfxtest;
using namespace spriteflags;

namespace {

// Red 64, green 96, blue 128. Frame clears to this colour, so finding it at a sample point means
// that nothing was drawn there.
constexpr uint32_t kBackground = 0xFF406080u;
constexpr float kNear = 1.0f, kFar = 1000.0f;

// Channels run from 0 to 1 as doubles, so multiplying two colours is the texture stage's modulate.
// Rounding to 8 bits is left to the end, and the tests allow a tolerance of 2 or 3.
struct Colour {
    double r, g, b, a;
};
Colour Of(uint32_t argb) {
    return {Channel(argb, 16) / 255.0, Channel(argb, 8) / 255.0, Channel(argb, 0) / 255.0, Channel(argb, 24) / 255.0};
}
// Alpha is dropped here, so the value an expected colour carries in a has no effect on a
// comparison.
uint32_t Pack(const Colour& c) { return Rgb(c.r, c.g, c.b); }
Colour Mul(const Colour& x, const Colour& y) { return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a}; }

// Every texel is the same, so the sampled colour does not depend on filtering or on where in the
// quad a test reads.
std::string SolidTga(uint32_t argb, uint32_t w = 4, uint32_t h = 4) {
    return imgwrite::Tga(w, h, std::vector<uint32_t>(size_t(w) * h, argb), {2, 32, false, false, 8, 24, ""});
}

// Runs the global Engine, Camera, TextureMgr and SpriteMgr on a real device. A test adds sprites,
// draws them inside Frame, and reads the returned pixels at world points. Those points go through
// the same view and projection matrices that the device was given, so expected positions can be
// written in world units.
class SpritePixels : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        // A fatal assertion leaves only the function it stands in, so the base SetUp and
        // CreateDevice both return here after a failure and must be checked before the device is
        // used.
        if (HasFatalFailure()) return;
        CreateDevice(Params(true));
        if (HasFatalFailure()) return;
        saved = g_Settings;
        savedFar = Camera.farZ;
        // The same pixels under three names let sprites with different blend kinds use separate
        // textures while sharing one expected-colour formula.
        dir.write("tex.tga", SolidTga(tex));
        dir.write("tex2.tga", SolidTga(tex));
        dir.write("tex3.tga", SolidTga(tex));
        dir.write("opaque.tga", SolidTga(0xFFC0A080u));
        // Left half alpha 71, right half alpha 200.
        std::vector<uint32_t> halves(8 * 4);
        // Both halves have the same red, green and blue, so only alpha can make them draw
        // differently. 71 is one below the limit of 72 that the sky-lit test checks.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) halves[size_t(y) * 8 + x] = (x < 4 ? 0x47000000u : 0xC8000000u) | 0xE0C0A0u;
        dir.write("halves.tga", imgwrite::Tga(8, 4, halves, {2, 32, false, false, 8, 24, ""}));
        Engine.m_pDevice = dev;
        TextureMgr.SetDevice(dev);
        TextureMgr.Init();
        SpriteMgr.SetDevice(dev);
        SpriteMgr.Init();
        Engine.m_fFrameTime = 0.02f;
        Camera.farZ = kFar;
        // LookAt and Zoom also fill view and proj, which have no initial value, so both must run
        // before the first Project call.
        LookAt({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
        Zoom(2);
        // With lighting off, the vertices' own diffuse colours are used, which the expected
        // colours rely on.
        dev->SetRenderState(D3DRS_LIGHTING, 0);
    }
    // The projection, `z` times narrower than 90 degrees.
    void Zoom(float z) {
        // With scale z the picture reaches depth / z units to each side of the axis: Zoom(2) shows
        // 50 units each way at depth 100. The same scale is used on both axes whatever the
        // picture's shape, and Project stays in step because it reads the same matrix.
        D3DMATRIX pm = Perspective(kNear, kFar);
        pm.m[0][0] = pm.m[1][1] = z;
        std::memcpy(&proj, &pm, sizeof pm);
        dev->SetTransform(D3DTS_PROJECTION, &pm);
    }
    // Undoes SetUp in reverse. Sprites and textures go while the managers still have the device,
    // and the globals let go of it before the base fixture takes it down.
    void TearDown() override {
        SpriteMgr.DeleteAll();
        SpriteMgr.SetDevice(nullptr);
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        Engine.m_pDevice = nullptr;
        g_Settings = saved;
        Camera.farZ = savedFar;
        DeviceFixture::TearDown();
    }
    // Builds an orthonormal left-handed basis, so up need only be not parallel to fwd. Looking
    // along (0,0,1) with up (0,1,0) gives right (1,0,0). Camera and the view matrix are set from
    // the same vectors; if they differed, camera-facing quads would not land where Project expects
    // them.
    void LookAt(D3DXVECTOR3 eye, D3DXVECTOR3 fwd, D3DXVECTOR3 up) {
        D3DXVec3Normalize(&fwd, &fwd);
        D3DXVECTOR3 right;
        D3DXVec3Cross(&right, &up, &fwd);
        D3DXVec3Normalize(&right, &right);
        D3DXVec3Cross(&up, &fwd, &right);
        Camera.position = eye;
        Camera.forwardAxis = fwd;
        Camera.upAxis = up;
        Camera.rightAxis = right;
        const D3DXVECTOR3 at = eye + fwd;
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        dev->SetTransform(D3DTS_VIEW, &view);
    }
    strSingleSprite* Add(const char* name, D3DXVECTOR3 pos, uint32_t flags, uint32_t state, D3DXVECTOR3 size,
                         uint32_t color = 0xFFFFFFFFu) {
        // The fixture owns each object through a pointer, so its address stays the same when the
        // vector grows.
        objects.push_back(std::make_unique<EWorldObject>());
        objects.back()->m_bActive = 1;
        ObjectDesc desc;
        std::snprintf(desc.fileName, sizeof desc.fileName, "%s", name);
        desc.position = pos;
        // The scale is the full width and height: {50, 30, 1} gives a quad reaching 25 to each
        // side and 15 up and down.
        desc.scale = size;
        desc.flags = int32_t(flags);
        desc.state = int32_t(state);
        int32_t h = 0;
        strSingleSprite* s = SpriteMgr.AddSprite(objects.back().get(), desc, &h);
        // A failure is recorded without stopping the test, so the null check below is still needed
        // and a caller may get null.
        EXPECT_NE(s, nullptr) << name;
        objects.back()->m_pObject = s;
        if (s) s->SetColor(color);
        return s;
    }
    // Screen pixel of a world point.
    void Project(const D3DXVECTOR3& p, int* x, int* y) const {
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &view, &proj);
        D3DXVECTOR4 c;
        // The point must lie in front of the camera, since the result is divided by w. Screen y
        // runs downward, hence the flipped sign. Under Zoom(2) from the origin, (-20, 12, 100)
        // becomes (-0.4, 0.24), which is 0.3 of the width and 0.38 of the height.
        D3DXVec3Transform(&c, &p, &vp);
        *x = int(std::floor((c.x / c.w * 0.5f + 0.5f) * float(kWidth)));
        *y = int(std::floor((0.5f - c.y / c.w * 0.5f) * float(kHeight)));
    }
    uint32_t PixelAt(const std::vector<uint32_t>& px, const D3DXVECTOR3& p) const {
        int x, y;
        Project(p, &x, &y);
        EXPECT_TRUE(x >= 0 && y >= 0 && x < int(kWidth) && y < int(kHeight)) << x << ", " << y;
        // The check above does not stop the test, so the clamp keeps the read inside the picture
        // when a point falls outside it.
        return At(px, std::clamp(x, 0, int(kWidth) - 1), std::clamp(y, 0, int(kHeight) - 1));
    }
    // Each call starts from a cleared colour and the farthest depth, so frames do not affect each
    // other's pixels. The pixels are returned by value and stay valid after the sprites are
    // deleted.
    std::vector<uint32_t> Frame(const std::function<void()>& draw) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        dev->BeginScene();
        // As the mesh passes leave them.
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        SpriteMgr.Update();
        draw();
        dev->EndScene();
        return Read();
    }
    // An opaque world-space square facing the camera on +z, at depth z.
    void Wall(float z, float half, uint32_t color, float cx = 0) {
        const float l = cx - half, r = cx + half;
        ColorVertex v[6] = {{l, half, z, color}, {r, half, z, color}, {r, -half, z, color},
                            {l, half, z, color}, {r, -half, z, color}, {l, -half, z, color}};
        D3DXMATRIX id;
        D3DXMatrixIdentity(&id);
        // Wall can follow a sprite pass, so it sets the transform, culling, texture and vertex
        // format itself. Depth states are left as they are.
        dev->SetTransform(D3DTS_WORLD, &id);
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        dev->SetTexture(0, nullptr);
        dev->SetVertexShader(kColorFvf);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ColorVertex));
    }
    void DeleteAllSprites() {
        // The objects stay in the vector, so in a loop DeleteSprite is handed those of earlier
        // rounds again.
        for (auto& o : objects) SpriteMgr.DeleteSprite(o.get());
    }

    static constexpr uint32_t tex = 0x80C86428u;  // alpha 128, (200, 100, 40)
    testsupport::TempDataDir dir{"sprite-pixels"};
    GlobalSettings saved;
    float savedFar = 0;
    D3DXMATRIX view, proj;
    std::vector<std::unique_ptr<EWorldObject>> objects;
};

TEST_F(SpritePixels, CameraFacingQuadCornersFromThreeOrientations) {
    struct View {
        const char* what;
        D3DXVECTOR3 eye, fwd, up;
    } views[] = {
        {"along +z", {0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"yawed and pitched", {30, -10, 5}, {0.6f, 0.3f, -0.74f}, {0, 1, 0}},
        {"rolled", {-5, 20, 7}, {-0.8f, 0, 0.6f}, {0.5f, 0.866f, 0}},
    };
    for (const View& v : views) {
        LookAt(v.eye, v.fwd, v.up);
        // The centre lies off the view axis, by 8 right and 5 down, so that a swapped or mirrored
        // axis would move the quad on screen.
        const D3DXVECTOR3 P = Camera.position + Camera.forwardAxis * 100 + Camera.rightAxis * 8 + Camera.upAxis * -5;
        Add("opaque.tga", P, 0, kEnabled, {50, 30, 1});
        const D3DXVECTOR3 U = Camera.upAxis * 15, R = Camera.rightAxis * 25;
        const std::vector<uint32_t> px = Frame([&] { SpriteMgr.Render(); });
        const uint32_t want = 0xFFC0A080u;
        // Just inside and just outside each of the four corners P +- U +- R.
        for (float su : {-1.0f, 1.0f})
            for (float sr : {-1.0f, 1.0f}) {
                // Inside means 10.5 of 15 along up and 20 of 25 along right; outside means 19.5
                // and 30.
                EXPECT_TRUE(Near(PixelAt(px, P + U * (su * 0.7f) + R * (sr * 0.8f)), want, 2)) << v.what;
                EXPECT_TRUE(Near(PixelAt(px, P + U * (su * 1.3f) + R * (sr * 1.2f)), kBackground, 2)) << v.what;
            }
        // Off one side only: the half-width is 25 along right, 15 along up.
        EXPECT_TRUE(Near(PixelAt(px, P + R * 1.3f), kBackground, 2)) << v.what;
        EXPECT_TRUE(Near(PixelAt(px, P + U * 0.6f), want, 2)) << v.what;
        DeleteAllSprites();
    }
}

TEST_F(SpritePixels, OrientedQuadUsesItsOwnAxes) {
    strSingleSprite* s = Add("opaque.tga", {0, 0, 100}, 0, kEnabled | kOriented, {60, 20, 1});
    Orientation o;
    o.FromYawPitchRoll(0.0f, 0.0f, 0.7f);  // rolled about the view axis
    s->SetOrientation(o);
    // Read after SetOrientation, so the sample points follow the sprite's rolled axes. The lengths
    // are half of 20 and half of 60.
    const D3DXVECTOR3 U = s->up * 10, R = s->right * 30;
    ASSERT_GT(std::fabs(s->right.y), 0.3f) << "the sprite's right axis is not the camera's";
    const std::vector<uint32_t> px = Frame([&] { SpriteMgr.Render(); });
    EXPECT_TRUE(Near(PixelAt(px, s->position + R * 0.85f), 0xFFC0A080u, 2));
    EXPECT_TRUE(Near(PixelAt(px, s->position - R * 0.85f + U * 0.5f), 0xFFC0A080u, 2));
    // Along the camera's right at the same distance: outside the rolled quad.
    EXPECT_TRUE(Near(PixelAt(px, s->position + D3DXVECTOR3(26, 0, 0)), kBackground, 2));
}

TEST_F(SpritePixels, BlendKindsOverAKnownBackground) {
    const Colour t = Of(tex), bg = Of(kBackground);
    // Green is about half, so the two multiply kinds can be told apart: over the background's 96,
    // texture alone gives about 38 and texture x diffuse about 19.
    const uint32_t diffuse = 0xFFFF80C0u;
    const Colour c = Of(diffuse);
    const Colour src = Mul(t, c);  // texture x diffuse, colour and alpha
    // For red: 200 x 0.502 + 64 x 0.498, about 132.
    const Colour normal = {src.r * src.a + bg.r * (1 - src.a), src.g * src.a + bg.g * (1 - src.a),
                           src.b * src.a + bg.b * (1 - src.a), 1};
    const Colour mulGeneral = Mul(bg, t);    // texture alone
    const Colour mulStain = Mul(bg, src);    // texture x diffuse
    // The source is weighted by its own colour and alpha plays no part. For red: 64 + 200 x 200 /
    // 255, about 221.
    const Colour add = {bg.r + src.r * src.r, bg.g + src.g * src.g, bg.b + src.b * src.b, 1};
    struct Case {
        const char* what;
        uint32_t flags;
        bool stain;
        Colour want;
    } cases[] = {
        {"normal", 0, false, normal},
        {"multiply, general pass", kMultiply, false, mulGeneral},
        {"additive, general pass", kAdditive, false, add},
        {"normal, stain pass", kStain, true, normal},
        {"multiply, stain pass", kStain | kMultiply, true, mulStain},
    };
    for (const Case& k : cases) {
        Add("tex.tga", {0, 0, 100}, k.flags, kEnabled, {40, 40, 1}, diffuse);
        const std::vector<uint32_t> px = Frame([&] {
            if (k.stain) SpriteMgr.RenderStainSprites();
            else SpriteMgr.Render();
        });
        EXPECT_TRUE(Near(PixelAt(px, {0, 0, 100}), Pack(k.want), 3)) << k.what;
        // Each case reuses tex.tga with other flags, so the manager is emptied and set up anew.
        // The objects go last, after the sprites that were added for them.
        SpriteMgr.DeleteAll();
        SpriteMgr.Init();
        objects.clear();
    }
    // The stain pass's additive kind keeps the stage of its multiply kind
    // (texture x diffuse): one multiply stain group beside, one additive.
    Add("tex2.tga", {-15, 0, 100}, kStain | kMultiply, kEnabled, {20, 20, 1}, diffuse);
    Add("tex3.tga", {15, 0, 100}, kStain | kAdditive, kEnabled, {20, 20, 1}, diffuse);
    const std::vector<uint32_t> px = Frame([&] { SpriteMgr.RenderStainSprites(); });
    EXPECT_TRUE(Near(PixelAt(px, {-15, 0, 100}), Pack(mulStain), 3));
    EXPECT_TRUE(Near(PixelAt(px, {15, 0, 100}), Pack(add), 3));
}

TEST_F(SpritePixels, BigGroupOnlyInTheSkyLitPassInTheSkyLight) {
    const uint32_t sky = 0x00C09060u;  // its alpha is replaced by 255
    Engine.SetSkyLightColor(sky);
    // The sprite's own colour is almost black and almost transparent. If the pass used it in place
    // of the sky light, the result would stay close to the background.
    Add("halves.tga", {0, 0, 100}, kBig, kEnabled, {60, 30, 1}, 0x01010101u);
    const std::vector<uint32_t> general = Frame([&] { SpriteMgr.Render(); });
    // This point is in the half with alpha 200, so the alpha test cannot be what keeps it empty.
    EXPECT_TRUE(Near(PixelAt(general, {15, 0, 100}), kBackground, 2)) << "not drawn by the general pass";
    const std::vector<uint32_t> px = Frame([&] { SpriteMgr.RenderSkyLitSprites(); });
    const Colour t = Of(0xC8E0C0A0u), bg = Of(kBackground), s = Of(sky | 0xFF000000u);
    const Colour src = Mul(t, s);
    const Colour want = {src.r * src.a + bg.r * (1 - src.a), src.g * src.a + bg.g * (1 - src.a),
                         src.b * src.a + bg.b * (1 - src.a), 1};
    // 22 units out is well away from the seam at x 0, where filtering would mix the two alphas.
    // Red comes to about 146.
    EXPECT_TRUE(Near(PixelAt(px, {22, 0, 100}), Pack(want), 3)) << "alpha 200: drawn in the sky-light colour";
    EXPECT_TRUE(Near(PixelAt(px, {-22, 0, 100}), kBackground, 2)) << "alpha 71 fails the test at 72";
}

TEST_F(SpritePixels, StainSpriteWritesNoDepthAndIsDepthTested) {
    Add("opaque.tga", {0, 0, 100}, kStain, kEnabled, {60, 40, 1});
    const std::vector<uint32_t> px = Frame([&] {
        // At depth 50 a half-width of 5 hides 10 units each way at the stain's depth, so the
        // sample at x -20 below is clear of it.
        Wall(50, 5, 0xFF00FF00u);  // a nearer mesh hides the stain where it lies
        SpriteMgr.RenderStainSprites();
        // Farther, over the stain's right part on screen: drawn, since the
        // stain wrote no depth.
        Wall(200, 10, 0xFFFF0000u, 40);
    });
    EXPECT_TRUE(Near(PixelAt(px, {0, 0, 50}), 0xFF00FF00u, 2)) << "behind the nearer mesh";
    EXPECT_TRUE(Near(PixelAt(px, {-20, 12, 100}), 0xFFC0A080u, 2)) << "the stain";
    // This point falls on the same pixel as (20, 0, 100), inside the stain's 30 units. Had the
    // stain written depth, the wall at 200 would fail against it.
    EXPECT_TRUE(Near(PixelAt(px, {40, 0, 200}), 0xFFFF0000u, 2)) << "a farther mesh over the stain";
}

TEST_F(SpritePixels, DepthTestFollowsTheFirstSlotsStateBit) {
    for (bool noDepth : {true, false}) {
        // Each round has a single sprite, so its state bit is the one that decides for the group.
        Add("opaque.tga", {0, 0, 100}, 0, kEnabled | (noDepth ? kNoDepthTest : 0), {80, 40, 1});
        const std::vector<uint32_t> px = Frame([&] {
            // The wall covers 20 units each way at the sprite's depth. The centre therefore shows
            // which of the two won, while x 30 is sprite in both rounds.
            Wall(50, 10, 0xFF00FF00u);
            SpriteMgr.Render();
        });
        EXPECT_TRUE(Near(PixelAt(px, {0, 0, 100}), noDepth ? 0xFFC0A080u : 0xFF00FF00u, 2)) << noDepth;
        EXPECT_TRUE(Near(PixelAt(px, {30, 0, 100}), 0xFFC0A080u, 2)) << "beside the mesh";
        DeleteAllSprites();
    }
}

TEST_F(SpritePixels, GrowingSpriteAtTwoHundredUnits) {
    // Half-extent 0.05 x sqrt(200) x 10 = 7.07 with flag 0x400, else 5.
    Zoom(16);
    // Zoom(16) shows only 12.5 units each way at depth 200, so the gap between 5 and 7.07 is many
    // pixels wide.
    for (bool grows : {true, false}) {
        Add("opaque.tga", {0, 0, 200}, grows ? kGrows : 0, kEnabled, {10, 10, 1});
        const std::vector<uint32_t> px = Frame([&] { SpriteMgr.Render(); });
        // 6.2 lies between the two half-extents and tells them apart; 4.2 is inside both and 8.2
        // is outside both.
        EXPECT_TRUE(Near(PixelAt(px, {6.2f, 0, 200}), grows ? 0xFFC0A080u : kBackground, 2)) << grows;
        EXPECT_TRUE(Near(PixelAt(px, {0, 4.2f, 200}), 0xFFC0A080u, 2)) << grows;
        EXPECT_TRUE(Near(PixelAt(px, {8.2f, 0, 200}), kBackground, 2)) << grows;
        DeleteAllSprites();
    }
}

}  // namespace
