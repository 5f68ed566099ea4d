// The sound manager and its wrapper on OpenAL's null output: volumes, pan and
// range as the device sees them, the wave cache and its messages, one-shots,
// the switch `sound`, the no-device path, lost buffers, memory tags, the
// music front, and the text conversion of the wrapper.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/math/EVector.h"
#include "core/sound/SoundMgr.h"
#include "tests/platform/WaveFixtures.h"
#include "tests/support/TempDir.h"

namespace {

// Joins the lines without separators. A cleared console gives an empty string, which the cache
// test uses to show that nothing was printed.
std::string ConsoleText() {
    std::string all;
    for (int i = 0; i < Console::kScrollLines; ++i) all += Console::Line(i);
    return all;
}

// Starts from 1, a value outside the volume range of -10000 to 0, so a read that fails can't pass
// for full volume.
int32_t VolumeOf(ZVoSoundStruct* h) {
    int32_t v = 1;
    EXPECT_EQ(h->sound->GetBuffer(0)->GetVolume(&v), DS_OK);
    return v;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits (at most two seconds) until the handle has stopped playing.
bool WaitStopped(ZVoSoundStruct* h) {
    // 200 polls of 10 ms. The 3 s tone outlasts this when played from its start, so the wait suits
    // only the short waves; the handle is asked once more afterwards to give the result.
    for (int i = 0; i < 200 && SoundMgr.IsSoundPlaying(h); ++i) Sleep(10);
    return !SoundMgr.IsSoundPlaying(h);
}

// Gives each test a fresh manager, console and data directory. The manager is a global, so what a
// test changes in it or in the settings has to be undone here or by the test itself. Waves are
// written with forward slashes and opened with backslashes, so path conversion is exercised
// throughout.
class SoundMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings, console and tracker are reset before Init, so that its messages and
        // allocations start from a known state.
        g_Settings = GlobalSettings{};
        Console::Reset();
        MemTracker::Reset();
        // A 3 s mono 16-bit tone, a short 8-bit wave and a stereo one.
        Wave("sounds/tone.wav", wavefix::Pcm(1, 22050, 16, wavefix::Sine16(22050, 440, 3, 6000)));
        // 400 bytes at 8000 one-byte samples a second last 50 ms, short enough to wait for.
        Wave("sounds/blip.wav", wavefix::Pcm(1, 8000, 8, std::vector<uint8_t>(400, 200)));
        Wave("sounds/wide.wav", wavefix::Pcm(2, 22050, 16, std::vector<uint8_t>(4000, 1)));
        SoundMgr.Init(nullptr);
        // A fatal failure here keeps the test body from running without a device.
        ASSERT_TRUE(SoundMgr.Active());
    }
    void TearDown() override {
        // The manager goes down first, while the settings and the wave directory it worked with
        // still exist.
        SoundMgr.Shutdown();
        // The no-device test sets this static; left in place it would make Init fail in the tests
        // after it.
        CSoundManager::s_deviceName = nullptr;
        g_Settings = GlobalSettings{};
        Console::Reset();
    }
    void Wave(const std::string& rel, const std::vector<uint8_t>& bytes) {
        dir.write(rel, std::string(bytes.begin(), bytes.end()));
    }
    testsupport::TempDataDir dir{"soundmgr"};
};

}  // namespace

