// The program's start-up, message loop and shutdown.
//
// For now the loop runs with an empty frame: the launcher dialogs, the device
// and the engine join it as they are built.
#include "core/Base.h"
#include "core/Startup.h"
#include "platform/sys/SysThread.h"
#include "platform/sys/SysWindow.h"

namespace {

psys::HWND g_hWnd = nullptr;
bool g_bQuitting = false;

// The one shutdown path, reached from the end of GameMain and from WM_DESTROY.
void Quit() {
    if (g_bQuitting) return;
    g_bQuitting = true;
    psys::PostQuitMessage(0);
}

psys::LRESULT WndProc(psys::HWND hwnd, psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam) {
    switch (message) {
        case psys::WM_DESTROY:
            Quit();
            return 0;
        case 0x8001:  // a private message the program only swallows
            return 0;
        case psys::WM_PAINT:
        case psys::WM_COMMAND:
            psys::BeginPaint(hwnd);
            psys::EndPaint(hwnd);
            return 0;
        default:
            return psys::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

}  // namespace

int GameMain(int /*argc*/, char** /*argv*/) {
    // A second start in the same data directory does nothing at all.
    if (startup::IsAnotherInstanceRunning()) return 0;

    ResetLogs();
    g_bQuitting = false;
    psys::CoInitialize();

    psys::WindowClass wc;
    wc.style = psys::CS_HREDRAW | psys::CS_VREDRAW;
    wc.proc = WndProc;
    wc.name = startup::kWindowName;
    wc.iconResource = 104;
    psys::RegisterClass(wc);

    psys::HWND hwnd = psys::CreateWindow(startup::kWindowName, startup::kWindowName, psys::WS_EX_LEFT,
                                         psys::WS_POPUP | psys::WS_VISIBLE, psys::CW_USEDEFAULT,
                                         psys::CW_USEDEFAULT, 1, 1);
    if (!hwnd) {
        WriteTech("Window could not be created!");
        g_bQuitting = true;
        psys::PostQuitMessage(0);
        psys::CoUninitialize();
        return 0;
    }
    psys::ShowWindow(hwnd, psys::SW_SHOWDEFAULT);
    psys::UpdateWindow(hwnd);
    psys::BringWindowToTop(hwnd);
    g_hWnd = hwnd;

    psys::MSG msg;
    while (msg.message != psys::WM_QUIT) {
        if (psys::PeekMessage(&msg, nullptr, 0, 0, psys::PM_REMOVE)) {
            psys::TranslateMessage(&msg);
            psys::DispatchMessage(&msg);
        } else {
            // The empty frame: give the processor back until frames are drawn.
            psys::Sleep(1);
        }
    }

    Quit();
    if (psys::IsWindow(g_hWnd)) psys::DestroyWindow(g_hWnd);
    g_hWnd = nullptr;
    psys::CoUninitialize();
    return int(msg.wParam);
}
