// The real launcher on a real X server (Xvfb) with nobody's script: it is
// centred on the screen and drawn as the template says, xdotool's clicks
// check a box and press Start, the game starts, and "vo.cfg" holds the
// choice. Skipped with the reason where no X server starts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/dialog/DialogUnits.h"
#include "tests/platform/XServer.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
const std::string kProgram = (fs::path(GAME_BINARY_DIR) / "app" / "dravik").string();

// Four horizontal units make one base width and eight vertical units one base height, so y = 100
// maps to 100 * 14 / 8 = 175 pixels.
constexpr pdlg::BaseUnits kUnits{7, 14};

// Where the 642 x 422 launcher must stand on a 1024 x 768 screen.
constexpr int kLeft = (1024 - 642) / 2, kTop = (768 - 422) / 2;

// The middle of check box 1006's square, in screen pixels.
void BoxMiddle(int& x, int& y) {
    // The square sits at the control's left edge, centred in its height and at most 13 pixels
    // wide. Ten units of height give more than 13 pixels, so side is 13 and y = 173 + 175 + 2 + 6
    // = 356.
    const pdlg::PixelRect r = pdlg::MapDialogRect(253, 100, 104, 10, kUnits);
    const int side = std::min(13, r.Height());
    x = kLeft + r.left + side / 2;
    y = kTop + r.top + (r.Height() - side) / 2 + side / 2;
}

// The program handles pointer events in its own process and time, so the pauses let it see the
// move before the click and redraw before the next capture.
void Click(const xtest::XServer& x, int px, int py) {
    x.Run({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x.Run({"xdotool", "click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

TEST(LauncherDesktop, CentredDrawnAndClickedTheGameStartsWithTheChoice) {
    if (!fs::exists(kData / "misc" / "dialogs" / "DejaVuSans.ttf") || !fs::exists(kProgram))
        GTEST_SKIP() << "needs the program and the sample data in " << kData;
    testsupport::TempDataDir dir("launcher-desktop");
    xtest::XServer x;
    if (!x.Start("1024x768x24", dir.path())) GTEST_SKIP() << "no X server: " << x.Reason();

    // The program gets a directory of its own; the output file lies beside it, not among its data.
    const fs::path run = dir.path() / "run";
    testsupport::CopySampleData(kData, run);
    fs::remove(run / "scripts" / "sp.bin");
    const std::string sample = testsupport::ReadFileBytes(run / "vo.cfg");
    // The expected text is later built by replacing this very line, so it must be there with a
    // bare line feed.
    ASSERT_NE(sample.find("EnableAntialiasing 0\n"), std::string::npos);
    const fs::path output = dir.path() / "output.txt";
    const fs::path previous = fs::current_path();
    // The child inherits the working directory and finds its data there; the test's own is
    // restored right after the start.
    fs::current_path(run);
    // No input script: the dialog waits for a person.
    const pid_t pid = testsupport::StartProgramOnDisplay(kProgram, "", x.Environment(), output.string());
    fs::current_path(previous);
    ASSERT_GT(pid, 0);
    // waitpid with WNOHANG gives 0 while the child runs, so a program that ends early stops the
    // polling loops at once instead of after their full time.
    auto running = [&] {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    };

    std::string launcher;
    for (auto until = Clock::now() + std::chrono::seconds(120); launcher.empty() && Clock::now() < until && running();)
    {
        // The name is a regular expression; the anchors admit only a window with exactly this
        // title.
        launcher = x.Run({"xdotool", "search", "--name", "^dialog 111$"});
        if (launcher.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_FALSE(launcher.empty()) << "the launcher's window appears; the program said:\n" << testsupport::ReadFileBytes(output);
    // The window can be found before it has finished drawing.
    std::this_thread::sleep_for(std::chrono::seconds(1));

    xtest::ScreenImage screen;
    std::string error;
    ASSERT_TRUE(x.Capture(screen, error)) << error;
    ASSERT_EQ(screen.width, 1024);
    // Picture 118 texel for texel from the centred window's corner.
    d3dximg::ImageLevel title;
    ASSERT_TRUE(testsupport::DecodeImageFile((run / "misc" / "dialogs" / "118.bmp").string(), title));
    // Points spread over the picture show up a shift or a scaling: texel 359,279 must stand at
    // screen 191 + 359 = 550, 173 + 279 = 452. The mask drops the top byte, which the screen
    // colour does not carry.
    const int texels[][2] = {{0, 0}, {359, 279}, {17, 125}, {211, 250}, {300, 61}};
    for (const auto& t : texels)
        EXPECT_EQ(screen.At(kLeft + t[0], kTop + t[1]), title.Pixel(uint32_t(t[0]), uint32_t(t[1])) & 0xFFFFFF)
            << t[0] << "," << t[1];
    // One pixel outside each edge; with texel 0,0 matching just inside, this pins the corner
    // exactly.
    EXPECT_EQ(screen.At(kLeft - 1, kTop + 100), 0u) << "left of the dialog: the black screen";
    EXPECT_EQ(screen.At(kLeft + 100, kTop - 1), 0u) << "above it";
    int bx = 0, by = 0;
    BoxMiddle(bx, by);
    EXPECT_EQ(screen.At(bx, by), 0xFFFFFFu) << "1006 starts clear";

    Click(x, bx, by);
    ASSERT_TRUE(x.Capture(screen, error)) << error;
    // The check mark crosses the middle of the square, so one pixel tells the two states apart.
    EXPECT_EQ(screen.At(bx, by), 0x000000u) << "the click checked 1006";

    const pdlg::PixelRect start = pdlg::MapDialogRect(243, 179, 120, 19, kUnits);
    Click(x, kLeft + (start.left + start.right) / 2, kTop + (start.top + start.bottom) / 2);
    std::string want = sample;
    // 21 is the length of the line with its line feed: 18 letters, a blank, the digit and the end.
    want.replace(want.find("EnableAntialiasing 0\n"), 21, "EnableAntialiasing 1\n");
    // Compares the whole file, so a half-written one simply fails to match and is read again.
    for (auto until = Clock::now() + std::chrono::seconds(60); Clock::now() < until && testsupport::ReadFileBytes(run / "vo.cfg") != want;)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(testsupport::ReadFileBytes(run / "vo.cfg"), want) << "only the antialiasing line changed";
    EXPECT_FALSE(fs::exists(run / "vo.bak"));

    // The game runs in its window; the player leaves with Alt+F4.
    std::string game;
    for (auto until = Clock::now() + std::chrono::seconds(120); game.empty() && Clock::now() < until && running();) {
        game = x.Run({"xdotool", "search", "--onlyvisible", "--name", "^Dravik 2 Kaldwen$"});
        if (game.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Not an ASSERT: the test must still go on to close the program and collect it.
    EXPECT_FALSE(game.empty()) << "the game window shows";
    EXPECT_TRUE(x.Run({"xdotool", "search", "--name", "^dialog 111$"}).empty()) << "the launcher is gone";
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Both commands print a window id as text, so the outputs can be compared directly.
    EXPECT_EQ(x.Run({"xdotool", "getwindowfocus"}), game) << "the launcher gave the focus back to the game";
    // With no window named, the keys go to whichever has the focus, which is why the focus is
    // checked first.
    x.Run({"xdotool", "key", "alt+F4"});
    EXPECT_EQ(testsupport::WaitProgram(pid, 120), 0) << testsupport::ReadFileBytes(output);
}

}  // namespace