// The device volume follows 10000 * (a * v - 1), where a is the fourth root of the master volume
// and v the handle's own volume, each held to 0 .. 1.
TEST_F(SoundMgrTest, MasterVolumeIsTheFourthRootAndHandlesFollowIt) {
    ZVoSoundStruct* h = SoundMgr.CreateSound("sounds\\tone.wav");
    ASSERT_TRUE(h);
    EXPECT_EQ(VolumeOf(h), 0);
    SoundMgr.SetMasterVolume(0.0625f);  // a = 0.5
    EXPECT_FLOAT_EQ(SoundMgr.MasterVolume(), 0.5f);
    // 10000 * (0.5 - 1) = -5000. The handle existed before the change and was not touched, so the
    // manager must have updated it.
    EXPECT_EQ(VolumeOf(h), -5000);
    SoundMgr.SetSoundVolume(h, 0.5f);
    // Both factors count: 0.5 * 0.5 = 0.25, and 10000 * (0.25 - 1) = -7500.
    EXPECT_EQ(VolumeOf(h), -7500);
    ZVoSoundStruct* later = SoundMgr.CreateSound("sounds\\blip.wav");  // made under the master volume
    ASSERT_TRUE(later);
    EXPECT_EQ(VolumeOf(later), -5000);
    struct Case {
        float master, v;
        int32_t expect;
    };
    // Each case drives one limit. Master 16 counts as 1, so 0.25 gives -7500; unclamped, its root
    // would be 2 and the result -5000. Master -0.5 and NAN count as 0 and give silence.
    for (Case k : {Case{1, 0.3f, -7000}, Case{1, 7, 0}, Case{1, -2, -10000}, Case{-0.5f, 1, -10000},
                   Case{16, 0.25f, -7500}, Case{NAN, 1, -10000}}) {
        SoundMgr.SetMasterVolume(k.master);  // x clamped to 0 .. 1 first: never a NaN
        SoundMgr.SetSoundVolume(h, k.v);
        EXPECT_EQ(VolumeOf(h), k.expect) << k.master << " " << k.v;
    }
}

TEST_F(SoundMgrTest, PanIsTenThousandthsClampedAndRangeSetsBothDistances) {
    ZVoSoundStruct* h = SoundMgr.CreateSound("sounds\\tone.wav");
    ASSERT_TRUE(h);
    struct PanCase {
        float p;
        int32_t expect;
    };
    // Values inside -1 .. 1 are multiplied by 10000; 3 and -9 stop at the ends.
    for (PanCase k : {PanCase{-0.25f, -2500}, PanCase{0.7f, 7000}, PanCase{3, 10000}, PanCase{-9, -10000}}) {
        SoundMgr.SetSoundPan(h, k.p);
        int32_t pan = 0;
        h->sound->GetBuffer(0)->GetPan(&pan);
        EXPECT_EQ(pan, k.expect) << k.p;
    }
    ZVoSoundStruct* h3 = SoundMgr.CreateSound3D("sounds\\tone.wav");
    ASSERT_TRUE(h3 && h3->buffers3D && h3->buffers3D[0]);
    struct RangeCase {
        float r, min, max;
    };
    // The minimum is a quarter of the range and the maximum one and a half times it: 8 gives 2 and
    // 12. A range of 0.5 gives the same distances as 1, so smaller ranges are raised to 1.
    for (RangeCase k : {RangeCase{0.5f, 0.25f, 1.5f}, RangeCase{8, 2, 12}, RangeCase{1, 0.25f, 1.5f}}) {
        SoundMgr.SetSoundRange(h3, k.r);
        float mn = 0, mx = 0;
        h3->buffers3D[0]->GetMinDistance(&mn);
        h3->buffers3D[0]->GetMaxDistance(&mx);
        EXPECT_FLOAT_EQ(mn, k.min) << k.r;
        EXPECT_FLOAT_EQ(mx, k.max) << k.r;
    }
    // Read back without a CommitDeferred between, so the buffer must report the new position at
    // once.
    SoundMgr.SetSoundPosition(h3, D3DXVECTOR3(4, -5, 6));
    paudio::Vec3 p;
    h3->buffers3D[0]->GetPosition(&p);
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, -5);
    EXPECT_EQ(p.z, 6);
}

TEST_F(SoundMgrTest, StereoWavesMakeNo3DSound) {
    // A 3-D buffer needs a mono wave, since a stereo one already fixes its own left and right. The
    // failure must give a null handle and a trail of messages down to the file name.
    EXPECT_EQ(SoundMgr.CreateSound3D("sounds\\wide.wav"), nullptr);
    std::string text = ConsoleText();
    EXPECT_NE(text.find("*** CreateSoundBuffer FAILED! ***"), std::string::npos);
    EXPECT_NE(text.find("*** CreateFromMemory Failed! ***"), std::string::npos);
    EXPECT_NE(text.find("*** Wave is not MONO! ***"), std::string::npos);
    EXPECT_NE(text.find("*** Sound3D not created! ***"), std::string::npos);
    EXPECT_NE(text.find("WaveFileName: sounds\\wide.wav"), std::string::npos);
    // The same file works flat, which shows that the refusal comes from the 3-D path and not from
    // a bad wave.
    ZVoSoundStruct* flat = SoundMgr.CreateSound("sounds\\wide.wav");  // 2-D is fine
    EXPECT_TRUE(flat);
}

