// Focus loss and regain with the real keyboard and mouse behind the focus
// manager: the mouse state is kept across the loss, both devices are given
// up and the polls stop; the regain restores the state and makes the
// keyboard afresh (acquire, release, acquire).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/InputSupport.h"
#include "core/engine/CoreServices.h"
#include "core/input/InputServices.h"
#include "tests/core/LifeDoubles.h"

namespace {

using namespace lifetest;

// The engine's services with the focus manager and the key manager behind
// them, nothing else.
class InputEngine final : public testsupport::InertEngineServices {
public:
    // Focus questions go to the focus services and keyboard calls to the input services, so both
    // real layers are reached through the one engine object.
    bool HasFocus() override { return focus.HasFocus(); }
    bool IsKeyboardAcquired() override { return input.IsKeyboardAcquired(); }
    bool IsActionDown(int action) override { return input.IsActionDown(action); }
    void InitKeyboard() override { input.InitKeyboard(); }
    void ReleaseKeyboard() override { input.ReleaseKeyboard(); }
    void SaveKeyConfig() override { input.SaveKeyConfig(); }
    FocusEngineServices focus;
    InputEngineServices input;
};

// The recording life with the input layer's real operations behind it.
class InputLife : public RecordingLife {
public:
    using RecordingLife::RecordingLife;
    // Mouse and DirectInput steps run through the input layer, while acquiring and releasing the
    // keyboard runs through the core services.
    InputLifeServices inputLayer;
    CoreLifeServices core;
    void* CreateDirectInput() override { return inputLayer.CreateDirectInput(); }
    void ReleaseDirectInput(void* input) override { inputLayer.ReleaseDirectInput(input); }
    void MouseInit() override {
        // Each override records first and then does the real work, so the test can check the order
        // of the steps as well as their effect on the devices.
        RecordingLife::MouseInit();
        inputLayer.MouseInit();
    }
    void MouseRelease() override {
        RecordingLife::MouseRelease();
        inputLayer.MouseRelease();
    }
    void MouseSaveState() override {
        RecordingLife::MouseSaveState();
        inputLayer.MouseSaveState();
    }
    void MouseRestoreState() override {
        RecordingLife::MouseRestoreState();
        inputLayer.MouseRestoreState();
    }
    void AcquireKeyboard() override {
        RecordingLife::AcquireKeyboard();
        core.AcquireKeyboard();
    }
    void ReleaseKeyboard() override {
        RecordingLife::ReleaseKeyboard();
        core.ReleaseKeyboard();
    }
};

class InputFocus : public ::testing::Test {
protected:
    void SetUp() override {
        g_Settings = GlobalSettings{};
        // The life has to be installed before Init, because the input interface checked below is
        // made during that call.
        SetLifeServices(&life);
        g_D3DMain.Init(nullptr);
        ASSERT_TRUE(g_D3DMain.m_bOK);
        ASSERT_NE(g_pDirectInput, nullptr) << "the input interface is made with the device";
        psys::WindowClass wc;
        wc.proc = inputtest::Proc;
        wc.name = "InputFocus";
        psys::RegisterClass(wc);
        window = psys::CreateWindow("InputFocus", "focus", 0, psys::WS_POPUP | psys::WS_VISIBLE,
                                    psys::CW_USEDEFAULT, psys::CW_USEDEFAULT, 64, 48);
        ASSERT_NE(window, nullptr);
        inputtest::Drain();
        Engine.m_hWnd = window;
        Engine.SetServices(&engineServices);
        Engine.SetGameServices(&game);
        FacusMgr.Init();
    }
    void TearDown() override {
        // Both devices are given up while the engine services are still installed, since the
        // engine's keyboard release needs them to reach the input layer.
        Mouse.Release();
        Engine.ReleaseKeyboard();
        Engine.SetServices(nullptr);
        Engine.SetGameServices(nullptr);
        Engine.m_hWnd = nullptr;
        g_D3DMain.Release();
        psys::DestroyWindow(window);
        inputtest::Drain();
        g_Settings = GlobalSettings{};
    }

    // Members are built in this order and destroyed in reverse. The log comes before the interface
    // and the life because both are constructed from it.
    testsupport::TempDataDir dir{"input-focus"};
    Log log;
    FakeInterface d3d{log};
    InputLife life{log};
    InputEngine engineServices;
    inputtest::GameState game;
    psys::HWND window = nullptr;

