// Dialogs 111 and 121 drawn on the real device (SDL's offscreen video with
// Mesa), driven by the input script's dialog lines: the shots are probed where
// the test maps the templates' rectangles to pixels, and clicks at mapped
// pixels reach the controls under them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/TextKeys.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/program/Dialogs.h"
#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogUnits.h"
#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysWindow.h"
#include "tests/core/SessionDouble.h"
#include "tests/support/ImageFile.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDataDir;

// DejaVu Sans at 9 points (a 12-pixel em) has base units 7 x 14, which makes
// the launcher 642 x 422 pixels and the multiplayer dialog 705 x 467.
constexpr pdlg::BaseUnits kUnits{7, 14};

pdlg::PixelRect Rect(int x, int y, int cx, int cy) { return pdlg::MapDialogRect(x, y, cx, cy, kUnits); }

std::string Centre(const pdlg::PixelRect& r) {
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

// The middle of a check box's square (13 pixels at the left, centred in height).
uint32_t BoxMiddle(const d3dximg::ImageLevel& shot, int yUnits) {
    const pdlg::PixelRect r = Rect(253, yUnits, 104, 10);
    const int side = std::min(13, r.Height());
    const int top = r.top + (r.Height() - side) / 2;
    return shot.Pixel(uint32_t(r.left + side / 2), uint32_t(top + side / 2)) & 0xFFFFFF;
}

// Dark pixels inside a button, its frame and focus mark left out: enabled
// text is black, disabled text grey (no channel below 0x80).
int InkInside(const d3dximg::ImageLevel& shot, const pdlg::PixelRect& r) {
    int n = 0;
    for (int y = r.top + 4; y < r.bottom - 4; ++y)
        for (int x = r.left + 4; x < r.right - 4; ++x) {
            const uint32_t c = shot.Pixel(uint32_t(x), uint32_t(y));
            n += ((c >> 16) & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && (c & 0xFF) < 0x60;
        }
    return n;
}

class DialogsShot : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path pictures = fs::path(GAME_BINARY_DIR) / "data" / "misc" / "dialogs";
        if (!fs::exists(pictures / "DejaVuSans.ttf")) GTEST_SKIP() << "needs the sample data in " << pictures;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        if (!psys::EnsureVideo()) GTEST_SKIP() << "no video driver starts here";
        fs::create_directories(dir.path() / "misc");
        fs::copy(pictures, dir.path() / "misc" / "dialogs", fs::copy_options::recursive);
        g_Settings = GlobalSettings{};
        SetSessionServices(&session);
        TextKeys::Clear();
        dir.write("keys.txt", ">Lt09 Start\n>Lt10 Multiplayer\n>Lt11 Exit\n>Lm11 Host\n>Lm68 Join\n>Lm12 Back\n");
        FILE* f = std::fopen((dir.path() / "keys.txt").c_str(), "r");
        TextKeys::LoadFrom(f);
        std::fclose(f);
    }
    void TearDown() override {
        SetSessionServices(nullptr);
        TextKeys::Clear();
    }

    void Script(const std::string& text) { psys::SetInputScriptText(text, "dialog-script"); }
    d3dximg::ImageLevel Shot(const char* name) {
        d3dximg::ImageLevel img;
        EXPECT_TRUE(testsupport::DecodeImageFile((dir.path() / name).string(), img)) << name;
        return img;
    }
    std::string ShotPath(const char* name) { return (dir.path() / name).string(); }

    TempDataDir dir{"dialog-shot"};
    RecordingSession session;
};

TEST(DialogUnitsTest, DejaVuSansNinePointAndTheRoundingOfEachEdge) {
    const fs::path font = fs::path(GAME_BINARY_DIR) / "data" / "misc" / "dialogs" / "DejaVuSans.ttf";
    if (!fs::exists(font)) GTEST_SKIP() << "needs the sample data";
    const std::string bytes = testsupport::ReadFileBytes(font);
    pdlg::BaseUnits u;
    ASSERT_TRUE(pdlg::FontBaseUnits(std::vector<uint8_t>(bytes.begin(), bytes.end()), pdlg::kDialogFontEmPixels, u));
    EXPECT_EQ(u.x, 7);
    EXPECT_EQ(u.y, 14);
    EXPECT_FALSE(pdlg::FontBaseUnits(std::vector<uint8_t>(64, 0xAB), 12, u)) << "no font";
    // Each edge is rounded on its own: 243 * 7 / 4 = 425.25, 363 * 7 / 4 = 635.25,
    // 179 * 14 / 8 = 313.25, 198 * 14 / 8 = 346.5 (half rounds up).
    const pdlg::PixelRect r = Rect(243, 179, 120, 19);
    EXPECT_EQ(r.left, 425);
    EXPECT_EQ(r.right, 635);
    EXPECT_EQ(r.top, 313);
    EXPECT_EQ(r.bottom, 347);
}

