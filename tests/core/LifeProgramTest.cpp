// The program's life run for real in this process (the real window, message
// queue and headless input script) over recording services and a recording
// graphics device: start-up, the start-up dialogs, the loop and shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "platform/sys/SysThread.h"
#include "tests/core/LifeDoubles.h"
#include "tests/support/TempDir.h"

namespace {

using namespace lifetest;

// Each test gets fresh settings, a reset console and its own data directory, because the settings
// and the console are globals that outlive a run. Run drives WinMain from start to return. The
// hooks in s.life steer it from inside, and s.log collects the calls whose order the tests
// compare. As members die in reverse order, s is gone before m_dir is.
class LifeProgram : public ::testing::Test {
protected:
    void SetUp() override {
        g_Settings = GlobalSettings{};
        Console::Reset();
        // The width and height are not set in g_Settings here: the program has to execute this
        // file itself, which the first test checks through screenwidth. raporttechs 1 turns on the
        // trace that ExpectTraceOrder reads back.
        m_dir.write("vo.cfg", "raporttechs 1\r\nScreenWidth 800\r\nScreenHeight 600\r\n");
    }
    void TearDown() override {
        // The script is set through a free function and outlives the test, so it is emptied here
        // for whichever test runs next.
        psys::SetInputScriptText("", "none");
        g_Settings = GlobalSettings{};
    }

    // Runs the program with the input script; the queue is left empty.
    int Run(const char* script = "") {
        psys::SetInputScriptText(script, "life-test");
        const int code = WinMain(nullptr, nullptr, "", psys::SW_SHOWDEFAULT);
        psys::MSG m;
        // A quit message left in the queue could end the next run's loop at once, and some tests
        // call Run twice.
        while (psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE)) {
        }
        return code;
    }
    // The hub asks the engine to quit at its n-th update.
    void QuitAtUpdate(int n) {
        // The lambda runs after this function has returned, so n is captured by value. Assigning
        // it replaces any update hook set before.
        s.life.onHubUpdate = [this, n](int count) {
            if (count == n) s.life.quit = true;
        };
    }
    bool ConsoleHas(const std::string& text) {
        for (int i = 0; i < Console::kScrollLines; ++i)
            if (text == Console::Line(i)) return true;
        return false;
    }
    // The lines appear in the trace file in this order (others between them).
    void ExpectTraceOrder(const std::vector<std::string>& lines) {
        // Each search starts where the last match ended, so a repeated entry such as "***" needs
        // an occurrence of its own in the file. The added newline keeps a text from matching the
        // beginning of a longer line.
        const std::string techs = m_dir.read("!techs.txt");
        size_t at = 0;
        for (const std::string& l : lines) {
            const size_t found = techs.find(l + "\n", at);
            // A failed ASSERT leaves this helper but not the calling test. It also keeps npos out
            // of the position arithmetic below.
            ASSERT_NE(found, std::string::npos) << "\"" << l << "\" missing or out of order";
            at = found + l.size();
        }
    }

    testsupport::TempDataDir m_dir{"life-program"};
    LifeScope s;
};

TEST_F(LifeProgram, StartsUpRunsAndShutsDownInOrderUntilTheWindowCloses) {
    EXPECT_EQ(Run("wait 20 frames\nclose\n"), 0);
    const Log& log = s.log;
    // Both lists hold the same names, so unrelated calls may come between them, while a swapped,
    // repeated or absent step fails.
    EXPECT_EQ(Only(log, {"MultiOnEngineStart", "RunLauncherDialog", "CreateDevice", "CreateDirectInput",
                         "EngineInit", "HubInit", "EngineOnExitWorld", "HubRelease", "EngineRelease",
                         "ReleaseDirectInput", "DeviceFreed", "MultiOnEngineShutdown"}),
              (Log{"MultiOnEngineStart", "RunLauncherDialog", "CreateDevice", "CreateDirectInput", "EngineInit",
                   "HubInit", "EngineOnExitWorld", "HubRelease", "EngineRelease", "ReleaseDirectInput",
                   "DeviceFreed", "MultiOnEngineShutdown"}));
    // One empty frame between the engine's start and the hub's.
    const int firstPresent = IndexOf(log, "Present");
    EXPECT_GT(firstPresent, IndexOf(log, "EngineInit"));
    EXPECT_LT(firstPresent, IndexOf(log, "HubInit"));
    EXPECT_GT(IndexOf(log, "EngineUpdate"), IndexOf(log, "HubInit"));
    EXPECT_GE(Count(log, "HubUpdate"), 10) << "frames ran until the close";
    // The closed window ran Quit; the call after the loop did nothing more.
    EXPECT_EQ(Count(log, "EngineRelease"), 1);
    // The third argument is where the search starts, and -1 means not found: no engine update may
    // follow the release.
    EXPECT_EQ(IndexOf(log, "EngineUpdate", IndexOf(log, "EngineRelease")), -1);
    EXPECT_TRUE(g_bQuitting);
    EXPECT_EQ(Console::Line(Console::kScrollLines - 1), std::string("Vorel engine out, good bye!"));
    EXPECT_EQ(psys::FindWindow(startup::kWindowName, startup::kWindowName), nullptr);
    EXPECT_EQ(psys::ComInitCount(), 0);
    EXPECT_EQ(g_Settings.screenwidth, 800) << "vo.cfg was run";
    ExpectTraceOrder({"Console variables read", "WinMain entry", "Class registered", "Window shown and updated!",
                      "Window created", "Entering StartUp loop", "After StartUp loop",
                      "Before g_D3DMain.Init(hWnd);", "***", "D3DMain::Init()", "***", "Przed FacusMgr.Init()",
                      "entering first render", "after first render", "MainGame initialized", "Entering main loop",
                      "Exiting main loop", "Exiting program OK"});
}

