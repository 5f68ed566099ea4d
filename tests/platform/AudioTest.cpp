// The sound device on OpenAL's null output: buffer states and positions,
// volume and pan ranges, 3-D settings and their commit, lost buffers,
// running out of voices, and a device that cannot open.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/audio/SoundDevice.h"
#include "tests/platform/AudioLoopback.h"

using namespace paudio;

namespace {

WaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

struct Device : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(SoundDevice::Create(nullptr, &dev), DS_OK);
        ASSERT_EQ(dev->SetCooperativeLevel(nullptr, kCoopPriority), DS_OK);
    }
    void TearDown() override {
        if (dev) dev->Release();
    }
    SoundBuffer* Make(uint32_t flags, const WaveFormat& f, uint32_t bytes, HRESULT* hr = nullptr) {
        BufferDesc d;
        d.flags = flags;
        d.format = &f;
        d.bytes = bytes;
        SoundBuffer* b = nullptr;
        HRESULT r = dev->CreateSoundBuffer(d, &b);
        if (hr) *hr = r;
        return b;
    }
    static uint32_t Status(SoundBuffer* b) {
        uint32_t s = 0;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }
    static uint32_t Position(SoundBuffer* b) {
        uint32_t p = 0, w = 0;
        EXPECT_EQ(b->GetCurrentPosition(&p, &w), DS_OK);
        return p;
    }
    SoundDevice* dev = nullptr;
};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST_F(Device, PrimaryFormatSetsTheMixingRateOnlyAtPriorityLevel) {
    BufferDesc d;
    d.flags = kBufferPrimary;
    SoundBuffer* primary = nullptr;
    ASSERT_EQ(dev->CreateSoundBuffer(d, &primary), DS_OK);
    ASSERT_EQ(dev->SetCooperativeLevel(nullptr, kCoopNormal), DS_OK);
    EXPECT_EQ(primary->SetFormat(Pcm(2, 22050, 16)), DSERR_PRIOLEVELNEEDED);
    ASSERT_EQ(dev->SetCooperativeLevel(nullptr, kCoopPriority), DS_OK);
    EXPECT_EQ(primary->SetFormat(Pcm(2, 22050, 16)), DS_OK);
    EXPECT_EQ(dev->MixingRate(), 22050u);
    EXPECT_EQ(primary->SetFormat(Pcm(2, 44100, 16)), DS_OK);
    EXPECT_EQ(dev->MixingRate(), 44100u);
    EXPECT_EQ(primary->SetFormat(Pcm(2, 44100, 24)), DSERR_BADFORMAT);
    primary->Release();
}

TEST_F(Device, FormatsOtherThanEightOrSixteenBitPcmAreRefused) {
    struct Case {
        const char* name;
        WaveFormat f;
        uint32_t flags;
        HRESULT hr;
    };
    WaveFormat adpcm = Pcm(1, 22050, 16);
    adpcm.formatTag = 2;
    WaveFormat badAlign = Pcm(2, 22050, 16);
    badAlign.blockAlign = 2;
    Case cases[] = {
        {"mono 8", Pcm(1, 11025, 8), kBufferCtrlVolume, DS_OK},
        {"stereo 16", Pcm(2, 44100, 16), kBufferCtrlPan, DS_OK},
        {"24-bit", Pcm(1, 22050, 24), 0, DSERR_BADFORMAT},
        {"compressed tag", adpcm, 0, DSERR_BADFORMAT},
        {"three channels", Pcm(3, 22050, 16), 0, DSERR_BADFORMAT},
        {"block align", badAlign, 0, DSERR_BADFORMAT},
        {"rate under 100", Pcm(1, 99, 16), 0, DSERR_BADFORMAT},
        {"stereo 3-D", Pcm(2, 22050, 16), kBufferCtrl3D, DSERR_INVALIDPARAM},
        {"3-D with pan", Pcm(1, 22050, 16), kBufferCtrl3D | kBufferCtrlPan, DSERR_INVALIDPARAM},
        {"mono 3-D", Pcm(1, 22050, 16), kBufferCtrl3D | kBufferCtrlVolume, DS_OK},
    };
    for (const auto& k : cases) {
        HRESULT hr = 0;
        SoundBuffer* b = Make(k.flags, k.f, 4000, &hr);
        EXPECT_EQ(hr, k.hr) << k.name;
        EXPECT_EQ(b != nullptr, k.hr == DS_OK) << k.name;
        if (b) b->Release();
    }
}

