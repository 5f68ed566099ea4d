// The real program on a real X server (Xvfb), full screen at 1024x768 from
// "vo.cfg": on a 1280x1024 screen, which has no such mode, the picture is
// scaled to the screen's width with black bars above and below; on a
// 1024x768 screen the display switches to the mode and shows it one to one.
// In both, moving the focus to another X client loses the device and moving
// it back resets it, and the next screenshot is again the world.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/sys/BackBufferMap.h"
#include "tests/platform/XServer.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The highest screenshot number in the folder, -1 for none.
int LastShot(const fs::path& dir) {
    int last = -1;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("d2_screen", 0) == 0 && name.size() == 17) last = std::max(last, std::atoi(name.c_str() + 9));
    }
    return last;
}

std::string ShotName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "d2_screen%04d.bmp", n);
    return name;
}

// Channel sum of absolute differences.
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d += std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF));
    return d;
}

uint32_t MeanOf(int x, int y, int w, int h, uint32_t (*at)(const void*, int, int), const void* img) {
    int sum[3] = {0, 0, 0}, n = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = std::clamp(x + dx, 0, w - 1), py = std::clamp(y + dy, 0, h - 1);
            const uint32_t c = at(img, px, py);
            for (int k = 0; k < 3; ++k) sum[k] += int((c >> (16 - 8 * k)) & 0xFF);
            ++n;
        }
    return uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n);
}

uint32_t ShotAt(const void* img, int x, int y) {
    return static_cast<const d3dximg::ImageLevel*>(img)->Pixel(uint32_t(x), uint32_t(y)) & 0xFFFFFF;
}
uint32_t ScreenAt(const void* img, int x, int y) { return static_cast<const xtest::ScreenImage*>(img)->At(x, y); }

struct Screen {
    const char* geometry;
    int width, height;
    psys::PresentArea area;  // where the 1024x768 picture must be
    const char* gfxLine;     // what the device says of the kind of full screen
};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.geometry; }

