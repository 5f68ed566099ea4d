// The headless input script: its line format and its timing against the
// main loop's idle turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sys/InputScript.h"
#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysThread.h"
#include "platform/sys/SysWindow.h"
#include "platform/sys/VirtualKeys.h"
#include "tests/support/TempDir.h"

using namespace psys;

namespace {

struct Event {
    UINT message;
    WPARAM wParam;
    uint64_t frame;  // idle turns counted when the message was dispatched
};
// Shared by ScriptProc, which appends, and the tests, which read it. MakeWindow empties it, so a
// test must create its window before it drives any input, or its first events are lost.
std::vector<Event> g_events;

// Records before handing on: the default handling of WM_CLOSE destroys the window, so WM_DESTROY
// arrives while that call is still running. Recording afterwards would put the two in reverse
// order.
LRESULT ScriptProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CLOSE || message == WM_DESTROY)
        g_events.push_back({message, wParam, IdleTurnCount()});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The main loop in miniature: messages first, otherwise one (empty) frame.
// Runs until the window is gone or `maxTurns` turns have passed.
void RunLoop(HWND hwnd, int maxTurns) {
    MSG m;
    // A dispatched message uses up a turn just as an empty frame does, so `maxTurns` is a limit
    // against hanging and not a count of frames.
    for (int i = 0; i < maxTurns && IsWindow(hwnd); ++i) {
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        } else {
            // Lets real time pass between empty frames. Without it the turns could run out before
            // a wait given in milliseconds has elapsed.
            Sleep(1);
        }
    }
}

HWND MakeWindow() {
    // The tests share one window class, registered on first use. A failed registration leaves the
    // flag false, so the next call tries again.
    static bool registered = false;
    if (!registered) {
        WindowClass wc;
        wc.proc = ScriptProc;
        wc.name = "SysScriptTestClass";
        registered = RegisterClass(wc);
    }
    HWND h = CreateWindow("SysScriptTestClass", "script test", WS_EX_LEFT, WS_POPUP | WS_VISIBLE, CW_USEDEFAULT,
                          CW_USEDEFAULT, 1, 1);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    // The messages of window creation were dispatched above and are not part of a test's input, so
    // the record starts empty here.
    g_events.clear();
    return h;
}

TEST(SysScriptFormat, MalformedLinesAreReportedWithTheirLineAndSkipped) {
    const char* text =
        "# a comment line\n"
        "\n"
        "wait 3 frames   # trailing comment\n"
        "wait 3\n"             // 4: no unit
        "wait x frames\n"      // 5: no count
        "wait 3 hours\n"       // 6: unknown unit
        "wait -2 frames\n"     // 7: negative
        "down\n"               // 8: no key
        "down VK_NOPE\n"       // 9: unknown key
        "press A B\n"          // 10: too many words
        "jump 3\n"             // 11: unknown command
        "close now\n"          // 12: close takes nothing
        "WAIT 2 MS\r\n"        // commands and units in any case, CRLF
        "press vk_f8\n"
        "up 0xC0\n"
        "close\n";
    InputScript s;
    ::testing::internal::CaptureStderr();
    s.Load(text, "in.txt");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.Errors(), 9);
    for (int line = 4; line <= 12; ++line)
        EXPECT_NE(err.find("in.txt:" + std::to_string(line) + ":"), std::string::npos) << line;
    EXPECT_EQ(err.find("in.txt:3:"), std::string::npos);

    using K = ScriptStep::Kind;
    // `press vk_f8` becomes three steps: key down, a wait of two frames, key up. `up 0xC0` is the
    // numeric form of VK_OEM_3, and comment and blank lines give no step.
    const std::vector<std::pair<K, uint64_t>> expected = {
        {K::WaitFrames, 3}, {K::WaitMs, 2}, {K::KeyDown, VK_F8}, {K::WaitFrames, 2},
        {K::KeyUp, VK_F8},  {K::KeyUp, VK_OEM_3}, {K::Close, 0},
    };
    std::vector<std::pair<K, uint64_t>> got;
    // Reduces each step to one comparable number: the amount for a wait, the key code otherwise. A
    // close step has no key and is expected to hold 0 there.
    for (const ScriptStep& st : s.Steps())
        got.emplace_back(st.kind, st.kind == K::WaitFrames || st.kind == K::WaitMs ? st.amount : uint64_t(st.vk));
    EXPECT_EQ(got, expected);
}

