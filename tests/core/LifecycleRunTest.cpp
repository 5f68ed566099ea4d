// The real program, headless, on a copy of the sample data: it starts the
// world named by `runworld`, plays it past the frame at which the world is
// switched on, and quits when the input script closes the window. The trace
// log then holds the engine's and the hub's entry and exit steps in order,
// and the error log holds nothing.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(GAME_BINARY_DIR) + "/app/dravik";
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// Runs the program in the current directory with the input script; its exit
// code, or -1 when it had to be killed after `seconds`.
int RunProgram(const std::string& script, int seconds) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DRAVIK_INPUT_SCRIPT=", 20) == 0 || std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0 ||
            std::strncmp(*e, "SDL_VIDEODRIVER=", 16) == 0 || std::strncmp(*e, "ALSOFT_DRIVERS=", 15) == 0)
            continue;
        env.push_back(*e);
    }
    env.push_back("DRAVIK_INPUT_SCRIPT=" + script);
    env.push_back("SDL_VIDEODRIVER=offscreen");
    env.push_back("ALSOFT_DRIVERS=null");
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string prog = kProgram;
    char* argv[] = {prog.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, prog.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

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
    fs::copy(kData, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        // The settings file's later lines win: trace on, the small world.
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nraporttechs 1\nrunworld worlds\\courtyard.w\nStartMenu 0\n";
    }
    dir.write("input.txt", "wait 400 frames\nclose\n");
    ASSERT_EQ(RunProgram((dir.path() / "input.txt").string(), 240), 0);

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
