// The mouse: its start and end, the angles each reading adds under the
// menu, difficulty, zoom, invert and first-frames rules, the buttons as key
// codes, the saved 32 bytes, the bounded re-acquire, and the look filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/core/InputSupport.h"

using namespace inputtest;

namespace {

// Feeds movement, wheel and button events to the global mouse, calls Update and compares the
// resulting state, settings and key codes with worked numbers. Events take effect only in Update,
// which applies the settings, game flags, zoom and focus as they stand at that moment, so the
// tests set those globals first. The filter tests work differently: a local filter samples
// Mouse.state, so they write that state directly and call the filter's own Update.
constexpr float kPi = 3.14159265f;

class MouseTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        g_Settings.MouseSensitivity = 0.4f;  // one count turns 0.005 x 0.4 = 0.002
        Mouse.Init(window);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs on a mouse
        // that did not start.
        ASSERT_EQ(Mouse.ready, 1);
    }
};

}  // namespace

TEST_F(MouseTest, InitStartsAtYawPiAndReleaseClearsTheAngles) {
    EXPECT_FLOAT_EQ(Mouse.state.yaw, kPi);
    EXPECT_FLOAT_EQ(Mouse.state.pitch, 0.0f);
    EXPECT_FLOAT_EQ(Mouse.state.scale, 0.005f);
    Move(10, 20);
    Button(SDL_BUTTON_LEFT, true);
    Mouse.Update();
    // Release is expected to clear this button, which would prove nothing if the press had not
    // been read first.
    ASSERT_EQ(Mouse.state.buttons[0], 1);
    Mouse.Release();
    EXPECT_EQ(Mouse.ready, 0);
    EXPECT_EQ(Mouse.device, nullptr);
    EXPECT_FLOAT_EQ(Mouse.state.yaw, 0.0f);
    EXPECT_FLOAT_EQ(Mouse.state.pitch, 0.0f);
    EXPECT_EQ(Mouse.state.buttons[0], 0);
    EXPECT_FALSE(psys::KillTimer(window, Mouse::kTimerId)) << "the timer was stopped already";
    Button(SDL_BUTTON_LEFT, false);
}