TEST_F(SoundMgrTest, TheCacheHoldsOneHundredFiftyWavesAndTheNextComesFromDisk) {
    auto blip = wavefix::Pcm(1, 8000, 8, std::vector<uint8_t>(40, 90));
    // One file more than the cache holds, each only 40 samples long.
    for (int i = 0; i < 151; ++i) Wave("many/w" + std::to_string(i) + ".wav", blip);
    for (int i = 0; i < 150; ++i) ASSERT_TRUE(SoundMgr.LoadToCache(("many\\w" + std::to_string(i) + ".wav").c_str()));
    // The cache is full at this point, so success means that the search for an existing entry
    // comes before the check for room, and that it ignores case.
    EXPECT_TRUE(SoundMgr.LoadToCache("MANY\\W7.WAV"));  // cached already, any case
    Console::Reset();
    EXPECT_FALSE(SoundMgr.LoadToCache("many\\w150.wav"));  // full: no message
    EXPECT_EQ(ConsoleText(), "");
    // A full cache must not cost the sound: the handle is made from the file and only a message
    // tells of it.
    ZVoSoundStruct* h = SoundMgr.CreateSound("many\\w150.wav");
    ASSERT_TRUE(h);
    EXPECT_NE(ConsoleText().find("SoundMgr.cpp: Wave Cache FULL! Create sound from disk file!"), std::string::npos);
    // The wave read from disk must not have pushed out an entry.
    for (int i = 0; i < SoundMgr::kCacheEntries; ++i)
        EXPECT_STRNE(SoundMgr.CacheEntry(i).fileName, "many\\w150.wav");
    SoundMgr.PlaySound(h, false);
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(h));
    SoundMgr.FreeWaveCache();
    // First and last entry stand for the whole table: one is checked for its flag, the other for
    // its released data.
    EXPECT_EQ(SoundMgr.CacheEntry(0).used, 0);
    EXPECT_EQ(SoundMgr.CacheEntry(149).data, nullptr);
}

TEST_F(SoundMgrTest, LoadToCacheReportsEachFailure) {
    // 64 bytes of text without a wave header. The file exists, yet it is reported with the same
    // message as a missing one.
    Wave("bad/notwave.wav", std::vector<uint8_t>(64, 'x'));
    // A proper header with no samples behind it, which gets a message of its own.
    Wave("bad/empty.wav", wavefix::Pcm(1, 8000, 16, {}));
    struct Case {
        const char* file;
        const char* message;
    };
    for (Case k : {Case{"bad\\missing.wav", "LoadToCache(), There's no disk file or is not WAVE: bad\\missing.wav"},
                   Case{"bad\\notwave.wav", "LoadToCache(), There's no disk file or is not WAVE: bad\\notwave.wav"},
                   Case{"bad\\empty.wav", "LoadToCache(), File Is Empty: bad\\empty.wav"}}) {
        Console::Reset();
        EXPECT_FALSE(SoundMgr.LoadToCache(k.file)) << k.file;
        EXPECT_NE(ConsoleText().find(k.message), std::string::npos) << ConsoleText();
        // Creating from the same file has to fail as well and add its own message, not hand out a
        // handle without sound.
        EXPECT_EQ(SoundMgr.CreateSound(k.file), nullptr);
        EXPECT_NE(ConsoleText().find("*** Sound not created! ***"), std::string::npos);
    }
    // A failed load must give its slot back, or bad files would use up the cache.
    for (int i = 0; i < SoundMgr::kCacheEntries; ++i) EXPECT_EQ(SoundMgr.CacheEntry(i).used, 0);
}

