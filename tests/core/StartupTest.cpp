// The single-instance check and the start of the built program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/program/Startup.h"
#include "platform/sys/InstanceLock.h"
#include "platform/sys/SysWindow.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

// A forked child that runs `fn` when told to and exits with its result. It is
// forked before the test takes the lock, so that it starts without one, as a
// second program would; it makes nothing but system calls after the fork.
class LockChild {
public:
    explicit LockChild(std::function<int()> fn) {
        int fds[2];
        if (pipe(fds) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[1]);
            char go = 0;
            if (read(fds[0], &go, 1) != 1) _exit(4);
            _exit(fn());
        }
        close(fds[0]);
        m_go = fds[1];
    }
    ~LockChild() {
        if (m_pid > 0 && m_go >= 0) Run();
    }
    // Lets the child run and gives its exit code.
    int Run() {
        if (m_pid <= 0 || m_go < 0) return -1;
        char go = 1;
        int status = 0;
        bool sent = write(m_go, &go, 1) == 1;
        close(m_go);
        m_go = -1;
        waitpid(m_pid, &status, 0);
        return sent && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
};

int ChildTakesLock(const std::string& dir) {
    if (chdir(dir.c_str()) != 0) return 3;
    return psys::AcquireInstanceLock(startup::kWindowName) && psys::HoldsInstanceLock() ? 0 : 1;
}

TEST(StartupInstance, LockFileNameHasNoBlanks) {
    char buf[64];
    EXPECT_STREQ(psys::InstanceLockFileName(startup::kWindowName, buf, sizeof buf), ".Dravik_2_Kaldwen.lock");
    EXPECT_STREQ(psys::InstanceLockFileName("a/b:c", buf, sizeof buf), ".a_b_c.lock");
    char tiny[6];
    EXPECT_STREQ(psys::InstanceLockFileName("abcdef", tiny, sizeof tiny), ".abcd") << "cut, never overrun";
}

TEST(StartupInstance, ASecondProcessInTheSameDirectoryIsRefusedOthersAreNot) {
    testsupport::TempDataDir here("startup-here");
    testsupport::TempDataDir there("startup-there");
    const std::string herePath = here.path().string();
    const std::string therePath = there.path().string();
    ASSERT_EQ(chdir(herePath.c_str()), 0);
    LockChild sameDir([&] { return ChildTakesLock(herePath); });
    LockChild otherDir([&] { return ChildTakesLock(therePath); });
    LockChild afterRelease([&] { return ChildTakesLock(herePath); });

    ASSERT_FALSE(startup::IsAnotherInstanceRunning());
    EXPECT_TRUE(psys::HoldsInstanceLock());
    EXPECT_TRUE(here.exists(".Dravik_2_Kaldwen.lock"));
    EXPECT_FALSE(startup::IsAnotherInstanceRunning()) << "asking again in the holder is no second instance";

    EXPECT_EQ(sameDir.Run(), 1) << "same directory: refused";
    EXPECT_EQ(otherDir.Run(), 0) << "another directory: its own lock";

    psys::ReleaseInstanceLock();
    EXPECT_FALSE(psys::HoldsInstanceLock());
    EXPECT_EQ(afterRelease.Run(), 0) << "free again once released";
}

TEST(StartupInstance, TheGamesWindowInThisProcessCountsAsRunning) {
    testsupport::TempDataDir dir("startup-window");
    psys::WindowClass wc;
    wc.proc = psys::DefWindowProc;
    wc.name = startup::kWindowName;
    ASSERT_TRUE(psys::RegisterClass(wc));
    psys::HWND h = psys::CreateWindow(startup::kWindowName, startup::kWindowName, psys::WS_EX_LEFT,
                                      psys::WS_POPUP, 0, 0, 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(startup::IsAnotherInstanceRunning());
    EXPECT_FALSE(psys::HoldsInstanceLock()) << "refused before the lock is taken";
    psys::SetWindowTitle(h, "something else");
    EXPECT_FALSE(startup::IsAnotherInstanceRunning()) << "class and title must both match";
    psys::DestroyWindow(h);
    psys::UnregisterClass(startup::kWindowName);
    psys::ReleaseInstanceLock();
    psys::MSG m;
    while (psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE)) psys::DispatchMessage(&m);
}

// ---- the built program --------------------------------------------------------

const std::string kProgram = std::string(GAME_BINARY_DIR) + "/app/dravik";

// True while some process holds the instance lock of the directory.
bool LockHeld(const std::string& dir) {
    int fd = open((dir + "/.Dravik_2_Kaldwen.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    if (!held) flock(fd, LOCK_UN);
    close(fd);
    return held;
}

TEST(StartupProgram, RunsHeadlessUntilTheScriptClosesTheWindow) {
    testsupport::TempDataDir dir("startup-run");
    for (const char* log : {"!error.txt", "!subsets.txt", "!techs.txt", "!textures.txt", "!console.txt"})
        dir.write(log, "old\n");
    dir.write("input.txt", "wait 50 frames\npress VK_OEM_3\nnot a command\nclose\n");
    const pid_t c = testsupport::StartProgram(kProgram, (dir.path() / "input.txt").string());
    ASSERT_GT(c, 0);
    EXPECT_EQ(testsupport::WaitProgram(c, 120), 0);
    // The logs are deleted at start; the run may write new lines (this empty
    // folder holds no world, so the game logs that), but never keeps the old ones.
    for (const char* log : {"!error.txt", "!subsets.txt", "!techs.txt", "!textures.txt"})
        EXPECT_TRUE(!dir.exists(log) || dir.read(log).find("old\n") != 0) << log << " is started afresh";
    EXPECT_TRUE(dir.exists("!console.txt")) << "the console log is kept unless asked";

    // The script that ./run hands the program ends the run by itself.
    const pid_t withDefault =
        testsupport::StartProgram(kProgram, std::string(GAME_SOURCE_DIR) + "/tools/headless-input.txt");
    EXPECT_EQ(testsupport::WaitProgram(withDefault, 120), 0);
}

TEST(StartupProgram, ASecondStartReturnsAtOnceWithoutTouchingTheLogs) {
    testsupport::TempDataDir dir("startup-second");
    const std::string path = dir.path().string();
    dir.write("long.txt", "wait 60000 ms\nclose\n");
    dir.write("quick.txt", "close\n");
    const pid_t first = testsupport::StartProgram(kProgram, (dir.path() / "long.txt").string());
    ASSERT_GT(first, 0);
    for (int i = 0; i < 1000 && !LockHeld(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(LockHeld(path)) << "the first program holds the lock";

    // This folder holds no world, so the first program reports that in
    // "!error.txt" once its start-up (log reset included) is over; wait for it.
    for (int i = 0; i < 1000 && !dir.exists("!error.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(dir.exists("!error.txt")) << "the first program finished its start-up";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Logs written after the first start are not reset by the second. The
    // first program only ever appends to them.
    dir.write("!error.txt", "mine\n");
    dir.write("!techs.txt", "mine\n");
    const pid_t second = testsupport::StartProgram(kProgram, (dir.path() / "quick.txt").string());
    EXPECT_EQ(testsupport::WaitProgram(second, 60), 0);
    EXPECT_EQ(dir.read("!error.txt").substr(0, 5), "mine\n");
    EXPECT_EQ(dir.read("!techs.txt").substr(0, 5), "mine\n");

    // A request to end from outside closes the window the orderly way.
    kill(first, SIGTERM);
    EXPECT_EQ(testsupport::WaitProgram(first, 60), 0);
    EXPECT_FALSE(LockHeld(path));
}

}  // namespace
