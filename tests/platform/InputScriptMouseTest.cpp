// The input script's mouse lines: parsed into steps, and run as the SDL events
// a person makes, which reach the input layer's mouse like real ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/InputDevice.h"
#include "tests/platform/InputTestSupport.h"
#include "platform/sys/InputScript.h"
#include "platform/sys/SysThread.h"
#include "platform/sys/SysWindow.h"

using namespace psys;

// Loads good and bad lines together to show that a bad line is reported and skipped while the
// others still become steps. Keywords match in either case, and a count may carry a plus sign.
TEST(InputScriptMouseFormat, MouseLinesAndTheirErrors) {
    const char* text =
        "move 200 100\n"
        "MOVE -5 +7\n"
        "wheel -3\n"
        "button 0 press\n"
        "button 3 DOWN\n"
        "button 2 up\n"
        "move 100001 0\n"     // 7: past the bound
        "move 4\n"            // 8: one count
        "wheel 1.5\n"         // 9: not whole
        "button 4 down\n"     // 10: no such button
        "button 1 click\n"    // 11: unknown action
        "button 1\n";         // 12: no action
    InputScript s;
    ::testing::internal::CaptureStderr();
    // The name passed here prefixes each message, so the error for the seventh line starts with
    // "m.txt:7:".
    s.Load(text, "m.txt");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.Errors(), 6);
    for (int line = 7; line <= 12; ++line)
        EXPECT_NE(err.find("m.txt:" + std::to_string(line) + ":"), std::string::npos) << line;

    using K = ScriptStep::Kind;
    struct Want {
        // `a` and `b` are read according to the kind; `b` matters only for moves and is 0
        // elsewhere.
        K kind;
        int a, b;  // dx, dy / notches / button
    };
    // Six good lines give eight steps, because "press" expands to down, a wait of two frames, and
    // up.
    const std::vector<Want> want = {
        {K::MouseMove, 200, 100}, {K::MouseMove, -5, 7},  {K::MouseWheel, -3, 0}, {K::ButtonDown, 0, 0},
        {K::WaitFrames, 2, 0},    {K::ButtonUp, 0, 0},    {K::ButtonDown, 3, 0},  {K::ButtonUp, 2, 0},
    };
    // Stops the test on a mismatch, since the loop indexes both lists by the same `i`.
    ASSERT_EQ(s.Steps().size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const ScriptStep& st = s.Steps()[i];
        EXPECT_EQ(st.kind, want[i].kind) << i;
        if (st.kind == K::MouseMove) {
            EXPECT_EQ(st.dx, want[i].a) << i;
            EXPECT_EQ(st.dy, want[i].b) << i;
        } else if (st.kind == K::MouseWheel) {
            EXPECT_EQ(st.dx, want[i].a) << i;
        } else if (st.kind == K::WaitFrames) {
            EXPECT_EQ(st.amount, uint64_t(want[i].a)) << i;
        } else {
            EXPECT_EQ(st.button, want[i].a) << i;
        }
    }
}

namespace {
LRESULT Proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }
}  // namespace

// Runs a script from text to buffered device data. The mouse has to be acquired before the script
// is set, since motion that arrives earlier is not buffered.
TEST(InputScriptMouse, ScriptedMouseReachesTheDeviceAsEvents) {
    WindowClass wc;
    wc.proc = Proc;
    wc.name = "InputScriptMouse";
    ASSERT_TRUE(RegisterClass(wc));
    HWND h = CreateWindow("InputScriptMouse", "m", 0, WS_POPUP | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, 32, 32);
    ASSERT_NE(h, nullptr);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);

    pinput::InputInterface* input = nullptr;
    ASSERT_EQ(pinput::CreateInputInterface(&input), DI_OK);
    pinput::InputDevice* mouse = inputtest::MakeGameMouse(input, h);
    ASSERT_NE(mouse, nullptr);
    ASSERT_EQ(mouse->Acquire(), DI_OK);

    SetInputScriptText("move 200 100\nwheel 2\nbutton 1 press\nmove -3 0\n", "mouse");
    // The script advances while messages are pumped, and the press needs a few frames between down
    // and up. The limit of 20 passes keeps a stuck script from hanging the test.
    for (int i = 0; i < 20 && InputScriptRunning(); ++i) {
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    EXPECT_FALSE(InputScriptRunning());

    pinput::DeviceObjectData ev[16];
    uint32_t n = 16;
    ASSERT_EQ(mouse->GetDeviceData(ev, &n), DI_OK);
    // Two notches arrive as 2 * 120 = 240. The last move has a zero Y count, which makes no entry,
    // so the list ends with X alone.
    const std::vector<std::pair<uint32_t, int32_t>> want = {
        {pinput::DIMOFS_X, 200},         {pinput::DIMOFS_Y, 100}, {pinput::DIMOFS_Z, 240},
        {pinput::DIMOFS_BUTTON1, 0x80}, {pinput::DIMOFS_BUTTON1, 0}, {pinput::DIMOFS_X, -3},
    };
    // `n` now holds the number of entries read; the 16 slots leave room to notice extra ones.
    ASSERT_EQ(n, want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ev[i].ofs, want[i].first) << i;
        EXPECT_EQ(int32_t(ev[i].data), want[i].second) << i;
    }
    mouse->Release();
    input->Release();
    DestroyWindow(h);
}
