// Windows, the message queue, window timers and the headless input script,
// over SDL's video and events.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <strings.h>
#include <vector>

#include "platform/sys/InputScript.h"
#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysThread.h"
#include "platform/sys/SysWindow.h"
#include "platform/sys/VirtualKeys.h"

namespace psys {
namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();

// Microseconds since static initialisation. Window timers compare against this clock directly, and
// the input script gets it divided down to milliseconds.
uint64_t NowUs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_start).count());
}

struct ClassRec {
    std::string name;
    WindowClass wc;
};

// One window as the message layer sees it. needsPaint stands in for a queued WM_PAINT, so several
// invalidations before the next look at the queue give one paint. destroying is set before
// WM_DESTROY is sent and keeps the window out of input, painting and FindWindow while its record
// still exists.
struct WindowRec {
    uintptr_t id = 0;
    std::string className;
    std::string title;
    WNDPROC proc = nullptr;
    SDL_Window* sdl = nullptr;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool needsPaint = false;
    bool destroying = false;
};

// A window timer. dueUs is an absolute time on the NowUs clock; WM_TIMER is made from it when the
// queue is looked at and is never stored in the queue, so missed periods do not pile up.
struct TimerRec {
    uintptr_t window = 0;
    uintptr_t id = 0;
    uint64_t periodUs = 0;
    uint64_t dueUs = 0;
};

// Main-thread state.
std::vector<ClassRec> g_classes;
// Map nodes stay in place when other windows come and go, so a WindowRec pointer is good until its
// own record is erased. After a window procedure has run, look the record up again.
std::map<uintptr_t, WindowRec> g_windows;  // by id; the oldest first
// Starts at 1 because id 0 is the null handle. Ids only count up, so an old handle does not come
// to mean a newer window.
uintptr_t g_nextWindowId = 1;
std::vector<TimerRec> g_timers;
std::vector<std::pair<SdlEventObserver, void*>> g_observers;
GLRequest g_glRequest;
// Tried but not up means that video failed once; EnsureVideo then answers false without trying
// again.
bool g_videoTried = false;
bool g_videoUp = false;
// Indexed by virtual-key code. The key table gives both Shift keys one code, and likewise Ctrl and
// Alt, so releasing either side clears the shared entry.
bool g_keyDown[256] = {};
// Counts the PeekMessage calls that found nothing; this is the frame count the script's waits run
// on. GetMessage does not advance it.
uint64_t g_idleTurns = 0;

InputScript g_script;
// Set once a script source has been settled, by the environment check or by an explicit load. An
// explicit load therefore keeps the environment from replacing its script later.
bool g_scriptChecked = false;
std::string g_defaultScript;

// State other threads touch (PostMessage, PostQuitMessage).
std::mutex g_queueMutex;
std::deque<MSG> g_posted;
// The ids of windows that may still receive posts. It repeats part of g_windows so that other
// threads can check a handle under the queue mutex without touching main-thread state.
std::set<uintptr_t> g_liveIds;
// A flag and not a queue entry, so that WM_QUIT comes after the posted messages. A second
// PostQuitMessage before delivery just replaces the exit code.
bool g_quitPending = false;
int g_quitCode = 0;

uintptr_t IdOf(HWND h) { return reinterpret_cast<uintptr_t>(h); }
HWND HandleOf(uintptr_t id) { return reinterpret_cast<HWND>(id); }

WindowRec* Find(HWND h) {
    auto it = g_windows.find(IdOf(h));
    return it == g_windows.end() ? nullptr : &it->second;
}

WindowRec* FindBySdl(uint32_t sdlId) {
    for (auto& [id, w] : g_windows)
        if (w.sdl && SDL_GetWindowID(w.sdl) == sdlId) return &w;
    return nullptr;
}

// The window that input goes to: the focused one, else the oldest live one.
WindowRec* InputWindow() {
    for (auto& [id, w] : g_windows)
        if (w.focused && !w.destroying) return &w;
    // Nothing may have the focus yet, for example before the first focus event, and scripted input
    // still needs a target.
    for (auto& [id, w] : g_windows)
        if (!w.destroying) return &w;
    return nullptr;
}

bool VideoDriverIsHeadless(const char* driver) {
    return driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0);
}

void Post(uintptr_t window, UINT message, WPARAM w, LPARAM l) {
    MSG m;
    m.hwnd = HandleOf(window);
    m.message = message;
    m.wParam = w;
    m.lParam = l;
    m.time = GetTickCount();
    std::lock_guard<std::mutex> lock(g_queueMutex);
    // Tested under the same lock as the push, so a message cannot slip in after DestroyWindow has
    // purged the queue. Window 0 passes as a message without a window.
    if (window && !g_liveIds.count(window)) return;
    g_posted.push_back(m);
}

