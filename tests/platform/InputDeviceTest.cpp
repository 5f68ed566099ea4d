// The input layer on SDL's offscreen video: device codes by key position,
// the keyboard state and the buffered mouse fed by the window layer's events,
// and the foreground-exclusive rules.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/input/InputDevice.h"
#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysWindow.h"

using namespace pinput;

namespace {

// Default handling is enough here, because the tests read input from the devices and not from this
// procedure. The window exists to hold the focus and to receive the messages that go with it.
psys::LRESULT Proc(psys::HWND h, psys::UINT m, psys::WPARAM w, psys::LPARAM l) {
    return psys::DefWindowProc(h, m, w, l);
}

// Returns as soon as the queue is empty and never waits, so it handles only what is already
// queued. The null window lets messages for any window of this thread through.
void Drain() {
    psys::MSG m;
    while (psys::PeekMessage(&m, nullptr, 0, 0, psys::PM_REMOVE)) psys::DispatchMessage(&m);
}

// SDL_Event is a union, so it is zeroed first and the fields not set here have known values. The
// scancode names the key's position; the sym is looked up from it so that both describe the same
// key.
SDL_Event Key(SDL_Scancode sc, bool down) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    return e;
}

// Only the relative counts are set and the absolute position stays 0. A motion with both counts
// nonzero becomes two buffered entries, X before Y.
SDL_Event Motion(int dx, int dy) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    return e;
}

// The SDL window id addresses the event to the window behind `h`, so a focus change can be
// simulated without a desktop.
SDL_Event WindowEvent(psys::HWND h, SDL_WindowEventID id) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(psys::GetSdlWindow(h));
    e.window.event = uint8_t(id);
    return e;
}

// Gives each test a focused window and an input interface. Tests get devices from Make(), acquire
// them, pass hand-made SDL events straight to psys::HandleSdlEvent and read the result back.
// Drain() follows the focus events so that their messages are handled before the device is
// checked.
class InputDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture is built anew for each test but a window class is registered once per
        // process, hence the static. A failed registration leaves it false, and the next test
        // tries again.
        static bool registered = false;
        if (!registered) {
            psys::WindowClass wc;
            wc.proc = Proc;
            wc.name = "InputDeviceTest";
            registered = psys::RegisterClass(wc);
        }
        window = psys::CreateWindow("InputDeviceTest", "input", 0, psys::WS_POPUP | psys::WS_VISIBLE,
                                    psys::CW_USEDEFAULT, psys::CW_USEDEFAULT, 64, 48);
        ASSERT_NE(window, nullptr);
        Drain();
        // Foreground devices can be acquired only while their window has the focus, so without it
        // the tests would fail later with a less clear error.
        ASSERT_TRUE(psys::IsWindowFocused(window));
        ASSERT_EQ(CreateInputInterface(&input), DI_OK);
        ASSERT_NE(input, nullptr);
    }
    // gtest runs this even when an ASSERT in SetUp stopped early, which is why the interface and
    // the window are checked for null. The window goes last because the devices were given it as
    // their cooperative window.
    void TearDown() override {
        for (InputDevice* d : devices) d->Release();
        if (input) input->Release();
        if (window) psys::DestroyWindow(window);
        Drain();
    }
    // The device comes back configured but not acquired, so a test can send events before
    // Acquire(). It is recorded for release in TearDown, and tests must not release it themselves.
    // With `buffer` 0 no buffer size is set, which suits the keyboard since it is read by state.
    InputDevice* Make(DeviceKind kind, uint32_t buffer = 0) {
        InputDevice* d = nullptr;
        EXPECT_EQ(input->CreateDevice(kind, &d), DI_OK);
        devices.push_back(d);
        EXPECT_EQ(d->SetDataFormat(kind == DeviceKind::SysKeyboard ? DataFormat::Keyboard : DataFormat::Mouse),
                  DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_EXCLUSIVE), DI_OK);
        if (buffer) {
            EXPECT_EQ(d->SetBufferSize(buffer), DI_OK);
        }
        return d;
    }
    // `n` carries the capacity in and the number of entries out. The 512 slots exceed the
    // 256-entry buffers used here, so one call empties the device.
    std::vector<DeviceObjectData> ReadAll(InputDevice* mouse, HRESULT* hr = nullptr) {
        std::vector<DeviceObjectData> out(512);
        uint32_t n = uint32_t(out.size());
        HRESULT r = mouse->GetDeviceData(out.data(), &n);
        if (hr) *hr = r;
        out.resize(n);
        return out;
    }

    psys::HWND window = nullptr;
    InputInterface* input = nullptr;
    std::vector<InputDevice*> devices;
};

}  // namespace

