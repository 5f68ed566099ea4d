// The real program, headless, on a copy of the sample data: it starts the
// world named by `runworld`, plays it past the frame at which the world is
// switched on, and quits when the input script closes the window. The trace
// log then holds the engine's and the hub's entry and exit steps in order,
// and the error log holds nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(GAME_BINARY_DIR) + "/app/dravik";
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// Index of the first line equal to `what` at or after `from`, or -1.
long Find(const std::vector<std::string>& lines, const std::string& what, long from) {
    for (long i = from < 0 ? 0 : from; i < static_cast<long>(lines.size()); ++i)
        if (lines[static_cast<size_t>(i)] == what) return i;
    return -1;
}

}  // namespace

TEST(LifecycleRun, TheSampleWorldIsEnteredPlayedAndLeftInOrder) {
    if (!fs::exists(kData / "worlds" / "courtyard.w") || !fs::exists(kProgram))
        GTEST_SKIP() << "needs the program and the sample data in " << kData;

    testsupport::TempDataDir dir("lifecycle-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        // The settings file's later lines win: trace on, the small world.
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nraporttechs 1\nrunworld worlds\\courtyard.w\nStartMenu 0\n";
    }
    dir.write("input.txt", "wait 400 frames\nclose\n");
    const pid_t pid = testsupport::StartProgram(kProgram, (dir.path() / "input.txt").string());
    ASSERT_EQ(testsupport::WaitProgram(pid, 240), 0);

    const std::string errors = dir.exists("!error.txt") ? dir.read("!error.txt") : std::string();
    EXPECT_EQ(errors, "") << "!error.txt holds an error";

    ASSERT_TRUE(dir.exists("!techs.txt"));
    const std::vector<std::string> t = Lines(dir.read("!techs.txt"));
    // Start-up and world entry, in this order.
    long at = -1;
    for (const char* step :
         {"void EEngine::Init(HWND hWnd)", "Exiting EEngine::Init(HWND hWnd)", "CMainGame::Init()",
          "before WorldMgr.LoadWorld", "before Engine.OnEnterWorld", "EEngine::OnEnterWorld",
          "CMainGame::OnEnterWorld", "m_Player init OK", "licznik CacheFiles", "Przed sprawdzeniem save",
          "EEngine::CacheAllMeshActionParams()", "exiting CMainGame::OnEnterWorld", "Exiting EEngine::OnEnterWorld",
          "before Engine.RecalculateAllMeshLights", "exiting StartWorld", "exiting CMainGame::Init",
          "EEngine::FirstUpdate", "exiting EEngine::FirstUpdate"}) {
        const long next = Find(t, step, at + 1);
        ASSERT_GE(next, 0) << "\"" << step << "\" missing or out of order";
        at = next;
    }
    // Played past frame 100, then left through the exit orders.
    const long exitAt = Find(t, "CMainGame::OnExitWorld", at);
    ASSERT_GE(exitAt, 0) << "the world was not left";
    long frames = 0;
    for (long i = at; i < exitAt; ++i) frames += t[static_cast<size_t>(i)] == "CMainGame::Update";
    EXPECT_GT(frames, 100);
    // Nothing is drawn while the world loads: the first frame after the world
    // start is rendered in the hub's 100th update, which switches rendering on.
    long updates = 0, firstRender = -1;
    for (long i = Find(t, "exiting StartWorld", 0); i >= 0 && i < exitAt && firstRender < 0; ++i) {
        if (t[static_cast<size_t>(i)] == "CMainGame::Update") ++updates;
        if (t[static_cast<size_t>(i)] == "D3DMain::Render()") firstRender = updates;
    }
    EXPECT_EQ(firstRender, 100);
    const long hubDone = Find(t, "exiting CMainGame::OnExitWorld", exitAt);
    ASSERT_GE(hubDone, 0);
    EXPECT_GE(Find(t, "before DeleteWorldObjects", hubDone), 0) << "the engine frees the world after the hub";
    EXPECT_EQ(Find(t, "CMainGame::OnEnterWorld", exitAt), -1) << "no second world was entered";
}