// Packs the width into the low 16 bits and the height into the high 16: 640 by 480 gives
// 0x01E00280.
LPARAM SizeParam(int w, int h) { return LPARAM((uint32_t(w) & 0xFFFF) | ((uint32_t(h) & 0xFFFF) << 16)); }

void SetFocused(WindowRec& w, bool focused) {
    // Both SDL events and the headless paths of ShowWindow report focus; only a real change posts
    // messages, so a repeated report is harmless. The messages are posted, not sent, so no window
    // procedure runs while w is in use.
    if (w.focused == focused) return;
    w.focused = focused;
    if (focused) {
        Post(w.id, WM_ACTIVATEAPP, 1, 0);
        Post(w.id, WM_ACTIVATE, WA_ACTIVE, 0);
        Post(w.id, WM_SETFOCUS, 0, 0);
    } else {
        Post(w.id, WM_ACTIVATE, WA_INACTIVE, 0);
        Post(w.id, WM_ACTIVATEAPP, 0, 0);
        Post(w.id, WM_KILLFOCUS, 0, 0);
    }
}

void SetMinimized(WindowRec& w, bool minimized) {
    if (w.minimized == minimized) return;
    w.minimized = minimized;
    if (minimized) {
        Post(w.id, WM_SIZE, SIZE_MINIMIZED, 0);
    } else {
        int cw = 0, ch = 0;
        // Size changes during minimising post no WM_SIZE, so the restore message carries the size
        // read now.
        if (w.sdl) SDL_GetWindowSize(w.sdl, &cw, &ch);
        Post(w.id, WM_SIZE, SIZE_RESTORED, SizeParam(cw, ch));
        w.needsPaint = true;
    }
}

SDL_Keymod CurrentMods() {
    int m = 0;
    // The left-hand modifier bits stand for either side, because g_keyDown does not tell the sides
    // apart.
    if (g_keyDown[VK_SHIFT]) m |= KMOD_LSHIFT;
    if (g_keyDown[VK_CONTROL]) m |= KMOD_LCTRL;
    if (g_keyDown[VK_MENU]) m |= KMOD_LALT;
    return SDL_Keymod(m);
}

// Turns a key event into a posted message. Alt down and then F4 down gives WM_SYSKEYDOWN with
// KEY_ALT_HELD, which DefWindowProc turns into a close. If Alt is released before F4, the F4
// release is a plain WM_KEYUP with no such bit, because the state is updated before the message is
// chosen.
void HandleKey(const SDL_KeyboardEvent& e) {
    int vk = VirtualKeyFromSdl(e.keysym.scancode, e.keysym.sym);
    if (vk <= 0 || vk > 255) return;
    const bool down = e.type == SDL_KEYDOWN;
    // Read before the update below; it marks a repeated press even when SDL did not flag the event
    // as a repeat.
    const bool wasDown = g_keyDown[vk];
    g_keyDown[vk] = down;  // kept even when no window takes the message
    WindowRec* w = FindBySdl(e.windowID);
    // An event with an id that matches no window goes to the window that has the input.
    if (!w) w = InputWindow();
    if (!w) return;
    // Alt, F10 and keys pressed with Alt held are system keys.
    const bool sys = vk == VK_MENU || vk == VK_F10 || g_keyDown[VK_MENU];
    // The low bits carry the repeat count, which is 1 here for each message.
    LPARAM l = 1;
    if (g_keyDown[VK_MENU]) l |= KEY_ALT_HELD;
    if (down && (wasDown || e.repeat)) l |= KEY_PREVIOUS_STATE;
    if (!down) l |= KEY_PREVIOUS_STATE | KEY_TRANSITION;
    UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    Post(w->id, msg, WPARAM(vk), l);
}

