// The looping stream buffer heard on OpenAL's loopback device: the parts a
// Lock gives, the order queued bytes play in, the play cursor, positions
// set, stops and plays, a source that runs dry, volume, pan, mono, formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/audio/StreamBuffer.h"
#include "tests/platform/AudioLoopback.h"

namespace {

using namespace paudio;
using audiotest::Loopback;

WaveFormat Pcm(uint16_t channels, uint16_t bits = 16) {
    WaveFormat f;
    f.formatTag = pwave::kWaveFormatPcm;
    f.channels = channels;
    f.samplesPerSec = 44100;
    f.bitsPerSample = bits;
    f.blockAlign = uint16_t(channels * bits / 8);
    f.avgBytesPerSec = 44100u * f.blockAlign;
    return f;
}

constexpr uint32_t kFlags = kBufferStatic | kBufferCtrlVolume | kBufferCtrlPan | kBufferGetCurrentPosition2;

StreamBuffer* Make(const Loopback& lb, uint16_t channels, uint32_t bytes, HRESULT* hr = nullptr) {
    WaveFormat f = Pcm(channels);
    BufferDesc d;
    d.flags = kFlags;
    d.bytes = bytes;
    d.format = &f;
    StreamBuffer* b = nullptr;
    HRESULT r = lb.dev->CreateStreamBuffer(d, &b);
    if (hr) *hr = r;
    return b;
}

// The stereo sample of frame k of what the tests write: left k, right -k
// (stereo buffers); mono buffers hold k.
int16_t Left(int k) { return int16_t(k); }
int16_t Right(int k) { return int16_t(-k); }

// Writes frames first, first + 1, ... over the region the Lock gives.
HRESULT Write(StreamBuffer* b, uint32_t offset, uint32_t bytes, int first) {
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    HRESULT hr = b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) return hr;
    const int ch = b->Format().channels;
    int k = first;
    for (auto [p, n] : {std::pair{p1, n1}, std::pair{p2, n2}}) {
        auto* s = static_cast<int16_t*>(p);
        for (uint32_t i = 0; p && i < n / 2; i += uint32_t(ch), ++k) {
            s[i] = Left(k);
            if (ch == 2) s[i + 1] = Right(k);
        }
    }
    return b->Unlock(p1, n1, p2, n2);
}

