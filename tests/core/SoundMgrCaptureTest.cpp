// The sound manager heard through OpenAL's wave writer, with the listener
// placed the way the program places it (the camera's listener update through
// the installed sound services): a sound on the camera's right axis is louder
// on the right, and a positioned sound beyond 1.5 times its range is silent.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/input/InputServices.h"
#include "core/sound/SoundMgr.h"
#include "game/GameSoundServices.h"
#include "player/PlayerServicesEmpty.h"
#include "player/WeaponsEmpty.h"
#include "tests/platform/AudioCapture.h"
#include "tests/platform/WaveFixtures.h"
#include "tests/support/TempDir.h"

namespace {

// The camera's seam with the sound manager placing the listener, as the
// program joins it.
class ListenerCamera final : public CameraServices,
                             public SoundCameraServices,
                             public InputCameraServices,
                             public CameraWeaponEmpty,
                             public CameraPlayerEmpty {};

// The camera at (200, 50, -300) turned 0.7 rad from +z; a 0.4 s tone as a
// positioned handle at `offset` along the camera's axes, range `range`.
bool PlayFromCamera(float right, float ahead, float range) {
    g_Settings = GlobalSettings{};
    static ListenerCamera camera;
    Camera.SetServices(&camera);
    SoundMgr.Init(nullptr);
    if (!SoundMgr.Active()) return false;
    Camera.followPlayer = 0;
    Camera.SetYawPitch(0.7f, 0.0f);
    Camera.position = D3DXVECTOR3(200, 50, -300);
    Camera.listenerCountdown = 0;
    Camera.UpdateListener();  // places and commits the listener
    ZVoSoundStruct* h = SoundMgr.CreateSound3D("tone.wav");
    if (!h) return false;
    D3DXVECTOR3 at = Camera.position + Camera.rightAxis * right + Camera.forwardAxis * ahead;
    SoundMgr.SetSoundPosition(h, at);
    SoundMgr.SetSoundRange(h, range);
    SoundMgr.CommitDeferred();
    SoundMgr.PlaySound(h, false);
    for (int i = 0; i < 300 && SoundMgr.IsSoundPlaying(h); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    SoundMgr.Shutdown();
    return true;
}

class SoundMgrCapture : public ::testing::Test {
protected:
    void SetUp() override {
        auto img = wavefix::Pcm(1, 22050, 16, wavefix::Sine16(22050, 440, 0.4, 8000));
        dir.write("tone.wav", std::string(img.begin(), img.end()));
    }
    audiotest::Captured Run(float right, float ahead, float range) {
        audiotest::Captured c = audiotest::Capture(dir.path(), [=] { return PlayFromCamera(right, ahead, range); });
        EXPECT_TRUE(c.ok) << c.why;
        return c;
    }
    testsupport::TempDataDir dir{"soundmgr-capture"};
};

}  // namespace

TEST_F(SoundMgrCapture, ASoundOnTheCamerasRightAxisIsLouderOnTheRight) {
    audiotest::Captured right = Run(300, 0, 2000);
    audiotest::Captured left = Run(-300, 0, 2000);
    ASSERT_TRUE(right.ok && left.ok);
    EXPECT_GT(right.RightEnergy(), 2 * right.LeftEnergy());
    EXPECT_GT(left.LeftEnergy(), 2 * left.RightEnergy());
}

TEST_F(SoundMgrCapture, BeyondOneAndAHalfTimesTheRangeThereIsSilence) {
    audiotest::Captured inside = Run(0, 140, 100);   // 1.4 r: within the maximum distance
    audiotest::Captured beyond = Run(0, 160, 100);   // 1.6 r
    ASSERT_TRUE(inside.ok && beyond.ok);
    EXPECT_GT(inside.Total(), 1.0);
    EXPECT_LT(beyond.Total(), 1e-6 * inside.Total());
    // Level at 1.4 r with min 0.25 r and roll-off 0.4: 0.25 / (0.25 + 0.4 * 1.15).
    audiotest::Captured atMin = Run(0, 25, 100);
    ASSERT_TRUE(atMin.ok);
    EXPECT_NEAR(std::sqrt(inside.Total() / atMin.Total()), 0.25 / (0.25 + 0.4 * 1.15), 0.02);
}