    // Being the last member, this is built after the fake interface and before SetUp runs, so the
    // factory is ready for Init. It is destroyed after TearDown but before the other members, so
    // the global pointers are cleared while their targets still exist.
    struct Scope {
        Scope(FakeInterface& d3d) {
            NextInterface() = &d3d;
            g_D3DMain.SetInterfaceFactory(CreateFakeInterface);
        }
        ~Scope() {
            SetLifeServices(nullptr);
            g_D3DMain.SetInterfaceFactory(nullptr);
            NextInterface() = nullptr;
            // The focus manager is global, so its flags would otherwise carry over into the next
            // test.
            FacusMgr.m_bOnFocus = 0;
            FacusMgr.m_bInitialised = 0;
        }
    } scope{d3d};
};

}  // namespace

TEST_F(InputFocus, LossKeepsTheMouseAndStopsPollsRegainRestoresAndMakesTheKeyboardAfresh) {
    life.MouseInit();
    Engine.AcquireKeyboard();
    ASSERT_EQ(Mouse.ready, 1);
    ASSERT_EQ(CmdMgr.acquired, 1);
    // The yaw must leave its starting value of pi, or a restored state could not be told from a
    // fresh one.
    inputtest::Move(100, -50);
    Mouse.Update();
    psys::HandleSdlEvent(inputtest::KeyEvent(SDL_SCANCODE_W, true));
    CmdMgr.Poll();
    ASSERT_EQ(CmdMgr.keyState[17], 1);
    const float yaw = Mouse.state.yaw, pitch = Mouse.state.pitch;
    ASSERT_NE(yaw, 3.14159265f);

    // The focus manager learns of the loss from the device's reported level, so setting it and
    // asking once runs the whole loss sequence.
    d3d.device.level = D3DERR_DEVICELOST;
    EXPECT_FALSE(FacusMgr.TestCooperativeLevel());
    EXPECT_FLOAT_EQ(Mouse.saved.yaw, yaw);
    EXPECT_FLOAT_EQ(Mouse.saved.pitch, pitch);
    EXPECT_EQ(Mouse.ready, 0);
    EXPECT_EQ(Mouse.device, nullptr);
    EXPECT_EQ(CmdMgr.acquired, 0);
    EXPECT_EQ(CmdMgr.keyboard, nullptr);
    EXPECT_FALSE(Engine.m_bKeyboardAcquired);
    EXPECT_FALSE(SDL_GetRelativeMouseMode());
    // No polls while the focus is away: Escape's entry is not even cleared.
    CmdMgr.keyState[1] = 1;
    CmdMgr.Poll();
    Mouse.Update();
    // The 1 was put in by hand and no key is down, so a poll that ran would have cleared it, as
    // the one after the regain does.
    EXPECT_EQ(CmdMgr.keyState[1], 1);

    // Drops the steps logged during start and loss, leaving just those of the regain to compare.
    log.clear();
    d3d.device.level = D3DERR_DEVICENOTRESET;
    // The answer is still false on the call that regains the focus; the flag shows the change.
    EXPECT_FALSE(FacusMgr.TestCooperativeLevel());
    EXPECT_TRUE(FacusMgr.m_bOnFocus);
    const Log wanted = {"MouseInit", "MouseRestoreState", "AcquireKeyboard", "ReleaseKeyboard", "AcquireKeyboard"};
    Log inputSteps;
    // Other steps are logged too. Keeping the wanted names in their logged order checks both the
    // sequence and the repeats, such as the second AcquireKeyboard.
    for (const std::string& l : log)
        if (std::find(wanted.begin(), wanted.end(), l) != wanted.end()) inputSteps.push_back(l);
    EXPECT_EQ(inputSteps, wanted);
    EXPECT_EQ(Mouse.ready, 1);
    EXPECT_FLOAT_EQ(Mouse.state.yaw, yaw) << "restored, not the fresh start's pi";
    EXPECT_FLOAT_EQ(Mouse.state.pitch, pitch);
    ASSERT_NE(CmdMgr.keyboard, nullptr);
    EXPECT_TRUE(CmdMgr.keyboard->IsAcquired());
    EXPECT_EQ(CmdMgr.acquired, 1);

    // Both read again.
    CmdMgr.Poll();
    EXPECT_EQ(CmdMgr.keyState[1], 0);
    // No key-up was sent for W, so the newly made keyboard must still report it as held.
    EXPECT_EQ(CmdMgr.keyState[17], 1);
    inputtest::Move(10, 0);
    Mouse.Update();
    // Ten units of movement add 10 * 0.005 * 0.5 * 2 = 0.05 to the restored yaw.
    EXPECT_NEAR(Mouse.state.yaw, yaw + 10 * 0.005f * 0.5f * 2, 1e-5f);
    // Lets go of W so the key does not stay held after this test.
    psys::HandleSdlEvent(inputtest::KeyEvent(SDL_SCANCODE_W, false));
}