TEST_F(LifeProgram, APendingWorldStartsAfterTheFramesRenderAndTheQuitByteEndsTheLoop) {
    // Both passes share one fixture, so the log, the update count and the quit byte are cleared
    // each time. A quit byte left set by the first pass could end the second too early.
    for (bool rendering : {true, false}) {
        SCOPED_TRACE(rendering ? "rendering on" : "rendering off");
        s.log.clear();
        s.life.hubUpdates = 0;
        s.life.quit = false;
        s.life.renderingOn = rendering;
        s.life.onHubUpdate = [this](int n) {
            // The name is set in the second update and the quit in the third, so the iteration
            // that starts the world is a complete one with a normal update after it.
            if (n == 2) s.life.pendingWorld = true;
            if (n == 3) s.life.quit = true;
        };
        EXPECT_EQ(Run(), 0);
        const int second = IndexOf(s.log, "HubUpdate", IndexOf(s.log, "HubUpdate") + 1);
        ASSERT_GE(second, 0);
        // With rendering off the drawing steps drop out, but the pending world is still started,
        // after the hub's update and before the engine's.
        const Log expected = rendering ? Log{"HubUpdate", "EnginePrerender", "SpriteMgrUpdate", "Clear",
                                             "BeginScene", "EngineRender", "HubRender", "ConsoleRender",
                                             "EndScene", "Present", "StartPendingWorld", "EngineUpdate"}
                                       : Log{"HubUpdate", "StartPendingWorld", "EngineUpdate"};
        // This compares neighbouring log entries rather than a filtered list, so no other logged
        // call may slip in between.
        EXPECT_EQ(Log(s.log.begin() + second, s.log.begin() + second + int(expected.size())), expected);
        EXPECT_EQ(Count(s.log, "StartPendingWorld"), 1);
        EXPECT_EQ(s.life.hubUpdates, 3) << "the loop ends in the iteration that set the quit byte";
        EXPECT_EQ(Count(s.log, "EngineRelease"), 1);
    }
}

TEST_F(LifeProgram, WaitingMessagesAreAllHandledBeforeTheNextFrame) {
    s.life.onHubInit = [] {
        // The keys are posted before the first frame. A loop that took one message per frame would
        // still have most of the 60 waiting at the first EngineUpdate.
        for (int key = 1; key <= 60; ++key) psys::PostMessage(g_hWnd, psys::WM_KEYDOWN, psys::WPARAM(key), 0);
    };
    QuitAtUpdate(2);
    EXPECT_EQ(Run(), 0);
    const int firstUpdate = IndexOf(s.log, "EngineUpdate");
    ASSERT_GE(firstUpdate, 0);
    int previous = IndexOf(s.log, "HubInit");
    for (int key = 1; key <= 60; ++key) {
        const int at = IndexOf(s.log, "KeyDown " + std::to_string(key));
        // A lost key gives index -1, which is below previous, so this one check covers both loss
        // and wrong order.
        ASSERT_GT(at, previous) << "key " << key << " lost or out of order";
        previous = at;
    }
    EXPECT_LT(previous, firstUpdate);
}

