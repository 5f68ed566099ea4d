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
std::vector<Event> g_events;

LRESULT ScriptProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CLOSE || message == WM_DESTROY)
        g_events.push_back({message, wParam, IdleTurnCount()});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The main loop in miniature: messages first, otherwise one (empty) frame.
// Runs until the window is gone or `maxTurns` turns have passed.
void RunLoop(HWND hwnd, int maxTurns) {
    MSG m;
    for (int i = 0; i < maxTurns && IsWindow(hwnd); ++i) {
        if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        } else {
            Sleep(1);
        }
    }
}

HWND MakeWindow() {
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
    const std::vector<std::pair<K, uint64_t>> expected = {
        {K::WaitFrames, 3}, {K::WaitMs, 2}, {K::KeyDown, VK_F8}, {K::WaitFrames, 2},
        {K::KeyUp, VK_F8},  {K::KeyUp, VK_OEM_3}, {K::Close, 0},
    };
    std::vector<std::pair<K, uint64_t>> got;
    for (const ScriptStep& st : s.Steps())
        got.emplace_back(st.kind, st.kind == K::WaitFrames || st.kind == K::WaitMs ? st.amount : uint64_t(st.vk));
    EXPECT_EQ(got, expected);
}

TEST(SysScriptFormat, StepsWaitForAWindowBeforeDelivering) {
    struct NoWindow : ScriptSink {
        int calls = 0;
        bool Key(int, bool) override { return ++calls, false; }
        bool MouseMove(int, int) override { return ++calls, false; }
        bool MouseWheel(int) override { return ++calls, false; }
        bool MouseButton(int, bool) override { return ++calls, false; }
        bool CloseWindow() override { return ++calls, false; }
    } sink;
    InputScript s;
    s.Load("down A\nclose\n", "t");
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
    const uint64_t start = IdleTurnCount();
    RunLoop(h, 5000);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("drive:3:"), std::string::npos);
    EXPECT_FALSE(IsWindow(h)) << "the script closed the window";
    EXPECT_FALSE(InputScriptRunning());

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
    auto observer = [](const SDL_Event& e, void* user) {
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP)
            static_cast<Seen*>(user)->keys.emplace_back(e.key.keysym.scancode, e.type == SDL_KEYDOWN);
        return false;
    };
    AddSdlEventObserver(observer, &seen);
    SetInputScriptText("press VK_SNAPSHOT\nclose\n", "observe");
    RunLoop(h, 5000);
    RemoveSdlEventObserver(observer, &seen);
    const std::vector<std::pair<SDL_Scancode, bool>> expected = {{SDL_SCANCODE_PRINTSCREEN, true},
                                                                 {SDL_SCANCODE_PRINTSCREEN, false}};
    EXPECT_EQ(seen.keys, expected);
    EXPECT_FALSE(IsWindow(h));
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
    EXPECT_FALSE(InputScriptRunning()) << "a failed load leaves no script";
}

}  // namespace
