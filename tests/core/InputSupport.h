/*
 * Sets up the process-wide state that the input code reads, so a suite can feed it events and look
 * at the outcome. InputFixture puts a window, an input interface and a GameState in place before
 * each test and takes them out again afterwards. The mouse helpers hand their events straight to
 * psys::HandleSdlEvent, while KeyEvent only builds one for the caller to pass on. LostDevice
 * stands apart from that path and serves tests of failing set-up and reads.
 */
#pragma once
// What the key-binding and mouse suites share: a data directory, a focused
// headless window with the program's input interface, the game state the
// mouse asks about, and the SDL events a person makes.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/TextKeys.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/GameServices.h"
#include "core/input/CmdMgr.h"
#include "core/input/Mouse.h"
#include "core/program/D3DMain.h"
#include "core/program/FacusMgr.h"
#include "platform/input/InputDevice.h"
#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysWindow.h"
#include "tests/support/SeamDoubles.h"
#include "tests/support/TempDir.h"

namespace inputtest {

// The game side the mouse and the key poll ask about.
class GameState : public testsupport::InertGameServices {
public:
    bool IsMenuOpen() override { return menu; }
    bool IsSaveLoading() override { return loading; }
    bool IsInputBlocked() override { return blocked; }
    int FrameCounter() override { return frames; }
    // Plain fields, so a test can change an answer between two calls. Each test starts from these
    // values, since gtest makes a new fixture object for each.
    bool menu = false, loading = false, blocked = false;
    int frames = 150;
};

inline psys::LRESULT Proc(psys::HWND h, psys::UINT m, psys::WPARAM w, psys::LPARAM l) {
    return psys::DefWindowProc(h, m, w, l);
}

// The null window and the 0, 0 range set no filter, so the loop ends only when the queue is empty.
inline void Drain() {
    psys::MSG m;
    while (psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE)) psys::DispatchMessage(&m);
}

// The zeroed event is not a repeat and has no modifiers. The key code is looked up from the
// scancode, so the two agree under the current layout.
inline SDL_Event KeyEvent(SDL_Scancode sc, bool down) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    return e;
}

// Only the relative counts are set; the absolute position stays 0. Positive dy is downwards, as in
// SDL.
inline void Move(int dx, int dy) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    psys::HandleSdlEvent(e);
}

inline void Wheel(int notches) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    psys::HandleSdlEvent(e);
}

// Takes SDL's numbering: 1 left, 2 middle, 3 right. Press or release is carried by the event type
// alone.
inline void Button(uint8_t sdlButton, bool down) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = sdlButton;
    psys::HandleSdlEvent(e);
}

// A device that fails: set-up fails at step `failAt` (1 data format,
// 2 cooperative level; other values none), every read fails with input lost
// and every acquire answers input lost, counted.
class LostDevice : public pinput::InputDevice {
public:
    // Pass owned = true only for a device made with new, because Release then deletes it.
    explicit LostDevice(int failStep = 0, bool owned = false) : failAt(failStep), deleteOnRelease(owned) {}
    HRESULT SetDataFormat(pinput::DataFormat) override { return failAt == 1 ? E_FAIL : DI_OK; }
    HRESULT SetCooperativeLevel(psys::HWND, uint32_t) override { return failAt == 2 ? E_FAIL : DI_OK; }
    HRESULT SetBufferSize(uint32_t) override { return DI_OK; }
    HRESULT Acquire() override { return ++acquires, DIERR_INPUTLOST; }
    HRESULT Unacquire() override { return DI_OK; }
    HRESULT GetDeviceState(uint32_t, void*) override { return DIERR_INPUTLOST; }
    // The count is set to 0 before the failure is returned, so a caller that loops over it finds
    // no events.
    HRESULT GetDeviceData(pinput::DeviceObjectData*, uint32_t* n) override { return *n = 0, DIERR_INPUTLOST; }
    bool IsAcquired() const override { return false; }
    void Release() override {
        if (deleteOnRelease) delete this;
    }
    int failAt;
    bool deleteOnRelease;
    int acquires = 0;
};

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_Settings = GlobalSettings{};
        // SetUp runs for each test but the class name needs registering once per process; a failed
        // attempt leaves this false and is tried again.
        static bool registered = false;
        if (!registered) {
            psys::WindowClass wc;
            wc.proc = Proc;
            wc.name = "InputFixture";
            registered = psys::RegisterClass(wc);
        }
        window = psys::CreateWindow("InputFixture", "input", 0, psys::WS_POPUP | psys::WS_VISIBLE,
                                    psys::CW_USEDEFAULT, psys::CW_USEDEFAULT, 64, 48);
        ASSERT_NE(window, nullptr);
        // Takes out the messages that creating the window queued, before the test makes its own.
        Drain();
        pinput::InputInterface* in = nullptr;
        ASSERT_EQ(pinput::CreateInputInterface(&in), DI_OK);
        g_pDirectInput = in;
        FacusMgr.m_bOnFocus = 1;
        Engine.SetGameServices(&game);
        // A fixed step of 0.02 s, 50 frames a second, keeps time-dependent results repeatable.
        Engine.m_fFrameTime = 0.02f;
        Camera.zoomed = Camera.zoomingIn = Camera.zoomingOut = 0;
        Console::Reset();
    }
    // gtest calls this even when an ASSERT in SetUp failed, so the interface and the window may
    // still be null here.
    void TearDown() override {
        Mouse.Release();
        CmdMgr.Release();
        // A key left down at the end of one test must not be held in the next.
        std::memset(CmdMgr.keyState, 0, sizeof CmdMgr.keyState);
        if (g_pDirectInput) static_cast<pinput::InputInterface*>(g_pDirectInput)->Release();
        g_pDirectInput = nullptr;
        // The engine holds a pointer to this fixture's member, so it is taken back before the
        // fixture goes.
        Engine.SetGameServices(nullptr);
        FacusMgr.m_bOnFocus = 0;
        if (window) psys::DestroyWindow(window);
        Drain();
        g_Settings = GlobalSettings{};
        Camera.SetGamma(1.0f);
        Console::Reset();
    }

    testsupport::TempDataDir dir{"input"};
    psys::HWND window = nullptr;
    GameState game;
};

}  // namespace inputtest
