// The real program headless, its start-up dialogs driven by the input
// script: leaving the launcher by Exit, Escape or the close button writes
// nothing and starts no device; hosting from the multiplayer dialog writes
// both settings files and starts the chosen map.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dialog/DialogUnits.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
const std::string kProgram = (fs::path(GAME_BINARY_DIR) / "app" / "dravik").string();

// Window pixels of a control's centre (DejaVu Sans 9 pt: base units 7 x 14).
std::string At(int x, int y, int cx, int cy) {
    const pdlg::PixelRect r = pdlg::MapDialogRect(x, y, cx, cy, {7, 14});
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
}

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kData / "misc" / "dialogs" / "DejaVuSans.ttf") || !fs::exists(kProgram))
            GTEST_SKIP() << "needs the program and the sample data in " << kData;
    }
    // Runs the program on a fresh copy of the sample data with the fixture
    // "vo.cfg" (its trace switched on) and the script; the exit code.
    int Run(testsupport::TempDataDir& dir, const std::string& script, bool fixtureConfig = true) {
        testsupport::CopySampleData(kData, dir.path());
        // Settings files that earlier runs in the data folder left are not ours.
        fs::remove(dir.path() / "scripts" / "sp.bin");
        fs::remove(dir.path() / "scripts" / "pp.bin");
        if (fixtureConfig)
            fs::copy_file(fs::path(GAME_FIXTURES_DIR) / "launcher" / "vo_640x480x16.cfg", dir.path() / "vo.cfg",
                          fs::copy_options::overwrite_existing);
        dir.write("input.txt", script);
        const pid_t pid = testsupport::StartProgram(kProgram, (dir.path() / "input.txt").string());
        return testsupport::WaitProgram(pid, 240);
    }
};

TEST_F(LauncherRun, ExitEscapeAndCloseLeaveTheFilesAloneAndStartNoDevice) {
    const std::string before = testsupport::ReadFileBytes(fs::path(GAME_FIXTURES_DIR) / "launcher" / "vo_640x480x16.cfg");
    struct Case {
        const char* name;
        std::string lines;
    };
    // The boxes and the mode are changed first: leaving must not keep them.
    const std::string changes = "press VK_DOWN\nclick " + At(253, 100, 104, 10) + "\n";
    const Case cases[] = {
        {"Exit", changes + "click " + At(243, 226, 120, 14) + "\n"},
        {"Escape", changes + "press VK_ESCAPE\n"},
        {"close", changes + "close\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDataDir dir("launcher-leave");
        ASSERT_EQ(Run(dir, "dialog\n" + c.lines), 0);
        EXPECT_EQ(dir.read("vo.cfg"), before);
        EXPECT_FALSE(dir.exists("vo.bak"));
        const std::string techs = dir.read("!techs.txt");
        EXPECT_NE(techs.find("After StartUp loop"), std::string::npos) << "the trace ran";
        EXPECT_EQ(techs.find("void EEngine::Init"), std::string::npos) << "no device, no engine";
    }
}

// The script ./run hands a headless run has no dialog line: the launcher is
// answered with Start, which leaves the sample "vo.cfg" as it was.
TEST_F(LauncherRun, TheDefaultScriptPassesTheLauncherAndTheSampleConfigKeepsItsBytes) {
    testsupport::TempDataDir dir("launcher-default");
    const std::string script = testsupport::ReadFileBytes(fs::path(GAME_SOURCE_DIR) / "tools" / "headless-input.txt");
    ASSERT_EQ(script.find("\ndialog"), std::string::npos);
    ASSERT_EQ(Run(dir, script, false), 0);
    EXPECT_EQ(dir.read("vo.cfg"), testsupport::ReadFileBytes(fs::path(GAME_SOURCE_DIR) / "data" / "vo.cfg"));
    EXPECT_FALSE(dir.exists("vo.bak"));
    EXPECT_EQ(dir.read("scripts/sp.bin").substr(0, 16), std::string("Dravik 2 server\0", 16))
        << "the launcher saved the server block with its start values";
}

TEST_F(LauncherRun, HostWritesBothFilesAndStartsTheChosenMap) {
    testsupport::TempDataDir dir("launcher-host");
    const std::string mapField = At(13, 61, 114, 12);
    const pdlg::PixelRect map = pdlg::MapDialogRect(13, 61, 114, 12, {7, 14});
    const std::string thirdRow = std::to_string(map.left + 30) + " " + std::to_string(map.bottom + 1 + 2 * 14 + 7);
    std::string script = "dialog\nclick " + At(243, 200, 120, 14) +  // Multiplayer
                         "\ndialog\nclick " + At(138, 31, 125, 14) + "\n";
    for (int i = 0; i < 7; ++i) script += "press VK_BACK\n";  // "Hotshot" away
    script += "type \xC5\x81\xC3\xB3\x64\xC5\xBA\n";
    script += "click " + At(13, 31, 113, 14) + "\ntype Night\n";  // after the server name
    script += "click " + At(13, 118, 39, 14) + "\npress VK_BACK\ntype 25\n";  // frag limit
    script += "click " + mapField + "\nclick " + thirdRow + "\n";
    script += "click " + At(12, 226, 117, 16) + "\n";  // Host
    script += "wait 120 frames\nclose\n";
    ASSERT_EQ(Run(dir, script), 0);

    const std::string pp = dir.read("scripts/pp.bin");
    ASSERT_EQ(pp.size(), 276u);
    EXPECT_EQ(pp.substr(12, 5), std::string("\xA3\xF3\x64\x9F\0", 5)) << "the typed name as its bytes";
    const std::string sp = dir.read("scripts/sp.bin");
    ASSERT_EQ(sp.size(), 204u);
    EXPECT_EQ(std::string(sp.c_str()), "Dravik 2 serverNight");
    EXPECT_EQ(static_cast<unsigned char>(sp[64]), 25u) << "frag limit";
    EXPECT_EQ(std::string(sp.c_str() + 72), "worlds\\multi_okopy.w");
    EXPECT_EQ(static_cast<unsigned char>(sp[200]), 1u) << "host";
    // The launcher's Multiplayer button rewrote its lines, spelled its way.
    EXPECT_EQ(dir.read("vo.cfg").substr(0, 37), "ScreenWidth 640\r\nScreenHeight 480\r\n\r\n");
    const std::string techs = dir.read("!techs.txt");
    size_t load = techs.find("EWorldMgr::LoadWorld");
    ASSERT_NE(load, std::string::npos) << "a world is loaded";
    load = techs.find('\n', load) + 1;
    EXPECT_EQ(techs.substr(load, techs.find_first_of("\r\n", load) - load), "worlds\\multi_okopy.w");
    EXPECT_FALSE(dir.exists("!error.txt")) << dir.read("!error.txt");
}

}  // namespace
