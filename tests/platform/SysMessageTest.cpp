// The window and its message queue: ordering, filters, quit, window events,
// keys, timers and the message box.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysThread.h"
#include "platform/sys/SysWindow.h"
#include "platform/sys/VirtualKeys.h"

using namespace psys;

namespace {

// One message as the window procedure received it. That includes messages sent straight to the
// procedure, such as WM_DESTROY, which never show up in what PeekMessage returns.
struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// The recorder's results are globals because a window procedure is a plain function with no
// pointer of its own to carry. SetUp empties this list after the window's creation messages have
// gone through.
std::vector<Seen> g_seen;
int g_destroyCount = 0;
// The answer taken at the latest WM_DESTROY. SetUp doesn't reset it, so it means something only
// once g_destroyCount has risen.
bool g_aliveInDestroy = false;

// Records first and then hands on to the default handling, so an outer message stands before the
// ones its handling causes: WM_CLOSE comes before the WM_DESTROY it leads to. The hand-over
// matters, since the tests rely on the defaults to close the window, validate paint and act on
// Alt+F4.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    g_seen.push_back({message, wParam, lParam});
    if (message == WM_DESTROY) {
        ++g_destroyCount;
        // Asked from inside the handler because the handle is already dead once DestroyWindow has
        // returned.
        g_aliveInDestroy = IsWindow(hwnd) && GetSdlWindow(hwnd) != nullptr;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Gives each test a fresh visible window and an empty queue. The queue and the recorder's globals
// outlast a single test, so both are cleaned around each one.
class SysQueue : public ::testing::Test {
protected:
    void SetUp() override {
        // The class is registered once for all the tests, since a second registration under the
        // same name is refused and TearDown removes only the window.
        static bool registered = false;
        if (!registered) {
            WindowClass wc;
            wc.proc = RecordingProc;
            wc.name = "SysQueueTestClass";
            ASSERT_TRUE(RegisterClass(wc));
            registered = true;
        }
        SetInputScriptText("");
        // WS_VISIBLE matters here: a hidden window doesn't get the focus, and the focus test
        // starts from a focused one.
        hwnd = CreateWindow("SysQueueTestClass", "queue test", WS_EX_LEFT, WS_POPUP | WS_VISIBLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, 1, 1);
        ASSERT_NE(hwnd, nullptr);
        // Drained before the record is cleared, because dispatching runs RecordingProc; the other
        // way round, creation messages would be left in g_seen and shift the indexes the tests
        // check.
        Drain();
        g_seen.clear();
        g_destroyCount = 0;
    }
    // Some tests destroy the window themselves, hence the check. The drain then keeps leftover
    // thread messages or a pending quit from reaching the next test.
    void TearDown() override {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        Drain();
    }
    // Dispatches everything waiting (and takes a pending quit).
    static void Drain() {
        MSG m;
        // The limit ends the loop even if a window is never validated, since PM_REMOVE doesn't
        // take WM_PAINT away and the queue would then never look empty.
        for (int i = 0; i < 1000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessage(&m);
    }
    // The messages of the next PeekMessage calls until the queue is empty.
    static std::vector<MSG> Take() {
        std::vector<MSG> out;
        MSG m;
        // Each message is copied out before it is dispatched and dispatched before the next look.
        // Messages queued by a handler therefore join the list, and those a handler drops by
        // destroying the window don't.
        for (int i = 0; i < 1000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
            out.push_back(m);
            DispatchMessage(&m);
        }
        return out;
    }
    // Builds the event SDL would send. The window ID ties it to a window, so the handle should
    // still be live when this is called.
    static SDL_Event WindowEvent(HWND h, SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(GetSdlWindow(h));
        e.window.event = id;
        return e;
    }
    // Fills in both the physical key and the symbol, as the virtual key is worked out from the two
    // together. The modifier field stays zero, so a test that wants Alt held has to send Alt's own
    // key-down first.
    static SDL_Event KeyEvent(HWND h, bool down, SDL_Scancode sc, SDL_Keycode sym, bool repeat = false) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = SDL_GetWindowID(GetSdlWindow(h));
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        return e;
    }
    HWND hwnd = nullptr;
};

TEST_F(SysQueue, PostedMessagesComeOneAtATimeInOrderAndPeekWithoutRemoveKeepsThem) {
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 10, 20));
    ASSERT_TRUE(PostMessage(hwnd, WM_USER + 2, 11, 21));
    ASSERT_TRUE(PostMessage(nullptr, WM_USER + 3, 12, 22));

    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u) << "a peek without removal leaves the message first";

    // All three are still expected, since neither peek above removed anything. After the loop m
    // holds the last one, the message posted without a window, which the checks below look at.
    const UINT expected[] = {WM_USER + 1, WM_USER + 2, WM_USER + 3};
    for (UINT e : expected) {
        ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, e);
    }
    EXPECT_EQ(m.hwnd, nullptr) << "a thread message has no window";
    EXPECT_EQ(m.wParam, 12u);
    EXPECT_EQ(m.lParam, 22);
    // The count runs on across tests, so only its change is compared.
    const uint64_t idle = IdleTurnCount();
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(IdleTurnCount(), idle + 1) << "an empty look is one idle turn";
}