TEST_F(Device, VolumeAndPanTakeHundredthsOfADecibelWithinRangeAndNeedTheirControl) {
    SoundBuffer* b = Make(kBufferCtrlVolume | kBufferCtrlPan, Pcm(1, 22050, 16), 2000);
    SoundBuffer* plain = Make(0, Pcm(1, 22050, 16), 2000);
    ASSERT_TRUE(b && plain);
    struct Case {
        int32_t v;
        HRESULT hr;
    };
    for (Case k : {Case{-10000, DS_OK}, Case{0, DS_OK}, Case{-2513, DS_OK}, Case{1, DSERR_INVALIDPARAM},
                   Case{-10001, DSERR_INVALIDPARAM}}) {
        EXPECT_EQ(b->SetVolume(k.v), k.hr) << k.v;
    }
    int32_t v = 0, p = 0;
    EXPECT_EQ(b->GetVolume(&v), DS_OK);
    EXPECT_EQ(v, -2513);
    for (Case k : {Case{-10000, DS_OK}, Case{10000, DS_OK}, Case{-2500, DS_OK}, Case{10001, DSERR_INVALIDPARAM},
                   Case{-10001, DSERR_INVALIDPARAM}}) {
        EXPECT_EQ(b->SetPan(k.v), k.hr) << k.v;
    }
    EXPECT_EQ(b->GetPan(&p), DS_OK);
    EXPECT_EQ(p, -2500);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_NEAR(GainFromVolume(-2000), 0.1f, 1e-6f);
    EXPECT_EQ(GainFromVolume(-10000), 0.0f);
    b->Release();
    plain->Release();
}

TEST_F(Device, StopKeepsThePositionPlayGoesOnAndAFinishedOneIsBackAtZero) {
    // One second of mono 16-bit audio at 8000 Hz.
    SoundBuffer* b = Make(kBufferCtrlVolume, Pcm(1, 8000, 16), 16000);
    ASSERT_TRUE(b);
    EXPECT_EQ(Status(b), 0u);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    EXPECT_EQ(Status(b), kStatusPlaying | kStatusLooping);
    Sleep(150);
    ASSERT_EQ(b->Stop(), DS_OK);
    uint32_t stopped = Position(b);
    EXPECT_GT(stopped, 0u);
    EXPECT_EQ(stopped % 2, 0u);  // whole samples
    EXPECT_EQ(Status(b), 0u);
    Sleep(60);
    EXPECT_EQ(Position(b), stopped);  // stopped buffers do not move
    ASSERT_EQ(b->Play(0, 0), DS_OK);
    EXPECT_EQ(Status(b), kStatusPlaying);
    EXPECT_GE(Position(b), stopped);  // goes on, does not rewind
    ASSERT_EQ(b->SetCurrentPosition(15000), DS_OK);
    for (int i = 0; i < 200 && Status(b); ++i) Sleep(10);  // the last 1000 bytes last 62.5 ms
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(Position(b), 0u);
    ASSERT_EQ(b->Stop(), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(8000), DS_OK);
    EXPECT_EQ(Position(b), 8000u);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    EXPECT_EQ(Position(b), 0u);
    EXPECT_EQ(b->SetCurrentPosition(16000), DSERR_INVALIDPARAM);
    b->Release();
}

TEST_F(Device, PlayOnAPlayingBufferOnlyChangesItsLoopingFlag) {
    SoundBuffer* b = Make(0, Pcm(1, 8000, 8), 80000);  // ten seconds: still playing however busy the machine
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Play(0, 0), DS_OK);
    Sleep(120);
    uint32_t before = Position(b);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    EXPECT_GE(Position(b), before);
    EXPECT_EQ(Status(b), kStatusPlaying | kStatusLooping);
    b->Release();
}

