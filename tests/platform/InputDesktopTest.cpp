// The mouse on a real X server (Xvfb started by the test): while the mouse is
// acquired SDL's relative mode holds the pointer and motion arrives as
// counts; when the focus goes to another X client the device is unacquired
// and the pointer is given back. Skipped with the reason where no X server
// starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/input/InputDevice.h"
#include "tests/platform/InputTestSupport.h"
#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysWindow.h"
#include "tests/platform/XServer.h"
#include "tests/support/TempDir.h"

namespace {

psys::LRESULT Proc(psys::HWND h, psys::UINT m, psys::WPARAM w, psys::LPARAM l) {
    return psys::DefWindowProc(h, m, w, l);
}

// Pumps the queue until `done` or about two seconds passed.
template <class F>
bool PumpUntil(F done) {
    for (int i = 0; i < 200; ++i) {
        psys::MSG m;
        while (psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE)) psys::DispatchMessage(&m);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(InputDesktop, RelativeModeWhileAcquiredAndTheFocusRules) {
    testsupport::TempDataDir dir("input-desktop");
    xtest::XServer x;
    if (!x.Start("800x600x24", dir.path())) GTEST_SKIP() << x.Reason();
    for (const std::string& kv : x.Environment()) {
        const size_t eq = kv.find('=');
        setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(psys::EnsureVideo());
    ASSERT_FALSE(psys::IsHeadless());

    psys::WindowClass wc;
    wc.proc = Proc;
    wc.name = "InputDesktop";
    ASSERT_TRUE(psys::RegisterClass(wc));
    psys::HWND h = psys::CreateWindow("InputDesktop", "input-desktop-window", 0, psys::WS_POPUP | psys::WS_VISIBLE,
                                      100, 100, 320, 240);
    ASSERT_NE(h, nullptr);
    PumpUntil([] { return false; });
    const std::string id = x.Run({"xdotool", "search", "--name", "^input-desktop-window$"});
    ASSERT_FALSE(id.empty());
    x.Run({"xdotool", "windowraise", id, "windowfocus", id});
    ASSERT_TRUE(PumpUntil([&] { return psys::IsWindowFocused(h); })) << "the window takes the focus";

    pinput::InputInterface* input = nullptr;
    ASSERT_EQ(pinput::CreateInputInterface(&input), DI_OK);
    pinput::InputDevice* mouse = inputtest::MakeGameMouse(input, h);
    ASSERT_NE(mouse, nullptr);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    EXPECT_TRUE(SDL_GetRelativeMouseMode()) << "the pointer is held while the mouse is acquired";

    // A real motion of the X pointer arrives as counts.
    x.Run({"xdotool", "mousemove_relative", "--", "40", "25"});
    int sumX = 0, sumY = 0;
    PumpUntil([&] {
        pinput::DeviceObjectData ev[64];
        uint32_t n = 64;
        if (FAILED(mouse->GetDeviceData(ev, &n))) return false;
        for (uint32_t i = 0; i < n; ++i) {
            if (ev[i].ofs == pinput::DIMOFS_X) sumX += int32_t(ev[i].data);
            if (ev[i].ofs == pinput::DIMOFS_Y) sumY += int32_t(ev[i].data);
        }
        return sumX > 0 && sumY > 0;
    });
    EXPECT_GT(sumX, 0);
    EXPECT_GT(sumY, 0);

    // The focus goes to another client: unacquired, the pointer given back,
    // a read fails, acquiring is refused.
    ASSERT_GT(x.Launch({"xlogo", "-geometry", "120x120+500+300"}), 0);
    std::string other;
    for (int i = 0; i < 200 && other.empty(); ++i) {
        other = x.Run({"xdotool", "search", "--class", "xlogo"});
        if (other.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(other.empty());
    x.Run({"xdotool", "windowraise", other, "windowfocus", other});
    EXPECT_TRUE(PumpUntil([&] { return !mouse->IsAcquired(); })) << "focus loss unacquires";
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    pinput::DeviceObjectData ev[4];
    uint32_t n = 4;
    EXPECT_EQ(mouse->GetDeviceData(ev, &n), DIERR_INPUTLOST);
    EXPECT_EQ(mouse->Acquire(), DIERR_OTHERAPPHASPRIO);

    // Back: acquired again, held again; released at the interface's end.
    x.Run({"xdotool", "windowraise", id, "windowfocus", id});
    ASSERT_TRUE(PumpUntil([&] { return psys::IsWindowFocused(h); }));
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    EXPECT_TRUE(SDL_GetRelativeMouseMode());
    input->Release();
    EXPECT_FALSE(SDL_GetRelativeMouseMode()) << "the interface's end gives the pointer back";
    mouse->Release();
    psys::DestroyWindow(h);
}