// The filters take messages out of posting order: the window filter passes over the older +1 to
// reach +5, and the range 6 to 10 then picks +9. A skipped message stays queued, so the last look,
// with 0 and 0 for no range, still finds +1.
TEST_F(SysQueue, FiltersByWindowAndMessageRange) {
    PostMessage(nullptr, WM_USER + 1, 0, 0);
    PostMessage(hwnd, WM_USER + 5, 0, 0);
    PostMessage(hwnd, WM_USER + 9, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, hwnd, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5u) << "the window filter skips thread messages";
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_USER + 6, WM_USER + 10, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 9u);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
}

TEST_F(SysQueue, QuitArrivesAfterEveryPostedMessageOnceWithItsCode) {
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostQuitMessage(7);
    // Posted after the quit and still delivered before it: the quit is held back until no posted
    // message is left.
    PostMessage(hwnd, WM_USER + 2, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 2u);
    // The range holds only WM_USER, which nobody posted, so only a quit that ignores filters can
    // answer. PM_NOREMOVE leaves it in place for GetMessage below, which returns 0 for a quit.
    ASSERT_TRUE(PeekMessage(&m, hwnd, WM_USER, WM_USER, PM_NOREMOVE)) << "quit passes every filter";
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "quit is delivered once";
}

TEST_F(SysQueue, GetMessageWaitsForAPostFromAnotherThread) {
    // Lives on this function's stack while the thread reads it, so the thread has to be waited for
    // before the test returns.
    struct Arg {
        HWND h;
    } arg{hwnd};
    Thread t;
    ASSERT_TRUE(t.Start(
        [](void* p) -> uint32_t {
            // Gives the main thread time to be waiting inside GetMessage already. If the post
            // comes first, the checks still hold, but the wake-up goes untested.
            Sleep(20);
            PostMessage(static_cast<Arg*>(p)->h, WM_USER + 42, 1, 2);
            return 0;
        },
        &arg));
    MSG m;
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_USER + 42u);
    EXPECT_EQ(m.hwnd, hwnd);
    t.Wait();
    // The error is -1, distinct from 0 for a quit, so a loop that tests only for non-zero would
    // carry on after it.
    EXPECT_EQ(GetMessage(&m, reinterpret_cast<HWND>(uintptr_t(999999)), 0, 0), -1) << "unknown window";
}

TEST_F(SysQueue, CloseGoesThroughDefaultHandlingToDestroyOnce) {
    EXPECT_EQ(FindWindow("sysqueuetestclass", "queue test"), hwnd) << "class names compare without case";
    EXPECT_EQ(FindWindow("SysQueueTestClass", "other title"), nullptr);
    // Queued ahead of the close event to show that WM_CLOSE takes its turn: were it sent at once,
    // it would be first in g_seen.
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    SDL_Event close = WindowEvent(hwnd, SDL_WINDOWEVENT_CLOSE);
    HandleSdlEvent(close);
    Take();
    // A lower bound, because WM_DESTROY is recorded after these two as well.
    ASSERT_GE(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].message, WM_USER + 1u);
    EXPECT_EQ(g_seen[1].message, WM_CLOSE);
    EXPECT_EQ(g_destroyCount, 1);
    EXPECT_TRUE(g_aliveInDestroy) << "the window still exists while it handles WM_DESTROY";
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(FindWindow("SysQueueTestClass", "queue test"), nullptr);
    EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0)) << "a destroyed window takes no messages";
    EXPECT_FALSE(DestroyWindow(hwnd));
}