TEST_F(SoundMgrTest, OneShotsAreFreedByTheNextCreationOnceTheyHaveStopped) {
    SoundMgr.PlaySound2D("sounds\\blip.wav", 0.8f, -0.5f);  // 50 ms
    // Sounds() is the head of the list, and the newest handle is put there.
    ZVoSoundStruct* shot = SoundMgr.Sounds();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->oneShot, 1);
    EXPECT_FLOAT_EQ(shot->volume, 0.8f);
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(shot));
    // The id is kept because the handle will be freed; afterwards only Find with the id may be
    // asked, never the pointer.
    int32_t shotId = shot->id;
    D3DXVECTOR3 at(1, 2, 3);
    // This creation also clears out stopped one-shots, but the 50 ms blip must survive it because
    // it is still sounding.
    SoundMgr.PlaySound3D("sounds\\tone.wav", &at, 100);  // still playing: kept
    ASSERT_TRUE(SoundMgr.Find(shotId));
    ZVoSoundStruct* tone = SoundMgr.Sounds();
    ASSERT_NE(tone, shot);
    const int32_t toneId = tone->id;
    float mx = 0;
    tone->buffers3D[0]->GetMaxDistance(&mx);
    // 1.5 times the range of 100.
    EXPECT_FLOAT_EQ(mx, 150);
    ASSERT_TRUE(WaitStopped(shot));
    // Nothing is freed at the moment a sound stops; it takes this creation to do it. The tone
    // lasts 3 s, so it is still playing here and must stay.
    ZVoSoundStruct* kept = SoundMgr.CreateSound("sounds\\tone.wav");
    ASSERT_TRUE(kept);
    EXPECT_EQ(SoundMgr.Find(shotId), nullptr);  // stopped: freed
    EXPECT_TRUE(SoundMgr.Find(toneId));         // the tone still plays
    SoundMgr.PlaySoundAt("sounds\\blip.wav", nullptr, 100);  // a null vector: nothing
    // The head is unchanged, so no handle was made for the null position.
    EXPECT_EQ(SoundMgr.Sounds(), kept);
    EVector v(5, 0, 5);
    SoundMgr.PlaySoundAt("sounds\\blip.wav", &v, 100);
    EXPECT_NE(SoundMgr.Sounds(), kept);
}

TEST_F(SoundMgrTest, StopNonLoopingSoundsLeavesTheLoopsPlaying) {
    // The short wave is the one that loops and the 3 s wave the one played once. Without looping
    // the first could end by itself, and without the stop the second would still be heard.
    ZVoSoundStruct* loop = SoundMgr.CreateSound("sounds\\blip.wav");
    ZVoSoundStruct* once = SoundMgr.CreateSound("sounds\\tone.wav");
    SoundMgr.PlaySound(loop, true);
    SoundMgr.PlaySound(once, false);
    SoundMgr.StopNonLoopingSounds();
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(loop));
    EXPECT_FALSE(SoundMgr.IsSoundPlaying(once));
    SoundMgr.StopAllSounds();
    EXPECT_FALSE(SoundMgr.IsSoundPlaying(loop));
    // Read before the delete, since the handle is gone after it.
    int32_t id = loop->id;
    SoundMgr.DeleteSound(loop);
    EXPECT_EQ(SoundMgr.Find(id), nullptr);
    SoundMgr.DeleteSound(loop);  // a second delete of a freed handle is ignored
    // Null handles are accepted as well: nothing happens, and the query answers false.
    SoundMgr.PlaySound(nullptr, true);
    SoundMgr.SetSoundVolume(nullptr, 1);
    EXPECT_FALSE(SoundMgr.IsSoundPlaying(nullptr));
}

TEST_F(SoundMgrTest, WithSoundOffNothingIsCreatedOrPlayed) {
    // Made while sound is still on, to show below that an existing handle stays in the list but
    // can't be started.
    ZVoSoundStruct* h = SoundMgr.CreateSound("sounds\\tone.wav");
    g_Settings.sound = 0;
    SoundMgr.PlaySound2D("sounds\\blip.wav", 1, 0);
    D3DXVECTOR3 at(0, 0, 0);
    SoundMgr.PlaySound3D("sounds\\blip.wav", &at, 10);
    EXPECT_EQ(SoundMgr.CreateSound("sounds\\blip.wav"), nullptr);
    EXPECT_EQ(SoundMgr.CreateSound3D("sounds\\blip.wav"), nullptr);
    EXPECT_EQ(SoundMgr.Sounds(), h);
    // The first handle is still head and end of the list, so none of the four calls added one.
    EXPECT_EQ(h->next, nullptr);
    SoundMgr.PlaySound(h, true);
    EXPECT_FALSE(SoundMgr.IsSoundPlaying(h));
    // The switch is obeyed before the file is loaded: the blip never reached the cache.
    for (int i = 0; i < SoundMgr::kCacheEntries; ++i) EXPECT_STRNE(SoundMgr.CacheEntry(i).fileName, "sounds\\blip.wav");
}