TEST_F(LifeProgram, AWindowClosedWhileTheDeviceIsLostStillEndsTheProgram) {
    s.life.onHubUpdate = [this](int n) {
        if (n == 2) s.d3d.device.level = D3DERR_DEVICELOST;
    };
    // Should the closed window be missed, the loop would spin on without a
    // window: end it then, so that the test fails instead of hanging.
    bool spunWithoutWindow = false;
    int spins = 0;
    s.d3d.device.onLevel = [&] {
        // The count rises only once the window is gone, because && skips the increment while it
        // exists. Polls made during the ordinary wait for the device therefore do not use up the
        // limit of 1000.
        if (!psys::IsWindow(g_hWnd) && ++spins > 1000) {
            spunWithoutWindow = true;
            s.life.quit = true;
        }
    };
    // The device is lost at the second update, well inside the 30 frames, so the key press falls
    // in the lost state. A is key code 65, which the log check below looks for.
    EXPECT_EQ(Run("wait 30 frames\npress A\nwait 5 frames\nclose\n"), 0);
    EXPECT_FALSE(spunWithoutWindow);
    const int lost = IndexOf(s.log, "EffectMgrLostDevice");
    ASSERT_GE(lost, 0);
    EXPECT_EQ(IndexOf(s.log, "EngineUpdate", lost), -1) << "no frame while the device is lost";
    EXPECT_EQ(IndexOf(s.log, "KeyDown 65", lost), -1) << "keys are not forwarded without focus";
    EXPECT_EQ(Count(s.log, "EngineRelease"), 1);
    EXPECT_EQ(psys::FindWindow(startup::kWindowName, startup::kWindowName), nullptr);
}

TEST_F(LifeProgram, TheStartUpDialogsDecideBetweenDeviceAndExit) {
    // Exit in the launcher: no device, no farewell.
    s.life.onLauncher = [](psys::HWND) { g_bExitGame = 1; };
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Only(s.log, {"MultiOnEngineStart", "RunLauncherDialog", "CreateDevice", "MultiOnEngineShutdown"}),
              (Log{"MultiOnEngineStart", "RunLauncherDialog", "MultiOnEngineShutdown"}));
    EXPECT_FALSE(ConsoleHas("Vorel engine out, good bye!"));
    EXPECT_EQ(psys::FindWindow(startup::kWindowName, startup::kWindowName), nullptr);

    // Launcher -> multiplayer -> back to the launcher -> start.
    s.log.clear();
    // The first launcher run chooses multiplayer and clears the exit flag that the first half of
    // this test had set. The second calls RunLauncherDialog, whose headless answer is Start, so
    // the device is created after it.
    int launcherRuns = 0;
    s.life.onLauncher = [&launcherRuns](psys::HWND owner) {
        if (++launcherRuns == 1) {
            g_bShowMulti = 1;
            g_bExitGame = 0;
        } else {
            RunLauncherDialog(owner);
        }
    };
    s.life.onMulti = [](psys::HWND) { g_bShowLauncher = 1; };
    // This run has an empty script and nothing closes its window, so the hub has to end it.
    QuitAtUpdate(1);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Only(s.log, {"RunLauncherDialog", "RunMultiplayerDialog", "CreateDevice"}),
              (Log{"RunLauncherDialog", "RunMultiplayerDialog", "RunLauncherDialog", "CreateDevice"}));
}

TEST_F(LifeProgram, ADeviceThatCannotStartEndsTheProgramAfterTheMultiplayerShutdown) {
    // With a null interface D3DMain cannot initialise, so neither the engine nor the hub is
    // started, yet WinMain still returns 0.
    NextInterface() = nullptr;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Count(s.log, "HubInit"), 0);
    EXPECT_EQ(Count(s.log, "EngineInit"), 0);
    EXPECT_EQ(s.log.back(), "MultiOnEngineShutdown");
    ExpectTraceOrder({"Invalid DX Version", "D3DMain error detected, exiting"});
}

TEST_F(LifeProgram, ASecondStartDoesNothing) {
    psys::WindowClass wc;
    wc.proc = psys::DefWindowProc;
    wc.name = "other class";
    ASSERT_TRUE(psys::RegisterClass(wc));
    // A window of the game's title but another class is not the game.
    psys::HWND other = psys::CreateWindow("other class", startup::kWindowName, psys::WS_EX_LEFT, psys::WS_POPUP, 0,
                                          0, 1, 1);
    ASSERT_NE(other, nullptr);
    // The same structure is registered again under the game's class name. Its procedure stays
    // DefWindowProc, so this window runs none of the game's own message handling.
    wc.name = startup::kWindowName;
    ASSERT_TRUE(psys::RegisterClass(wc));
    psys::HWND running = psys::CreateWindow(startup::kWindowName, startup::kWindowName, psys::WS_EX_LEFT,
                                            psys::WS_POPUP, 0, 0, 1, 1);
    ASSERT_NE(running, nullptr);
    // A start that got as far as rewriting the error file would destroy this text. The first
    // instance may still be using that file, so a second one must leave it alone.
    m_dir.write("!error.txt", "mine\n");
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(s.log.empty());
    EXPECT_EQ(m_dir.read("!error.txt"), "mine\n");
    // Windows go before their classes, since a class cannot be unregistered while a window uses
    // it. Left behind, the running window would make later tests in this process take the game for
    // already started.
    psys::DestroyWindow(running);
    psys::DestroyWindow(other);
    psys::UnregisterClass(startup::kWindowName);
    psys::UnregisterClass("other class");
}