TEST_F(SysQueue, DestroyDropsTheWindowsPendingMessages) {
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    PostMessage(nullptr, WM_USER + 2, 0, 0);
    DestroyWindow(hwnd);
    std::vector<MSG> got = Take();
    // Only the thread message is left. The size of one also shows that WM_DESTROY went straight to
    // the procedure and not through the queue.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, WM_USER + 2u);
}

TEST_F(SysQueue, FocusAndMinimiseBecomeActivationAndSizeMessages) {
    EXPECT_TRUE(IsWindowFocused(hwnd)) << "a shown window has the focus headless";
    HandleSdlEvent(WindowEvent(hwnd, SDL_WINDOWEVENT_FOCUS_LOST));
    HandleSdlEvent(WindowEvent(hwnd, SDL_WINDOWEVENT_FOCUS_LOST));  // repeated: no second set
    HandleSdlEvent(WindowEvent(hwnd, SDL_WINDOWEVENT_MINIMIZED));
    // The state is checked before Take dispatches anything: it changes as the event is handled,
    // not when the window gets the message.
    EXPECT_FALSE(IsWindowFocused(hwnd));
    EXPECT_TRUE(IsWindowMinimized(hwnd));
    HandleSdlEvent(WindowEvent(hwnd, SDL_WINDOWEVENT_RESTORED));
    HandleSdlEvent(WindowEvent(hwnd, SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_TRUE(IsWindowFocused(hwnd));
    EXPECT_FALSE(IsWindowMinimized(hwnd));

    std::vector<std::pair<UINT, WPARAM>> got;
    for (const MSG& m : Take())
        if (m.message != WM_PAINT) got.emplace_back(m.message, m.wParam);
    // Five events make eight messages: three for the focus loss, none for its repeat, one each for
    // the minimise and the restore, and three for the focus gain. Paint is left out above because
    // it isn't part of this order.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, 0},           {WM_KILLFOCUS, 0},
        {WM_SIZE, SIZE_MINIMIZED},  {WM_SIZE, SIZE_RESTORED},      {WM_ACTIVATEAPP, 1},
        {WM_ACTIVATE, WA_ACTIVE},   {WM_SETFOCUS, 0},
    };
    EXPECT_EQ(got, expected);

    // Headless, nothing else reports a minimise: the window does it itself.
    ShowWindow(hwnd, SW_MINIMIZE);
    EXPECT_TRUE(IsWindowMinimized(hwnd));
    EXPECT_FALSE(IsWindowFocused(hwnd));
    ShowWindow(hwnd, SW_RESTORE);
    EXPECT_FALSE(IsWindowMinimized(hwnd));
    EXPECT_TRUE(IsWindowFocused(hwnd));
    // The loop below appends, so the first round's messages have to go.
    got.clear();
    for (const MSG& m : Take())
        if (m.message != WM_PAINT) got.emplace_back(m.message, m.wParam);
    // The same eight messages in another order: ShowWindow reports the new size before the
    // activation change both ways, while above the focus loss came first because its event did.
    const std::vector<std::pair<UINT, WPARAM>> again = {
        {WM_SIZE, SIZE_MINIMIZED}, {WM_ACTIVATE, WA_INACTIVE}, {WM_ACTIVATEAPP, 0}, {WM_KILLFOCUS, 0},
        {WM_SIZE, SIZE_RESTORED},  {WM_ACTIVATEAPP, 1},        {WM_ACTIVATE, WA_ACTIVE}, {WM_SETFOCUS, 0},
    };
    EXPECT_EQ(got, again);
}

TEST_F(SysQueue, PaintWaitsBehindPostedMessagesAndStopsOnceValidated) {
    // Marked before the post, so arrival order alone would put the paint first.
    InvalidateWindow(hwnd);
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_PAINT) << "paint stays until the window is validated";
    DispatchMessage(&m);  // the default handling validates
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(SysQueue, KeyEventsBecomeKeyMessagesWithVirtualKeysAndStateBits) {
    // A press, an auto-repeat and a release of one key. Each lParam carries a repeat count of 1;
    // the repeat adds the previous-state bit, and the release adds the transition bit as well. F10
    // follows without Alt, to show that it is a system key by itself.
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE));
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, true));
    HandleSdlEvent(KeyEvent(hwnd, false, SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE));
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_F10, SDLK_F10));
    HandleSdlEvent(KeyEvent(hwnd, false, SDL_SCANCODE_F10, SDLK_F10));
    std::vector<MSG> got = Take();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].message, WM_KEYDOWN);
    EXPECT_EQ(got[0].wParam, WPARAM(VK_OEM_3));
    EXPECT_EQ(got[0].lParam, 1);
    EXPECT_EQ(got[1].message, WM_KEYDOWN);
    EXPECT_EQ(got[1].lParam, 1 | KEY_PREVIOUS_STATE) << "auto-repeat";
    EXPECT_EQ(got[2].message, WM_KEYUP);
    EXPECT_EQ(got[2].lParam, 1 | KEY_PREVIOUS_STATE | KEY_TRANSITION);
    EXPECT_EQ(got[3].message, WM_SYSKEYDOWN) << "F10 is a system key";
    EXPECT_EQ(got[4].message, WM_SYSKEYUP);
}