class DesktopRun : public ::testing::TestWithParam<Screen> {
protected:
    void SetUp() override {
        data_ = fs::path(GAME_BINARY_DIR) / "data";
        program_ = fs::path(GAME_BINARY_DIR) / "app" / "dravik";
        if (!fs::exists(data_ / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << data_;
        if (!fs::exists(program_)) GTEST_SKIP() << "needs the program " << program_;
    }

    void TearDown() override {
        // A run that failed half way is not left behind.
        if (pid_ > 0 && Running()) testsupport::WaitProgram(pid_, 0);
    }

    bool Running() {
        if (exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        exited_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return false;
    }

    // Waits until screenshot `n` exists and is complete (the next one has
    // started or a second has passed).
    bool WaitForShot(const fs::path& dir, int n, int seconds) {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < until && Running()) {
            if (fs::exists(dir / ShotName(n))) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // The screenshot shows the world (the headless render test's property),
    // and the X screen shows that picture in the expected area, black around it.
    void CheckPicture(const xtest::XServer& x, const fs::path& shotFile, const Screen& s, const char* when) {
        SCOPED_TRACE(when);
        d3dximg::ImageLevel shot;
        ASSERT_TRUE(testsupport::DecodeImageFile(shotFile.string(), shot)) << shotFile;
        ASSERT_EQ(shot.width, 1024u);
        ASSERT_EQ(shot.height, 768u);
        const uint32_t ground1 = MeanOf(200, 700, 1024, 768, ShotAt, &shot);
        const uint32_t ground2 = MeanOf(512, 700, 1024, 768, ShotAt, &shot);
        const uint32_t sky = MeanOf(512, 100, 1024, 768, ShotAt, &shot);
        EXPECT_GT(Distance(ground1, sky) + Distance(ground2, sky), 60) << "ground and sky differ";

        xtest::ScreenImage screen;
        std::string error;
        ASSERT_TRUE(x.Capture(screen, error)) << error;
        ASSERT_EQ(screen.width, s.width);
        ASSERT_EQ(screen.height, s.height);
        const psys::PresentArea& a = s.area;
        // Outside the area every pixel is black; its edge rows and columns are picture.
        int outside = 0, lit = 0;
        for (int y = 0; y < screen.height; ++y)
            for (int xx = 0; xx < screen.width; ++xx) {
                const bool in = xx >= a.x && xx < a.x + a.width && y >= a.y && y < a.y + a.height;
                if (!in && screen.At(xx, y) != 0) ++outside;
            }
        EXPECT_EQ(outside, 0) << "pixels lit outside the picture";
        for (int xx = 0; xx < screen.width; ++xx) {
            lit += screen.At(xx, a.y) != 0;
            lit += screen.At(xx, a.y + a.height - 1) != 0;
        }
        EXPECT_GT(lit, screen.width) << "the picture reaches the area's top and bottom rows";
        // Probe points away from the console lines and the frame counter: the
        // screen shows the screenshot's colour at the scaled position.
        const int probes[][2] = {{130, 610}, {520, 300}, {700, 650}, {300, 450}, {900, 720}, {60, 740}, {980, 400}};
        for (const auto& p : probes) {
            const int wx = a.x + int((p[0] + 0.5) * a.width / 1024), wy = a.y + int((p[1] + 0.5) * a.height / 768);
            const uint32_t want = MeanOf(p[0], p[1], 1024, 768, ShotAt, &shot);
            const uint32_t got = MeanOf(wx, wy, screen.width, screen.height, ScreenAt, &screen);
            EXPECT_LT(Distance(want, got), 45)
                << "at " << p[0] << "," << p[1] << ": shot " << std::hex << want << ", screen " << got;
        }
    }

    fs::path data_, program_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitCode_ = -1;
};

TEST_P(DesktopRun, FullScreenPictureFocusLossAndRegain) {
    const Screen s = GetParam();
    testsupport::TempDataDir dir("desktop-run");
    xtest::XServer x;
    if (!x.Start(s.geometry, dir.path())) GTEST_SKIP() << "no X server: " << x.Reason();

    const fs::path run = dir.path() / "run";
    testsupport::CopySampleData(data_, run);
    {
        std::ofstream cfg(run / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nBitDepth 32\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 1\nraporttechs 1\n";
    }
    // The test leaves with Alt+F4; the script's close is only a backstop.
    const fs::path script = dir.path() / "script.txt";
    std::ofstream(script) << "wait 300 frames\nwait 240000 ms\nclose\n";
    const fs::path output = dir.path() / "output.txt";
    const fs::path previous = fs::current_path();
    fs::current_path(run);
    pid_ = testsupport::StartProgramOnDisplay(program_.string(), script.string(), x.Environment(), output.string());
    fs::current_path(previous);
    ASSERT_GT(pid_, 0);

    ASSERT_TRUE(WaitForShot(run, 1, 240)) << "no screenshot; the program said:\n" << ReadText(output);
    EXPECT_EQ(Count(ReadText(output), s.gfxLine), 2u) << "created, then reset for the stencil:\n"
                                                      << ReadText(output);
    CheckPicture(x, run / ShotName(1), s, "first picture");

    const std::string game = x.Run({"xdotool", "search", "--name", "^Dravik 2 Kaldwen$"});
    ASSERT_FALSE(game.empty()) << "the game window is on the X server";
    ASSERT_EQ(x.Run({"xdotool", "getwindowfocus"}), game) << "the game has the focus";

    // Away: another X client takes the focus, as Alt+Tab would.
    ASSERT_GT(x.Launch({"xlogo", "-geometry", "200x200+20+40"}), 0);
    std::string other;
    for (int i = 0; i < 100 && other.empty(); ++i) {
        other = x.Run({"xdotool", "search", "--class", "xlogo"});
        if (other.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(other.empty()) << "xlogo's window appears";
    x.Run({"xdotool", "windowraise", other, "windowfocus", other});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const size_t framesAway = Count(ReadText(run / "!techs.txt"), "D3DMain::Render()");
    const int shotsAway = LastShot(run);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(Count(ReadText(run / "!techs.txt"), "D3DMain::Render()"), framesAway)
        << "no frame is drawn while the device is lost";
    EXPECT_EQ(LastShot(run), shotsAway) << "nor updated";
    EXPECT_EQ(Count(ReadText(run / "!techs.txt"), "*** GainFocus"), 0u);
    ASSERT_TRUE(Running());

    // Back: the device is reset and the world drawn again.
    x.Run({"xdotool", "windowraise", game, "windowfocus", game});
    // The first screenshot may come before the first Present after the reset
    // (it then holds the picture the display kept); the second is drawn anew.
    ASSERT_TRUE(WaitForShot(run, shotsAway + 2, 120)) << "no screenshot after the focus came back";
    const std::string techs = ReadText(run / "!techs.txt");
    EXPECT_EQ(Count(techs, "*** GainFocus"), 1u);
    EXPECT_EQ(Count(techs, "*** Focus gained"), 1u);
    EXPECT_LT(techs.find("*** GainFocus"), techs.find("*** Focus gained"));
    EXPECT_GT(Count(techs, "D3DMain::Render()"), framesAway);
    EXPECT_EQ(Count(ReadText(output), s.gfxLine), 3u) << "the reset enters full screen again";
    CheckPicture(x, run / ShotName(shotsAway + 2), s, "after the focus came back");

    // The player leaves with Alt+F4.
    x.Run({"xdotool", "key", "alt+F4"});
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (Running() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(Running()) << "Alt+F4 ends the game";
    EXPECT_EQ(exitCode_, 0);
    EXPECT_FALSE(fs::exists(run / "!error.txt")) << ReadText(run / "!error.txt");
}

// A display without an OpenGL 3.3 core context (Mesa told to offer 3.0 at
// most) fails the way a refused device does, and the error log says why.
TEST(DesktopRefusal, NoCoreContextFailsLikeARefusedDeviceAndTheLogSaysWhy) {
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data", program = fs::path(GAME_BINARY_DIR) / "app" / "dravik";
    if (!fs::exists(data / "worlds" / "courtyard.w") || !fs::exists(program))
        GTEST_SKIP() << "needs the program and the sample data in " << GAME_BINARY_DIR;
    testsupport::TempDataDir dir("desktop-refusal");
    const fs::path run = dir.path() / "run";
    testsupport::CopySampleData(data, run);
    const fs::path script = dir.path() / "script.txt";
    std::ofstream(script) << "wait 200 frames\nclose\n";
    const fs::path output = dir.path() / "output.txt";
    const fs::path previous = fs::current_path();
    fs::current_path(run);
    const pid_t pid = testsupport::StartProgramOnDisplay(
        program.string(), script.string(), {"SDL_VIDEODRIVER=offscreen", "MESA_GL_VERSION_OVERRIDE=3.0"},
        output.string());
    fs::current_path(previous);
    ASSERT_EQ(testsupport::WaitProgram(pid, 240), 0) << ReadText(output);
    if (!fs::exists(run / "!error.txt") && ReadText(output).find("Mode could not") == std::string::npos)
        GTEST_SKIP() << "the GL driver ignores MESA_GL_VERSION_OVERRIDE (not Mesa)";
    const std::string log = ReadText(run / "!error.txt");
    const std::string first = "First CreateDevice failed\n";
    ASSERT_EQ(log.substr(0, first.size()), first);
    EXPECT_EQ(log.substr(first.size(), 45), "the display offers no OpenGL 3.3 core context") << log;
    EXPECT_EQ(Count(log, "\n"), 2u) << "one line for the refusal:\n" << log;
    EXPECT_NE(ReadText(output).find("Mode could not have been initialized!"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, DesktopRun,
    ::testing::Values(Screen{"1280x1024x24", 1280, 1024, {0, 32, 1280, 960}, "scaled to the 1280x1024 desktop"},
                      Screen{"1024x768x24", 1024, 768, {0, 0, 1024, 768}, "the display switched to it"}),
    [](const ::testing::TestParamInfo<Screen>& info) { return info.param.width == 1280 ? "NoSuchMode" : "OwnMode"; });

}  // namespace