// True when the captured frames [from, from + count) are frames first, first + 1, ...
::testing::AssertionResult Frames(const std::vector<float>& c, size_t from, size_t count, int first,
                                  bool stereo = true) {
    for (size_t i = 0; i < count; ++i) {
        const int k = first + int(i);
        const float l = Left(k) / 32768.0f, r = (stereo ? Right(k) : Left(k)) / 32768.0f;
        if (2 * (from + i) + 1 >= c.size()) return ::testing::AssertionFailure() << "capture ends at " << from + i;
        if (c[2 * (from + i)] != l || c[2 * (from + i) + 1] != r)
            return ::testing::AssertionFailure() << "frame " << from + i << " is " << c[2 * (from + i)] * 32768
                                                 << " where " << k << " was written";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Silent(const std::vector<float>& c, size_t from, size_t count) {
    for (size_t i = 2 * from; i < 2 * (from + count); ++i)
        if (i >= c.size() || c[i] != 0) return ::testing::AssertionFailure() << "sound at frame " << i / 2;
    return ::testing::AssertionSuccess();
}

uint32_t Cursor(StreamBuffer* b) {
    uint32_t play = 99, write = 99;
    EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    return play;
}

TEST(StreamBuffer, LockGivesTwoPartsAcrossTheEndAndWritesPlayInOrder) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    StreamBuffer* b = Make(lb, 2, 4000);  // 1000 frames
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Size(), 4000u);

    // One part within the ring; the second part is empty.
    void *p1 = nullptr, *p2 = reinterpret_cast<void*>(1);
    uint32_t n1 = 0, n2 = 7;
    ASSERT_EQ(b->Lock(3000, 600, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 600u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    ASSERT_EQ(b->Unlock(p1, 0, nullptr, 0), DS_OK);  // nothing written: nothing queued
    EXPECT_EQ(b->Unplayed(), 0u);

    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(Write(b, 0, 2000, 1), DS_OK);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    std::vector<float> c;
    lb.Render(300, c);
    EXPECT_EQ(Cursor(b), 1200u);
    EXPECT_EQ(b->Unplayed(), 800u);

    // Across the end: 2000 bytes up to it, 1000 from its start.
    ASSERT_EQ(b->Lock(2000, 3000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 2000u);
    EXPECT_EQ(n2, 1000u);
    ASSERT_EQ(b->Unlock(p1, 0, p2, 0), DS_OK);
    ASSERT_EQ(Write(b, 2000, 3000, 501), DS_OK);
    EXPECT_EQ(b->Unplayed(), 3800u);

    // Into the bytes still to be played: refused; just short of them: given.
    EXPECT_EQ(b->Lock(900, 200, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
    EXPECT_EQ(b->Lock(1150, 100, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL);
    ASSERT_EQ(b->Lock(1000, 200, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(b->Lock(1000, 200, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDCALL) << "one lock at a time";
    ASSERT_EQ(b->Unlock(p1, 0, p2, 0), DS_OK);

    lb.Render(950, c);
    EXPECT_TRUE(Frames(c, 0, 1250, 1)) << "every frame once, in the order written";
    EXPECT_EQ(Cursor(b), 1000u);
    EXPECT_EQ(b->Underruns(), 1u) << "every byte written is played: the source has run dry";
    b->Release();
}

TEST(StreamBuffer, ADrySourcePlaysSilenceNotTheOldLapAndCountsIt) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    StreamBuffer* b = Make(lb, 2, 4000);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(Write(b, 0, 4000, 1), DS_OK);  // the whole ring
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    std::vector<float> c;
    lb.Render(1000, c);
    lb.Render(200, c);
    EXPECT_TRUE(Frames(c, 0, 1000, 1));
    EXPECT_TRUE(Silent(c, 1000, 200)) << "the ring's old lap is never heard";
    EXPECT_EQ(Cursor(b), 0u) << "the cursor waits where the queued bytes ended";
    EXPECT_EQ(b->Underruns(), 1u);

    // New bytes play at once, and running out again counts again.
    ASSERT_EQ(Write(b, 0, 400, 2001), DS_OK);
    lb.Render(150, c);
    EXPECT_TRUE(Frames(c, 1200, 100, 2001));
    EXPECT_TRUE(Silent(c, 1300, 50));
    EXPECT_EQ(b->Underruns(), 2u);
    EXPECT_EQ(Cursor(b), 400u);
    b->Release();
}

TEST(StreamBuffer, StopKeepsTheUnplayedBytesAndPlayGoesOnFromThem) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    StreamBuffer* b = Make(lb, 2, 4000);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(Write(b, 0, 2000, 1), DS_OK);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    std::vector<float> c;
    lb.Render(200, c);
    ASSERT_EQ(b->Stop(), DS_OK);
    uint32_t status = 9;
    b->GetStatus(&status);
    EXPECT_EQ(status & kStatusPlaying, 0u);
    lb.Render(100, c);
    EXPECT_EQ(Cursor(b), 800u);
    EXPECT_EQ(b->Unplayed(), 1200u);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    b->GetStatus(&status);
    EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
    lb.Render(400, c);
    EXPECT_TRUE(Frames(c, 0, 200, 1));
    EXPECT_TRUE(Silent(c, 200, 100));
    EXPECT_TRUE(Frames(c, 300, 300, 201)) << "no frame twice, none skipped";
    EXPECT_EQ(b->Underruns(), 1u) << "only the end of the bytes counts, not the stop";
    b->Release();
}

TEST(StreamBuffer, SetCurrentPositionPlaysOnWhatTheLastWritePutAfterIt) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    StreamBuffer* b = Make(lb, 2, 8000);
    ASSERT_NE(b, nullptr);
    // The music player's start: the position beyond the prefill, the prefill,
    // then the position inside it, before and after the play.
    ASSERT_EQ(b->SetCurrentPosition(4096), DS_OK);
    EXPECT_EQ(Cursor(b), 4096u);
    ASSERT_EQ(Write(b, 0, 3584, 1), DS_OK);
    EXPECT_EQ(b->LastWrite().offset, 0u);
    EXPECT_EQ(b->LastWrite().bytes, 3584u);
    ASSERT_EQ(b->SetCurrentPosition(1024), DS_OK);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(1024), DS_OK);
    EXPECT_EQ(Cursor(b), 1024u);
    EXPECT_EQ(b->Unplayed(), 2560u);
    std::vector<float> c;
    lb.Render(700, c);
    EXPECT_TRUE(Frames(c, 0, 640, 257)) << "from byte 1024 on, once";
    EXPECT_TRUE(Silent(c, 640, 60));

    // A position outside the last write: nothing to play from there.
    ASSERT_EQ(Write(b, 3584, 800, 5001), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(6000), DS_OK);
    EXPECT_EQ(Cursor(b), 6000u);
    EXPECT_EQ(b->Unplayed(), 0u);
    lb.Render(100, c);
    EXPECT_TRUE(Silent(c, 700, 100));

    // Stop forgets the last write: no old lap comes back through a position.
    ASSERT_EQ(Write(b, 6000, 1000, 7001), DS_OK);
    ASSERT_EQ(b->Stop(), DS_OK);
    ASSERT_EQ(b->SetCurrentPosition(6400), DS_OK);
    EXPECT_EQ(b->Unplayed(), 0u);
    EXPECT_EQ(b->LastWrite().bytes, 0u);

    // Positions beyond the ring or inside a frame are refused.
    EXPECT_EQ(b->SetCurrentPosition(8000), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetCurrentPosition(1026), DSERR_INVALIDPARAM);
    b->Release();
}

TEST(StreamBuffer, VolumeIsAtOncePanAndMonoAreAppliedAsBytesAreQueued) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    StreamBuffer* b = Make(lb, 1, 20000);  // mono: 10000 frames
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->SetCurrentPosition(0), DS_OK);
    ASSERT_EQ(b->SetPan(-10000), DS_OK);  // the right channel silent
    ASSERT_EQ(Write(b, 0, 12000, 1000), DS_OK);
    ASSERT_EQ(b->SetPan(5000), DS_OK);  // the left loses 50 dB; the bytes queued keep their pan
    ASSERT_EQ(Write(b, 12000, 8000, 7000), DS_OK);
    ASSERT_EQ(b->Play(0, kPlayLooping), DS_OK);
    std::vector<float> c;
    lb.Render(2000, c);
    ASSERT_EQ(b->SetVolume(-2000), DS_OK);  // a tenth: heard at once, queued bytes too
    int32_t v = 0, p = 0;
    EXPECT_EQ(b->GetVolume(&v), DS_OK);
    EXPECT_EQ(b->GetPan(&p), DS_OK);
    EXPECT_EQ(v, -2000);
    EXPECT_EQ(p, 5000);
    lb.Render(6000, c);

    const float far = std::pow(10.0f, -5000 / 2000.0f);
    // (first frame, count, first value, left gain, right gain, volume gain);
    // the mixer fades a change of gain over the rest of its current update.
    const struct { size_t at, count; int first; float left, right, volume; } spans[] = {
        {0, 2000, 1000, 1, 0, 1},               // before the volume change
        {2000 + 2048, 1900, 5048, 1, 0, 0.1f},  // the change has settled; still the first pan
        {6000, 2000, 7000, far, 1, 0.1f},       // the bytes queued after the pan change
    };
    for (const auto& s : spans)
        for (size_t i = 0; i < s.count; ++i) {
            const float x = float(s.first + int(i)) / 32768.0f;
            const size_t f = s.at + i;
            ASSERT_NEAR(c[2 * f], x * s.left * s.volume, 1.0f / 32768) << "left, frame " << f;
            ASSERT_NEAR(c[2 * f + 1], x * s.right * s.volume, 1.0f / 32768) << "right, frame " << f;
        }
    EXPECT_GT(c[2 * 7500], 0.0f) << "the far channel is quiet, not cut";
    b->Release();
}

TEST(StreamBuffer, FormatsAndFlagsTable) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    const struct { const char* what; uint16_t channels, bits; uint32_t flags, bytes; HRESULT result; } cases[] = {
        {"mono", 1, 16, kFlags, 18432, DS_OK},
        {"stereo", 2, 16, kFlags, 36864, DS_OK},
        {"8-bit mono", 1, 8, kFlags, 1000, DS_OK},
        {"three channels", 3, 16, kFlags, 55296, DSERR_BADFORMAT},
        {"six channels", 6, 16, kFlags, 110592, DSERR_BADFORMAT},
        {"24-bit", 2, 24, kFlags, 6000, DSERR_BADFORMAT},
        {"3-D control", 1, 16, kFlags | kBufferCtrl3D, 1000, DSERR_INVALIDPARAM},
        {"primary", 2, 16, kBufferPrimary, 1000, DSERR_INVALIDPARAM},
        {"part of a frame", 2, 16, kFlags, 1002, DSERR_INVALIDPARAM},
    };
    for (const auto& k : cases) {
        WaveFormat f = Pcm(k.channels, k.bits);
        BufferDesc d;
        d.flags = k.flags;
        d.bytes = k.bytes;
        d.format = &f;
        StreamBuffer* b = reinterpret_cast<StreamBuffer*>(1);
        EXPECT_EQ(lb.dev->CreateStreamBuffer(d, &b), k.result) << k.what;
        if (k.result == DS_OK) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->Size(), k.bytes);
            b->Release();
        } else {
            EXPECT_EQ(b, nullptr) << k.what;
        }
    }
}

TEST(StreamBuffer, ABufferOutlivingItsDeviceIsLost) {
    auto* lb = new Loopback;
    if (!lb->dev) {
        delete lb;
        GTEST_SKIP() << "OpenAL's loopback device cannot be opened here";
    }
    StreamBuffer* b = Make(*lb, 2, 4000);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Write(b, 0, 400, 1), DS_OK);
    delete lb;
    uint32_t status = 0;
    EXPECT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, kStatusBufferLost);
    EXPECT_EQ(b->Play(0, kPlayLooping), DSERR_BUFFERLOST);
    void *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    EXPECT_EQ(b->Lock(0, 100, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST);
    b->Release();
}

}  // namespace