TEST_F(SysQueue, AltF4ClosesTheWindowThroughTheDefaultProcedure) {
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_LALT, SDLK_LALT));
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_F4, SDLK_F4));
    Take();
    EXPECT_EQ(g_destroyCount, 1);
    EXPECT_FALSE(IsWindow(hwnd));
    // Alt's release has to be accepted with its window gone, and it leaves Alt up for the tests
    // that follow.
    HandleSdlEvent(KeyEvent(hwnd, false, SDL_SCANCODE_LALT, SDLK_LALT));  // released on no window
    Take();
}

TEST_F(SysQueue, AltF4ClosesEvenWhenBothKeysAreUpBeforeTheMessagesAreDispatched) {
    // A quick press: every event is pumped before the first key message is
    // dispatched, so Alt is up again by then; the message itself says it was held.
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_LALT, SDLK_LALT));
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_F4, SDLK_F4));
    HandleSdlEvent(KeyEvent(hwnd, false, SDL_SCANCODE_LALT, SDLK_LALT));
    HandleSdlEvent(KeyEvent(hwnd, false, SDL_SCANCODE_F4, SDLK_F4));
    const std::vector<MSG> got = Take();
    // Alt's press and F4's press are the two that are certain: dispatching F4 destroys the window,
    // and the key-ups still waiting are dropped with it.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1].message, WM_SYSKEYDOWN);
    EXPECT_EQ(got[1].lParam & KEY_ALT_HELD, KEY_ALT_HELD);
    EXPECT_EQ(g_destroyCount, 1);
    EXPECT_FALSE(IsWindow(hwnd));
}

// The counterpart of the quick press: here Alt goes up before F4 goes down, so F4's message
// doesn't carry the held bit and the default handling leaves the window alone.
TEST_F(SysQueue, F4AfterAltWasReleasedDoesNotClose) {
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_LALT, SDLK_LALT));
    HandleSdlEvent(KeyEvent(hwnd, false, SDL_SCANCODE_LALT, SDLK_LALT));
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_F4, SDLK_F4));
    HandleSdlEvent(KeyEvent(hwnd, false, SDL_SCANCODE_F4, SDLK_F4));
    Take();
    EXPECT_EQ(g_destroyCount, 0);
    EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(SysQueue, ObserversSeeEventsFirstAndMayConsumeThem) {
    struct Count {
        int seen = 0;
        bool consume = false;
    } count;
    // Captures nothing, so it can be passed as a plain function; its state travels through the
    // user pointer. Returning true consumes the event.
    auto observer = [](const SDL_Event& e, void* user) {
        auto* c = static_cast<Count*>(user);
        if (e.type == SDL_KEYDOWN) ++c->seen;
        return c->consume;
    };
    AddSdlEventObserver(observer, &count);
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_A, SDLK_a));
    count.consume = true;
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_B, SDLK_b));
    // Removal names the same function and pointer as the registration. It has to happen before
    // count goes out of scope, or later events would reach a dead object.
    RemoveSdlEventObserver(observer, &count);
    HandleSdlEvent(KeyEvent(hwnd, true, SDL_SCANCODE_C, SDLK_c));
    // A and B were seen. B was consumed and so made no message, and C came after the removal,
    // which is why the keys below are A and C.
    EXPECT_EQ(count.seen, 2);
    std::vector<WPARAM> keys;
    for (const MSG& m : Take())
        if (m.message == WM_KEYDOWN) keys.push_back(m.wParam);
    EXPECT_EQ(keys, (std::vector<WPARAM>{'A', 'C'}));
}