TEST_F(SoundMgrTest, NoDeviceGivesTheInitMessageAndEveryCallDoesNothing) {
    // SetUp has already opened a device, so it is closed first; the name is read when Init opens
    // one.
    SoundMgr.Shutdown();
    CSoundManager::s_deviceName = "no such output device";
    SoundMgr.Init(nullptr);
    EXPECT_FALSE(SoundMgr.Active());
    EXPECT_NE(ConsoleText().find("Sound Initialize Failed..."), std::string::npos);
    EXPECT_EQ(SoundMgr.CreateSound("sounds\\tone.wav"), nullptr);
    SoundMgr.PlaySound2D("sounds\\tone.wav", 1, 0);
    // The null position must be harmless here too.
    SoundMgr.PlaySound3D("sounds\\tone.wav", nullptr, 10);
    SoundMgr.SetListenerPosition(D3DXVECTOR3(1, 2, 3));
    SoundMgr.CommitDeferred();
    SoundMgr.SetMasterVolume(0.5f);
    SoundMgr.PlayMusic("music\\none.ogg", true);
    EXPECT_EQ(SoundMgr.Sounds(), nullptr);
}

TEST_F(SoundMgrTest, MemoryTagsOfBothLayersComeAndGo) {
    // Started again on a cleared tracker, so that the tags of Init itself are counted from zero.
    SoundMgr.Shutdown();
    g_Settings.SystemDebug = 1;
    MemTracker::Reset();
    SoundMgr.Init(nullptr);
    // Looks a tag up by its text; one that has no entry counts as 0, the same as one that was
    // fully released.
    auto count = [](const char* tag) {
        for (int i = 0; i < MemTracker::kMaxTags; ++i) {
            const char* t = nullptr;
            int n = 0;
            if (MemTracker::Entry(i, t, n) && std::string(t) == tag) return n;
        }
        return 0;
    };
    ZVoSoundStruct* h = SoundMgr.CreateSound3D("sounds\\tone.wav");
    ASSERT_TRUE(h);
    // One 3-D sound of one cached wave gives exactly one allocation for each of these tags, from
    // the device down to the cached data.
    for (const char* tag : {"CSoundManager", "m_pDS", "ZVoSoundStruct_Constructor", "CSound_Constructor",
                            "m_apDSBuffer", "DirectSoundBuffer", "CWaveFile_Constructor", "m_pwfx",
                            "m_SB3DBuffers", "3DBufferInterface", "m_Cache[i].pData"})
        EXPECT_EQ(count(tag), 1) << tag;
    // These two must already be back at 0 while the sound is still alive.
    EXPECT_EQ(count("pDSBPrimary"), 0);
    EXPECT_EQ(count("apDSBuffer"), 0);
    SoundMgr.Shutdown();
    // The sound was not deleted by the test, so Shutdown alone has to release the handle, its
    // buffers and the cached wave.
    for (const char* tag : {"CSoundManager", "m_pDS", "ZVoSoundStruct_Constructor", "CSound_Constructor",
                            "DirectSoundBuffer", "CWaveFile_Constructor", "m_pwfx", "3DBufferInterface",
                            "m_Cache[i].pData"})
        EXPECT_EQ(count(tag), 0) << tag;
}

namespace {

// A music player that records what the manager asks of it.
struct FakeMusic : MusicPlayer {
    // The starting values 1 and -1 lie outside what the manager may send, so a call that never
    // came is noticed.
    static inline int lastVolume = 1;
    static inline float lastA = -1;
    static inline std::string opened;
    static inline int pauses = 0, resumes = 0;
    bool Open(const char* file) override {
        opened = file;
        return true;
    }
    bool IsOpen() override { return true; }
    const char* Failure() override { return ""; }
    void Play(float volume, float, bool) override { lastA = volume; }
    void Stop() override {}
    void SetVolume(int32_t v, float a) override {
        lastVolume = v;
        lastA = a;
    }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
};

}  // namespace

