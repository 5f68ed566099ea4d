// The camera without a device: projection and zoom, shake, colour channels
// and the fog variables, gamma ramp, the default view's axes and the save
// block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "tests/support/SeamDoubles.h"

namespace {

// The camera alone: no mouse, listener, weapon or player behind it.
testsupport::InertCameraServices g_NoOwners;

TEST(Camera, ProjectionAtZoomOneHasThe54DegreeView) {
    class Camera cam;
    cam.SetServices(&g_NoOwners);
    EXPECT_NEAR(cam.projection.m[0][0], 1.3764f, 1e-3f);  // horizontal half-angle 36 degrees
    EXPECT_NEAR(cam.projection.m[1][1], 1.9626f, 1e-3f);  // vertical half-angle 27 degrees
    EXPECT_EQ(cam.projection.m[2][2], 1.0f);
    EXPECT_EQ(cam.projection.m[2][3], 1.0f);
    EXPECT_EQ(cam.projection.m[3][2], -1.0f);
    EXPECT_EQ(cam.projection.m[3][3], 0.0f);
}

TEST(Camera, DefaultViewLooksAlongMinusZOnceItsAxesAreRecomputed) {
    class Camera cam;
    cam.SetServices(&g_NoOwners);
    EXPECT_EQ(cam.forwardAxis, D3DXVECTOR3(0, 0, 1));
    Engine.m_fFrameTime = 0.02f;
    cam.Update();  // follows the player: applies the requested orientation
    EXPECT_NEAR(cam.forwardAxis.z, -1.0f, 1e-5f);
    EXPECT_NEAR(cam.forwardAxis.x, 0.0f, 1e-5f);
    cam.BuildView();
    EXPECT_NEAR(cam.lookAt.z, -129.0f, 1e-3f);
    Engine.m_fFrameTime = 0;
}

TEST(Camera, ZoomStateMachine) {
    class Camera cam;
    cam.SetServices(&g_NoOwners);
    cam.frameTime = 0.05f;
    EXPECT_FALSE(cam.ZoomIn());                 // starts zooming in
    EXPECT_TRUE(cam.ZoomIn());                  // refused while zooming
    for (int i = 0; i < 10; ++i) cam.UpdateZoom();
    EXPECT_EQ(cam.zoomed, 1);
    EXPECT_FLOAT_EQ(cam.zoom, 0.33f);
    // The projection follows: the field of view is zoom x 54 degrees.
    EXPECT_NEAR(cam.projection.m[1][1], 6.3786f, 1e-3f);
    EXPECT_NEAR(cam.projection.m[0][0], 4.7536f, 1e-3f);
    EXPECT_TRUE(cam.ZoomIn());                  // refused while zoomed
    cam.ZoomOut();
    EXPECT_TRUE(cam.ZoomIn());                  // still zooming out
    cam.UpdateZoom();
    EXPECT_NEAR(cam.zoom, 0.53f, 1e-5f);
    for (int i = 0; i < 10; ++i) cam.UpdateZoom();
    EXPECT_EQ(cam.zoom, 1.0f);
    EXPECT_EQ(cam.zoomed, 0);
    EXPECT_EQ(cam.zoomingOut, 0);
}

TEST(Camera, ShakeEndsAfterPiSeconds) {
    class Camera cam;
    cam.SetServices(&g_NoOwners);
    cam.frameTime = 0.1f;
    cam.Shake(50);
    // The second frame, at phase pi - 0.1 (the first, at pi, has both sines 0):
    // y moves by 0.01 s p^4 sin(32p), x by t = 0.01 s p sin(96p) and z by -t.
    cam.BuildView();
    cam.BuildView();
    const float p = 3.14159265f - 0.1f;
    const float t = 0.5f * p * std::sin(96 * p);
    const D3DXVECTOR3 moved = cam.lookAt - (cam.position + cam.forwardAxis);
    EXPECT_NEAR(moved.x, t, 1e-3f);
    EXPECT_NEAR(moved.y, 0.5f * p * p * p * p * std::sin(32 * p), 1e-3f);
    EXPECT_NEAR(moved.z, -t, 1e-3f);
    cam.Shake(50);
    int frames = 0;
    while (cam.shakePhase > 0 && frames < 100) {
        cam.BuildView();
        ++frames;
    }
    EXPECT_EQ(frames, 32);  // ceil(pi / 0.1)
    cam.BuildView();
    EXPECT_EQ(cam.lookAt, cam.position + cam.forwardAxis);  // unshaken
}

TEST(Camera, FogColourSetsTheVariablesAndTheBackground) {
    class Camera cam;
    cam.SetServices(&g_NoOwners);
    cam.SetFogColor(0x00102030);
    float r = 0, g = 0, b = 0;
    ASSERT_TRUE(Console::GetVar("FogR", r));
    ASSERT_TRUE(Console::GetVar("FogG", g));
    ASSERT_TRUE(Console::GetVar("FogB", b));
    EXPECT_EQ(r, 16.0f);
    EXPECT_EQ(g, 32.0f);
    EXPECT_EQ(b, 48.0f);
    EXPECT_EQ(cam.GetBackgroundColor(), 0x00102030u);
    cam.SetFogG(300.7f);  // truncated and masked to 8 bits
    EXPECT_EQ(cam.GetFogG(), float(300 & 0xFF));
    // Console values reach the whole float range; they never make the
    // conversion undefined (the sanitizer build checks that).
    cam.SetFogG(3.0e38f);
    EXPECT_GE(cam.GetFogG(), 0.0f);
    EXPECT_LE(cam.GetFogG(), 255.0f);
    cam.SetFogG(-512.0f);
    EXPECT_EQ(cam.GetFogG(), 0.0f);
    cam.SetAmbientB(128);
    EXPECT_EQ(cam.GetAmbientB(), 128.0f);
    EXPECT_NEAR(cam.ambient[2], 128.0f / 255.0f, 1e-6f);
}

TEST(Camera, GammaIsClampedAndTheRampFollowsEachChannel) {
    class Camera cam;
    cam.SetServices(&g_NoOwners);
    cam.SetGamma(5);
    EXPECT_EQ(cam.GetGamma(), 3.0f);
    EXPECT_EQ(cam.GetGammaR(), 3.0f);
    EXPECT_EQ(cam.GetGammaB(), 3.0f);
    cam.SetGamma(0.05f);
    EXPECT_EQ(cam.GetGamma(), 0.2f);
    cam.SetGammaR(0);  // taken as 0.01
    EXPECT_EQ(cam.Ramp().red[255], 65535);
    EXPECT_EQ(cam.Ramp().red[128], 0);
    cam.SetGamma(1);
    EXPECT_EQ(cam.Ramp().green[0], 0);
    EXPECT_EQ(cam.Ramp().green[51], 13107);  // 0.2 x 65535
    // Each channel its own gamma, probed where truncating and rounding differ:
    // (64/255)^(1/2) x 65535 = 32831.69, (200/255)^2 x 65535 = 40313.73,
    // (200/255)^(1/1.5) x 65535 = 55735.66.
    cam.SetGammaR(2);
    cam.SetGammaG(0.5f);
    cam.SetGammaB(1.5f);
    EXPECT_EQ(cam.Ramp().red[64], 32831);
    EXPECT_EQ(cam.Ramp().green[200], 40313);
    EXPECT_EQ(cam.Ramp().blue[200], 55735);
}

float FloatAt(const std::vector<unsigned char>& b, size_t at) {
    float v;
    std::memcpy(&v, b.data() + at, 4);  // the build is little-endian, like the file
    return v;
}
uint32_t WordAt(const std::vector<unsigned char>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(Camera, SaveBlockLayoutAndRoundTrip) {
    // Every field its own value: two fields that trade places are seen.
    class Camera a;
    a.SetServices(&g_NoOwners);
    a.fogOn = 1, a.followPlayer = 0, a.orthographic = 1, a.zoomingOut = 0, a.zoomingIn = 1, a.zoomed = 0;
    a.SetBackgroundColor(0x00112233);
    a.fogColor = 0x00445566;
    a.ambientColor = 0x00778899;
    const float floats[9] = {0.5f, 1.25f, 30, 9000, 150, 7000, 0.75f, 480, 0.66f};
    float* fields[9] = {&a.recoil, &a.shakePhase, &a.shakeStrength, &a.farZ, &a.fogNear,
                        &a.fogFar, &a.recoilMax, &a.orthoHeight, &a.zoom};
    for (int i = 0; i < 9; ++i) *fields[i] = floats[i];
    a.applied.q = D3DXQUATERNION(0.1f, 0.2f, 0.3f, 0.9f);
    a.appliedBackup.q = D3DXQUATERNION(0.4f, 0, 0, 0.9f);
    a.target.q = D3DXQUATERNION(0.5f, 0, 0, 0.8f);
    a.targetBackup.q = D3DXQUATERNION(0.6f, 0, 0, 0.8f);
    a.applied.up = D3DXVECTOR3(7, 8, 9);  // the last float of an orientation
    const D3DXVECTOR3 vectors[6] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}};
    D3DXVECTOR3* vfields[6] = {&a.forwardAxis, &a.lookAt, &a.recoilDirection, &a.position, &a.rightAxis, &a.upAxis};
    for (int i = 0; i < 6; ++i) *vfields[i] = vectors[i];

    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    ASSERT_TRUE(a.SaveGame(f));
    // bytes 6, ints 3, floats 9, orientations 5 x 52, vectors 6 x 12
    ASSERT_EQ(std::ftell(f), 6 + 12 + 36 + 260 + 72);
    std::vector<unsigned char> bytes(386);
    std::rewind(f);
    ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 6), (std::vector<unsigned char>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(WordAt(bytes, 6), 0x00112233u);
    EXPECT_EQ(WordAt(bytes, 10), 0x00445566u);
    EXPECT_EQ(WordAt(bytes, 14), 0x00778899u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(FloatAt(bytes, 18 + 4 * i), floats[i]) << "float " << i;
    // Orientations at 54: applied, appliedBackup twice, target, targetBackup.
    const float firstOfOrientation[5] = {0.1f, 0.4f, 0.4f, 0.5f, 0.6f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(FloatAt(bytes, 54 + 52 * i), firstOfOrientation[i]) << "orientation " << i;
    EXPECT_EQ(FloatAt(bytes, 54 + 48), 9.0f);
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(FloatAt(bytes, 314 + 12 * i + 4 * k), (&vectors[i].x)[k]) << "vector " << i;

    std::rewind(f);
    class Camera b;
    b.SetServices(&g_NoOwners);
    ASSERT_TRUE(b.LoadGame(f));
    std::fclose(f);
    EXPECT_EQ((std::vector<int>{b.fogOn, b.followPlayer, b.orthographic, b.zoomingOut, b.zoomingIn, b.zoomed}),
              (std::vector<int>{1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(b.GetBackgroundColor(), 0x00112233u);
    EXPECT_EQ(b.GetFogColor(), 0x00445566u);
    EXPECT_EQ(b.GetAmbientColor(), 0x00778899u);
    const float loaded[9] = {b.recoil, b.shakePhase, b.shakeStrength, b.farZ, b.fogNear,
                             b.fogFar, b.recoilMax, b.orthoHeight, b.zoom};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(loaded[i], floats[i]) << "float " << i;
    EXPECT_EQ(b.applied.q.x, 0.1f);
    EXPECT_EQ(b.target.q.x, 0.5f);
    // The backups equal the loaded orientations.
    EXPECT_EQ(b.appliedBackup.q.x, 0.1f);
    EXPECT_EQ(b.targetBackup.q.x, 0.5f);
    const D3DXVECTOR3 vloaded[6] = {b.forwardAxis, b.lookAt, b.recoilDirection, b.position, b.rightAxis, b.upAxis};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(vloaded[i], vectors[i]) << "vector " << i;

    // A stream that takes nothing: the save says so.
    std::FILE* readOnly = std::fopen("/dev/null", "rb");
    ASSERT_TRUE(readOnly);
    EXPECT_FALSE(a.SaveGame(readOnly));
    std::fclose(readOnly);

    // A block cut one byte short is refused and changes nothing.
    std::FILE* shortFile = std::tmpfile();
    ASSERT_TRUE(shortFile);
    std::fwrite(bytes.data(), 1, bytes.size() - 1, shortFile);
    std::rewind(shortFile);
    class Camera c;
    c.SetServices(&g_NoOwners);
    EXPECT_FALSE(c.LoadGame(shortFile));
    std::fclose(shortFile);
    EXPECT_EQ(c.GetFogFar(), 10000.0f);
    EXPECT_EQ(c.zoom, 1.0f);
    EXPECT_EQ(c.GetAmbientColor(), 0u);
}

TEST(Camera, LoadedZoomGoesOnAtTheNextUpdate) {
    class Camera a;
    a.SetServices(&g_NoOwners);
    a.frameTime = 0.05f;
    a.ZoomIn();
    a.UpdateZoom();
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    ASSERT_TRUE(a.SaveGame(f));
    std::rewind(f);
    class Camera b;
    b.SetServices(&g_NoOwners);
    ASSERT_TRUE(b.LoadGame(f));
    std::fclose(f);
    EXPECT_EQ(b.zoomingIn, 1);
    EXPECT_FLOAT_EQ(b.zoom, a.zoom);
    b.frameTime = 0.05f;
    b.Update();
    EXPECT_LT(b.zoom, a.zoom);
}

}  // namespace
