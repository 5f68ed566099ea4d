#pragma once
// The window, its message queue, window timers and the modal message box.
//
// The model is the classic one: a window belongs to a registered class whose
// window procedure receives the messages; the program pumps them with
// PeekMessage / GetMessage, TranslateMessage and DispatchMessage. Everything
// here is for the main thread, except PostMessage and PostQuitMessage, which
// any thread may call.
//
// Queue order, one message per call: posted messages (window events and key
// messages among them) in the order they arrived; then WM_QUIT once a quit was
// posted and no posted message is left; then WM_PAINT for a window that needs
// painting; then WM_TIMER for a due timer (at most one pending per timer, a
// slow consumer never sees a backlog). A PeekMessage that finds nothing counts
// one idle turn: the main loop renders one frame on each such turn, and the
// headless input script counts its "frames" in idle turns.
#include <cstdint>
#include <string>

namespace psys {

struct HWND__;
using HWND = HWND__*;  // an opaque handle; a destroyed window's handle is never reused
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// ---- messages -------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;        // wParam SIZE_*, lParam = width | height << 16
constexpr UINT WM_ACTIVATE = 0x0006;    // wParam WA_ACTIVE / WA_INACTIVE
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;        // wParam = exit code
constexpr UINT WM_ACTIVATEAPP = 0x001C; // wParam 1 = the program became active, 0 = inactive
constexpr UINT WM_KEYDOWN = 0x0100;     // wParam = virtual-key code (VirtualKeys.h)
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;  // keys pressed with Alt held, Alt itself and F10
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;  // a dialog is about to be shown
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;  // wParam SC_*
constexpr UINT WM_TIMER = 0x0113;       // wParam = timer id
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_RESTORE = 0xF120;

// lParam of key messages: repeat count in bits 0-15, bit 29 = Alt was held
// when the key changed, bit 30 = the key was already down, bit 31 = the key
// is being released.
constexpr LPARAM KEY_ALT_HELD = LPARAM(1) << 29;
constexpr LPARAM KEY_PREVIOUS_STATE = LPARAM(1) << 30;
constexpr LPARAM KEY_TRANSITION = LPARAM(1) << 31;

struct MSG {
    HWND hwnd = nullptr;  // null for a message posted to the thread (WM_QUIT)
    UINT message = WM_NULL;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint32_t time = 0;    // GetTickCount() when the message was posted
};

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// One message into `msg`. `filter` null = any window's or the thread's; else
// only that window's. `first`/`last` both 0 = every message number, else only
// numbers in [first, last]. Returns false when nothing waits (an idle turn).
bool PeekMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT remove);
// Waits for a message and removes it. Returns 0 for WM_QUIT, -1 for a bad
// argument, else 1.
int GetMessage(MSG* msg, HWND filter, UINT first, UINT last);
// Key messages need no translation here: the console reads virtual-key codes
// and the dialogs' text fields read SDL's text input. True for a key message.
bool TranslateMessage(const MSG* msg);
// Calls the window procedure of msg->hwnd; 0 for a thread message or a window
// that no longer exists.
LRESULT DispatchMessage(const MSG* msg);
// Calls the window procedure at once (no queue). 0 for an unknown window.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message (null hwnd = a thread message). False for a destroyed window.
bool PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Asks for WM_QUIT with the exit code; it arrives after the messages already
// posted.
void PostQuitMessage(int exitCode);
// Default handling: WM_CLOSE destroys the window (WM_DESTROY is sent to the
// window procedure), WM_SYSKEYDOWN of F4 with Alt held (KEY_ALT_HELD, as it
// was when the key went down) becomes WM_SYSCOMMAND SC_CLOSE,
// WM_SYSCOMMAND SC_CLOSE posts WM_CLOSE, WM_PAINT validates the window;
// everything else returns 0.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---- window class and window ------------------------------------------------
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;

constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_EX_LEFT = 0x00000000u;
constexpr int CW_USEDEFAULT = int(0x80000000u);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