TEST_F(SysQueue, TimerIsCoalescedBehindPostedMessagesAndStopsWhenKilled) {
    // A long period keeps the test free of scheduling luck; the game's 2 ms
    // timer takes the same path.
    ASSERT_NE(SetTimer(hwnd, 0, 200), 0u);
    Sleep(700);  // several periods pass
    PostMessage(hwnd, WM_USER + 1, 0, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 1u) << "posted messages come before the timer";
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_TIMER) << "a peek leaves the tick pending";
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, hwnd);
    // The timer's id comes back in wParam. An id of 0 is accepted for a window's timer, so
    // SetTimer's non-zero result means success and isn't the id.
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "only one tick waits, however late";
    // Longer than the 200 ms period, so one new tick is due. The same wait after KillTimer would
    // show a tick if the timer were still running.
    Sleep(250);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_TRUE(KillTimer(hwnd, 0));
    EXPECT_FALSE(KillTimer(hwnd, 0));
    Sleep(250);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(SetTimer(nullptr, 0, 2), 0u) << "a timer needs a window";
}

TEST_F(SysQueue, DestroyingTheWindowKillsItsTimers) {
    SetTimer(hwnd, 3, 2);
    DestroyWindow(hwnd);
    // Five periods of the 2 ms timer, enough for a surviving timer to have a tick waiting.
    Sleep(10);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(SysKeys, SdlKeysMapToVirtualKeys) {
    struct Case {
        SDL_Scancode sc;
        SDL_Keycode sym;
        int vk;
    };
    // Letters follow the symbol and the digit row follows the physical key, as the Q and 2 rows
    // show. Left and right modifiers share one code, and a key without a virtual key gives 0.
    const Case cases[] = {
        {SDL_SCANCODE_A, SDLK_a, 'A'},
        {SDL_SCANCODE_Z, SDLK_z, 'Z'},
        {SDL_SCANCODE_Q, SDLK_a, 'A'},  // a layout with A where US has Q: what it types
        {SDL_SCANCODE_1, SDLK_1, '1'},
        {SDL_SCANCODE_2, SDL_Keycode(0xE9), '2'},  // a symbol on the digit row keeps its digit
        {SDL_SCANCODE_KP_1, SDLK_KP_1, VK_NUMPAD1},
        {SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, VK_OEM_3},
        {SDL_SCANCODE_MINUS, SDLK_MINUS, VK_OEM_MINUS},
        {SDL_SCANCODE_PERIOD, SDLK_PERIOD, VK_OEM_PERIOD},
        {SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, VK_OEM_5},
        {SDL_SCANCODE_SPACE, SDLK_SPACE, VK_SPACE},
        {SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, VK_ESCAPE},
        {SDL_SCANCODE_RETURN, SDLK_RETURN, VK_RETURN},
        {SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, VK_BACK},
        {SDL_SCANCODE_F8, SDLK_F8, VK_F8},
        {SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, VK_SNAPSHOT},
        {SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, VK_PRIOR},
        {SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, VK_NEXT},
        {SDL_SCANCODE_DELETE, SDLK_DELETE, VK_DELETE},
        {SDL_SCANCODE_LEFT, SDLK_LEFT, VK_LEFT},
        {SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, VK_SHIFT},
        {SDL_SCANCODE_RCTRL, SDLK_RCTRL, VK_CONTROL},
        {SDL_SCANCODE_LALT, SDLK_LALT, VK_MENU},
        {SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, VK_RETURN},
        {SDL_SCANCODE_MUTE, SDLK_MUTE, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VirtualKeyFromSdl(c.sc, c.sym), c.vk) << SDL_GetScancodeName(c.sc);

    // The way back names a key that maps to the code again.
    for (int vk : {int('A'), int('Z'), int('0'), int('9'), VK_OEM_3, VK_F12, VK_SNAPSHOT, VK_SHIFT, VK_NUMPAD0,
                   VK_HOME, VK_ESCAPE}) {
        SDL_Scancode sc = SdlScancodeFromVirtualKey(vk);
        ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << vk;
        // Letters and digits get their symbol by arithmetic, for example 'Z' gives SDLK_a + 25,
        // which is SDLK_z. SDL_GetKeyFromScancode follows the current keyboard layout, so using it
        // for them could make the result depend on the machine.
        SDL_Keycode sym = vk >= 'A' && vk <= 'Z' ? SDL_Keycode(SDLK_a + vk - 'A')
                        : vk >= '0' && vk <= '9' ? SDL_Keycode(SDLK_0 + vk - '0')
                                                 : SDL_GetKeyFromScancode(sc);
        EXPECT_EQ(VirtualKeyFromSdl(sc, sym), vk);
    }
    EXPECT_EQ(SdlScancodeFromVirtualKey(VK_LBUTTON), SDL_SCANCODE_UNKNOWN);
}

TEST(SysKeys, KeyNamesReadAndWrite) {
    struct Case {
        const char* name;
        int vk;
    };
    // A single character is the key itself, so "7" is the digit key and not code 7. Longer numbers
    // are codes from 1 to 255, in decimal even with a leading zero ("010" is 10, not 8) or in hex
    // after 0x. Names ignore case, and trailing characters or unknown names give -1.
    const Case cases[] = {
        {"VK_ESCAPE", 0x1B}, {"vk_f8", 0x77}, {"a", 'A'},     {"7", '7'},      {"0xC0", 0xC0}, {"192", 192},
        {"010", 10},         {"0x", -1},      {"256", -1},    {"0", '0'}, {"0x0", -1},       {"-5", -1},     {"VK_NOPE", -1},
        {"", -1},            {"12ab", -1},    {"VK_OEM_3", 0xC0}, {"VK_SNAPSHOT", 0x2C},
        {"z", 'Z'},          {"Vk_EsCaPe", 0x1B}, {"255", 255},   {"0xfF", 255},
    };
    for (const Case& c : cases) EXPECT_EQ(VirtualKeyFromName(c.name), c.vk) << c.name;
    EXPECT_EQ(VirtualKeyFromName(nullptr), -1);
    EXPECT_STREQ(VirtualKeyName('Q'), "Q");
    EXPECT_STREQ(VirtualKeyName('5'), "5");
    EXPECT_STREQ(VirtualKeyName(VK_OEM_3), "VK_OEM_3");
    EXPECT_EQ(VirtualKeyName(0xFF), nullptr);
    // Goes through every code that has a name. If two codes shared a name, reading it back could
    // give only one of them, and the other would fail here.
    for (int vk = 1; vk < 256; ++vk)
        if (const char* n = VirtualKeyName(vk)) {
            EXPECT_EQ(VirtualKeyFromName(n), vk) << n;
        }
}

TEST(SysMessageBox, HeadlessBoxWritesToStandardErrorAndAnswersTheFirstButton) {
    // Fatal on purpose: with a display, the boxes below would wait for someone to press a button.
    ASSERT_TRUE(IsHeadless());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox(nullptr, "Mode could not have been initialized!", "Vo message", MB_OK), IDOK);
    EXPECT_EQ(MessageBox(nullptr, "again?", "question", MB_YESNO | MB_ICONQUESTION), IDYES);
    // Ends the capture begun above, so it comes after both boxes and holds the text of each.
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Vo message"), std::string::npos);
    EXPECT_NE(err.find("Mode could not have been initialized!"), std::string::npos);
    EXPECT_NE(err.find("again?"), std::string::npos);
}

TEST(SysWindowClass, RegistrationAndCreationRefuseBadInput) {
    WindowClass bad;
    bad.name = "NoProc";
    EXPECT_FALSE(RegisterClass(bad));
    WindowClass ok;
    // Registered classes outlive a test, so this name differs from the fixture's and is
    // unregistered at the end, which lets the test run again in the same process.
    ok.name = "SysClassOnce";
    ok.proc = DefWindowProc;
    EXPECT_TRUE(RegisterClass(ok));
    ok.name = "SYSCLASSONCE";
    EXPECT_FALSE(RegisterClass(ok)) << "names compare without case";
    EXPECT_EQ(CreateWindow("NoSuchClass", "x", 0, WS_POPUP, 0, 0, 1, 1), nullptr);
    HWND h = CreateWindow("SysClassOnce", "x", 0, WS_POPUP, 0, 0, 1, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(IsWindowFocused(h)) << "a hidden window has no focus";
    EXPECT_FALSE(UnregisterClass("SysClassOnce")) << "still in use";
    int w = 0, hgt = 0;
    EXPECT_TRUE(GetClientSize(h, &w, &hgt));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(hgt, 1);
    // Has to come before the second UnregisterClass, which is refused while a window of the class
    // exists.
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClass("SysClassOnce"));
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

}  // namespace