TEST(SysScriptFormat, StepsWaitForAWindowBeforeDelivering) {
    // Stands for the time before a window exists. Each method counts the attempt and answers
    // false, meaning that nothing was delivered.
    struct NoWindow : ScriptSink {
        int calls = 0;
        bool Key(int, bool) override { return ++calls, false; }
        bool MouseMove(int, int) override { return ++calls, false; }
        bool MouseWheel(int) override { return ++calls, false; }
        bool MouseButton(int, bool) override { return ++calls, false; }
        bool CloseWindow() override { return ++calls, false; }
        bool Dialog() override { return ++calls, false; }
        bool Click(int, int) override { return ++calls, false; }
        bool Type(const std::string&) override { return ++calls, false; }
        bool Shot(const std::string&) override { return ++calls, false; }
    } sink;
    InputScript s;
    s.Load("down A\nclose\n", "t");
    // Each Advance offers the key once and stops there when it is refused, so two turns make two
    // calls. Going on to the close within the same turn would make more.
    s.Advance(0, 0, sink);
    s.Advance(10, 10, sink);
    EXPECT_TRUE(s.Running());
    EXPECT_EQ(sink.calls, 2) << "the key is retried, the close behind it not reached";
}

TEST(SysScript, DrivesKeysAndCloseAtTheStatedFrames) {
    HWND h = MakeWindow();
    ASSERT_NE(h, nullptr);
    ::testing::internal::CaptureStderr();
    SetInputScriptText(
        "wait 5 frames\n"
        "press A\n"
        "bogus line\n"
        "down VK_OEM_3\n"
        "wait 3 frames\n"
        "up 192\n"
        "wait 10 ms\n"
        "close\n",
        "drive");
    // Frames are compared with this value and not with zero, because the idle count goes on from
    // earlier tests and from the window's creation.
    const uint64_t start = IdleTurnCount();
    // The limit is generous since the loop ends by itself as soon as the script's close destroys
    // the window.
    RunLoop(h, 5000);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The name given with the text appears in the report. The bad third line is passed over and
    // the script runs on to its close.
    EXPECT_NE(err.find("drive:3:"), std::string::npos);
    EXPECT_FALSE(IsWindow(h)) << "the script closed the window";
    EXPECT_FALSE(InputScriptRunning());

    // Two events for A, two for VK_OEM_3, then the close and the destroy that follows from it.
    ASSERT_EQ(g_events.size(), 6u);
    EXPECT_EQ(g_events[0].message, WM_KEYDOWN);
    EXPECT_EQ(g_events[0].wParam, WPARAM('A'));
    EXPECT_EQ(g_events[0].frame - start, 5u) << "after five empty turns";
    EXPECT_EQ(g_events[1].message, WM_KEYUP);
    EXPECT_EQ(g_events[1].wParam, WPARAM('A'));
    EXPECT_EQ(g_events[1].frame - g_events[0].frame, 2u) << "a press holds two frames";
    EXPECT_EQ(g_events[2].message, WM_KEYDOWN);
    EXPECT_EQ(g_events[2].wParam, WPARAM(VK_OEM_3));
    EXPECT_EQ(g_events[3].message, WM_KEYUP);
    EXPECT_EQ(g_events[3].wParam, WPARAM(VK_OEM_3));
    EXPECT_EQ(g_events[3].frame - g_events[2].frame, 3u);
    EXPECT_EQ(g_events[4].message, WM_CLOSE);
    EXPECT_EQ(g_events[5].message, WM_DESTROY);
}

TEST(SysScript, ScriptedKeysReachEventObserversAsSdlKeys) {
    HWND h = MakeWindow();
    ASSERT_NE(h, nullptr);
    struct Seen {
        std::vector<std::pair<SDL_Scancode, bool>> keys;
    } seen;
    // The observer captures nothing, so the place to store the keys comes in through the user
    // pointer.
    auto observer = [](const SDL_Event& e, void* user) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
            static_cast<Seen*>(user)->keys.emplace_back(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
        return false;
    };
    AddSdlEventObserver(observer, &seen);
    SetInputScriptText("press VK_SNAPSHOT\nclose\n", "observe");
    RunLoop(h, 5000);
    // Must run before `seen` goes out of scope, since the observer holds its address. The same
    // function and pointer are given as when it was added.
    RemoveSdlEventObserver(observer, &seen);
    // VK_SNAPSHOT has to arrive as SDL's print-screen scancode, once down and once up.
    const std::vector<std::pair<SDL_Scancode, bool>> expected = {{SDL_SCANCODE_PRINTSCREEN, true},
                                                                 {SDL_SCANCODE_PRINTSCREEN, false}};
    EXPECT_EQ(seen.keys, expected);
    EXPECT_FALSE(IsWindow(h));
}