void HandleWindowEvent(const SDL_WindowEvent& e) {
    WindowRec* w = FindBySdl(e.windowID);
    if (!w) return;
    switch (e.event) {
        case SDL_WINDOWEVENT_CLOSE: Post(w->id, WM_CLOSE, 0, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: SetFocused(*w, true); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: SetFocused(*w, false); break;
        case SDL_WINDOWEVENT_MINIMIZED: SetMinimized(*w, true); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: SetMinimized(*w, false); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // A minimised window already got SIZE_MINIMIZED; posting SIZE_RESTORED here would
            // contradict it. SetMinimized sends the size on restore.
            if (!w->minimized)
                Post(w->id, WM_SIZE, SIZE_RESTORED, SizeParam(e.data1, e.data2));
            w->needsPaint = true;
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED: w->needsPaint = true; break;
        default: break;
    }
}

// Where the script's pointer is and which of its buttons are held.
int g_scriptMouseX = 0, g_scriptMouseY = 0;
// A mask of SDL_BUTTON bits. Scripted events do not pass through SDL's own mouse state, so the
// held buttons are tracked here and copied into motion events.
uint32_t g_scriptButtons = 0;

// An empty mouse event of the given type for the window.
SDL_Event MouseEvent(const WindowRec& w, uint32_t type) {
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = type;
    // The common header of the mouse events: type, timestamp, window id.
    ev.motion.timestamp = SDL_GetTicks();
    ev.motion.windowID = w.sdl ? SDL_GetWindowID(w.sdl) : 0;
    return ev;
}

// The script's way into the world: the same SDL events a person would cause.
class WindowScriptSink : public ScriptSink {
public:
    // Builds a key event and passes it to HandleSdlEvent directly, so observers see it and
    // HandleKey treats it like a real key. Without a window it returns false, and the step waits.
    bool Key(int vk, bool down) override {
        WindowRec* w = InputWindow();
        if (!w) return false;
        SDL_Event ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        ev.key.timestamp = SDL_GetTicks();
        ev.key.windowID = w->sdl ? SDL_GetWindowID(w->sdl) : 0;
        ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        SDL_Scancode sc = SdlScancodeFromVirtualKey(vk);
        SDL_Keycode sym = SDLK_UNKNOWN;
        if (vk >= 'A' && vk <= 'Z')
            sym = SDL_Keycode(SDLK_a + (vk - 'A'));
        else if (vk >= '0' && vk <= '9')
            sym = SDL_Keycode(SDLK_0 + (vk - '0'));
        else if (sc != SDL_SCANCODE_UNKNOWN)
            sym = SDL_GetKeyFromScancode(sc);
        // The key must map back to the same code, or HandleKey would post a different one.
        // VK_LSHIFT finds the left Shift key, but that key maps to VK_SHIFT, so VK_LSHIFT takes
        // this branch; its message is posted directly and observers do not see it.
        if (sc == SDL_SCANCODE_UNKNOWN || VirtualKeyFromSdl(sc, sym) != vk) {
            // A code no key types (VK_LBUTTON, ...): the message alone.
            const bool wasDown = g_keyDown[vk];
            g_keyDown[vk] = down;
            LPARAM l = 1;
            if (down && wasDown) l |= KEY_PREVIOUS_STATE;
            if (!down) l |= KEY_PREVIOUS_STATE | KEY_TRANSITION;
            Post(w->id, down ? WM_KEYDOWN : WM_KEYUP, WPARAM(vk), l);
            return true;
        }
        ev.key.keysym.scancode = sc;
        ev.key.keysym.sym = sym;
        ev.key.keysym.mod = uint16_t(CurrentMods());
        HandleSdlEvent(ev);
        return true;
    }
    bool MouseMove(int dx, int dy) override {
        WindowRec* w = InputWindow();
        if (!w) return false;
        SDL_Event ev = MouseEvent(*w, SDL_MOUSEMOTION);
        // The pointer stays inside the client area, as a real one does; the
        // relative counts are what the hand moved.
        int cw = 0, ch = 0;
        if (w->sdl) SDL_GetWindowSize(w->sdl, &cw, &ch);
        // In a window 640 wide, a pointer at 630 moved by 50 stops at 639 while xrel stays 50. The
        // inner max keeps the range valid when the size is 0.
        g_scriptMouseX = std::clamp(g_scriptMouseX + dx, 0, std::max(cw - 1, 0));
        g_scriptMouseY = std::clamp(g_scriptMouseY + dy, 0, std::max(ch - 1, 0));
        ev.motion.x = g_scriptMouseX;
        ev.motion.y = g_scriptMouseY;
        ev.motion.xrel = dx;
        ev.motion.yrel = dy;
        ev.motion.state = g_scriptButtons;
        HandleSdlEvent(ev);
        return true;
    }
    bool MouseWheel(int notches) override {
        WindowRec* w = InputWindow();
        if (!w) return false;
        SDL_Event ev = MouseEvent(*w, SDL_MOUSEWHEEL);
        ev.wheel.y = notches;
        ev.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        HandleSdlEvent(ev);
        return true;
    }
    bool MouseButton(int button, bool down) override {
        static constexpr uint8_t kSdlButtons[4] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE,
                                                   SDL_BUTTON_X1};
        WindowRec* w = InputWindow();
        if (!w) return false;
        // Returning true drops the step; false would mean "no window yet" and hold the script on
        // it.
        if (button < 0 || button > 3) return true;
        SDL_Event ev = MouseEvent(*w, down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP);
        ev.button.button = kSdlButtons[button];
        ev.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ev.button.clicks = 1;
        ev.button.x = g_scriptMouseX;
        ev.button.y = g_scriptMouseY;
        if (down)
            g_scriptButtons |= SDL_BUTTON(kSdlButtons[button]);
        else
            g_scriptButtons &= ~SDL_BUTTON(kSdlButtons[button]);
        HandleSdlEvent(ev);
        return true;
    }
    // A dialog line waits until a dialog takes the script (TakeScriptForDialog).
    bool Dialog() override { return false; }
    bool Click(int, int) override { return OutsideDialog("click"); }
    bool Type(const std::string&) override { return OutsideDialog("type"); }
    bool Shot(const std::string&) override { return OutsideDialog("shot"); }
    // Reports the step as done after the message, so a dialog-only line outside a dialog does not
    // stall the rest of the script.
    static bool OutsideDialog(const char* what) {
        std::fprintf(stderr, "input script: \"%s\" only works in a dialog (after a \"dialog\" line); skipped\n", what);
        return true;
    }
    bool CloseWindow() override {
        WindowRec* w = InputWindow();
        if (!w) return false;
        // Without an SDL window there is no id for an event to carry, so the message is posted
        // directly.
        if (!w->sdl) {
            Post(w->id, WM_CLOSE, 0, 0);
            return true;
        }
        SDL_Event ev;
        std::memset(&ev, 0, sizeof ev);
        ev.type = SDL_WINDOWEVENT;
        ev.window.timestamp = SDL_GetTicks();
        ev.window.windowID = SDL_GetWindowID(w->sdl);
        ev.window.event = SDL_WINDOWEVENT_CLOSE;
        HandleSdlEvent(ev);
        return true;
    }
};

