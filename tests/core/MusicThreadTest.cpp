// The music player with its own thread, heard on the loopback device
// rendered at real-time pace: play, pause and resume, stop then play, volume
// changes, a piece replaced, a player deleted mid-piece. With the silence
// left out, the capture is the decode in order: no block lost or repeated.
// These tests also run in a build with ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/sound/MusicStreamPlayer.h"
#include "tests/core/MusicRig.h"

namespace {

using namespace musictest;
using testsupport::TempDataDir;

// Renders 441 frames every 10 ms of wall time into the capture.
class Pacer {
public:
    Pacer(const Loopback& lb, std::vector<float>& capture) : m_lb(lb), m_capture(capture) {}
    // Each run starts from now: time the test spent checking is not made up.
    void Run(double seconds) {
        m_next = std::max(m_next, std::chrono::steady_clock::now());
        const size_t frames = size_t(seconds * 44100);
        for (size_t done = 0; done < frames; done += 441) {
            m_next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(m_next);
            m_lb.Render(441, m_capture);
        }
    }
    size_t Frames() const { return m_capture.size() / 2; }

private:
    const Loopback& m_lb;
    std::vector<float>& m_capture;
    std::chrono::steady_clock::time_point m_next = std::chrono::steady_clock::now();
};

// The decode heard from `fromFrame` on, as stereo frames without silence,
// `laps` times over (each later lap from the first frame).
std::vector<float> Expected(const std::vector<int16_t>& decode, int channels, size_t fromFrame, int laps = 1) {
    std::vector<float> out;
    for (int lap = 0; lap < laps; ++lap) {
        const size_t skip = lap == 0 ? fromFrame * size_t(channels) : 0;
        const std::vector<float> s =
            WithoutSilence(AsStereo({decode.begin() + std::ptrdiff_t(skip), decode.end()}, channels));
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// `heard` (silence left out) is the start of `expected`, and at least `least` frames long.
::testing::AssertionResult InOrder(const std::vector<float>& heard, const std::vector<float>& expected, size_t least) {
    const size_t n = heard.size() / 2, same = FirstDifference(heard, expected);
    if (n < least) return ::testing::AssertionFailure() << "only " << n << " frames heard, " << least << " expected";
    if (n > expected.size() / 2) return ::testing::AssertionFailure() << n << " frames heard, more than the music";
    if (same != n) {
        // Where the music goes on after the difference: a skip, a repeat or foreign.
        long where = -1;
        for (size_t f = 0; f + 8 <= expected.size() / 2 && where < 0; ++f) {
            bool match = true;
            for (size_t j = 0; j < 8 && match; ++j)
                match = same + j < n && heard[2 * (same + j)] == expected[2 * (f + j)] &&
                        heard[2 * (same + j) + 1] == expected[2 * (f + j) + 1];
            if (match) where = long(f);
        }
        return ::testing::AssertionFailure() << "frame " << same << " of " << n << " is not the music's ("
                                             << (where < 0 ? std::string("foreign")
                                                           : "the music's frame " + std::to_string(where))
                                             << ")";
    }
    return ::testing::AssertionSuccess();
}

struct ThreadRig {
    Loopback lb;
    TempDataDir dir{"music-thread"};
    std::vector<int16_t> sample, mono;
    std::vector<float> capture;
    ThreadRig() {
        sample = WriteTune(dir, "music/sample.ogg", Sample());
        mono = WriteTune(dir, "music/mono.ogg", Mono());
    }
};

TEST(MusicThread, PlayPauseAndResumeGoOnInOrderAndLoop) {
    ThreadRig r;
    NEEDS_LOOPBACK(r.lb);
    Pacer pace(r.lb, r.capture);
    MusicStreamPlayer p(r.lb.dev);
    ASSERT_TRUE(p.Open("music\\sample.ogg"));
    p.Play(1.0f, 0.0f, true);
    pace.Run(1.0);
    p.Pause();
    EXPECT_FALSE(p.Snapshot().playing);
    const size_t paused = pace.Frames();
    pace.Run(0.3);
    EXPECT_TRUE(WithoutSilence(r.capture, paused).empty()) << "nothing while paused";
    p.Resume();
    pace.Run(3.4);
    const std::vector<float> heard = WithoutSilence(r.capture);
    // More than the whole piece: the loop came round, from the first frame.
    EXPECT_TRUE(InOrder(heard, Expected(r.sample, 2, 256, 2), Expected(r.sample, 2, 256).size() / 2 + 4410));
    EXPECT_TRUE(p.Snapshot().playing);
}

TEST(MusicThread, StopThenPlayStartsAgainAtByte1024) {
    ThreadRig r;
    NEEDS_LOOPBACK(r.lb);
    Pacer pace(r.lb, r.capture);
    MusicStreamPlayer p(r.lb.dev);
    ASSERT_TRUE(p.Open("music\\sample.ogg"));
    p.Play(1.0f, 0.0f, true);
    pace.Run(0.6);
    p.Stop();
    const size_t stopped = pace.Frames();
    pace.Run(0.1);
    EXPECT_TRUE(WithoutSilence(r.capture, stopped).empty());
    p.Play(1.0f, 0.0f, true);
    pace.Run(0.6);
    const std::vector<float> want = Expected(r.sample, 2, 256);
    // A busy machine may starve the thread for a while: the least asked is
    // a third of what was rendered.
    EXPECT_TRUE(InOrder(WithoutSilence(r.capture, 0, stopped), want, 8820));
    EXPECT_TRUE(InOrder(WithoutSilence(r.capture, stopped), want, 8820)) << "from byte 1024 again";
}

TEST(MusicThread, VolumeChangesAreHeardAtOnceOnTheMusicInOrder) {
    ThreadRig r;
    NEEDS_LOOPBACK(r.lb);
    Pacer pace(r.lb, r.capture);
    MusicStreamPlayer p(r.lb.dev);
    ASSERT_TRUE(p.Open("music\\sample.ogg"));
    p.Play(1.0f, 0.0f, true);
    pace.Run(0.5);
    const size_t quiet = pace.Frames();
    p.SetVolume(-2000, 0.3f);  // a tenth
    pace.Run(0.5);
    const size_t loud = pace.Frames();
    p.SetVolume(0, 1.0f);
    pace.Run(0.5);

    // Line the heard frames up with the music, each at the gain of its time;
    // the gain's own short ramp after each change is not compared.
    const std::vector<float> want = Expected(r.sample, 2, 256);
    size_t k = 0, compared = 0;
    for (size_t f = 0; f < pace.Frames(); ++f) {
        const float l = r.capture[2 * f], rr = r.capture[2 * f + 1];
        if (l == 0 && rr == 0) continue;
        ASSERT_LT(2 * k + 1, want.size());
        const bool ramp = (f >= quiet && f < quiet + 1024) || (f >= loud && f < loud + 1024);
        const float g = f >= quiet && f < loud ? 0.1f : 1.0f;
        if (!ramp) {
            ASSERT_NEAR(l, want[2 * k] * g, 1e-6f) << "frame " << f;
            ASSERT_NEAR(rr, want[2 * k + 1] * g, 1e-6f) << "frame " << f;
            ++compared;
        }
        ++k;
    }
    EXPECT_GT(compared, size_t(0.5 * 44100));
}

TEST(MusicThread, APlayerDeletedMidPieceFallsSilentAndANewPieceStartsAt1024) {
    ThreadRig r;
    NEEDS_LOOPBACK(r.lb);
    Pacer pace(r.lb, r.capture);
    auto* p = new MusicStreamPlayer(r.lb.dev);
    ASSERT_TRUE(p->Open("music\\sample.ogg"));
    p->Play(1.0f, 0.0f, true);
    pace.Run(0.5);
    delete p;  // the thread is joined, then the buffer goes
    const size_t deleted = pace.Frames();
    pace.Run(0.2);
    EXPECT_TRUE(WithoutSilence(r.capture, deleted).empty());

    auto* q = new MusicStreamPlayer(r.lb.dev);
    ASSERT_TRUE(q->Open("music\\mono.ogg"));
    q->Play(1.0f, 0.0f, false);
    const size_t started = pace.Frames();
    pace.Run(0.5);
    EXPECT_TRUE(InOrder(WithoutSilence(r.capture, 0, deleted), Expected(r.sample, 2, 256), 7350));
    // Mono: 1024 bytes are 512 frames, heard on both channels.
    EXPECT_TRUE(InOrder(WithoutSilence(r.capture, started), Expected(r.mono, 1, 512), 7350));

    // Opening another piece while one plays closes the first; Play starts it.
    ASSERT_TRUE(q->Open("music\\sample.ogg"));
    EXPECT_FALSE(q->Snapshot().playing);
    const size_t reopened = pace.Frames();
    pace.Run(0.1);
    EXPECT_TRUE(WithoutSilence(r.capture, reopened).empty());
    q->Play(1.0f, 0.0f, true);
    const size_t replayed = pace.Frames();
    pace.Run(0.4);
    EXPECT_TRUE(InOrder(WithoutSilence(r.capture, replayed), Expected(r.sample, 2, 256), 5880));
    delete q;
}

// The thread's sleeps end early for Wake and Stop; Start sets the flag the
// loop reads before the thread runs.
struct Sleeper : WorkerThread {
    ~Sleeper() override { Stop(); }  // before the members the thread reads go
    std::atomic<int> sawRunning{-1}, early{-1};
    uint32_t Run() override {
        sawRunning = Running() ? 1 : 0;
        early = SleepFor(600000) ? 1 : 0;
        while (Running()) SleepFor(600000);
        return 7;
    }
    using WorkerThread::Wake;
};

TEST(MusicThread, WorkerThreadSleepsEndEarlyForWakeAndStop) {
    Sleeper s;
    EXPECT_FALSE(s.HasThread());
    s.Stop();  // without a thread: nothing
    s.Start();
    ASSERT_TRUE(s.HasThread());
    s.Wake();
    while (s.early.load() < 0) std::this_thread::yield();
    EXPECT_EQ(s.sawRunning.load(), 1);
    EXPECT_EQ(s.early.load(), 1);
    s.Stop();  // ends the second ten-minute sleep
    EXPECT_FALSE(s.HasThread());
    EXPECT_FALSE(s.Running());
    s.Start();  // a second thread after the first
    EXPECT_TRUE(s.Running());
}

}  // namespace
