// What the sound device really plays, captured by OpenAL's wave writer:
// volume in decibels, pan, the 3-D distance law and its mute, the side a
// 3-D sound comes from, and the wave's own rate.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio/SoundDevice.h"
#include "tests/platform/AudioCapture.h"
#include "tests/platform/WaveFixtures.h"
#include "tests/support/TempDir.h"

using namespace paudio;
using audiotest::Captured;

namespace {

constexpr uint32_t kRate = 22050;

WaveFormat Mono16() {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSec = kRate;
    f.bitsPerSample = 16;
    f.blockAlign = 2;
    f.avgBytesPerSec = kRate * 2;
    return f;
}

// What one capture plays: a 0.3 s tone of 440 Hz through one buffer made
// with `flags`, set up by `setup`.
struct Scene {
    uint32_t flags = kBufferCtrlVolume;
    std::function<void(SoundBuffer*, SoundBuffer3D*, SoundListener*)> setup;
};

bool PlayScene(const Scene& s) {
    SoundDevice* dev = nullptr;
    if (SoundDevice::Create(nullptr, &dev) != DS_OK) return false;
    dev->SetCooperativeLevel(nullptr, kCoopPriority);
    BufferDesc pd;
    pd.flags = kBufferPrimary | kBufferCtrl3D;
    SoundBuffer* primary = nullptr;
    SoundListener* listener = nullptr;
    if (dev->CreateSoundBuffer(pd, &primary) != DS_OK) return false;
    WaveFormat out = Mono16();
    out.channels = 2;
    out.samplesPerSec = 44100;
    out.blockAlign = 4;
    primary->SetFormat(out);
    primary->GetListener(&listener);
    primary->Release();

    auto pcm = wavefix::Sine16(kRate, 440, 0.3, 8000);
    WaveFormat f = Mono16();
    BufferDesc d;
    d.flags = s.flags;
    d.format = &f;
    d.bytes = uint32_t(pcm.size());
    SoundBuffer* b = nullptr;
    if (dev->CreateSoundBuffer(d, &b) != DS_OK) return false;
    void* p = nullptr;
    uint32_t n = 0;
    b->Lock(0, 0, &p, &n, nullptr, nullptr, kLockEntireBuffer);
    std::memcpy(p, pcm.data(), n);
    b->Unlock(p, n, nullptr, 0);
    SoundBuffer3D* b3 = nullptr;
    b->Get3DBuffer(&b3);
    if (s.setup) s.setup(b, b3, listener);
    if (b->Play(0, 0) != DS_OK) return false;
    // Until the tone has played out (however busy the machine), and a little longer.
    uint32_t status = kStatusPlaying;
    for (int i = 0; i < 300 && (status & kStatusPlaying); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        b->GetStatus(&status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    b->Release();
    dev->Release();  // closes the file
    return true;
}

struct CaptureTest : ::testing::Test {
    Captured Run(const Scene& s) {
        Captured c = audiotest::Capture(dir.path(), [&] { return PlayScene(s); });
        EXPECT_TRUE(c.ok) << c.why;
        return c;
    }
    testsupport::TempDataDir dir{"capture"};
};

constexpr uint32_t k3D = kBufferCtrl3D | kBufferCtrlVolume | kBufferMute3DAtMaxDistance;

}  // namespace

TEST_F(CaptureTest, VolumeMinus2000IsATenthOfTheAmplitudeAtTheWavesOwnRate) {
    Captured full = Run({kBufferCtrlVolume, [](SoundBuffer* b, SoundBuffer3D*, SoundListener*) { b->SetVolume(0); }});
    Captured low =
        Run({kBufferCtrlVolume, [](SoundBuffer* b, SoundBuffer3D*, SoundListener*) { b->SetVolume(-2000); }});
    ASSERT_TRUE(full.ok && low.ok);
    ASSERT_GT(full.Total(), 0);
    EXPECT_NEAR(std::sqrt(low.Total() / full.Total()), 0.1, 0.005);
    // A 2-D mono wave reaches both channels at full level.
    EXPECT_NEAR(full.LeftEnergy() / full.RightEnergy(), 1.0, 0.01);
    // 0.3 s of a 440 Hz tone at 22050 Hz: 264 rising zero crossings at the output's rate.
    // (Crossings are counted with a margin above the output's dither.)
    int rising = 0;
    bool below = false;
    for (double v : full.left) {
        if (v < -0.05) below = true;
        if (below && v > 0.05) {
            ++rising;
            below = false;
        }
    }
    EXPECT_NEAR(rising, 132, 2);
    EXPECT_EQ(full.rate, 44100u);
}

TEST_F(CaptureTest, PanMinus2500PutsTheRightChannel25DecibelsBelowTheLeft) {
    Captured c = Run({kBufferCtrlVolume | kBufferCtrlPan,
                      [](SoundBuffer* b, SoundBuffer3D*, SoundListener*) { b->SetPan(-2500); }});
    ASSERT_TRUE(c.ok);
    ASSERT_GT(c.LeftEnergy(), 0);
    EXPECT_NEAR(audiotest::Db(std::sqrt(c.RightEnergy() / c.LeftEnergy())), -25.0, 0.3);
    Captured r = Run({kBufferCtrlVolume | kBufferCtrlPan,
                      [](SoundBuffer* b, SoundBuffer3D*, SoundListener*) { b->SetPan(600); }});
    ASSERT_TRUE(r.ok);
    EXPECT_NEAR(audiotest::Db(std::sqrt(r.LeftEnergy() / r.RightEnergy())), -6.0, 0.3);
}

namespace {

// The listener at (10, 0, 5) looking along +x with y up: its right is -z.
void PlaceListener(SoundListener* l) {
    l->SetPosition({10, 0, 5}, kApplyDeferred);
    l->SetOrientation({1, 0, 0}, {0, 1, 0}, kApplyDeferred);
    l->SetRolloffFactor(0.4f, kApplyDeferred);
}

Scene Ahead(float distance, float minDistance, float maxDistance) {
    return {k3D, [=](SoundBuffer*, SoundBuffer3D* b3, SoundListener* l) {
                PlaceListener(l);
                b3->SetMinDistance(minDistance, kApplyDeferred);
                b3->SetMaxDistance(maxDistance, kApplyDeferred);
                b3->SetPosition({10 + distance, 0, 5}, kApplyDeferred);
                l->CommitDeferredSettings();
            }};
}

}  // namespace

TEST_F(CaptureTest, AtTwiceTheMinimumDistanceTheLevelIsOneOver1Point4) {
    Captured atMin = Run(Ahead(4, 4, 100));
    Captured twice = Run(Ahead(8, 4, 100));
    Captured inside = Run(Ahead(2, 4, 100));
    ASSERT_TRUE(atMin.ok && twice.ok && inside.ok);
    ASSERT_GT(atMin.Total(), 0);
    EXPECT_NEAR(std::sqrt(twice.Total() / atMin.Total()), 1 / 1.4, 0.02);
    EXPECT_NEAR(std::sqrt(inside.Total() / atMin.Total()), 1.0, 0.02);  // full level inside min
}

TEST_F(CaptureTest, BeyondTheMaximumDistanceAMutedBufferIsSilent) {
    Captured near = Run(Ahead(5.9f, 1, 6));
    Captured beyond = Run(Ahead(6.1f, 1, 6));
    ASSERT_TRUE(near.ok && beyond.ok);
    EXPECT_GT(near.Total(), 1.0);
    EXPECT_LT(beyond.Total(), 1e-6 * near.Total());  // nothing but the output's dither
}

TEST_F(CaptureTest, ASoundOnTheListenersRightIsLouderOnTheRight) {
    Captured right = Run({k3D, [](SoundBuffer*, SoundBuffer3D* b3, SoundListener* l) {
                              PlaceListener(l);
                              b3->SetPosition({10, 0, 2}, kApplyDeferred);  // 3 units to the right (-z)
                              l->CommitDeferredSettings();
                          }});
    Captured left = Run({k3D, [](SoundBuffer*, SoundBuffer3D* b3, SoundListener* l) {
                             PlaceListener(l);
                             b3->SetPosition({10, 0, 8}, kApplyImmediate);
                             l->CommitDeferredSettings();
                         }});
    ASSERT_TRUE(right.ok && left.ok);
    EXPECT_GT(right.RightEnergy(), 2 * right.LeftEnergy());
    EXPECT_GT(left.LeftEnergy(), 2 * left.RightEnergy());
}

TEST_F(CaptureTest, DeferredSettingsAreNotHeardBeforeTheCommit) {
    // Muting distance set deferred and never committed: the sound plays where
    // the last commit left it (at the listener).
    Captured c = Run({k3D, [](SoundBuffer*, SoundBuffer3D* b3, SoundListener* l) {
                          PlaceListener(l);
                          b3->SetPosition({10, 0, 5}, kApplyDeferred);
                          b3->SetMaxDistance(2, kApplyDeferred);
                          l->CommitDeferredSettings();
                          b3->SetPosition({100, 0, 5}, kApplyDeferred);
                      }});
    ASSERT_TRUE(c.ok);
    EXPECT_GT(c.Total(), 1.0);
}