bool ReadFile(const char* path, std::string& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

// Picks the script once, at the first call that needs it. The environment variable wins and works
// with a display too; the default script is used only in a headless run. SetDefaultInputScript
// must therefore be called before the first window is created or the queue is first read.
void CheckScriptEnvironment() {
    if (g_scriptChecked) return;
    g_scriptChecked = true;
    const char* env = std::getenv("DRAVIK_INPUT_SCRIPT");
    if (env && *env)
        LoadInputScript(env);
    else if (!g_defaultScript.empty() && IsHeadless())
        LoadInputScript(g_defaultScript.c_str());
}

// The dialog that has taken the script, if any.
ScriptSink* g_dialogSink = nullptr;

void AdvanceScript() {
    CheckScriptEnvironment();
    if (!g_script.Running()) return;
    // The sink can be a fresh local each time, because pointer and button state lives outside it.
    // While a dialog holds the script, its sink gets the steps instead.
    WindowScriptSink sink;
    g_script.Advance(g_idleTurns, NowUs() / 1000, g_dialogSink ? *g_dialogSink : static_cast<ScriptSink&>(sink));
}

void Pump() {
    // Before video is up there is no SDL queue to read; posted messages and timers work without
    // it.
    if (!g_videoUp) return;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) HandleSdlEvent(ev);
}

bool InRange(UINT message, UINT first, UINT last) {
    // First and last both 0 mean no message filter.
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

// One look at the queue in its order; see SysWindow.h.
bool Look(MSG* msg, HWND filter, UINT first, UINT last, UINT remove) {
    // Script steps and SDL events are turned into messages before the queue is searched, so what
    // they cause can be found in this same look. The search order is posted messages, WM_QUIT,
    // WM_PAINT, then WM_TIMER.
    AdvanceScript();
    Pump();
    const uintptr_t want = IdOf(filter);
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
            if (want && IdOf(it->hwnd) != want) continue;
            if (!InRange(it->message, first, last)) continue;
            *msg = *it;
            if (remove & PM_REMOVE) g_posted.erase(it);
            return true;
        }
        // Reached only when no posted message matches, so work queued before the quit is still
        // handed out. A look without PM_REMOVE leaves the quit pending.
        if (g_quitPending) {
            // WM_QUIT is a thread message and passes every filter.
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = WPARAM(g_quitCode);
            msg->time = GetTickCount();
            if (remove & PM_REMOVE) g_quitPending = false;
            return true;
        }
    }
    // Paint and timer state belongs to the main thread and needs no lock. Timers are reached only
    // when no paint matches, so a procedure that handles WM_PAINT must call BeginPaint or it will
    // get the same paint again and hold back its timers.
    if (InRange(WM_PAINT, first, last)) {
        for (auto& [id, w] : g_windows) {
            if (want && id != want) continue;
            if (!w.needsPaint || !w.visible || w.destroying) continue;
            // WM_PAINT stays until the window is validated.
            *msg = MSG{};
            msg->hwnd = HandleOf(id);
            msg->message = WM_PAINT;
            msg->time = GetTickCount();
            return true;
        }
    }
    if (InRange(WM_TIMER, first, last)) {
        const uint64_t now = NowUs();
        for (TimerRec& t : g_timers) {
            if (want && t.window != want) continue;
            if (now < t.dueUs) continue;
            *msg = MSG{};
            msg->hwnd = HandleOf(t.window);
            msg->message = WM_TIMER;
            msg->wParam = t.id;
            msg->time = GetTickCount();
            // Counted from now and not from the old due time: a 10 ms timer due at 100 and taken
            // at 135 is next due at 145, with no burst to catch up.
            if (remove & PM_REMOVE) t.dueUs = now + t.periodUs;
            return true;
        }
    }
    return false;
}

}  // namespace

