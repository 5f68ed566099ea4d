// The headless run as `./run` makes it: the program in this process on a copy
// of the sample data, driven only by the headless input script and the
// automatic screenshot of the settings file, must leave a screenshot of the
// drawn world behind when the script closes the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(RenderHeadless, InputScriptRunLeavesTheAutomaticScreenshot) {
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
    if (!fs::exists(data / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << data;
    testsupport::TempDataDir dir("render-headless");
    testsupport::CopySampleData(data, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 1\n";
    }
    const std::string script = std::string(GAME_SOURCE_DIR) + "/tools/headless-input.txt";
    setenv("DRAVIK_INPUT_SCRIPT", script.c_str(), 1);
    GameStart();
    const int code = GameMain(0, nullptr);
    unsetenv("DRAVIK_INPUT_SCRIPT");
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(dir.exists("d2_screen0000.bmp")) << "the automatic screenshot was not taken before the script closed";
    // One a second for the script's three seconds: each takes the next free number.
    EXPECT_TRUE(dir.exists("d2_screen0001.bmp"));

    d3dximg::ImageLevel shot;
    ASSERT_TRUE(testsupport::DecodeImageFile((dir.path() / "d2_screen0000.bmp").string(), shot));
    EXPECT_EQ(shot.width, 1024u);
    EXPECT_EQ(shot.height, 768u);
    // The world is drawn: the lower half is not one flat colour.
    const uint32_t a = rendertest::Mean(shot, 200, 700, 2), b = rendertest::Mean(shot, 512, 700, 2);
    const uint32_t c = rendertest::Mean(shot, 512, 100, 2);
    EXPECT_GT(rendertest::Distance(a, c) + rendertest::Distance(b, c), 60) << "ground and sky differ";
}

}  // namespace
