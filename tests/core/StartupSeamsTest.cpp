// The start-up check of the seams: every seam and console hook is named
// when it has no installation, and the program's entry refuses to start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "core/camera/Camera.h"
#include "core/console/ConsoleHooks.h"
#include "core/draw/ERect.h"
#include "core/engine/EEngine.h"
#include "core/input/InputServices.h"
#include "core/program/Startup.h"
#include "tests/support/SeamDoubles.h"
#include "tests/support/TempDir.h"
#include "world/sprites/SpritesEmpty.h"

int GameMain(int argc, char** argv);

namespace {

// The program's life as far as core and the empty owners give it (also a
// check that they answer the whole seam).
class CoreLife final : public LifeServices, public CoreLifeServices, public InputLifeServices, public LifeSpriteEmpty {};

bool g_extraInstalled = true;

std::string Missing() {
    const char* m = startup::MissingSeam();
    return m ? m : "(none)";
}

// Every seam installed and every hook wired; put back as found at the end.
class StartupSeams : public ::testing::Test {
protected:
    void SetUp() override {
        SetLifeServices(&life);
        Engine.WireConsoleHooks();
        Engine.WireLifecycleHooks();
        Camera.WireConsoleHooks();
        ConsoleHooks& h = g_ConsoleHooks;
        h.StartCutscene = [](const char*) {};
        h.GiveWeapon = [](const char*) {};
        h.SetCheatUsed = [] {};
        h.IsMultiplayerSession = [] { return false; };
        h.Say = [](const char*) {};
        startup::AddSeamCheck("TestSeam", [] { return g_extraInstalled; });
        g_extraInstalled = true;
    }
    void TearDown() override {
        SetLifeServices(nullptr);
        g_ConsoleHooks = ConsoleHooks();
        g_extraInstalled = true;
    }
    testsupport::InertSeams seams;
    CoreLife life;
};

TEST_F(StartupSeams, NothingIsMissingWhenEverySeamIsInstalled) { EXPECT_EQ(Missing(), "(none)"); }

TEST_F(StartupSeams, EachMissingSeamIsNamed) {
    struct Case {
        const char* name;
        std::function<void()> remove;
        std::function<void()> restore;
    };
    EngineServices* engine = &Engine.Services();
    GameServices* game = &Engine.Game();
    LifecycleServices* lifecycle = &Engine.Lifecycle();
    RenderServices* render = &Engine.Render3D();
    CameraServices* camera = &Camera.Services();
    ScreenTextures* textures = &GetScreenTextures();
    const Case cases[] = {
        {"EngineServices", [] { Engine.SetServices(nullptr); }, [&] { Engine.SetServices(engine); }},
        {"GameServices", [] { Engine.SetGameServices(nullptr); }, [&] { Engine.SetGameServices(game); }},
        {"LifecycleServices", [] { Engine.SetLifecycleServices(nullptr); },
         [&] { Engine.SetLifecycleServices(lifecycle); }},
        {"RenderServices", [] { Engine.SetRenderServices(nullptr); }, [&] { Engine.SetRenderServices(render); }},
        {"CameraServices", [] { Camera.SetServices(nullptr); }, [&] { Camera.SetServices(camera); }},
        {"ScreenTextures", [] { SetScreenTextures(nullptr); }, [&] { SetScreenTextures(textures); }},
        {"LifeServices", [] { SetLifeServices(nullptr); }, [&] { SetLifeServices(&life); }},
        {"TestSeam", [] { g_extraInstalled = false; }, [] { g_extraInstalled = true; }},
        // The first hook, one in the middle that nothing wired before the
        // check existed, and the last one.
        {"ConsoleHooks::RequestQuit", [] { g_ConsoleHooks.RequestQuit = nullptr; },
         [] { Engine.WireConsoleHooks(); }},
        {"ConsoleHooks::RecalculateAllMeshLights", [] { g_ConsoleHooks.RecalculateAllMeshLights = nullptr; },
         [] { Engine.WireConsoleHooks(); }},
        {"ConsoleHooks::GetGamma", [] { g_ConsoleHooks.GetGamma = nullptr; }, [] { Camera.WireConsoleHooks(); }},
        {"ConsoleHooks::Say", [] { g_ConsoleHooks.Say = nullptr; },
         [] { g_ConsoleHooks.Say = [](const char*) {}; }},
    };
    for (const Case& c : cases) {
        c.remove();
        EXPECT_EQ(Missing(), c.name);
        c.restore();
        EXPECT_EQ(Missing(), "(none)") << "after putting back " << c.name;
    }
}

TEST_F(StartupSeams, TheFirstMissingSeamInTheCheckOrderIsNamed) {
    LifecycleServices* lifecycle = &Engine.Lifecycle();
    SetScreenTextures(nullptr);
    g_ConsoleHooks.Say = nullptr;
    Engine.SetLifecycleServices(nullptr);
    EXPECT_EQ(Missing(), "LifecycleServices");
    Engine.SetLifecycleServices(lifecycle);
    EXPECT_EQ(Missing(), "ScreenTextures");
}

// The program's entry with a seam missing: a message box names it and the
// program ends before it touches the logs or opens a window.
TEST_F(StartupSeams, TheEntryRefusesToStartWithAMissingSeam) {
    testsupport::TempDataDir dir("seams");
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Camera.SetServices(nullptr);
    char name[] = "dravik";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    const int code = GameMain(1, argv);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_NE(err.find("without an installation of CameraServices"), std::string::npos) << err;
    EXPECT_FALSE(dir.exists("!console.txt"));
    EXPECT_FALSE(dir.exists("!techs.txt"));
}

}  // namespace