TEST_F(Device, DuplicatesShareTheAudioAndPlayOnTheirOwn) {
    SoundBuffer* a = Make(kBufferCtrlVolume, Pcm(1, 8000, 16), 1600);
    ASSERT_TRUE(a);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    ASSERT_EQ(a->Lock(1000, 1000, &p1, &n1, &p2, &n2, 0), DS_OK);  // wraps around the end
    EXPECT_EQ(n1, 600u);
    EXPECT_EQ(n2, 400u);
    EXPECT_EQ(p2, static_cast<uint8_t*>(p1) - 1000);
    static_cast<uint8_t*>(p1)[0] = 0x5A;
    ASSERT_EQ(a->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(a->Lock(1600, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);

    SoundBuffer* b = nullptr;
    ASSERT_EQ(dev->DuplicateSoundBuffer(a, &b), DS_OK);
    EXPECT_EQ(b->Size(), 1600u);
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, kLockEntireBuffer), DS_OK);
    EXPECT_EQ(n1, 1600u);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[1000], 0x5A);  // the same bytes
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    EXPECT_EQ(Status(a), 0u);
    EXPECT_EQ(Status(b), kStatusPlaying | kStatusLooping);
    a->Release();  // the duplicate keeps the audio
    EXPECT_EQ(Status(b), kStatusPlaying | kStatusLooping);
    b->Release();
}

// A buffer made over bytes it does not own (a cached wave) holds them from
// the start; the first lock gives it a copy of its own, so what a caller
// writes never reaches the owner's bytes, while a duplicate made before the
// lock keeps sharing the buffer's audio as duplicates do.
TEST_F(Device, InitialBytesAreHeldInPlaceAndCopiedAtTheFirstLock) {
    auto wave = std::make_shared<std::vector<uint8_t>>(1600);
    for (size_t i = 0; i < wave->size(); ++i) (*wave)[i] = uint8_t(i * 7 + 3);
    const std::vector<uint8_t> before = *wave;
    const WaveFormat f = Pcm(1, 8000, 16);
    BufferDesc d;
    d.flags = kBufferCtrl3D | kBufferCtrlVolume;
    d.format = &f;
    d.bytes = 1600;
    d.initial = wave->data();
    d.initialOwner = wave;
    SoundBuffer* a = nullptr;
    ASSERT_EQ(dev->CreateSoundBuffer(d, &a), DS_OK);
    d.initialOwner.reset();
    EXPECT_EQ(wave.use_count(), 2);  // the buffer keeps the bytes alive
    EXPECT_TRUE(a->HoldsInitialBytes());
    SoundBuffer* b = nullptr;
    ASSERT_EQ(dev->DuplicateSoundBuffer(a, &b), DS_OK);
    ASSERT_EQ(a->Play(0, 0), DS_OK);  // plays the bytes where they lie
    EXPECT_EQ(Status(a), kStatusPlaying);

    void* p1 = nullptr;
    uint32_t n1 = 0;
    ASSERT_EQ(a->Lock(200, 10, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    auto* bytes = static_cast<uint8_t*>(p1);
    EXPECT_NE(bytes, wave->data() + 200);
    EXPECT_EQ(bytes[0], before[200]);
    EXPECT_EQ(bytes[9], before[209]);
    bytes[0] = 0xA5;
    ASSERT_EQ(a->Unlock(p1, n1, nullptr, 0), DS_OK);
    EXPECT_FALSE(a->HoldsInitialBytes());
    EXPECT_EQ(*wave, before);  // the owner's bytes are untouched

    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, kLockEntireBuffer), DS_OK);
    EXPECT_EQ(static_cast<uint8_t*>(p1)[200], 0xA5);  // the duplicate shares the changed copy
    EXPECT_EQ(static_cast<uint8_t*>(p1)[1599], before[1599]);
    ASSERT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);
    a->Release();
    b->Release();
    EXPECT_EQ(wave.use_count(), 1);  // the buffers let go of the owner
}