TEST_F(SoundMgrTest, MusicVolumeSilencesBelowAFiftiethAndGoesThroughTheFourthRoot) {
    // The factory has to be in place before PlayMusic, which creates the player through it.
    SoundMgr.SetMusicFactory([](SoundDevice*) -> MusicPlayer* { return new FakeMusic(); });
    // Set while there is no player, so the manager has to remember it and hand it to Play. It
    // arrives as 0.3 and not as its fourth root, about 0.74.
    SoundMgr.SetMusicVolume(0.3f);
    SoundMgr.PlayMusic("music\\menu.ogg", true);
    EXPECT_EQ(FakeMusic::opened, "music\\menu.ogg");
    EXPECT_FLOAT_EQ(FakeMusic::lastA, 0.3f);  // played with the volume as given
    struct Case {
        float x;
        int32_t volume;
    };
    // Music uses a flatter scale than sounds: 0.0625 has the root 0.5 and gives 5000 * (0.5 - 1) =
    // -2500. On that scale 0.000001, with a root of about 0.032, would give about -4842, but such
    // small values are silenced outright. -3 and 5 are clamped to 0 and 1.
    for (Case k : {Case{0.000001f, -10000}, Case{1, 0}, Case{0.0625f, -2500}, Case{-3, -10000}, Case{5, 0}}) {
        SoundMgr.SetMusicVolume(k.x);
        EXPECT_EQ(FakeMusic::lastVolume, k.volume) << k.x;
        EXPECT_FALSE(std::isnan(FakeMusic::lastA)) << k.x;
    }
    SoundMgr.PauseMusic();
    SoundMgr.ResumeMusic();
    EXPECT_EQ(FakeMusic::pauses, 1);
    EXPECT_EQ(FakeMusic::resumes, 1);
    SoundMgr.DeleteMusic();
    SoundMgr.PauseMusic();  // no player: nothing
    EXPECT_EQ(FakeMusic::pauses, 1);
    // The manager is shared by all tests, so the fake must not stay installed.
    SoundMgr.SetMusicFactory(nullptr);
}

// ---- the wrapper ------------------------------------------------------------------------------