struct WindowClass {
    uint32_t style = 0;          // CS_* (kept, no effect on this platform)
    WNDPROC proc = nullptr;      // required
    const char* name = nullptr;  // required, compared case-insensitively
    int iconResource = 0;        // kept for the record; windows here carry no icon
};

// False when the name is missing or taken, or the procedure is null.
bool RegisterClass(const WindowClass& wc);
bool UnregisterClass(const char* name);

// Creates a window of a registered class. The window is an OpenGL-capable
// window (see platform/sys/SdlWindow.h for the context attributes); WS_VISIBLE
// shows it at once. CW_USEDEFAULT for x / y centres it. WM_CREATE is sent to
// the window procedure before this returns. Null when the class is unknown or
// no window can be made (no video at all).
HWND CreateWindow(const char* className, const char* title, uint32_t exStyle, uint32_t style,
                  int x, int y, int width, int height, HWND parent = nullptr);
// Sends WM_DESTROY, then the window is gone (its pending messages are dropped).
bool DestroyWindow(HWND hwnd);
bool ShowWindow(HWND hwnd, int showCommand);
// Sends WM_PAINT at once when the window needs painting.
bool UpdateWindow(HWND hwnd);
// Raises the window and asks for the input focus.
bool BringWindowToTop(HWND hwnd);
// A live window of this process with that class and title (class compared
// case-insensitively, title exactly; a null title matches any). Null if none.
HWND FindWindow(const char* className, const char* title);
bool IsWindow(HWND hwnd);          // true until DestroyWindow has finished (also during WM_DESTROY)
bool IsWindowFocused(HWND hwnd);   // has the keyboard focus
bool IsWindowMinimized(HWND hwnd); // iconic
bool GetClientSize(HWND hwnd, int* width, int* height);
bool SetWindowTitle(HWND hwnd, const char* title);
std::string GetWindowTitle(HWND hwnd);

// Painting: BeginPaint/EndPaint validate the window (no further WM_PAINT until
// it is invalidated again, for instance by being exposed).
void BeginPaint(HWND hwnd);
void EndPaint(HWND hwnd);
void InvalidateWindow(HWND hwnd);

// ---- window timers ---------------------------------------------------------
// Starts (or restarts) timer `id` of the window: WM_TIMER with wParam = id
// every `periodMs` (at least 1) milliseconds, generated when the queue is
// otherwise empty, never more than one pending. Returns 0 for a bad window.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs);
bool KillTimer(HWND hwnd, uintptr_t id);

// ---- message box -----------------------------------------------------------
constexpr uint32_t MB_OK = 0x0000;
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_YESNO = 0x0004;
constexpr uint32_t MB_ICONERROR = 0x0010;
constexpr uint32_t MB_ICONQUESTION = 0x0020;
constexpr uint32_t MB_ICONWARNING = 0x0030;
constexpr uint32_t MB_ICONINFORMATION = 0x0040;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Modal box with the text and caption (owner may be null). With a display the
// system's box is shown and the pressed button returned; headless (no display,
// offscreen video, or an input script running) the caption and text go to
// standard error and the default (first) button is returned at once.
int MessageBox(HWND owner, const char* text, const char* caption, uint32_t flags);

// ---- headless input script -------------------------------------------------
// A script delivers timed key and close messages as if a person typed them.
// It is read from the file named by the environment variable
// DRAVIK_INPUT_SCRIPT the first time the queue or a window is used. The format
// is documented at the top of tools/headless-input.txt. A malformed line is
// reported on standard error and skipped.
//
// Replaces the running script with the file's; false (and a line on standard
// error) when it cannot be read.
bool LoadInputScript(const char* path);
// Replaces the running script with these lines; `name` is used in messages.
void SetInputScriptText(const std::string& text, const char* name = "<script>");
// The script to run when there is no display and DRAVIK_INPUT_SCRIPT is unset.
void SetDefaultInputScript(const char* path);
bool InputScriptRunning();  // a script has commands left
// True when the program runs without a display a person can see (offscreen or
// dummy video, or no video at all).
bool IsHeadless();
// Idle turns counted since the program started (PeekMessage calls that found
// nothing).
uint64_t IdleTurnCount();

}  // namespace psys