TEST_F(LifeProgram, TheWindowProcedureForwardsOnlyOnceTheFocusManagerIsUp) {
    // This global stays set after another test's shutdown, and the check below needs it to start
    // at zero.
    g_bQuitting = 0;
    // Before the focus manager: default handling only, also for WM_DESTROY.
    EXPECT_EQ(WndProc(nullptr, psys::WM_KEYDOWN, 65, 0), 0);
    EXPECT_EQ(WndProc(nullptr, psys::WM_TIMER, 0, 0), 0);
    EXPECT_EQ(WndProc(nullptr, psys::WM_DESTROY, 0, 0), 0);
    EXPECT_TRUE(s.log.empty());
    EXPECT_FALSE(g_bQuitting);

    FacusMgr.Init();
    EXPECT_EQ(WndProc(nullptr, psys::WM_KEYDOWN, 65, 0), 0);
    EXPECT_EQ(WndProc(nullptr, psys::WM_KEYUP, 65, 0), 0);
    EXPECT_EQ(WndProc(nullptr, psys::WM_TIMER, 0, 0), 0);
    // Four messages give four log entries: the timer arrives as MouseUpdate and 0x8001 as
    // CmdMgrPoll.
    EXPECT_EQ(WndProc(nullptr, 0x8001, 0, 0), 0);
    EXPECT_EQ(s.log, (Log{"KeyDown 65", "KeyUp 65", "MouseUpdate", "CmdMgrPoll"}));

    // The focus away: nothing is forwarded, but a destroyed window still quits, once.
    FacusMgr.m_bOnFocus = 0;
    s.log.clear();
    EXPECT_EQ(WndProc(nullptr, psys::WM_KEYDOWN, 66, 0), 0);
    EXPECT_TRUE(s.log.empty());
    WndProc(nullptr, psys::WM_DESTROY, 0, 0);
    FacusMgr.m_bOnFocus = 1;
    WndProc(nullptr, psys::WM_DESTROY, 0, 0);
    EXPECT_EQ(Only(s.log, {"EngineOnExitWorld", "HubRelease", "EngineRelease"}),
              (Log{"EngineOnExitWorld", "HubRelease", "EngineRelease"}));
    EXPECT_TRUE(g_bQuitting);
    psys::MSG m;
    ASSERT_TRUE(psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE));
    EXPECT_EQ(m.message, psys::WM_QUIT);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE)) << "one quit message";
}

TEST(LifeDialogs, HeadlessTheLauncherStartsAndTheMultiplayerDialogGoesBack) {
    testsupport::TempDataDir dir("life-dialogs");
    // The settings below equal the values in this file. The blank line and the bare \n endings
    // would show up in the comparison if the dialog wrote the file anew.
    dir.write("vo.cfg", "ScreenWidth 800\n\nBitDepth 32\n");
    g_Settings = GlobalSettings{};
    g_Settings.screenwidth = 800;
    g_Settings.screenheight = 600;
    g_Settings.bitdepth = 32;
    SetSessionServices(&g_InertSession);
    g_bShowLauncher = g_bShowMulti = g_bExitGame = 1;
    RunLauncherDialog(nullptr);  // answered with its default button, Start
    EXPECT_EQ(g_bShowLauncher + g_bShowMulti + g_bExitGame, 0);
    // The scale is the width relative to 1024, here 800 / 1024 = 0.78125.
    EXPECT_EQ(g_Settings.uiScale, 800.0f / 1024.0f);
    EXPECT_EQ(dir.read("vo.cfg"), "ScreenWidth 800\n\nBitDepth 32\n");
    EXPECT_FALSE(dir.exists("vo.bak"));
    // 7 is neither 0 nor 1, so the values expected below can only come from the dialog writing all
    // three flags.
    g_bShowLauncher = g_bShowMulti = g_bExitGame = 7;
    RunMultiplayerDialog(nullptr);  // no default button: Back
    EXPECT_EQ(g_bShowLauncher, 1);
    EXPECT_EQ(g_bShowMulti + g_bExitGame, 0);
    psys::MSG m;
    EXPECT_FALSE(psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE)) << "the dialogs' quits were taken";
}

}  // namespace