TEST_F(DialogsShot, LauncherShowsItsPictureTexelForTexelAndTheBoxesAsSet) {
    g_Settings.screenwidth = 800;
    g_Settings.screenheight = 600;
    g_Settings.bitdepth = 32;
    g_Settings.EnableAntialiasing = 1;   // 1006
    g_Settings.DisableInsects = 1;       // 1009
    Script("dialog\nshot " + ShotPath("launcher.bmp") + "\npress VK_ESCAPE\n");
    RunLauncherDialog(nullptr);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "the dialog's context is gone before any device is made";
    EXPECT_EQ(g_bExitGame, 1) << "Escape is Exit";
    EXPECT_FALSE(dir.exists("vo.cfg")) << "Exit writes nothing";

    const d3dximg::ImageLevel shot = Shot("launcher.bmp");
    ASSERT_EQ(shot.width, 642u);
    ASSERT_EQ(shot.height, 422u);
    pdlg::Picture title;
    ASSERT_TRUE(pdlg::LoadBitmap("misc\\dialogs\\118.bmp", title));
    ASSERT_EQ(title.width, 360);
    ASSERT_EQ(title.height, 280);
    // Picture control 1 sits at 0,0: texel (u, v) is pixel (u, v); corners,
    // the dark band and the field.
    const int texels[][2] = {{0, 0}, {359, 279}, {17, 125}, {211, 250}, {300, 61}, {358, 2}};
    for (const auto& t : texels)
        EXPECT_EQ(shot.Pixel(uint32_t(t[0]), uint32_t(t[1])) & 0xFFFFFF,
                  title.pixels[size_t(t[1]) * 360 + size_t(t[0])])
            << t[0] << "," << t[1];
    // Right of and below the picture the dialog's face shows.
    EXPECT_NE(shot.Pixel(365, 100) & 0xFFFFFF, title.pixels[100 * 360 + 359]);
    EXPECT_EQ(BoxMiddle(shot, 90), 0xFFFFFFu) << "1005 clear";
    EXPECT_EQ(BoxMiddle(shot, 100), 0x000000u) << "1006 checked";
    EXPECT_EQ(BoxMiddle(shot, 130), 0x000000u) << "1009 checked";
    EXPECT_EQ(BoxMiddle(shot, 140), 0xFFFFFFu) << "1010 clear";
}

TEST_F(DialogsShot, MultiplayerShowsTheChosenPreviewsAndJoinOnlyOnceAHostIsFound) {
    session.hasProfile = true;
    session.profile.soldier = 3;  // picture 131
    session.profile.face = 2;     // picture 141
    session.hostsAfterSearch = 3;
    Script("dialog\nshot " + ShotPath("before.bmp") + "\nclick " + Centre(Rect(277, 60, 112, 14)) + "\nshot " +
           ShotPath("after.bmp") + "\nclose\n");
    RunMultiplayerDialog(nullptr);
    EXPECT_EQ(g_bShowLauncher, 1) << "close is Back";

    const d3dximg::ImageLevel before = Shot("before.bmp"), after = Shot("after.bmp");
    ASSERT_EQ(before.width, 705u);
    ASSERT_EQ(before.height, 467u);
    struct Preview {
        const char* file;
        int x, y;     // the picture control's corner, dialog units
        int u, v;     // a texel away from the drawn number
    };
    const Preview previews[] = {{"misc\\dialogs\\131.bmp", 205, 58, 50, 150},
                                {"misc\\dialogs\\141.bmp", 205, 186, 41, 70}};
    for (const Preview& p : previews) {
        pdlg::Picture pic;
        ASSERT_TRUE(pdlg::LoadBitmap(p.file, pic)) << p.file;
        const pdlg::PixelRect r = Rect(p.x, p.y, 57, 57);
        const uint32_t want = pic.pixels[size_t(p.v) * size_t(pic.width) + size_t(p.u)];
        EXPECT_EQ(before.Pixel(uint32_t(r.left + p.u), uint32_t(r.top + p.v)) & 0xFFFFFF, want) << p.file;
    }
    pdlg::Picture other;
    ASSERT_TRUE(pdlg::LoadBitmap("misc\\dialogs\\130.bmp", other));
    EXPECT_NE(other.pixels[150 * size_t(other.width) + 50], (before.Pixel(Rect(205, 58, 1, 1).left + 50,
                                                                          Rect(205, 58, 1, 1).top + 150) & 0xFFFFFF))
        << "the neighbour's colour is another";

    const pdlg::PixelRect join = Rect(274, 226, 117, 16), host = Rect(12, 226, 117, 16);
    EXPECT_GT(InkInside(before, host), 20) << "an enabled button's text is black";
    EXPECT_EQ(InkInside(before, join), 0) << "join is disabled";
    EXPECT_GT(InkInside(after, join), 20) << "three hosts found: join is enabled";
}

