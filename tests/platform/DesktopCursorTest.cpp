// The cursor on a real X server: a 1024x768 full-screen device on a
// 1280x1024 screen is scaled with bars above and below, and the pointer
// position the X server reports comes back as the back-buffer pixel under
// it. The adapter lists the sizes the screen lacks. One test: SDL's video
// starts once per process, here on the private X server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/gfx/GfxDevice.h"
#include "platform/sys/BackBufferMap.h"
#include "platform/sys/SysWindow.h"
#include "tests/platform/XServer.h"
#include "tests/support/TempDir.h"

// The GL driver keeps a little memory per context for the life of the process.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

using namespace pgfx;

psys::LRESULT Proc(psys::HWND h, psys::UINT m, psys::WPARAM w, psys::LPARAM l) {
    return psys::DefWindowProc(h, m, w, l);
}

// Runs the message queue for a while, so that SDL sees the X server's events.
void Pump(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    psys::MSG msg;
    while (std::chrono::steady_clock::now() < until) {
        while (psys::PeekMessage(&msg, nullptr, 0, 0, psys::PM_REMOVE)) psys::DispatchMessage(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(DesktopCursor, PointerOverTheScaledPictureMapsToBackBufferPixels) {
    testsupport::TempDataDir dir("desktop-cursor");
    xtest::XServer x;
    if (!x.Start("1280x1024x24", dir.path())) GTEST_SKIP() << "no X server: " << x.Reason();
    unsetenv("SDL_VIDEODRIVER");
    for (const std::string& e : x.Environment()) {
        const size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }

    psys::WindowClass wc;
    wc.proc = Proc;
    wc.name = "DesktopCursorClass";
    ASSERT_TRUE(psys::RegisterClass(wc));
    psys::HWND hwnd = psys::CreateWindow("DesktopCursorClass", "desktop cursor", psys::WS_EX_LEFT,
                                         psys::WS_POPUP | psys::WS_VISIBLE, 0, 0, 1024, 768);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_FALSE(psys::IsHeadless()) << "the window is on the X server";
    GfxInterface* d3d = GfxCreateInterface(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);

    // The screen's one mode and the usual sizes inside it, in both formats.
    bool listed1024 = false, listed1600 = false;
    for (UINT i = 0; i < d3d->GetAdapterModeCount(0); ++i) {
        D3DDISPLAYMODE m{};
        ASSERT_EQ(d3d->EnumAdapterModes(0, i, &m), D3D_OK);
        listed1024 = listed1024 || (m.Width == 1024 && m.Height == 768 && m.Format == D3DFMT_X8R8G8B8);
        listed1600 = listed1600 || m.Width == 1600;
    }
    EXPECT_TRUE(listed1024);
    EXPECT_FALSE(listed1600) << "larger than the desktop";
    D3DDISPLAYMODE desktop{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
    EXPECT_EQ(desktop.Width, 1280u);
    EXPECT_EQ(desktop.Height, 1024u);

    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 1024;
    p.BackBufferHeight = 768;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 0;
    p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    GfxDevice* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK)
        << GfxLastRefusal();
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3070B0u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Pump(300);
    int cw = 0, ch = 0;
    ASSERT_TRUE(psys::GetClientSize(hwnd, &cw, &ch));
    EXPECT_EQ(cw, 1280) << "the window covers the desktop";
    EXPECT_EQ(ch, 1024);

    struct Probe {
        int sx, sy;
        bool inside;
        int bx, by;
    };
    const Probe probes[] = {
        {100, 300, true, 80, 214},    {1279, 991, true, 1023, 767}, {0, 32, true, 0, 0},
        {700, 20, false, 0, 0},       {640, 1000, false, 0, 0},     {333, 555, true, 266, 418},
    };
    for (const Probe& pr : probes) {
        x.Run({"xdotool", "mousemove", std::to_string(pr.sx), std::to_string(pr.sy)});
        Pump(150);
        int bx = -1, by = -1;
        const bool inside = psys::GetCursorBackBufferPos(hwnd, &bx, &by);
        const std::string at = "pointer at " + std::to_string(pr.sx) + "," + std::to_string(pr.sy);
        EXPECT_EQ(inside, pr.inside) << at;
        if (pr.inside && inside) {
            EXPECT_EQ(bx, pr.bx) << at;
            EXPECT_EQ(by, pr.by) << at;
        }
    }

    dev->Release();
    d3d->Release();
    psys::DestroyWindow(hwnd);
}

}  // namespace
