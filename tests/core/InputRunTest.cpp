// Keyboard and mouse in the running program, headless on the sample data.
//
// The built program as a child: after the world is drawn the input script
// presses the console key, which reaches the engine through the keyboard
// device and the key bindings (action 10); the typed command lines then reach
// the open console as window messages, and "quit" ends the program by itself.
//
// Mouse look in this process: after frame 150 the script moves the mouse; the
// test stands in for the player's per-frame step that turns the view
// (Camera::UpdateMouseLook), and the camera's angles and forward axis follow
// the counts by the mouse's rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/input/Mouse.h"
#include "core/math/Orientation.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
const std::string kProgram = std::string(GAME_BINARY_DIR) + "/app/dravik";

void UseSampleWorld(const testsupport::TempDataDir& dir) {
    testsupport::CopySampleData(kData, dir.path());
    fs::remove(dir.path() / "save" / "keys.cfg");  // the defaults, whatever an earlier run saved
    std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
    cfg << "\nScreenWidth 640\nScreenHeight 480\nrunworld worlds\\courtyard.w\nStartMenu 0\nAutoScreenshotTime 0\n"
           "Difficulty 0\n";
}

}  // namespace

TEST(InputRun, ConsoleKeyThroughTheDeviceThenTypedCommandsAsMessages) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << kData;
    testsupport::TempDataDir dir("input-run");
    UseSampleWorld(dir);
    dir.write("input.txt",
              "wait 250 frames\n"
              "press VK_OEM_3\n"
              "wait 10 frames\n"
              "press N\npress U\npress M\npress L\npress I\npress G\npress H\npress T\npress S\n"
              "press VK_RETURN\n"
              "press Q\npress U\npress I\npress T\n"
              "press VK_RETURN\n"
              "wait 100000 ms\n"  // far past the wait below: the program must end by itself
              "close\n");
    const auto start = std::chrono::steady_clock::now();
    const pid_t c = testsupport::StartProgram(kProgram, (dir.path() / "input.txt").string());
    ASSERT_GT(c, 0);
    EXPECT_EQ(testsupport::WaitProgram(c, 90), 0) << "\"quit\" typed into the console ends the program";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(95));
    ASSERT_TRUE(dir.exists("!console.txt"));
    const std::string log = dir.read("!console.txt");
    EXPECT_NE(log.find("numlights == 3.000000"), std::string::npos) << log;
    EXPECT_EQ(log.find("quit"), std::string::npos) << "quit prints nothing";
}

namespace {

// The program's own life; after each hub update the test turns the view as
// the player's dispatch would, and notes the angles once the mouse moved.
class MouseLookLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        ++updates;
        if (updates > 6000) RequestQuit();  // the script never got through
        if (Engine.Game().FrameCounter() > 150) Camera.UpdateMouseLook();
        if (Mouse.state.yaw > 3.5f && !seenAt) seenAt = updates;
        if (seenAt && updates > seenAt + 20) {
            yaw = Mouse.state.yaw;
            pitch = Mouse.state.pitch;
            Camera.GetForward(&forward);
            RequestQuit();
        }
    }
    int updates = 0;
    int seenAt = 0;
    float yaw = 0, pitch = 0;
    D3DXVECTOR3 forward{0, 0, 0};
};

}  // namespace

TEST(InputRun, ScriptedMouseTurnsTheViewByTheMouseRules) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << kData;
    testsupport::TempDataDir dir("input-look");
    UseSampleWorld(dir);
    dir.write("look.txt", "wait 260 frames\nmove 200 100\nwait 100000 ms\nclose\n");
    const std::string script = (dir.path() / "look.txt").string();
    setenv("DRAVIK_INPUT_SCRIPT", script.c_str(), 1);
    MouseLookLife life;
    GameStart();
    SetLifeServices(&life);  // after the program's own, which GameStart installs
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    unsetenv("DRAVIK_INPUT_SCRIPT");
    EXPECT_EQ(code, 0);
    ASSERT_GT(life.seenAt, 0) << "the mouse never moved the yaw";

    const float s = g_Settings.MouseSensitivity;
    ASSERT_EQ(g_Settings.Difficulty, 0);
    const float wantYaw = 3.14159265f + 200 * 0.005f * s * 2;
    const float wantPitch = 100 * 0.005f * s;
    EXPECT_NEAR(life.yaw, wantYaw, 1e-4f);
    EXPECT_NEAR(life.pitch, wantPitch, 1e-4f);
    // The view's forward axis is the one the orientation builds from these angles.
    Orientation o;
    o.FromYawPitchRoll(wantYaw, wantPitch, 0);
    D3DXVECTOR3 f = *o.GetForward();
    const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    f = D3DXVECTOR3(f.x / len, f.y / len, f.z / len);
    EXPECT_GT(std::fabs(f.x), 0.1f) << "a probe off the axes";
    EXPECT_NEAR(life.forward.x, f.x, 1e-4f);
    EXPECT_NEAR(life.forward.y, f.y, 1e-4f);
    EXPECT_NEAR(life.forward.z, f.z, 1e-4f);
}