// Every code that the key bindings name or bind comes from exactly one SDL key
// and goes back to it, the extended keys (0x80 added) included.
TEST(InputKeyTable, BoundAndNamedCodesMapToOneKeyAndBack) {
    struct Row {
        int code;
        SDL_Scancode sc;
    };
    // The extended keys show the 0x80 step: Enter is 28 and keypad Enter 28 + 128 = 156, left Ctrl
    // is 29 and right Ctrl 157.
    const Row rows[] = {
        {1, SDL_SCANCODE_ESCAPE},    {2, SDL_SCANCODE_1},        {11, SDL_SCANCODE_0},
        {12, SDL_SCANCODE_MINUS},    {13, SDL_SCANCODE_EQUALS},  {14, SDL_SCANCODE_BACKSPACE},
        {16, SDL_SCANCODE_Q},        {17, SDL_SCANCODE_W},       {19, SDL_SCANCODE_R},
        {24, SDL_SCANCODE_O},        {25, SDL_SCANCODE_P},       {26, SDL_SCANCODE_LEFTBRACKET},
        {27, SDL_SCANCODE_RIGHTBRACKET}, {28, SDL_SCANCODE_RETURN}, {29, SDL_SCANCODE_LCTRL},
        {30, SDL_SCANCODE_A},        {31, SDL_SCANCODE_S},       {32, SDL_SCANCODE_D},
        {38, SDL_SCANCODE_L},        {39, SDL_SCANCODE_SEMICOLON}, {40, SDL_SCANCODE_APOSTROPHE},
        {41, SDL_SCANCODE_GRAVE},    {42, SDL_SCANCODE_LSHIFT},  {43, SDL_SCANCODE_BACKSLASH},
        {44, SDL_SCANCODE_Z},        {50, SDL_SCANCODE_M},       {51, SDL_SCANCODE_COMMA},
        {52, SDL_SCANCODE_PERIOD},   {53, SDL_SCANCODE_SLASH},   {54, SDL_SCANCODE_RSHIFT},
        {56, SDL_SCANCODE_LALT},     {57, SDL_SCANCODE_SPACE},   {63, SDL_SCANCODE_F5},
        {66, SDL_SCANCODE_F8},       {67, SDL_SCANCODE_F9},      {68, SDL_SCANCODE_F10},
        {71, SDL_SCANCODE_KP_7},     {72, SDL_SCANCODE_KP_8},    {73, SDL_SCANCODE_KP_9},
        {74, SDL_SCANCODE_KP_MINUS}, {75, SDL_SCANCODE_KP_4},    {76, SDL_SCANCODE_KP_5},
        {77, SDL_SCANCODE_KP_6},     {78, SDL_SCANCODE_KP_PLUS}, {79, SDL_SCANCODE_KP_1},
        {80, SDL_SCANCODE_KP_2},     {81, SDL_SCANCODE_KP_3},    {82, SDL_SCANCODE_KP_0},
        {83, SDL_SCANCODE_KP_PERIOD}, {156, SDL_SCANCODE_KP_ENTER}, {157, SDL_SCANCODE_RCTRL},
        {184, SDL_SCANCODE_RALT},    {199, SDL_SCANCODE_HOME},   {200, SDL_SCANCODE_UP},
        {201, SDL_SCANCODE_PAGEUP},  {203, SDL_SCANCODE_LEFT},   {205, SDL_SCANCODE_RIGHT},
        {207, SDL_SCANCODE_END},     {208, SDL_SCANCODE_DOWN},   {209, SDL_SCANCODE_PAGEDOWN},
        {210, SDL_SCANCODE_INSERT},  {211, SDL_SCANCODE_DELETE},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(psys::DeviceKeyFromSdl(r.sc), r.code) << SDL_GetScancodeName(r.sc);
        EXPECT_EQ(psys::SdlScancodeFromDeviceKey(r.code), r.sc) << r.code;
        int sources = 0;
        // Each comparison adds 0 or 1, so `sources` counts the scancodes that give this code.
        // Scanning the whole range finds a stray second key that the two direct checks would miss.
        for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) sources += psys::DeviceKeyFromSdl(SDL_Scancode(sc)) == r.code;
        EXPECT_EQ(sources, r.code == 43 ? 2 : 1) << r.code << ": only the ISO hash key shares backslash's position";
    }
    // Codes index a 256-byte state array, so 256 is the first one past the end, and 0 stands for
    // no key in both directions.
    EXPECT_EQ(psys::SdlScancodeFromDeviceKey(0), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(psys::SdlScancodeFromDeviceKey(256), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(psys::DeviceKeyFromSdl(SDL_SCANCODE_HELP), 0);
}

TEST_F(InputDeviceTest, KeyboardStateFollowsKeyEventsByPosition) {
    InputDevice* kb = Make(DeviceKind::SysKeyboard);
    ASSERT_EQ(kb->Acquire(), DI_OK);
    EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
    psys::HandleSdlEvent(Key(SDL_SCANCODE_W, true));
    psys::HandleSdlEvent(Key(SDL_SCANCODE_KP_ENTER, true));
    psys::HandleSdlEvent(Key(SDL_SCANCODE_RCTRL, true));
    psys::HandleSdlEvent(Key(SDL_SCANCODE_RCTRL, false));
    uint8_t st[256];
    // The filler is neither 0 nor 0x80, so the zeros expected below must have been written by the
    // call.
    std::memset(st, 0xEE, sizeof st);
    ASSERT_EQ(kb->GetDeviceState(sizeof st, st), DI_OK);
    EXPECT_EQ(st[17], 0x80);   // W
    EXPECT_EQ(st[156], 0x80);  // keypad Enter, not the main Enter
    EXPECT_EQ(st[28], 0);
    EXPECT_EQ(st[157], 0);     // released again
    EXPECT_EQ(st[0], 0);
    // The size must match the 256-byte keyboard state exactly; one byte less is refused.
    EXPECT_EQ(kb->GetDeviceState(255, st), DIERR_INVALIDPARAM);
    psys::HandleSdlEvent(Key(SDL_SCANCODE_W, false));
    psys::HandleSdlEvent(Key(SDL_SCANCODE_KP_ENTER, false));
    Drain();  // the same events reached the window as key messages
}

TEST_F(InputDeviceTest, ForegroundExclusiveRules) {
    InputDevice* kb = Make(DeviceKind::SysKeyboard);
    InputDevice* bad = nullptr;
    // Created directly because Make() would already set the format and the cooperative level, and
    // their absence is tested here.
    ASSERT_EQ(input->CreateDevice(DeviceKind::SysMouse, &bad), DI_OK);
    devices.push_back(bad);
    EXPECT_EQ(bad->Acquire(), DIERR_INVALIDPARAM) << "no data format or cooperative level yet";
    EXPECT_EQ(bad->SetDataFormat(DataFormat::Keyboard), DIERR_INVALIDPARAM);
    // Foreground and background exclude each other, so a level that asks for both is refused.
    EXPECT_EQ(bad->SetCooperativeLevel(window, DISCL_FOREGROUND | DISCL_BACKGROUND | DISCL_EXCLUSIVE),
              DIERR_INVALIDPARAM);

    ASSERT_EQ(kb->Acquire(), DI_OK);
    psys::HandleSdlEvent(Key(SDL_SCANCODE_S, true));
    uint8_t st[256];
    ASSERT_EQ(kb->GetDeviceState(sizeof st, st), DI_OK);
    ASSERT_EQ(st[31], 0x80);

    // Focus goes: the device is unacquired, a read fails and leaves the caller's data.
    psys::HandleSdlEvent(WindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST));
    Drain();
    EXPECT_FALSE(kb->IsAcquired());
    // Fresh filler, so a failed read that still wrote the old 0x80 or a 0 for S would show.
    std::memset(st, 0x11, sizeof st);
    EXPECT_EQ(kb->GetDeviceState(sizeof st, st), DIERR_INPUTLOST);
    EXPECT_EQ(st[31], 0x11);
    EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO) << "no focus, no acquire";

    psys::HandleSdlEvent(WindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED));
    Drain();
    // DI_OK and not DI_NOEFFECT: regaining the focus does not acquire the device by itself, the
    // caller has to.
    EXPECT_EQ(kb->Acquire(), DI_OK);
    psys::HandleSdlEvent(Key(SDL_SCANCODE_S, false));

    // A minimised window (no SDL focus event in headless runs) also loses it at the next read.
    psys::ShowWindow(window, psys::SW_MINIMIZE);
    // The read itself must notice the lost focus, so it comes before the IsAcquired() check and
    // without a Drain() between.
    EXPECT_EQ(kb->GetDeviceState(sizeof st, st), DIERR_INPUTLOST);
    EXPECT_FALSE(kb->IsAcquired());
}