void ApplyGLRequest() {
    const GLRequest& r = g_glRequest;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, r.major);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, r.minor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK,
                        r.coreProfile ? SDL_GL_CONTEXT_PROFILE_CORE : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, r.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, r.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, r.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, r.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, r.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, r.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, r.doubleBuffer ? 1 : 0);
}

// ---- SDL side (SdlWindow.h) ----------------------------------------------------

bool EnsureVideo() {
    if (g_videoUp) return true;
    // A failed start is final for this process.
    if (g_videoTried) return false;
    g_videoTried = true;
    // Closing the last window is the window's business (WM_CLOSE), not a quit.
    SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "1");
    const char* env = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!env || !*env) && !(x11 && *x11) && !(wayland && *wayland)) {
        // No display to open a window on: run without one, as on a build machine.
        std::fprintf(stderr, "video: no display (DISPLAY and WAYLAND_DISPLAY are unset); running without one\n");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
        g_videoUp = true;
        return true;
    }
    // Copied because the second attempt below can replace SDL's error text.
    std::string firstError = SDL_GetError();
    const char* hinted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // The retry is for a display that is named but cannot be opened. It is skipped when
    // SDL_VIDEODRIVER chose the driver, and when the offscreen driver was what just failed.
    if ((!env || !*env) && !VideoDriverIsHeadless(hinted)) {
        // No display a window can open on: run without one.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0) {
            std::fprintf(stderr, "video: no display found (%s); running without one\n", firstError.c_str());
            g_videoUp = true;
            return true;
        }
    }
    std::fprintf(stderr, "video: cannot start (%s)\n", SDL_GetError());
    return false;
}

SDL_Window* GetSdlWindow(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->sdl : nullptr;
}

HWND WindowFromSdlId(uint32_t windowId) {
    WindowRec* w = FindBySdl(windowId);
    return w ? HandleOf(w->id) : nullptr;
}

void SetGLRequest(const GLRequest& request) { g_glRequest = request; }
GLRequest GetGLRequest() { return g_glRequest; }

void AddSdlEventObserver(SdlEventObserver observer, void* user) {
    if (!observer) return;
    // Adding the same pair twice does not call it twice; it moves to the end of the order.
    RemoveSdlEventObserver(observer, user);
    g_observers.emplace_back(observer, user);
}

void RemoveSdlEventObserver(SdlEventObserver observer, void* user) {
    g_observers.erase(std::remove(g_observers.begin(), g_observers.end(), std::make_pair(observer, user)),
                      g_observers.end());
}

void HandleSdlEvent(const SDL_Event& event) {
    // A copy: an observer may add or remove observers.
    auto observers = g_observers;
    // The loop runs over the copy, so an observer removed during it can still get this event, and
    // one added during it first sees the next event.
    for (auto& [fn, user] : observers)
        if (fn(event, user)) return;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: HandleKey(event.key); break;
        case SDL_WINDOWEVENT: HandleWindowEvent(event.window); break;
        case SDL_QUIT:
            // Asked to end from outside (a signal, the session closing): close every window.
            for (auto& [id, w] : g_windows)
                if (!w.destroying) Post(id, WM_CLOSE, 0, 0);
            break;
        default: break;
    }
}

// ---- messages -------------------------------------------------------------

bool PeekMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT remove) {
    if (!msg) return false;
    if (Look(msg, filter, first, last, remove)) return true;
    // A look that finds nothing ends a turn, which moves the script's frame waits forward.
    ++g_idleTurns;
    return false;
}