namespace {

// Mono PCM at 8000 Hz. A sample takes 1 byte at 8 bits and 2 at 16, which gives 8000 or 16000
// bytes a second.
WaveFormat Format(uint16_t bits) {
    WaveFormat f;
    f.formatTag = 1;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.bitsPerSample = bits;
    f.blockAlign = bits / 8;
    f.avgBytesPerSec = 8000 * f.blockAlign;
    return f;
}

// A sound of one 100-byte buffer filled from a 10-byte wave.
std::vector<uint8_t> FillShort(SoundDevice* dev, uint16_t bits, bool repeat) {
    // Static, like the wave bytes below, because the buffer description and the wave file are
    // given pointers to them.
    static WaveFormat f;
    f = Format(bits);
    static const uint8_t wave[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    paudio::BufferDesc d;
    d.flags = paudio::kBufferCtrlVolume;
    d.format = &f;
    d.bytes = 100;
    SoundBuffer* b = nullptr;
    EXPECT_EQ(dev->CreateSoundBuffer(d, &b), DS_OK);
    // Handed to the CSound below and not deleted here.
    auto* w = new CWaveFile();
    w->OpenFromMemory(wave, 10, &f, kWaveFileRead);
    CSound s(&b, 100, 1, w, d.flags);  // fills the buffer, padding
    // The constructor has already filled the buffer with padding; this second fill writes the
    // repeated wave over it.
    if (repeat) s.FillBuffer(b, true);
    void* p = nullptr;
    uint32_t n = 0;
    // The flag asks for the whole buffer, which is why offset and length can be 0.
    b->Lock(0, 0, &p, &n, nullptr, nullptr, paudio::kLockEntireBuffer);
    // Copied while the lock is held and the sound still exists; the pointer is no use after either
    // has gone.
    std::vector<uint8_t> out(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
    b->Unlock(p, n, nullptr, 0);
    return out;
}

}  // namespace

TEST_F(SoundMgrTest, AShortWaveIsPaddedWithItsSilenceOrRepeated) {
    SoundDevice* dev = SoundMgr.Manager()->Device();
    struct Case {
        uint16_t bits;
        bool repeat;
        uint8_t at10, at99;
    };
    // Bytes 10 to 99 are the part the wave doesn't reach. Silence is 0 for signed 16-bit samples
    // and 128 for unsigned 8-bit ones. When repeated, byte 10 is the wave's first value, 1, and
    // byte 99 its last, 10.
    for (Case k : {Case{16, false, 0, 0}, Case{8, false, 128, 128}, Case{8, true, 1, 10}, Case{16, true, 1, 10}}) {
        auto bytes = FillShort(dev, k.bits, k.repeat);
        ASSERT_EQ(bytes.size(), 100u);
        EXPECT_EQ(bytes[0], 1) << k.bits;
        EXPECT_EQ(bytes[9], 10) << k.bits;
        EXPECT_EQ(bytes[10], k.at10) << k.bits << " repeat " << k.repeat;
        EXPECT_EQ(bytes[99], k.at99) << k.bits << " repeat " << k.repeat;
    }
}

TEST_F(SoundMgrTest, ASingleBufferPlayedAgainWhilePlayingStartsOver) {
    ZVoSoundStruct* h = SoundMgr.CreateSound("sounds\\tone.wav");
    ASSERT_TRUE(h);
    // With a single buffer there is no second one to overlap with, so a new play must rewind this
    // one.
    ASSERT_EQ(h->sound->GetCount(), 1u);
    SoundMgr.PlaySound(h, false);
    Sleep(200);
    uint32_t before = 0, after = 0, w = 0;
    h->sound->GetBuffer(0)->GetCurrentPosition(&before, &w);
    SoundMgr.PlaySound(h, false);
    h->sound->GetBuffer(0)->GetCurrentPosition(&after, &w);
    // Positions are in bytes: 200 ms at 44100 bytes a second is about 8820, so 4000 leaves room
    // for a slow start.
    EXPECT_GT(before, 4000u);
    EXPECT_LT(after, before / 2);
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(h));
}

TEST_F(SoundMgrTest, ALostBufferThatStaysLostIsTriedAFewTimesAndNotPlayed) {
    ZVoSoundStruct* h = SoundMgr.CreateSound("sounds\\tone.wav");
    ASSERT_TRUE(h);
    SoundDevice* dev = SoundMgr.Manager()->Device();
    dev->SetDisconnected(true);
    auto t0 = std::chrono::steady_clock::now();
    // Called on the wrapper itself, because its result code is what is being checked.
    EXPECT_EQ(h->sound->Play(0, 0), DSERR_BUFFERLOST);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // There is a 10 ms pause between tries, so n tries take at least n - 1 pauses. The upper bound
    // shows that the loop gives up and doesn't hang.
    EXPECT_GE(ms, 10 * (CSound::kRestoreTries - 1));
    EXPECT_LT(ms, 2000);
    EXPECT_NE(ConsoleText().find("*** Sound buffer not restored! ***"), std::string::npos);
    dev->SetDisconnected(false);
    // Getting the device back doesn't start the sound by itself; a new Play has to do it, and must
    // then work on the same buffer.
    EXPECT_FALSE(SoundMgr.IsSoundPlaying(h));
    EXPECT_EQ(h->sound->Play(0, 0), DS_OK);
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(h));
}