TEST_F(InputDeviceTest, MouseBuffersMotionWheelAndButtonsInOrder) {
    InputDevice* mouse = Make(DeviceKind::SysMouse, 256);
    psys::HandleSdlEvent(Motion(9, 9));  // before acquiring: not buffered
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    psys::HandleSdlEvent(Motion(7, -3));
    SDL_Event w;
    std::memset(&w, 0, sizeof w);
    w.type = SDL_MOUSEWHEEL;
    w.wheel.y = -2;
    psys::HandleSdlEvent(w);
    // `w` is reused with its type still set. Flipped means SDL reports the opposite sign, so 1
    // becomes -1 notch, or -120 at 120 units a notch; the -2 above gives -240.
    w.wheel.y = 1;
    w.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    psys::HandleSdlEvent(w);
    const uint8_t buttons[] = {SDL_BUTTON_RIGHT, SDL_BUTTON_X1, SDL_BUTTON_X2};
    for (uint8_t b : buttons) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = b;
        psys::HandleSdlEvent(e);
    }
    SDL_Event up;
    std::memset(&up, 0, sizeof up);
    up.type = SDL_MOUSEBUTTONUP;
    // No press came before this release, yet it is still recorded, with data 0.
    up.button.button = SDL_BUTTON_MIDDLE;
    psys::HandleSdlEvent(up);

    const std::vector<DeviceObjectData> got = ReadAll(mouse);
    struct Want {
        uint32_t ofs;
        int32_t data;
    };
    const Want want[] = {{DIMOFS_X, 7},       {DIMOFS_Y, -3},         {DIMOFS_Z, -240},
                         {DIMOFS_Z, -120},    {DIMOFS_BUTTON1, 0x80}, {DIMOFS_BUTTON3, 0x80},
                         {DIMOFS_BUTTON2, 0}};
    // Must stop the test on a mismatch, since the loop indexes `want` by the size of `got`.
    ASSERT_EQ(got.size(), std::size(want)) << "the second extra button has no event";
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].ofs, want[i].ofs) << i;
        EXPECT_EQ(int32_t(got[i].data), want[i].data) << i;
        // Only the step of one is checked, as the first sequence number is not fixed.
        EXPECT_EQ(got[i].sequence, got[0].sequence + i);
    }
    EXPECT_TRUE(ReadAll(mouse).empty());
}