// Blocks until a message matches: 1 for an ordinary message, 0 for WM_QUIT and -1 for a null msg
// or a filter window that does not exist. A loop that tests only for non-zero would keep running
// on -1.
int GetMessage(MSG* msg, HWND filter, UINT first, UINT last) {
    if (!msg) return -1;
    if (filter && !IsWindow(filter)) return -1;
    for (;;) {
        if (Look(msg, filter, first, last, PM_REMOVE)) return msg->message == WM_QUIT ? 0 : 1;
        // Nothing yet: wait a little for events, timers and other threads' posts.
        uint32_t waitMs = 5;
        const uint64_t now = NowUs();
        // The wait is at most 5 ms, since a post from another thread does not wake it. A timer due
        // in 2500 us shortens it to 2 ms, and one due in 300 us gives 0, which is raised to 1
        // below so the loop does not spin.
        for (const TimerRec& t : g_timers)
            if (t.dueUs > now) waitMs = std::min<uint32_t>(waitMs, uint32_t((t.dueUs - now) / 1000));
        if (g_videoUp)
            SDL_WaitEventTimeout(nullptr, int(std::max<uint32_t>(waitMs, 1)));
        else
            Sleep(std::max<uint32_t>(waitMs, 1));
    }
}

// Only tells whether the message is a key message; no character message is made from it.
bool TranslateMessage(const MSG* msg) {
    if (!msg) return false;
    return msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_SYSKEYDOWN ||
           msg->message == WM_SYSKEYUP;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Calls the window procedure directly, past the queue, and returns its answer. It also reaches a
// window being destroyed, which is how WM_DESTROY arrives.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRec* w = Find(hwnd);
    if (!w || !w->proc) return 0;
    WNDPROC proc = w->proc;  // the record may go away during the call
    return proc(hwnd, message, wParam, lParam);
}

// May be called from other threads: it touches only the queue and the live ids, both under the
// mutex. A null window posts a message that DispatchMessage ignores; a window that is gone gives
// false.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const uintptr_t id = IdOf(hwnd);
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    std::lock_guard<std::mutex> lock(g_queueMutex);
    if (id && !g_liveIds.count(id)) return false;
    g_posted.push_back(m);
    return true;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lock(g_queueMutex);
    g_quitPending = true;
    g_quitCode = exitCode;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_SYSKEYDOWN:
            // The steps of a close are sent one by one, WM_SYSCOMMAND, then WM_CLOSE, then
            // DestroyWindow, so the window's own procedure can stop it at either message.
            if (wParam == WPARAM(VK_F4) && (lParam & KEY_ALT_HELD)) SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command and are masked off before comparing.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
                case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
                default: break;
            }
            return 0;
        case WM_PAINT:
            // Clears the paint request; otherwise a window that leaves WM_PAINT to this function
            // would be handed it again at each look.
            BeginPaint(hwnd);
            EndPaint(hwnd);
            return 0;
        default: return 0;
    }
}

// ---- classes and windows ------------------------------------------------------

bool RegisterClass(const WindowClass& wc) {
    if (!wc.name || !*wc.name || !wc.proc) return false;
    // Class names compare without regard to case here and in the lookups, so "Main" and "MAIN" are
    // the same class and the second registration fails.
    for (const ClassRec& c : g_classes)
        if (strcasecmp(c.name.c_str(), wc.name) == 0) return false;
    ClassRec rec;
    rec.name = wc.name;
    rec.wc = wc;
    rec.wc.name = nullptr;  // the record keeps its own copy of the name
    g_classes.push_back(rec);
    return true;
}

bool UnregisterClass(const char* name) {
    if (!name) return false;
    for (auto& [id, w] : g_windows)
        if (strcasecmp(w.className.c_str(), name) == 0) return false;  // still in use
    for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
        if (strcasecmp(it->name.c_str(), name) == 0) {
            g_classes.erase(it);
            return true;
        }
    return false;
}