TEST(TextToWide, Windows1250ByTableAndTheLengthRule) {
    char16_t out[16];
    // The filler marks every cell not written, so the checks can see where the conversion stopped.
    std::fill(std::begin(out), std::end(out), u'#');
    // The length counts the terminator: 5 leaves room for four letters and the zero.
    ASSERT_EQ(AnsiToWide(out, "abcdefghij", 5), S_OK);
    EXPECT_EQ(std::u16string(out), u"abcd");
    EXPECT_EQ(out[5], u'#');  // nothing past the length
    std::fill(std::begin(out), std::end(out), u'#');
    // Seven characters and the terminator fill cells 0 to 7, so cell 8 must still hold the filler.
    // The first five bytes have other meanings in Latin-1, so merely widening them would fail.
    ASSERT_EQ(AnsiToWide(out, "\xA5\xB9\x8C\x9F\x80 z", -1), S_OK);  // length + 1
    EXPECT_EQ(std::u16string(out), u"\u0104\u0105\u015A\u017A\u20AC z");
    EXPECT_EQ(out[8], u'#');
    ASSERT_EQ(TextToWide(out, "\xD3\xF3", 16), S_OK);
    EXPECT_EQ(std::u16string(out), u"\u00D3\u00F3");
    EXPECT_NE(TextToWide(nullptr, "x", 4), S_OK);
    EXPECT_NE(TextToWide(out, nullptr, 4), S_OK);
    // A length of 0 has no room even for the terminator, so it is refused like a null pointer.
    EXPECT_NE(TextToWide(out, "x", 0), S_OK);
}

// 3-D sounds of a cached wave play the entry's one device copy: they play on
// when the cache is freed under them (a world's start or exit), the entry
// made again makes a new copy, and so does a device opened anew.
TEST_F(SoundMgrTest, CachedThreeDSoundsPlayOnWhenTheCacheIsFreedAndOnADeviceOpenedAgain) {
    const D3DXVECTOR3 at(1, 0, 2);
    // Searches used entries by exact name and returns a pointer into the cache, so it is called
    // again after each change instead of being kept.
    auto entry = [](const char* name) -> const WaveCacheEntry* {
        for (int i = 0; i < SoundMgr::kCacheEntries; ++i)
            if (SoundMgr.CacheEntry(i).used && std::string(SoundMgr.CacheEntry(i).fileName) == name)
                return &SoundMgr.CacheEntry(i);
        return nullptr;
    };
    SoundMgr.PlaySound3D("sounds\\tone.wav", &at, 500);
    ZVoSoundStruct* first = SoundMgr.Sounds();
    ASSERT_TRUE(first && entry("sounds\\tone.wav"));
    // A weak pointer watches the device copy without adding to the owners counted below.
    std::weak_ptr<paudio::SharedWave> copy = entry("sounds\\tone.wav")->wave;
    ASSERT_FALSE(copy.expired());
    SoundMgr.PlaySound3D("sounds\\tone.wav", &at, 500);
    ZVoSoundStruct* second = SoundMgr.Sounds();
    ASSERT_NE(second, first);
    EXPECT_EQ(copy.use_count(), 3);  // the entry and both sounds

    // Drops the entry's share only; the two sounds keep the copy alive between them.
    SoundMgr.FreeWaveCache();
    EXPECT_FALSE(copy.expired());
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(first));
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(second));
    // Deleting one sound must not pull the copy from under the other.
    SoundMgr.DeleteSound(first);
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(second));
    SoundMgr.DeleteSound(second);
    EXPECT_TRUE(copy.expired());  // gone with its last sound

    SoundMgr.PlaySound3D("sounds\\tone.wav", &at, 500);
    ASSERT_TRUE(entry("sounds\\tone.wav") && entry("sounds\\tone.wav")->wave);
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(SoundMgr.Sounds()));
    // Watches the new copy from here on, since the old one has expired.
    copy = entry("sounds\\tone.wav")->wave;
    // Shutdown has to release both the playing sound and the cache entry; a copy left over would
    // belong to a closed device.
    SoundMgr.Shutdown();  // with the sound still playing
    EXPECT_TRUE(copy.expired());
    SoundMgr.Init(nullptr);
    ASSERT_TRUE(SoundMgr.Active());
    SoundMgr.PlaySound3D("sounds\\tone.wav", &at, 500);
    ASSERT_TRUE(entry("sounds\\tone.wav"));
    // The entry must hold a copy made for the new device, or the 3-D sound would have nothing to
    // play from.
    EXPECT_TRUE(entry("sounds\\tone.wav")->wave);
    EXPECT_TRUE(SoundMgr.IsSoundPlaying(SoundMgr.Sounds()));
}
