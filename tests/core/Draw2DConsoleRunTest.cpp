// The console inside the real program: the engine loop runs in this process,
// headless, on a copy of the sample data. Once the world is drawn (after frame
// 100) the console is opened through its open operation, a line is printed
// and a screenshot is taken; the screenshot must show the console picture
// over the top half and the printed line and the prompt where the console
// draws them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/draw/ERect.h"
#include "core/console/GlobalSettings.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
constexpr const char* kLine = "################";  // a line with many lit pixels
constexpr uint32_t kLineColor = 0xFFC8E6F0u;
constexpr uint32_t kInputColor = 0xFFF0E6A0u;

// The program's own life, plus the test's steps after each game update.
class ConsoleShotLife : public ProgramLifeServices {
public:
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        ++updates;
        if (updates > 5000) RequestQuit();  // the world never got drawn
        if (!openedAt) {
            if (IsRenderingOn() && Engine.Game().FrameCounter() > 110) {
                Console::Open();
                openedAt = updates;
            }
        } else if (!shotRequested && updates >= openedAt + 3) {
            // Printed in the update before the frame that is saved, so that
            // it is the newest line of that frame.
            Console::Print(kLine);
            Engine.m_bScreenshotRequest = 1;
            shotRequested = true;
        } else if (shotRequested && !Engine.m_bScreenshotRequest && ++afterShot > 2) {
            RequestQuit();
        }
    }
    int updates = 0;
    int openedAt = 0;
    bool shotRequested = false;
    int afterShot = 0;
};

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
bool Near(uint32_t a, uint32_t b, int tol) {
    for (int s : {16, 8, 0})
        if (std::abs(Channel(a, s) - Channel(b, s)) > tol) return false;
    return true;
}

// Pixels of the box [x0, x1) x [y0, y1) near `colour`.
int CountNear(const d3dximg::ImageLevel& img, int x0, int y0, int x1, int y1, uint32_t colour, int tol) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += Near(img.Pixel(uint32_t(x), uint32_t(y)), colour, tol);
    return n;
}

}  // namespace

TEST(ConsoleRun, OpenConsoleInTheRunningWorldShowsPictureAndPrintedLine) {
    if (!fs::exists(kData / "worlds" / "courtyard.w") || !fs::exists(kData / "misc" / "konsola.bmp"))
        GTEST_SKIP() << "needs the sample data in " << kData;

    testsupport::TempDataDir dir("console-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");

    GameStart();
    ConsoleShotLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    SetScreenTextures(nullptr);
    EXPECT_EQ(code, 0);
    ASSERT_GT(life.openedAt, 0) << "the world was never drawn (no frame past 100 with rendering on)";
    ASSERT_TRUE(life.shotRequested);
    ASSERT_TRUE(dir.exists("d2_screen0000.bmp")) << "no screenshot";

    d3dximg::ImageLevel shot;
    ASSERT_TRUE(testsupport::DecodeImageFile((dir.path() / "d2_screen0000.bmp").string(), shot));
    const int w = int(shot.width), h = int(shot.height);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);

    // The console picture, stretched to the full width and half the height,
    // right of every console line (79 characters of at most 11 pixels) and
    // above the build label.
    d3dximg::ImageLevel picture;
    ASSERT_TRUE(testsupport::DecodeImageFile((kData / "misc" / "konsola.bmp").string(), picture));
    picture = d3dximg::Resample(picture, uint32_t(w), uint32_t(h / 2));
    int compared = 0, matching = 0;
    for (int y = 0; y < 330; y += 7)
        for (int x = 890; x < w; x += 5) {
            ++compared;
            matching += Near(shot.Pixel(uint32_t(x), uint32_t(y)), picture.Pixel(uint32_t(x), uint32_t(y)), 4);
        }
    EXPECT_EQ(matching, compared) << "the top right shows the console picture";

    // The printed line is the newest: row 15 (y 315 to 335) from x 4. Its
    // glyphs light pixels in the line colour there and nowhere right of it.
    const int lineWidth = 16 * 11;
    EXPECT_GT(CountNear(shot, 4, 315, 4 + lineWidth, 336, kLineColor, 48), 100) << "the printed line";
    EXPECT_EQ(CountNear(shot, 4 + lineWidth + 10, 315, 880, 336, kLineColor, 48), 0);
    // Row 16 (y 344): the prompt '>' at x 4, the caret '|' at x 16, in the
    // input colour.
    EXPECT_GT(CountNear(shot, 4, 344, 15, 365, kInputColor, 48), 5) << "the prompt";
    EXPECT_GT(CountNear(shot, 16, 344, 27, 365, kInputColor, 48), 3) << "the caret";
    // Below the picture the world shows, not the console.
    int console = 0;
    for (int x = 0; x < w; x += 4) console += Near(shot.Pixel(uint32_t(x), 600), picture.Pixel(uint32_t(x), 380), 4);
    EXPECT_LT(console, w / 8) << "the lower half is the scene";
}