TEST_F(MouseTest, ReadingRulesTable) {
    // The last two fields are the expected changes in radians for a move of 40 by 30 counts. Yaw
    // is 40 x 0.002 x 2 = 0.16. Pitch is 30 x 0.002 x 2 = 0.12, but at difficulty 0 with the menu
    // closed it loses the doubling and gives 0.06. Zoom divides both by four: 0.04 and 0.015.
    struct Case {
        const char* what;
        int difficulty;
        bool inverted, menu, zoomed;
        int frames;
        bool loading;
        float dyaw, dpitch;
    } cases[] = {
        {"difficulty 0: pitch half the yaw", 0, false, false, false, 150, false, 0.16f, 0.06f},
        {"difficulty 1: alike", 1, false, false, false, 150, false, 0.16f, 0.12f},
        {"difficulty 3: alike", 3, false, false, false, 400, false, 0.16f, 0.12f},
        {"zoomed: a quarter", 0, false, false, true, 150, false, 0.04f, 0.015f},
        {"zoomed with the menu open: full, menu doubles the pitch", 0, false, true, true, 150, false, 0.16f, 0.12f},
        {"inverted", 0, true, false, false, 150, false, 0.16f, -0.06f},
        {"inverted with the menu open: not inverted", 0, true, true, false, 150, false, 0.16f, 0.12f},
        {"frame 149: dropped", 0, false, false, false, 149, false, 0.0f, 0.0f},
        {"frame 12 with the menu open: heard", 0, false, true, false, 12, false, 0.16f, 0.12f},
        {"a saved game loading: dropped", 0, false, false, false, 300, true, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        g_Settings.Difficulty = c.difficulty;
        g_Settings.MouseInverted = c.inverted;
        game.menu = c.menu;
        game.frames = c.frames;
        game.loading = c.loading;
        Camera.zoomed = c.zoomed;
        // Each row starts from the same angles, so changes do not add up across rows. From -0.5
        // the largest step of 0.12 stays well inside the pitch limits, so the clamp cannot disturb
        // the result.
        Mouse.state.yaw = 1.0f;
        Mouse.state.pitch = -0.5f;
        // A dropped reading still uses up its events: the row after frame 149 expects just its own
        // 0.16, not the movement of both rows.
        Move(40, 30);
        Mouse.Update();
        EXPECT_NEAR(Mouse.state.yaw - 1.0f, c.dyaw, 1e-5f) << c.what;
        EXPECT_NEAR(Mouse.state.pitch + 0.5f, c.dpitch, 1e-5f) << c.what;
        // dx holds the yaw change of this reading alone, and is 0 when the reading is dropped.
        EXPECT_NEAR(Mouse.state.dx, c.dyaw, 1e-5f) << c.what;
    }
}

TEST_F(MouseTest, PitchClampOnlyWithTheMenuClosedAndSensitivityFloor) {
    Move(0, 5000);  // 5000 x 0.002 = 10 radians down
    Mouse.Update();
    // The limit is pi/2 less pi/100, just short of straight up or down.
    EXPECT_FLOAT_EQ(Mouse.state.pitch, 1.5393804f);
    Move(0, -10000);
    Mouse.Update();
    EXPECT_FLOAT_EQ(Mouse.state.pitch, -1.5393804f);
    game.menu = true;
    Move(0, -500);  // the menu doubles: -2 radians
    Mouse.Update();
    // The step starts at the lower limit and goes past it to about -3.54, since an open menu
    // leaves the pitch unclamped.
    EXPECT_NEAR(Mouse.state.pitch, -1.5393804f - 2.0f, 1e-5f);

    game.menu = false;
    g_Settings.MouseSensitivity = 0.001f;
    Mouse.state.yaw = 0;
    Move(100, 0);
    Mouse.Update();
    // Update writes the floor back into the settings themselves. The yaw step then uses 0.01
    // rather than 0.001, so 100 counts turn 0.01 radians.
    EXPECT_FLOAT_EQ(g_Settings.MouseSensitivity, 0.01f);
    EXPECT_NEAR(Mouse.state.yaw, 100 * 0.005f * 0.01f * 2, 1e-6f);
}

TEST_F(MouseTest, WheelAndButtonsAsKeyCodes) {
    CmdMgr.SetDefaultConfig();
    Wheel(-2);
    Button(SDL_BUTTON_LEFT, true);
    Button(SDL_BUTTON_MIDDLE, true);
    Button(SDL_BUTTON_X1, true);
    Mouse.Update();
    // Two notches down are -240 at 120 a notch, scaled like yaw: -240 x 0.002 x 2 = -0.96.
    EXPECT_NEAR(Mouse.state.dz, -240 * 0.002f * 2, 1e-5f);
    EXPECT_NEAR(Mouse.state.wheel, -240 * 0.002f * 2, 1e-5f);
    EXPECT_EQ(Mouse.state.buttons[0], 1);
    EXPECT_EQ(Mouse.state.buttons[1], 0);
    EXPECT_EQ(Mouse.state.buttons[2], 1);
    EXPECT_EQ(Mouse.state.buttons[3], 1);
    // The first three buttons map to key codes 256 plus their index, and Update refreshes these
    // codes along with the state.
    EXPECT_EQ(CmdMgr.keyState[256], 1);
    EXPECT_EQ(CmdMgr.keyState[257], 0);
    EXPECT_EQ(CmdMgr.keyState[258], 1);
    EXPECT_EQ(CmdMgr.keyState[259], 0) << "button 3 has no key code";
    EXPECT_TRUE(CmdMgr.IsMouseButtonDown(3));
    EXPECT_FALSE(CmdMgr.IsMouseButtonDown(4));
    EXPECT_TRUE(CmdMgr.IsActionDown(19));

    Button(SDL_BUTTON_LEFT, false);
    Mouse.Update();
    EXPECT_EQ(Mouse.state.buttons[0], 0);
    EXPECT_EQ(CmdMgr.keyState[256], 0);
    EXPECT_EQ(Mouse.state.dz, 0.0f) << "each reading starts its changes at 0";

    // Before frame 150 the buttons read as up, their key codes too.
    game.frames = 20;
    Mouse.Update();
    EXPECT_EQ(Mouse.state.buttons[2], 0);
    EXPECT_EQ(Mouse.state.buttons[3], 0);
    EXPECT_EQ(CmdMgr.keyState[258], 0);
    // Both buttons were still held while they read as up, so they are let go here.
    Button(SDL_BUTTON_MIDDLE, false);
    Button(SDL_BUTTON_X1, false);
}

TEST_F(MouseTest, NoReadingWithoutFocus) {
    FacusMgr.m_bOnFocus = 0;
    Move(50, 0);
    Mouse.Update();
    EXPECT_FLOAT_EQ(Mouse.state.yaw, kPi);
    FacusMgr.m_bOnFocus = 1;
    Mouse.Update();  // the events waited in the buffer
    // The 50 counts moved without focus give 50 x 0.002 x 2 = 0.2 on top of the starting yaw.
    EXPECT_NEAR(Mouse.state.yaw, kPi + 0.2f, 1e-5f);
}

TEST_F(MouseTest, StateBytesFieldByField) {
    MouseState s;
    const uint8_t buttons[4] = {1, 0, 1, 1};
    std::memcpy(s.buttons, buttons, 4);
    // These values are exact in binary, so they can be compared with EXPECT_EQ and byte for byte,
    // without a tolerance.
    s.yaw = 1.25f;
    s.pitch = -0.5f;
    s.wheel = 3.0f;
    s.dx = 0.125f;
    s.dy = -0.25f;
    s.dz = 2.0f;
    s.scale = 0.0625f;
    uint8_t b[32];
    s.Write(b);
    // Four button bytes and seven 4-byte floats make 32 bytes. The floats are little-endian in the
    // order yaw, pitch, wheel, dx, dy, dz, scale; 1.25 is 0x3FA00000 and so starts with its two
    // zero bytes.
    const uint8_t want[32] = {1, 0, 1, 1,
                              0x00, 0x00, 0xA0, 0x3F,   // 1.25
                              0x00, 0x00, 0x00, 0xBF,   // -0.5
                              0x00, 0x00, 0x40, 0x40,   // 3
                              0x00, 0x00, 0x00, 0x3E,   // 0.125
                              0x00, 0x00, 0x80, 0xBE,   // -0.25
                              0x00, 0x00, 0x00, 0x40,   // 2
                              0x00, 0x00, 0x80, 0x3D};  // 0.0625
    EXPECT_EQ(std::memcmp(b, want, 32), 0);
    MouseState r;
    // Reads the hand-written bytes rather than the output of Write, so a field order wrong in the
    // same way in both methods would still show.
    r.Read(want);
    EXPECT_EQ(std::memcmp(r.buttons, buttons, 4), 0);
    EXPECT_EQ(r.yaw, 1.25f);
    EXPECT_EQ(r.pitch, -0.5f);
    EXPECT_EQ(r.wheel, 3.0f);
    EXPECT_EQ(r.dx, 0.125f);
    EXPECT_EQ(r.dy, -0.25f);
    EXPECT_EQ(r.dz, 2.0f);
    EXPECT_EQ(r.scale, 0.0625f);

    Mouse.state = s;
    Mouse.SaveState();
    Mouse.state.yaw = 9;
    Mouse.RestoreState();
    EXPECT_EQ(Mouse.state.yaw, 1.25f);
}


TEST_F(MouseTest, ReacquiringIsBoundedPerTick) {
    // The real device has to be put back at the end, because "lost" is a local and the global
    // mouse would otherwise keep a pointer to it after the test.
    pinput::InputDevice* real = Mouse.device;
    LostDevice lost;
    Mouse.device = &lost;
    Mouse.Update();
    // The device never comes back, so Update must give up after its limit instead of looping. The
    // counter is not cleared between ticks, hence twice the limit below.
    EXPECT_EQ(lost.acquires, Mouse::kAcquireTries);
    Mouse.Update();
    EXPECT_EQ(lost.acquires, 2 * Mouse::kAcquireTries) << "the next tick tries again";
    Mouse.device = real;
}

TEST_F(MouseTest, FilterGivesTheNewestSampleWhateverTheWeight) {
    // The class keyword selects the type even where a variable of the same name is in scope.
    class MouseFilter f;
    for (float smoothing : {0.0f, 0.4f, 1.0f, 3.0f}) {
        f.SetSmoothing(smoothing);
        // Smoothing is capped at 1 and then halved, so 0.4 gives 0.2, while 1 and 3 both give 0.5.
        // Negative input gives 0, as checked at the end.
        EXPECT_FLOAT_EQ(f.weight, std::min(smoothing, 1.0f) * 0.5f);
        for (int i = 0; i < 40; ++i) {
            Mouse.state.yaw = 0.1f * float(i) + smoothing;
            Mouse.state.pitch = -0.03f * float(i);
            Mouse.state.wheel = float(i % 7);
            f.Update();
            ASSERT_FLOAT_EQ(f.out[0], Mouse.state.yaw) << i;
            ASSERT_FLOAT_EQ(f.out[1], Mouse.state.pitch) << i;
            ASSERT_FLOAT_EQ(f.out[2], Mouse.state.wheel) << i;
        }
        // With a single sample in the average there is nothing older to blend in, which is why the
        // weight had no effect. The ring stops growing at 30 although 40 samples went in.
        EXPECT_EQ(f.samples, 1);
        EXPECT_EQ(f.count, 30);
    }
    f.SetSmoothing(-2.0f);
    EXPECT_FLOAT_EQ(f.weight, 0.0f);
}

TEST_F(MouseTest, FilterRingStepsBackAndWraps) {
    class MouseFilter f;
    for (int i = 0; i < 3; ++i) {
        Mouse.state.yaw = float(i + 1);
        f.Update();
    }
    // 0 (empty) stays 0; then 0 -> count-1 = 0; then 0 -> 1.
    EXPECT_EQ(f.writeIndex, 1);
    EXPECT_EQ(f.count, 3);
    EXPECT_FLOAT_EQ(f.ring[1][0], 3.0f);
    // With a longer history the older samples weigh in by the frame-scaled weight.
    f.historySeconds = 0.5f;  // 3 samples
    f.weight = 0.5f;
    Engine.m_fFrameTime = 0.16667f;  // factor 1
    Mouse.state.yaw = 4.0f;
    f.Update();
    EXPECT_EQ(f.samples, 3);
    EXPECT_EQ(f.writeIndex, 0);
    const float* newest = f.ring[0];
    // Writing steps backwards, so older samples lie at the following slots, wrapped by the count.
    // They weigh 1, 0.5 and 0.25, and dividing by their sum, 1.75, keeps the result on the scale
    // of the input.
    const float* next = f.ring[1 % f.count];
    const float* third = f.ring[2 % f.count];
    EXPECT_NEAR(f.out[0], (newest[0] + 0.5f * next[0] + 0.25f * third[0]) / 1.75f, 1e-5f);
}