TEST_F(InputDeviceTest, MouseKeepsTheFirst256EventsAndDropsTheRest) {
    InputDevice* mouse = Make(DeviceKind::SysMouse, 256);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    for (int i = 1; i <= 130; ++i) psys::HandleSdlEvent(Motion(i, -i));  // 260 events
    HRESULT hr = E_FAIL;
    std::vector<DeviceObjectData> got = ReadAll(mouse, &hr);
    ASSERT_EQ(got.size(), 256u);
    EXPECT_EQ(hr, DI_BUFFEROVERFLOW);
    // Each motion fills two entries, so motion 128 takes indices 254 (X, 128) and 255 (Y, -128).
    // Motions 129 and 130 are the four dropped events.
    EXPECT_EQ(int32_t(got[254].data), 128);
    EXPECT_EQ(int32_t(got[255].data), -128);
    got = ReadAll(mouse, &hr);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(hr, DI_OK) << "the overflow is reported once";

    // A partial read leaves the rest for the next one.
    psys::HandleSdlEvent(Motion(5, 6));
    DeviceObjectData one[1];
    // Room for one entry splits the motion: X is taken now and Y stays buffered.
    uint32_t n = 1;
    ASSERT_EQ(mouse->GetDeviceData(one, &n), DI_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(int32_t(one[0].data), 5);
    got = ReadAll(mouse);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(int32_t(got[0].data), 6);
}

TEST_F(InputDeviceTest, RelativeModeIsOffWheneverTheMouseIsNotAcquired) {
    InputDevice* mouse = Make(DeviceKind::SysMouse, 256);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    // The offscreen driver has no pointer to hold: relative mode may be
    // refused there, and events still arrive.
    psys::HandleSdlEvent(Motion(3, 4));
    EXPECT_EQ(ReadAll(mouse).size(), 2u);
    psys::HandleSdlEvent(WindowEvent(window, SDL_WINDOWEVENT_FOCUS_LOST));
    Drain();
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    // Starts as success so that the error below must come from the read.
    HRESULT hr = DI_OK;
    EXPECT_TRUE(ReadAll(mouse, &hr).empty());
    EXPECT_EQ(hr, DIERR_INPUTLOST);
    psys::HandleSdlEvent(WindowEvent(window, SDL_WINDOWEVENT_FOCUS_GAINED));
    Drain();
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    EXPECT_EQ(mouse->Unacquire(), DI_OK);
    // A second Unacquire() is harmless and reports that nothing changed.
    EXPECT_EQ(mouse->Unacquire(), DI_NOEFFECT);
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
}