TEST_F(Device, ThreeDSettingsWaitForTheCommitWhenDeferred) {
    BufferDesc d;
    d.flags = kBufferPrimary | kBufferCtrl3D;
    SoundBuffer* primary = nullptr;
    ASSERT_EQ(dev->CreateSoundBuffer(d, &primary), DS_OK);
    SoundListener* l = nullptr;
    ASSERT_EQ(primary->GetListener(&l), DS_OK);
    primary->Release();

    SoundBuffer* b = Make(kBufferCtrl3D | kBufferCtrlVolume | kBufferMute3DAtMaxDistance, Pcm(1, 8000, 16), 800);
    ASSERT_TRUE(b);
    SoundBuffer3D* b3 = nullptr;
    ASSERT_EQ(b->Get3DBuffer(&b3), DS_OK);
    SoundBuffer* flat = Make(kBufferCtrlVolume, Pcm(1, 8000, 16), 800);
    SoundBuffer3D* none = nullptr;
    EXPECT_EQ(flat->Get3DBuffer(&none), DSERR_CONTROLUNAVAIL);
    flat->Release();

    EXPECT_EQ(b3->SetMinDistance(0.25f, kApplyDeferred), DS_OK);
    EXPECT_EQ(b3->SetMaxDistance(1.5f, kApplyDeferred), DS_OK);
    EXPECT_EQ(b3->SetPosition({3, -2, 7}, kApplyDeferred), DS_OK);
    EXPECT_EQ(b3->SetMinDistance(0, kApplyDeferred), DSERR_INVALIDPARAM);
    float mn = 0, mx = 0;
    Vec3 p;
    b3->GetMinDistance(&mn);
    b3->GetMaxDistance(&mx);
    b3->GetPosition(&p);
    EXPECT_EQ(mn, 0.25f);
    EXPECT_EQ(mx, 1.5f);
    EXPECT_EQ(p.x, 3);
    EXPECT_EQ(p.y, -2);
    EXPECT_EQ(p.z, 7);
    EXPECT_EQ(l->SetRolloffFactor(0.4f, kApplyDeferred), DS_OK);
    EXPECT_EQ(l->SetOrientation({1, 0, 0}, {0, 1, 0}, kApplyDeferred), DS_OK);
    EXPECT_EQ(l->CommitDeferredSettings(), DS_OK);
    float r = 0;
    l->GetRolloffFactor(&r);
    EXPECT_EQ(r, 0.4f);
    Vec3 f, t;
    l->GetOrientation(&f, &t);
    EXPECT_EQ(f.x, 1);
    EXPECT_EQ(t.y, 1);
    b->Release();
}