// A byte table of the launcher driven by keys and clicks: the rewrite of the
// fixture "vo.cfg" (640x480x16, every box clear, CR LF, mixed-case keys).
TEST_F(DialogsShot, KeysAndClicksAtTheControlsReachTheRewrittenFile) {
    struct Case {
        const char* name;
        std::string lines;
        const char* expected;
    };
    const pdlg::PixelRect modeField = Rect(248, 58, 108, 12);
    const int row = 14;  // one list row: the font's height
    const Case cases[] = {
        {"Down five times, boxes 1006 and 1009, Enter",
         "press VK_DOWN\npress VK_DOWN\npress VK_DOWN\npress VK_DOWN\npress VK_DOWN\nclick " +
             Centre(Rect(253, 100, 104, 10)) + "\nclick " + Centre(Rect(253, 130, 104, 10)) + "\npress VK_RETURN\n",
         "launcher/vo_800x600x32.cfg"},
        {"the list opened by a click, its fourth row, box 1005 twice, Start",
         "click " + Centre(modeField) + "\nclick " + std::to_string(modeField.left + 20) + " " +
             std::to_string(modeField.bottom + 1 + 3 * row + row / 2) + "\nclick " + Centre(Rect(253, 90, 104, 10)) +
             "\nclick " + Centre(Rect(253, 90, 104, 10)) + "\nclick " + Centre(Rect(243, 179, 120, 19)) + "\n",
         "launcher/vo_1280x960x16.cfg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_Settings = GlobalSettings{};
        testsupport::CopyFixture(dir, "launcher/vo_640x480x16.cfg", "vo.cfg");
        Console::Exec("vo.cfg");
        ASSERT_EQ(g_Settings.screenwidth, 640);
        Script("dialog\n" + c.lines);
        RunLauncherDialog(nullptr);
        EXPECT_EQ(g_bExitGame, 0);
        EXPECT_EQ(g_bShowMulti, 0);
        EXPECT_EQ(dir.read("vo.cfg"), testsupport::ReadFileBytes(fs::path(GAME_FIXTURES_DIR) / c.expected));
        EXPECT_FALSE(dir.exists("vo.bak"));
    }
}

// "Łódź" typed into the name field reaches the profile as its four bytes.
TEST_F(DialogsShot, TypedNameBecomesWindows1250Bytes) {
    Script("dialog\nclick " + Centre(Rect(138, 31, 125, 14)) +
           "\npress VK_BACK\npress VK_BACK\npress VK_BACK\npress VK_BACK\npress VK_BACK\npress VK_BACK\npress "
           "VK_BACK\ntype \xC5\x81\xC3\xB3\x64\xC5\xBA\nclick " +
           Centre(Rect(12, 226, 117, 16)) + "\n");
    RunMultiplayerDialog(nullptr);
    ASSERT_TRUE(session.hasProfile);
    EXPECT_STREQ(session.profile.playerName, "\xA3\xF3\x64\x9F");
    EXPECT_EQ(g_bShowLauncher + g_bShowMulti + g_bExitGame, 0) << "Host goes on to the device";
}

}  // namespace
