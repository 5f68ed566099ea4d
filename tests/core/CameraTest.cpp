// The camera without a device: projection and zoom, shake, colour channels
// and the fog variables, gamma ramp, the default view's axes and the save
// block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"

namespace {

TEST(Camera, ProjectionAtZoomOneHasThe54DegreeView) {
    class Camera cam;
    EXPECT_NEAR(cam.projection.m[0][0], 1.3764f, 1e-3f);  // horizontal half-angle 36 degrees
    EXPECT_NEAR(cam.projection.m[1][1], 1.9626f, 1e-3f);  // vertical half-angle 27 degrees
    EXPECT_EQ(cam.projection.m[2][2], 1.0f);
    EXPECT_EQ(cam.projection.m[2][3], 1.0f);
    EXPECT_EQ(cam.projection.m[3][2], -1.0f);
    EXPECT_EQ(cam.projection.m[3][3], 0.0f);
}

TEST(Camera, DefaultViewLooksAlongMinusZOnceItsAxesAreRecomputed) {
    class Camera cam;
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
    cam.frameTime = 0.05f;
    EXPECT_FALSE(cam.ZoomIn());                 // starts zooming in
    EXPECT_TRUE(cam.ZoomIn());                  // refused while zooming
    for (int i = 0; i < 10; ++i) cam.UpdateZoom();
    EXPECT_EQ(cam.zoomed, 1);
    EXPECT_FLOAT_EQ(cam.zoom, 0.33f);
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
    cam.frameTime = 0.1f;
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
}

TEST(Camera, SaveBlockRoundTripsMidZoom) {
    class Camera a;
    a.frameTime = 0.05f;
    a.ZoomIn();
    a.UpdateZoom();
    a.SetFogColor(0x00445566);
    a.SetFogFar(7000);
    a.SetPosition(D3DXVECTOR3(5, 6, 7));
    a.SetYawPitch(1.0f, 0.2f);
    a.followPlayer = 0;
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    ASSERT_TRUE(a.SaveGame(f));
    // bytes 6, ints 3, floats 9, orientations 5 x 52, vectors 6 x 12
    EXPECT_EQ(std::ftell(f), 6 + 12 + 36 + 260 + 72);
    std::rewind(f);
    class Camera b;
    ASSERT_TRUE(b.LoadGame(f));
    std::fclose(f);
    EXPECT_EQ(b.zoomingIn, 1);
    EXPECT_FLOAT_EQ(b.zoom, a.zoom);
    EXPECT_EQ(b.GetFogColor(), 0x00445566u);
    EXPECT_EQ(b.GetFogFar(), 7000.0f);
    EXPECT_EQ(b.position, D3DXVECTOR3(5, 6, 7));
    EXPECT_EQ(b.target.q.y, a.target.q.y);
    EXPECT_EQ(b.targetBackup.q.y, a.target.q.y);  // the backups equal the loaded orientations
    // A short block is refused and changes nothing.
    std::FILE* shortFile = std::tmpfile();
    ASSERT_TRUE(shortFile);
    std::fwrite("\1\1\0\0\1\0", 1, 6, shortFile);
    std::rewind(shortFile);
    EXPECT_FALSE(b.LoadGame(shortFile));
    std::fclose(shortFile);
    EXPECT_EQ(b.zoomingIn, 1);
    EXPECT_EQ(b.GetFogFar(), 7000.0f);
    // The zoom goes on at the next update.
    b.frameTime = 0.05f;
    b.Update();
    EXPECT_LT(b.zoom, a.zoom);
}

}  // namespace