TEST_F(Device, BuffersOfADisconnectedDeviceAreLostUntilItComesBack) {
    SoundBuffer* b = Make(0, Pcm(1, 8000, 16), 800);
    ASSERT_TRUE(b);
    dev->SetDisconnected(true);
    EXPECT_EQ(Status(b), kStatusBufferLost);
    EXPECT_EQ(b->Play(0, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(b->Restore(), DSERR_BUFFERLOST);
    HRESULT hr = 0;
    EXPECT_EQ(Make(0, Pcm(1, 8000, 16), 800, &hr), nullptr);
    EXPECT_EQ(hr, DSERR_NODRIVER);
    dev->SetDisconnected(false);
    EXPECT_EQ(b->Restore(), DS_OK);
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(b->Play(0, 0), DS_OK);
    b->Release();
}

TEST_F(Device, RunningOutOfVoicesIsAFailureAndFreedOnesCanBeUsedAgain) {
    std::vector<SoundBuffer*> made;
    HRESULT hr = DS_OK;
    WaveFormat f = Pcm(1, 8000, 8);
    while (made.size() < 4096) {
        SoundBuffer* b = Make(kBufferCtrlVolume, f, 64, &hr);
        if (!b) break;
        made.push_back(b);
    }
    ASSERT_LT(made.size(), 4096u) << "the device never ran out";
    EXPECT_EQ(hr, DSERR_ALLOCATED);
    SoundBuffer* dup = nullptr;
    EXPECT_EQ(dev->DuplicateSoundBuffer(made[0], &dup), DSERR_ALLOCATED);
    EXPECT_EQ(dup, nullptr);
    EXPECT_EQ(made.back()->Play(0, 0), DS_OK);  // the ones made still work
    made.back()->Release();
    made.pop_back();
    SoundBuffer* again = Make(kBufferCtrlVolume, f, 64, &hr);
    EXPECT_EQ(hr, DS_OK);
    ASSERT_TRUE(again);
    again->Release();
    for (auto* b : made) b->Release();
}

TEST_F(Device, BuffersOutliveTheirDeviceAsLostOnes) {
    SoundBuffer* b = Make(kBufferCtrlVolume, Pcm(1, 8000, 16), 800);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    dev->Release();
    dev = nullptr;
    EXPECT_EQ(Status(b), kStatusBufferLost);
    EXPECT_EQ(b->Play(0, 0), DSERR_BUFFERLOST);
    b->Release();
}

// The no-device path: a device name that is not there, and a driver list
// that names no back end. The driver list is read once per process, so the
// second runs in a fresh copy of this program.
TEST(NoDevice, ANamedDeviceThatIsNotThere) {
    SoundDevice* dev = nullptr;
    EXPECT_EQ(SoundDevice::Create("no such output device", &dev), DSERR_NODRIVER);
    EXPECT_EQ(dev, nullptr);
}

TEST(NoDevice, ADriverListNamingNoBackEnd) {
    if (std::getenv("AUDIO_TEST_NO_BACKEND")) {
        SoundDevice* d = nullptr;
        EXPECT_EQ(SoundDevice::Create(nullptr, &d), DSERR_NODRIVER);
        EXPECT_EQ(d, nullptr);
        return;
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("ALSOFT_DRIVERS", "no-such-backend", 1);
        setenv("AUDIO_TEST_NO_BACKEND", "1", 1);
        execl("/proc/self/exe", "audio_test", "--gtest_filter=NoDevice.ADriverListNamingNoBackEnd",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a device opened with no back end";
}

// 3-D buffers made from one shared wave play its one OpenAL copy, rendered
// on the loopback device: a buffer that is locked and changed plays its own
// copy and leaves the others on the wave's bytes; the buffers outlive the
// holder that asked for the wave, and a wave outlives its device as an
// empty one that a new device does not take.
TEST(SharedWaveTest, ItsBuffersPlayOneCopyUntilLockedAndOutliveItsHolderAndDevice) {
    audiotest::Loopback lb;
    NEEDS_LOOPBACK(lb);
    const WaveFormat f = Pcm(1, 44100, 16);
    auto bytes = std::make_shared<std::vector<uint8_t>>(8820);  // 0.1 s at a level of 0.25
    for (size_t i = 0; i < bytes->size(); i += 2) (*bytes)[i + 1] = 0x20;
    EXPECT_FALSE(lb.dev->ShareWave(Pcm(1, 44100, 24), bytes->data(), 8820, bytes));
    std::shared_ptr<SharedWave> w = lb.dev->ShareWave(f, bytes->data(), 8820, bytes);
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->Of(lb.dev));
    BufferDesc d;
    d.flags = kBufferCtrl3D | kBufferCtrlVolume;
    d.format = &f;
    d.bytes = 8820;
    d.shared = w;
    SoundBuffer* a = nullptr;
    SoundBuffer* b = nullptr;
    ASSERT_EQ(lb.dev->CreateSoundBuffer(d, &a), DS_OK);
    ASSERT_EQ(lb.dev->CreateSoundBuffer(d, &b), DS_OK);
    EXPECT_TRUE(a->HoldsInitialBytes());
    void* p = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(a->Lock(0, 0, &p, &n, nullptr, nullptr, kLockEntireBuffer), DS_OK);
    std::fill_n(static_cast<uint8_t*>(p), n, uint8_t(0));
    ASSERT_EQ(a->Unlock(p, n, nullptr, 0), DS_OK);
    d.shared.reset();
    w.reset();  // the holder lets go: the buffers keep the copy and the bytes
    bytes.reset();

    auto level = [&](SoundBuffer* s) {
        EXPECT_EQ(s->Play(0, kPlayLooping), DS_OK);
        std::vector<float> out;
        lb.Render(2205, out);
        EXPECT_EQ(s->Stop(), DS_OK);
        double sum = 0;
        for (size_t i = 200; i < out.size(); ++i) sum += std::fabs(out[i]);
        return sum / double(out.size() - 200);
    };
    EXPECT_LT(level(a), 1e-6);  // its own silent copy, uploaded at this play
    EXPECT_GT(level(b), 0.05);  // still the wave's bytes
    a->Release();
    EXPECT_GT(level(b), 0.05);
    b->Release();

    // A wave and a buffer that outlive their device.
    bytes = std::make_shared<std::vector<uint8_t>>(8820, uint8_t(1));
    w = lb.dev->ShareWave(f, bytes->data(), 8820, bytes);
    d.shared = w;
    ASSERT_EQ(lb.dev->CreateSoundBuffer(d, &b), DS_OK);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    lb.dev->Release();
    lb.dev = nullptr;
    EXPECT_FALSE(w->Of(nullptr));
    EXPECT_EQ(b->Play(0, 0), DSERR_BUFFERLOST);
    b->Release();
    audiotest::Loopback again;
    NEEDS_LOOPBACK(again);
    EXPECT_FALSE(w->Of(again.dev));
    SoundBuffer* c = nullptr;
    ASSERT_EQ(again.dev->CreateSoundBuffer(d, &c), DS_OK);  // not the old device's wave: silent
    EXPECT_FALSE(c->HoldsInitialBytes());
    c->Release();
    w.reset();
}