TEST(SysScriptFormat, DialogLinesKeepTheirPixelsAndTheirText) {
    const char* text =
        "Dialog\n"
        "click 417 23\n"
        "type   \xC5\x81\xC3\xB3d\xC5\xBA  two words  # not typed\n"
        "shot out/launcher 1.bmp\n"
        "dialog now\n"      // 5: takes nothing
        "click 5\n"         // 6: one coordinate
        "click -1 3\n"      // 7: left of the window
        "click 3 100001\n"  // 8: past the limit
        "type\n"            // 9: nothing to type
        "shot   # none\n"   // 10: no file
        "click 0 100000\n";
    InputScript s;
    ::testing::internal::CaptureStderr();
    s.Load(text, "d.txt");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.Errors(), 6);
    for (int line = 5; line <= 10; ++line)
        EXPECT_NE(err.find("d.txt:" + std::to_string(line) + ":"), std::string::npos) << line;
    using K = ScriptStep::Kind;
    const auto& st = s.Steps();
    // The first four script lines and the last one. The six between them are reported and give no
    // step.
    ASSERT_EQ(st.size(), 5u);
    EXPECT_EQ(st[0].kind, K::Dialog);
    EXPECT_EQ(st[1].kind, K::Click);
    EXPECT_EQ(st[1].dx, 417);
    EXPECT_EQ(st[1].dy, 23);
    EXPECT_EQ(st[2].kind, K::Type);
    EXPECT_EQ(st[2].text, "\xC5\x81\xC3\xB3d\xC5\xBA  two words") << "inner blanks kept, outer ones not";
    EXPECT_EQ(st[3].kind, K::Shot);
    // The path is the whole rest of the line, so a blank within a file name needs no quotes.
    EXPECT_EQ(st[3].text, "out/launcher 1.bmp");
    // Both ends of the coordinate range are accepted: 0 and 100000 pass, while -1 and 100001 were
    // refused above.
    EXPECT_EQ(st[4].dx, 0);
    EXPECT_EQ(st[4].dy, 100000);
}

// What a dialog that takes the script gets, in order.
struct DialogSink : ScriptSink {
    std::vector<std::string> got;
    // The comma expression stores the text and then answers true, which tells the script that the
    // step was delivered and the next may follow.
    bool Key(int vk, bool down) override { return got.push_back((down ? "down " : "up ") + std::to_string(vk)), true; }
    bool MouseMove(int, int) override { return got.push_back("move"), true; }
    bool MouseWheel(int) override { return got.push_back("wheel"), true; }
    bool MouseButton(int, bool) override { return got.push_back("button"), true; }
    bool CloseWindow() override { return got.push_back("close"), true; }
    bool Dialog() override { return got.push_back("dialog"), true; }
    bool Click(int x, int y) override { return got.push_back("click " + std::to_string(x) + " " + std::to_string(y)), true; }
    bool Type(const std::string& t) override { return got.push_back("type " + t), true; }
    bool Shot(const std::string& p) override { return got.push_back("shot " + p), true; }
};

TEST(SysScript, ADialogTakesTheLinesAfterItsDialogLineUntilItGivesThemBack) {
    HWND h = MakeWindow();
    ASSERT_NE(h, nullptr);
    SetInputScriptText("dialog\nclick 12 34\npress VK_TAB\ntype ab\nshot x.bmp\nclose\n", "take");
    // The waiting dialog line keeps the window open, so this loop runs through its 50 turns. They
    // show that the close behind the line does not slip past.
    RunLoop(h, 50);
    EXPECT_TRUE(IsWindow(h)) << "the dialog line waits: nothing behind it reaches the window";
    EXPECT_TRUE(g_events.empty());
    ASSERT_TRUE(ScriptWantsDialog());
    DialogSink sink;
    ASSERT_TRUE(TakeScriptForDialog(&sink));
    EXPECT_FALSE(ScriptWantsDialog()) << "taken";
    EXPECT_FALSE(TakeScriptForDialog(&sink));
    MSG m;
    // Nothing is dispatched here: peeking at the queue is what moves the script on. Six turns are
    // enough for the five lines, including the two frames the press of VK_TAB (9) is held.
    for (int i = 0; i < 6; ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    const std::vector<std::string> want = {"click 12 34", "down 9", "up 9", "type ab", "shot x.bmp", "close"};
    EXPECT_EQ(sink.got, want);
    // Ends the script's use of `sink`, a local object, before the next script is set.
    ReleaseScriptFromDialog(&sink);
    EXPECT_TRUE(IsWindow(h)) << "the dialog's close did not reach the window";

    // Given back, the lines go to the window again, and click, type and shot
    // outside a dialog are reported and passed over.
    SetInputScriptText("click 1 1\ntype z\nshot y.bmp\nclose\n", "back");
    ::testing::internal::CaptureStderr();
    RunLoop(h, 500);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(IsWindow(h));
    for (const char* what : {"\"click\"", "\"type\"", "\"shot\""}) EXPECT_NE(err.find(what), std::string::npos) << what;
    // The count is still that of the first script: after the release nothing of the second one
    // reached the sink.
    EXPECT_EQ(sink.got.size(), want.size());
}

TEST(SysScript, LoadsTheFileAndReportsAMissingOne) {
    testsupport::TempDataDir dir("sysscript");
    dir.write("keys.txt", "press 0x41\nclose\n");
    EXPECT_TRUE(LoadInputScript((dir.path() / "keys.txt").string().c_str()));
    EXPECT_TRUE(InputScriptRunning());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadInputScript((dir.path() / "missing.txt").string().c_str()));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("missing.txt"), std::string::npos);
    // The first script was never run, so it is still pending when the second load fails. The
    // failure must drop it and not leave the old lines to play.
    EXPECT_FALSE(InputScriptRunning()) << "a failed load leaves no script";
}

}  // namespace