// Creates the SDL window, records it, then sends WM_CREATE. Null comes back for an unknown class,
// when video or the window cannot be made, or when the procedure refuses or destroys the window
// during the call.
HWND CreateWindow(const char* className, const char* title, uint32_t /*exStyle*/, uint32_t style, int x, int y,
                  int width, int height, HWND /*parent*/) {
    CheckScriptEnvironment();
    if (!className) return nullptr;
    const ClassRec* cls = nullptr;
    for (const ClassRec& c : g_classes)
        if (strcasecmp(c.name.c_str(), className) == 0) cls = &c;
    if (!cls) return nullptr;
    if (!EnsureVideo()) return nullptr;

    const bool visible = (style & WS_VISIBLE) != 0;
    const int w = std::max(1, width == CW_USEDEFAULT ? 640 : width);
    const int h = std::max(1, height == CW_USEDEFAULT ? 480 : height);
    const int px = x == CW_USEDEFAULT ? int(SDL_WINDOWPOS_CENTERED) : x;
    const int py = y == CW_USEDEFAULT ? int(SDL_WINDOWPOS_CENTERED) : y;
    uint32_t flags = SDL_WINDOW_OPENGL | (visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    // Must come before SDL_CreateWindow, which reads these attributes when it makes an OpenGL
    // window.
    ApplyGLRequest();
    const char* text = title ? title : "";
    SDL_Window* sdl = SDL_CreateWindow(text, px, py, w, h, flags);
    if (!sdl) {
        std::fprintf(stderr, "video: cannot create an OpenGL window (%s); trying a plain one\n", SDL_GetError());
        sdl = SDL_CreateWindow(text, px, py, w, h, flags & ~uint32_t(SDL_WINDOW_OPENGL));
        if (!sdl) {
            std::fprintf(stderr, "video: cannot create a window (%s)\n", SDL_GetError());
            return nullptr;
        }
    }

    const uintptr_t id = g_nextWindowId++;
    WindowRec rec;
    rec.id = id;
    // cls points into g_classes, so everything needed is copied before WM_CREATE is sent: the
    // procedure may register a class and so move the vector.
    rec.className = cls->name;
    rec.title = text;
    rec.proc = cls->wc.proc;
    rec.sdl = sdl;
    g_windows[id] = rec;
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        // The record and the live id both exist before WM_CREATE, so the procedure can already use
        // its handle and post to itself.
        g_liveIds.insert(id);
    }
    HWND hwnd = HandleOf(id);
    if (SendMessage(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The procedure may have destroyed the window in WM_CREATE, and may do so again while it is
    // shown, so the handle is tested before and after.
    if (visible && IsWindow(hwnd)) ShowWindow(hwnd, SW_SHOW);
    return IsWindow(hwnd) ? hwnd : nullptr;
}

bool DestroyWindow(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w || w->destroying) return false;
    // Set before WM_DESTROY is sent, so a handler that calls DestroyWindow again gets false and
    // does not recurse.
    w->destroying = true;
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    const uintptr_t id = IdOf(hwnd);
    {
        std::lock_guard<std::mutex> lock(g_queueMutex);
        // The id goes and the queue is purged under one lock. Posts made by the WM_DESTROY handler
        // are removed too, and later ones are refused.
        g_liveIds.erase(id);
        g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(),
                                      [id](const MSG& m) { return IdOf(m.hwnd) == id; }),
                       g_posted.end());
    }
    // Left in place, these timers would go on producing WM_TIMER for a handle that no longer
    // exists.
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(),
                                  [id](const TimerRec& t) { return t.window == id; }),
                   g_timers.end());
    w = Find(hwnd);
    if (w) {
        if (w->sdl) SDL_DestroyWindow(w->sdl);
        g_windows.erase(id);
    }
    return true;
}

// Returns whether the window was visible before the call, not whether the call worked, so false is
// also the usual answer for a first show.
bool ShowWindow(HWND hwnd, int showCommand) {
    WindowRec* w = Find(hwnd);
    if (!w) return false;
    const bool wasVisible = w->visible;
    const bool headless = IsHeadless();
    switch (showCommand) {
        case SW_HIDE:
            if (w->sdl) SDL_HideWindow(w->sdl);
            w->visible = false;
            // Done here at once; a focus-lost event from SDL afterwards finds no change and posts
            // nothing.
            SetFocused(*w, false);
            break;
        case SW_MINIMIZE:
            if (w->sdl) SDL_MinimizeWindow(w->sdl);
            w->visible = true;
            // Without a window manager nothing reports the change: make it here.
            if (headless) {
                SetMinimized(*w, true);
                SetFocused(*w, false);
            }
            break;
        default:  // every showing command
            if (w->sdl) {
                SDL_ShowWindow(w->sdl);
                if (showCommand == SW_RESTORE) SDL_RestoreWindow(w->sdl);
            }
            w->visible = true;
            w->needsPaint = true;
            // With a display, SDL's own events report these changes. A headless run makes them
            // here, restore before focus, so that the program gets its activation messages.
            if (headless) {
                SetMinimized(*w, false);
                SetFocused(*w, true);
            }
            break;
    }
    return wasVisible;
}

bool UpdateWindow(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w) return false;
    // Sends the paint now, ahead of anything queued. The request stays set unless the procedure
    // calls BeginPaint.
    if (w->needsPaint && w->visible) SendMessage(hwnd, WM_PAINT, 0, 0);
    return true;
}

bool BringWindowToTop(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    if (!w) return false;
    if (w->sdl) SDL_RaiseWindow(w->sdl);
    if (IsHeadless() && w->visible) {
        SetMinimized(*w, false);
        SetFocused(*w, true);
    }
    return true;
}

// A null argument matches anything. Class names ignore case while titles must match exactly, and
// the oldest fitting window wins.
HWND FindWindow(const char* className, const char* title) {
    for (auto& [id, w] : g_windows) {
        if (w.destroying) continue;
        if (className && strcasecmp(w.className.c_str(), className) != 0) continue;
        if (title && w.title != title) continue;
        return HandleOf(id);
    }
    return nullptr;
}

