// The program's life on one thread: the single-instance check, logs and
// settings, the window, the start-up dialogs, the device and the engine, the
// focus manager, the game hub, the message and frame loop, and shutdown in a
// fixed order. Everything outside this file is reached through the device
// owner, the focus manager and Life() (core/Startup.h).
#include <cstdint>
#include <string>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/program/D3DMain.h"
#include "core/program/Dialogs.h"
#include "core/program/FacusMgr.h"
#include "core/console/GlobalSettings.h"
#include "core/program/Startup.h"
#include "core/base/TextKeys.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/SysThread.h"
#include "platform/sys/SysWindow.h"

uint8_t g_bShowLauncher = 0;
uint8_t g_bShowMulti = 0;
uint8_t g_bExitGame = 0;

void* g_hInstance = nullptr;
psys::HWND g_hWnd = nullptr;
uint8_t g_bQuitting = 0;

namespace {

// The window and its class go when the program ends, so that the platform
// layer is left as it was found.
void CloseProgramWindow() {
    if (g_hWnd && psys::IsWindow(g_hWnd)) psys::DestroyWindow(g_hWnd);
    g_hWnd = nullptr;
    psys::UnregisterClass(startup::kWindowName);
}

// Every way out before the device exists.
int LeaveBeforeDevice() {
    Life().MultiOnEngineShutdown();
    CloseProgramWindow();
    psys::CoUninitialize();
    return 0;
}

}  // namespace

void Quit() {
    if (g_bQuitting) return;
    g_bQuitting = 1;
    g_D3DMain.Release();
    psys::PostQuitMessage(0);
}

psys::LRESULT WndProc(psys::HWND hwnd, psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam) {
    if (!FacusMgr.m_bOnFocus) {
        // While the device is lost the window gets the default handling, but
        // a window closed then still ends the program (else it would run on
        // without a window and without a way out).
        if (message == psys::WM_DESTROY && FacusMgr.IsInitialised()) {
            Quit();
            return 0;
        }
        return psys::DefWindowProc(hwnd, message, wParam, lParam);
    }
    g_D3DMain.OnWindowMessage(hwnd, message, wParam, lParam);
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

int WinMain(void* instance, void* /*previousInstance*/, const char* /*commandLine*/, int showCommand) {
    // A second start in the same data directory does nothing at all.
    if (startup::IsAnotherInstanceRunning()) return 0;

    ResetLogs();

    // Program-level state starts cleared.
    g_bQuitting = 0;
    g_bShowLauncher = g_bShowMulti = g_bExitGame = 0;
    FacusMgr.m_bOnFocus = 0;
    FacusMgr.m_bInitialised = 0;
    g_hWnd = nullptr;
    psys::CoInitialize();

    // The text keys first: "vo.cfg" and every script line expand labels.
    TextKeys::Load("scripts\\text_keys.txt");
    Console::Exec("vo.cfg");
    WriteTech("Console variables read");
    if (g_Settings.eraselog) pfs::Delete("!console.txt");

    Life().MultiOnEngineStart();
    WriteTech("WinMain entry");

    psys::WindowClass wc;
    wc.style = psys::CS_HREDRAW | psys::CS_VREDRAW;
    wc.proc = WndProc;
    wc.name = startup::kWindowName;
    wc.iconResource = 104;
    psys::RegisterClass(wc);
    WriteTech("Class registered");
    g_hInstance = instance;

    psys::HWND hwnd = psys::CreateWindow(startup::kWindowName, startup::kWindowName, psys::WS_EX_LEFT,
                                         psys::WS_POPUP | psys::WS_VISIBLE, psys::CW_USEDEFAULT,
                                         psys::CW_USEDEFAULT, 1, 1);
    if (hwnd) {
        psys::ShowWindow(hwnd, showCommand);
        psys::UpdateWindow(hwnd);
        WriteTech("Window shown and updated!");
        psys::BringWindowToTop(hwnd);
    }
    if (!hwnd) {
        WriteTech("Window could not be created!");
        g_bQuitting = 1;
        psys::PostQuitMessage(0);
        return LeaveBeforeDevice();
    }
    g_hWnd = hwnd;
    WriteTech("Window created");
    WriteTech("Entering StartUp loop");

    g_bShowLauncher = 1;
    for (;;) {
        if (g_bShowLauncher) {
            g_bShowLauncher = 0;
            Life().RunLauncherDialog(hwnd);
        } else if (g_bShowMulti) {
            g_bShowMulti = 0;
            Life().RunMultiplayerDialog(hwnd);
        } else {
            break;
        }
    }
    WriteTech("After StartUp loop");

    if (g_bExitGame) {
        g_bQuitting = 1;
        psys::PostQuitMessage(0);
        return LeaveBeforeDevice();
    }

    psys::BringWindowToTop(hwnd);
    WriteTech("Before g_D3DMain.Init(hWnd);");
    WriteTech("***");
    g_D3DMain.Init(hwnd);
    WriteTech("***");
    if (!g_D3DMain.m_bOK) {
        WriteTech("D3DMain error detected, exiting");
        g_bQuitting = 1;
        psys::PostQuitMessage(0);
        return LeaveBeforeDevice();
    }

    psys::BringWindowToTop(hwnd);
    WriteTech("Przed FacusMgr.Init()");
    FacusMgr.Init();

    WriteTech("entering first render");
    psys::BringWindowToTop(hwnd);
    g_D3DMain.Render();
    WriteTech("after first render");

    Life().HubInit();
    WriteTech("MainGame initialized");

    psys::BringWindowToTop(hwnd);
    WriteTech("Entering main loop");

    // One message per turn; a frame only on a turn that found none.
    psys::MSG msg;
    for (;;) {
        if (psys::PeekMessage(&msg, nullptr, 0, 0, psys::PM_REMOVE)) {
            if (msg.message == psys::WM_QUIT) break;
            psys::TranslateMessage(&msg);
            psys::DispatchMessage(&msg);
        } else if (FacusMgr.TestCooperativeLevel() && Life().EngineUpdate()) {
            Life().HubUpdate();
            if (Life().IsRenderingOn()) g_D3DMain.Render();
            // A world asked for during the frame starts after its render.
            if (Life().HasPendingWorld()) Life().StartPendingWorld();
        }
        if (Life().IsQuitRequested()) break;
    }

    WriteTech("Exiting main loop");
    Quit();
    Life().MultiOnEngineShutdown();
    Console::Print("Vorel engine out, good bye!");
    CloseProgramWindow();
    psys::CoUninitialize();
    WriteTech("Exiting program OK");
    // The quit message's code; a loop left through the quit byte ends as the
    // quit message that Quit posts would (code 0), not with the wParam of
    // whatever message came last (a key code, when "quit" was typed).
    return msg.message == psys::WM_QUIT ? int(msg.wParam) : 0;
}

int GameMain(int argc, char** argv) {
    // Every seam must have its owner's installation (or the owner's explicit
    // empty one) before anything runs: a missing one is a fault of the build.
    if (const char* seam = startup::MissingSeam()) {
        const std::string text = std::string("The program was built without an installation of ") + seam + ".";
        psys::MessageBox(nullptr, text.c_str(), startup::kWindowName, psys::MB_OK | psys::MB_ICONERROR);
        return 1;
    }
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (!commandLine.empty()) commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(nullptr, nullptr, commandLine.c_str(), psys::SW_SHOWDEFAULT);
}