bool IsWindow(HWND hwnd) {
    // A window being destroyed still exists while it handles WM_DESTROY.
    return Find(hwnd) != nullptr;
}

bool IsWindowFocused(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w && w->focused;
}

bool IsWindowMinimized(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w && w->minimized;
}

bool GetClientSize(HWND hwnd, int* width, int* height) {
    WindowRec* w = Find(hwnd);
    if (!w || !w->sdl) return false;
    int cw = 0, ch = 0;
    SDL_GetWindowSize(w->sdl, &cw, &ch);
    if (width) *width = cw;
    if (height) *height = ch;
    return true;
}

bool SetWindowTitle(HWND hwnd, const char* title) {
    WindowRec* w = Find(hwnd);
    if (!w) return false;
    w->title = title ? title : "";
    if (w->sdl) SDL_SetWindowTitle(w->sdl, w->title.c_str());
    return true;
}

std::string GetWindowTitle(HWND hwnd) {
    WindowRec* w = Find(hwnd);
    return w ? w->title : std::string();
}

void BeginPaint(HWND hwnd) {
    // Cleared at the start of painting, so an InvalidateWindow made while drawing asks for another
    // paint and is not lost.
    if (WindowRec* w = Find(hwnd)) w->needsPaint = false;
}

void EndPaint(HWND /*hwnd*/) {}

void InvalidateWindow(HWND hwnd) {
    if (WindowRec* w = Find(hwnd)) w->needsPaint = true;
}

// ---- timers ---------------------------------------------------------------

uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs) {
    if (!IsWindow(hwnd)) return 0;
    // A period of 0 becomes 1 ms; otherwise the timer would be due again at every look.
    const uint64_t period = uint64_t(std::max<uint32_t>(periodMs, 1)) * 1000;
    const uintptr_t win = IdOf(hwnd);
    for (TimerRec& t : g_timers)
        if (t.window == win && t.id == id) {
            // Setting a timer that exists changes its period and restarts the countdown; no second
            // timer is made.
            t.periodUs = period;
            t.dueUs = NowUs() + period;
            return id ? id : 1;
        }
    g_timers.push_back(TimerRec{win, id, period, NowUs() + period});
    // Zero means failure, so timer id 0 is answered with 1. The record keeps id 0, which is what
    // WM_TIMER carries and what KillTimer needs.
    return id ? id : 1;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
    const uintptr_t win = IdOf(hwnd);
    for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
        if (it->window == win && it->id == id) {
            g_timers.erase(it);
            return true;
        }
    return false;
}

// ---- headless input script -------------------------------------------------

bool LoadInputScript(const char* path) {
    g_scriptChecked = true;
    std::string text;
    if (!path || !ReadFile(path, text)) {
        std::fprintf(stderr, "input script: cannot read \"%s\"\n", path ? path : "");
        // A failed load also ends a script that was running before.
        g_script.Clear();
        return false;
    }
    g_script.Load(text, path);
    return true;
}

void SetInputScriptText(const std::string& text, const char* name) {
    g_scriptChecked = true;
    g_script.Load(text, name ? name : "<script>");
}

void SetDefaultInputScript(const char* path) { g_defaultScript = path ? path : ""; }

// Not a plain query: the first call may read and load the script named by the environment.
bool InputScriptRunning() {
    CheckScriptEnvironment();
    return g_script.Running();
}

bool IsHeadless() {
    // Once video is up the driver in use decides. Before that, the answer is predicted from the
    // same variables that EnsureVideo reads, so it can change if opening the display then fails.
    if (g_videoUp) return VideoDriverIsHeadless(SDL_GetCurrentVideoDriver());
    const char* env = std::getenv("SDL_VIDEODRIVER");
    if (env && *env) return VideoDriverIsHeadless(env);
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return !(x && *x) && !(wl && *wl);
}

uint64_t IdleTurnCount() { return g_idleTurns; }

bool ScriptWantsDialog() {
    CheckScriptEnvironment();
    // One dialog at a time: while a sink holds the script, a second dialog is told no, even if the
    // next line is a dialog line.
    return !g_dialogSink && g_script.NextIsDialog();
}

bool TakeScriptForDialog(ScriptSink* sink) {
    if (!sink || !ScriptWantsDialog()) return false;
    // Passes over the dialog line itself, so the first step the new sink gets is the line after
    // it.
    g_script.Skip();
    g_dialogSink = sink;
    return true;
}

void ReleaseScriptFromDialog(ScriptSink* sink) {
    // Only the sink that holds the script can give it back; the remaining steps then go to the
    // ordinary windows again.
    if (g_dialogSink == sink) g_dialogSink = nullptr;
}

}  // namespace psys
