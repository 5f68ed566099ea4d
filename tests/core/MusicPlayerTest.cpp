// The music player with its thread stopped: the test refills between renders
// of the loopback device and hears exactly the decode, the loop's silence
// and the start again; the buffer's settings; closed players; refused files
// through the sound manager's front.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/sound/MusicStreamPlayer.h"
#include "core/sound/SoundMgr.h"
#include "tests/core/MusicRig.h"

namespace {

using namespace musictest;
using testsupport::TempDataDir;

// Walks the tracker's slots and returns the count of the first entry whose tag matches. A tag that
// is not there gives 0, so a caller cannot tell it from an entry whose count is 0.
int TagCount(const char* tag) {
    for (int i = 0; i < MemTracker::kMaxTags; ++i) {
        const char* t = nullptr;
        int n = 0;
        if (MemTracker::Entry(i, t, n) && std::string(t) == tag) return n;
    }
    return 0;
}

// A player whose thread has ended: the test calls Refill itself.
struct StoppedPlayer {
    MusicStreamPlayer player;
    // The qualified call picks the thread's Stop. A plain Stop() on the player stops the music and
    // would leave the thread free to refill behind the test's back.
    explicit StoppedPlayer(paudio::SoundDevice* dev) : player(dev) { player.WorkerThread::Stop(); }
};

// What the buffer plays, byte for byte, from the music's start, when the
// play position moves `step` frames between refills: the arithmetic of the
// refill (the bytes up to 512 before the play position, the end found, the
// play position passing it, the start again) on positions counted from the
// first prefill. Pieces are (offset into the decode, bytes), offset -1 for zeros.
struct Piece {
    int64_t from, bytes;
};
std::vector<Piece> Predict(int64_t decoded, int channels, int64_t step, int64_t frames, bool loop) {
    // The buffer holds 9216 frames whatever the channel count: 36864 bytes in stereo, 18432 in
    // mono. All positions in here are bytes.
    const int64_t size = 18432 * channels, align = 2 * channels;
    std::vector<Piece> out;
    // `written` counts every byte since the first prefill and never wraps; the buffer offset is
    // its remainder by `size`. `left` is what remains of the current lap, and `endPos` is -1 until
    // that lap's end has been written.
    int64_t written = 0, left = decoded, endPos = -1;
    bool endWrapped = false, stopped = false;
    auto refill = [&](int64_t play) {
        for (int pass = 0; pass < 2; ++pass) {
            const int64_t cursor = written % size;
            // The room runs from the write cursor to 512 bytes before the play position, round the
            // buffer's end when the play position is not ahead of the cursor. In stereo, play 1024
            // and cursor 3584 give -3072 + 36864 = 33792 bytes. When the play position is less
            // than 512 ahead, n is negative and the next test returns.
            int64_t n = play - 512 - cursor;
            if (play <= cursor) n += size;
            if (n <= 512) return;
            const int64_t take = std::min(n, left);
            // `decoded - left` is how far the lap has got. Once the decode is used up `take` is 0,
            // and later refills add zeros only, which is the silence heard between laps.
            if (take) out.push_back({decoded - left, take});
            if (take < n) out.push_back({-1, n - take});
            left -= take;
            written += n;
            const int64_t wc = written % size;
            if (take < n && endPos == -1) {
                // The end is the cursor after the padded write, not the exact byte where the music
                // stops, so the rest of that write has to be played too before the piece counts as
                // finished. Later writes of zeros leave it where it is.
                endPos = wc;
                // If the play position is already at or beyond the end's offset, it must first go
                // round the buffer. For a piece shorter than the prefill the end is at 3584 and
                // the prefill passes play as 4096, so the flag is set; the next refill sees 1024,
                // clears it, and the end counts as reached once play is 3584 or more.
                endWrapped = play >= wc;
            }
            if (endPos == -1) return;
            if (endWrapped && play < endPos) endWrapped = false;
            if (endWrapped || play < endPos) return;
            if (!loop) {
                stopped = true;
                return;
            }
            // The next write takes the decode from offset 0 again. The zeros already written stay
            // in front of it, so the gap depends on where the play position was at each refill.
            left = decoded;
            endPos = -1;
        }
    };
    // A play position of 4096 with the cursor at 0 makes the prefill 4096 - 512 = 3584 bytes.
    refill(4096);  // the prefill
    // Playing starts at byte 1024, and each step moves the position by `step` frames, wrapped to
    // the buffer. The remainder hides whole turns, so a step has to be shorter than the buffer:
    // 4000 stereo frames are 16000 of 36864 bytes.
    for (int64_t played = 0; played <= frames && !stopped; played += step) refill((1024 + played * align) % size);
    return out;
}

// The predicted bytes as the stereo frames heard from byte 1024 on.
std::vector<float> Heard(const std::vector<Piece>& pieces, const std::vector<int16_t>& decode, int channels,
                         size_t frames) {
    std::vector<int16_t> bytes;
    for (const Piece& p : pieces) {
        const size_t n = size_t(p.bytes / 2);
        if (p.from < 0)
            bytes.insert(bytes.end(), n, 0);
        else
            bytes.insert(bytes.end(), decode.begin() + p.from / 2, decode.begin() + p.from / 2 + std::ptrdiff_t(n));
    }
    // The erase counts 16-bit samples, so 512 of them are 1024 bytes. The prefill alone gives 1792
    // samples, so there are always enough to remove.
    bytes.erase(bytes.begin(), bytes.begin() + 512);  // the first 1024 bytes are never heard
    std::vector<float> s = AsStereo(bytes, channels);
    // Only cuts, never pads: after a piece played once the prediction ends with its last write and
    // may be shorter than the capture.
    if (s.size() > frames * 2) s.resize(frames * 2);
    return s;
}

struct RefillCase {
    const char* what;
    mkdata::TuneDesc tune;
    uint32_t step;
    bool loop;
    double seconds;  // rendered
};

TEST(MusicPlayerRefill, TheCaptureIsTheDecodeThenTheLoopsZerosThenTheStartAgain) {
    // The steps reach different paths of the refill. At 1 mono frame a step only 2 bytes become
    // free each time, so a write happens about every 257 steps, when more than 512 bytes are free.
    // The 22050 Hz tune is predicted from its samples alone, so its second of music takes half a
    // second. The repeating cases render long enough to hear the music start again.
    const RefillCase cases[] = {
        {"the sample, 441 frames a step", Sample(), 441, true, 3.6},
        {"the sample, 4000 frames a step", Sample(), 4000, true, 3.6},
        {"mono, 1 frame a step", Mono(), 1, true, 1.4},
        {"22050 Hz, played at 44100 frames/s", HalfRate(), 441, true, 1.3},
        {"shorter than the prefill, once", Short(), 441, false, 0.3},
    };
    for (const RefillCase& k : cases) {
        SCOPED_TRACE(k.what);
        Loopback lb;
        NEEDS_LOOPBACK(lb);
        TempDataDir dir("music-refill");
        const std::vector<int16_t> decode = WriteTune(dir, "music/tune.ogg", k.tune);
        ASSERT_FALSE(decode.empty());
        const int ch = k.tune.channels;
        // Declared after the device and the directory, so the player is destroyed before both.
        StoppedPlayer sp(lb.dev);
        MusicStreamPlayer& p = sp.player;
        ASSERT_TRUE(p.Open("music\\tune.ogg"));
        p.Play(1.0f, 0.0f, k.loop);
        const size_t frames = size_t(k.seconds * 44100);
        std::vector<float> c;
        // Refill comes before each render, the order Predict assumes: its first refill after the
        // prefill sees the play position still at 1024.
        for (size_t done = 0; done < frames; done += k.step) {
            p.Refill();
            lb.Render(k.step, c);
        }
        // The last step may render past the end, as 4000 does not divide the frame count, so the
        // capture is cut to the length the prediction is cut to.
        c.resize(frames * 2);
        const std::vector<Piece> pieces = Predict(int64_t(decode.size()) * 2, ch, k.step, int64_t(frames), k.loop);
        const std::vector<float> want = Heard(pieces, decode, ch, frames);
        const size_t diff = FirstDifference(c, want);
        // FirstDifference gives the shorter length when one sequence is a prefix of the other, so
        // this equality means the whole prediction was heard, in order.
        EXPECT_EQ(diff, want.size() / 2) << "first difference at frame " << diff;
        EXPECT_EQ(p.Buffer()->Underruns(), 0u);

        // The shape the arithmetic gives: the decode from byte 1024 on, zeros,
        // then (repeating) the decode from its first byte.
        const size_t audio = decode.size() / size_t(ch), skip = 1024 / size_t(2 * ch);
        const size_t heard = audio - skip;
        ASSERT_GT(want.size() / 2, heard);
        EXPECT_EQ(FirstDifference(c, AsStereo({decode.begin() + std::ptrdiff_t(skip) * ch, decode.end()}, ch)), heard);
        size_t zeros = 0;
        // Stops at the first frame that is not zero, so zero frames at the start of the repeated
        // decode are counted as silence as well.
        while (heard + zeros < c.size() / 2 && c[2 * (heard + zeros)] == 0 && c[2 * (heard + zeros) + 1] == 0)
            ++zeros;
        if (k.loop) {
            EXPECT_GT(zeros, 0u);
            // 9216 frames are one buffer, so the bound allows two.
            EXPECT_LE(zeros, 2 * 9216u) << "at most about one buffer's length of silence";
            const size_t again = heard + zeros;
            // The decode's own first frames may be zero too: line up past them.
            size_t lead = 0;
            // `again` is the first frame heard that is not zero, so it matches the decode's first
            // such frame. If the decode opened with 3 zero frames, `lead` would be 3 and the
            // comparison would start there. For mono both tests read the same sample.
            while (lead < audio && decode[lead * size_t(ch)] == 0 && decode[lead * size_t(ch) + size_t(ch) - 1] == 0)
                ++lead;
            ASSERT_LT(again + 64, c.size() / 2);
            // 128 floats are the 64 stereo frames that the next check expects to match in full.
            std::vector<float> restart(c.begin() + std::ptrdiff_t(2 * again), c.begin() + std::ptrdiff_t(2 * again + 128));
            EXPECT_EQ(FirstDifference(restart, AsStereo({decode.begin() + std::ptrdiff_t(lead * size_t(ch)), decode.end()}, ch)), 64u)
                << "the start again from byte 0";
        } else {
            EXPECT_FALSE(p.Snapshot().playing) << "a piece played once stops";
            uint32_t status = 1;
            p.Buffer()->GetStatus(&status);
            EXPECT_EQ(status & paudio::kStatusPlaying, 0u);
            EXPECT_EQ(heard + zeros, c.size() / 2) << "silence to the end, no repeat";
        }
    }
}

TEST(MusicPlayer, PlayPrefills3584BytesAtZeroAndStartsAt1024) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    TempDataDir dir("music-play");
    WriteTune(dir, "music/tune.ogg", Sample());
    StoppedPlayer sp(lb.dev);
    MusicStreamPlayer& p = sp.player;
    ASSERT_TRUE(p.Open("music\\tune.ogg"));
    const MusicStreamPlayer::State opened = p.Snapshot();
    EXPECT_TRUE(opened.opened);
    EXPECT_TRUE(opened.repeat);
    EXPECT_FALSE(opened.playing);
    EXPECT_EQ(opened.volume, 0.0);
    p.Play(1.0f, 0.0f, false);
    paudio::StreamBuffer* b = p.Buffer();
    EXPECT_EQ(b->LastWrite().offset, 0u);
    EXPECT_EQ(b->LastWrite().bytes, 3584u);
    uint32_t play = 0;
    b->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 1024u);
    // 3584 bytes written less the 1024 skipped leaves 2560 to play, or 640 stereo frames.
    EXPECT_EQ(b->Unplayed(), 2560u);
    const MusicStreamPlayer::State s = p.Snapshot();
    EXPECT_TRUE(s.playing);
    EXPECT_FALSE(s.repeat);
    EXPECT_EQ(s.writeCursor, 3584);
    EXPECT_EQ(s.toWrite, 3584);
    EXPECT_EQ(s.gap, 512);
    EXPECT_EQ(s.endPosition, -1);

    // The first refill writes up to 512 bytes before the play position.
    p.Refill();
    // The sum is 33792. Added to the cursor at 3584 it makes 37376, which wraps to 512.
    EXPECT_EQ(p.Snapshot().toWrite, 1024 - 512 - 3584 + 36864);
    EXPECT_EQ(p.Snapshot().writeCursor, 512);
    p.Refill();  // nothing played since: not more than 512 bytes to write
    // The play position, 1024, is now ahead of the cursor at 512, so no buffer length is added:
    // 1024 - 512 - 512 = 0, and the cursor stays put.
    EXPECT_EQ(p.Snapshot().toWrite, 0);
    EXPECT_EQ(p.Snapshot().writeCursor, 512);
}

TEST(MusicPlayer, BufferSizesVolumesAndPansTable) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    TempDataDir dir("music-settings");
    WriteTune(dir, "music/stereo.ogg", Sample());
    WriteTune(dir, "music/mono.ogg", Mono());
    const struct { const char* file; uint32_t bytes; uint16_t channels; } sizes[] = {
        {"music\\stereo.ogg", 36864, 2}, {"music\\mono.ogg", 18432, 1}};
    for (const auto& k : sizes) {
        StoppedPlayer sp(lb.dev);
        ASSERT_TRUE(sp.player.Open(k.file));
        EXPECT_EQ(sp.player.Buffer()->Size(), k.bytes) << k.file;
        EXPECT_EQ(sp.player.Buffer()->Format().channels, k.channels);
        EXPECT_EQ(sp.player.Buffer()->Format().samplesPerSec, 44100u);
        EXPECT_EQ(sp.player.Buffer()->Format().blockAlign, 2 * k.channels);
    }
    // The volume goes to the buffer as (1 - volume) * -5000, so 0.25 gives -3750, and the pan as
    // pan * 10000, held within 10000 either way. The volume 0.04 gives -10000 instead of the -4800
    // of that formula, and so does a negative one. The snapshot keeps the volume as passed, even
    // -2.
    const struct { float volume, pan; int32_t bufferVolume, bufferPan; } plays[] = {
        {0.04f, 0.0f, -10000, 0}, {0.25f, 0.25f, -3750, 2500}, {0.5f, -1.0f, -2500, -10000},
        {1.0f, 0.5f, 0, 5000},    {-2.0f, 3.0f, -10000, 10000},
    };
    StoppedPlayer sp(lb.dev);
    ASSERT_TRUE(sp.player.Open("music\\stereo.ogg"));
    for (const auto& k : plays) {
        sp.player.Play(k.volume, k.pan, true);
        // No case expects 1, so a getter that leaves its output untouched fails the checks.
        int32_t v = 1, pan = 1;
        sp.player.Buffer()->GetVolume(&v);
        sp.player.Buffer()->GetPan(&pan);
        EXPECT_EQ(v, k.bufferVolume) << k.volume;
        EXPECT_EQ(pan, k.bufferPan) << k.pan;
        EXPECT_DOUBLE_EQ(sp.player.Snapshot().volume, double(k.volume));
    }
    // The manager's volume change: the buffer and the value kept, at once.
    sp.player.SetVolume(-1234, 0.75f);
    int32_t v = 0;
    sp.player.Buffer()->GetVolume(&v);
    EXPECT_EQ(v, -1234);
    EXPECT_DOUBLE_EQ(sp.player.Snapshot().volume, 0.75);
}

TEST(MusicPlayer, AClosedPlayerDoesNothing) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    TempDataDir dir("music-closed");
    MusicStreamPlayer p(lb.dev);  // with its thread: it sleeps while nothing plays
    EXPECT_TRUE(p.HasThread());
    EXPECT_TRUE(p.Running());
    p.Play(1.0f, 0.0f, true);
    p.Stop();
    p.Pause();
    p.Resume();
    p.SetVolume(-100, 0.9f);
    p.Refill();
    EXPECT_FALSE(p.IsOpen());
    EXPECT_EQ(p.Buffer(), nullptr);
    const MusicStreamPlayer::State s = p.Snapshot();
    EXPECT_FALSE(s.playing);
    EXPECT_EQ(s.volume, 0.0);
    std::vector<float> c;
    lb.Render(2000, c);
    EXPECT_TRUE(WithoutSilence(c).empty());
}

// Refused music files: one line each in "!error.txt" naming the file and
// why, a closed player and silence.
TEST(MusicPlayer, RefusedFilesTable) {
    const std::string good = mkdata::EncodeTune(Mono());
    std::vector<size_t> pages;
    // Each Ogg page begins with "OggS", so these offsets are the page starts. The cut and the
    // damaged header below are both placed by them.
    for (size_t i = good.find("OggS"); i != std::string::npos; i = good.find("OggS", i + 1)) pages.push_back(i);
    ASSERT_GE(pages.size(), 3u);
    mkdata::TuneDesc six = Mono();
    six.channels = 6;
    const std::string sixChannels = mkdata::EncodeTune(six);
    ASSERT_FALSE(sixChannels.empty());
    std::string corrupt = good;  // the identification header's version field, the page's checksum made right
    {
        auto* head = reinterpret_cast<unsigned char*>(corrupt.data() + pages[0]);
        ogg_page pg;
        pg.header = head;
        // An Ogg page header is 27 fixed bytes followed by a segment table whose length is in byte
        // 26; the body comes right after the table.
        pg.header_len = 27 + head[26];
        pg.body = head + pg.header_len;
        pg.body_len = long(pages[1] - pages[0]) - pg.header_len;
        pg.body[7] = 5;
        ogg_page_checksum_set(&pg);
    }
    const struct { const char* what; const char* file; std::string bytes; const char* reason; } cases[] = {
        {"missing", "music\\none.ogg", "", "missing"},
        {"not Ogg", "music\\text.ogg", std::string(6000, 'm'), "not an Ogg"},
        {"ends inside its headers", "music\\cut.ogg", good.substr(0, pages[1] + 30), "ends inside its headers"},
        {"corrupt header", "music\\bad.ogg", corrupt, "Vorbis"},
        {"six channels", "music\\six.ogg", sixChannels, "6 channels"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TempDataDir dir("music-refused");
        // Empty bytes stand for a file that is not there, so nothing is written for the "missing"
        // case.
        if (!k.bytes.empty()) {
            std::string rel = k.file;
            std::replace(rel.begin(), rel.end(), '\\', '/');
            dir.write(rel, k.bytes);
        }
        SoundMgr.Init(nullptr);
        if (!SoundMgr.Active()) GTEST_SKIP() << "no sound device (OpenAL's null output) here";
        SoundMgr.SetMusicFactory(&MusicStreamPlayer::Create);
        // The refusal happens here. The four calls after it go to a closed player and must not add
        // lines to the log, which the count of one newline checks.
        SoundMgr.PlayMusic(k.file, true);
        SoundMgr.SetMusicVolume(0.5f);
        SoundMgr.PauseMusic();
        SoundMgr.ResumeMusic();
        SoundMgr.StopMusic();
        ASSERT_NE(SoundMgr.Music(), nullptr);
        EXPECT_FALSE(SoundMgr.Music()->IsOpen());
        SoundMgr.Shutdown();
        SoundMgr.SetMusicFactory(nullptr);
        ASSERT_TRUE(dir.exists("!error.txt"));
        // Read before the second player below opens the same file, so the count covers only the
        // manager's attempt.
        const std::string log = dir.read("!error.txt");
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find(std::string("Music ") + k.file + " not played: "), std::string::npos) << log;
        EXPECT_NE(log.find(k.reason), std::string::npos) << log;

        // Heard on the loopback device: nothing.
        Loopback lb;
        NEEDS_LOOPBACK(lb);
        MusicStreamPlayer p(lb.dev);
        EXPECT_FALSE(p.Open(k.file));
        EXPECT_STRNE(p.Failure(), "");
        p.Play(1.0f, 0.0f, true);
        std::vector<float> c;
        lb.Render(4410, c);
        EXPECT_TRUE(WithoutSilence(c).empty());
    }
}

TEST(MusicPlayer, TheSoundManagersFrontDrivesTheRealPlayer) {
    TempDataDir dir("music-front");
    WriteTune(dir, "music/a.ogg", Sample());
    WriteTune(dir, "music/b.ogg", Mono());
    SoundMgr.Init(nullptr);
    if (!SoundMgr.Active()) GTEST_SKIP() << "no sound device (OpenAL's null output) here";
    SoundMgr.SetMusicFactory(&MusicStreamPlayer::Create);
    // Set before the player is made, so that its tag is recorded; the counts below are compared
    // with `tagsBefore`.
    g_Settings.SystemDebug = 1;  // the memory tags are kept
    MemTracker::Reset();
    const int tagsBefore = TagCount("Mp3Lib");
    SoundMgr.SetMusicVolume(0.0625f);
    SoundMgr.PlayMusic("music\\a.ogg", true);
    auto* p = dynamic_cast<MusicStreamPlayer*>(SoundMgr.Music());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TagCount("Mp3Lib"), tagsBefore + 1);
    EXPECT_TRUE(p->IsOpen());
    EXPECT_TRUE(p->Snapshot().playing);
    EXPECT_DOUBLE_EQ(p->Snapshot().volume, 0.0625) << "played with the music volume as given";
    int32_t v = 0;
    p->Buffer()->GetVolume(&v);
    // 0.9375 * -5000 is -4687.5, which the cast cuts to -4687.
    EXPECT_EQ(v, int32_t((1 - 0.0625) * -5000));
    // The same 0.0625 now becomes 0.5, its fourth root, hence -2500 in the buffer.
    SoundMgr.SetMusicVolume(0.0625f);  // the volume change takes the fourth root
    p->Buffer()->GetVolume(&v);
    EXPECT_EQ(v, -2500);
    EXPECT_DOUBLE_EQ(p->Snapshot().volume, 0.5);
    SoundMgr.PauseMusic();
    EXPECT_FALSE(p->Snapshot().playing);
    SoundMgr.ResumeMusic();
    EXPECT_TRUE(p->Snapshot().playing);
    SoundMgr.StopMusic();
    EXPECT_FALSE(p->Snapshot().playing);

    // A new piece replaces the player; shutdown deletes it.
    SoundMgr.PlayMusic("music\\b.ogg", false);
    // From here `p` points to a deleted player and must not be used. The tag count, still one
    // above the start, shows that the old player went when the new one came.
    auto* q = dynamic_cast<MusicStreamPlayer*>(SoundMgr.Music());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Buffer()->Size(), 18432u);
    EXPECT_FALSE(q->Snapshot().repeat);
    EXPECT_EQ(TagCount("Mp3Lib"), tagsBefore + 1);
    SoundMgr.Shutdown();
    EXPECT_EQ(SoundMgr.Music(), nullptr);
    EXPECT_EQ(TagCount("Mp3Lib"), tagsBefore);
    SoundMgr.SetMusicFactory(nullptr);
    g_Settings = GlobalSettings{};
    EXPECT_FALSE(dir.exists("!error.txt"));
}

}  // namespace

namespace {

TEST(MusicPlayerRefill, ALateRefillGivesSilenceThenTheMusicInOrder) {
    Loopback lb;
    NEEDS_LOOPBACK(lb);
    TempDataDir dir("music-late");
    const std::vector<int16_t> decode = WriteTune(dir, "music/tune.ogg", Sample());
    StoppedPlayer sp(lb.dev);
    MusicStreamPlayer& p = sp.player;
    ASSERT_TRUE(p.Open("music\\tune.ogg"));
    p.Play(1.0f, 0.0f, true);
    std::vector<float> c;
    // 360 of the 1000 frames find the buffer starved, which is the single underrun counted below.
    lb.Render(1000, c);  // the prefill's 640 frames, then nothing
    EXPECT_TRUE(WithoutSilence(c, 640).empty());
    for (int i = 0; i < 40; ++i) {
        p.Refill();
        lb.Render(441, c);
    }
    EXPECT_EQ(p.Buffer()->Underruns(), 1u);
    const std::vector<float> heard = WithoutSilence(c);
    // 512 samples are the 256 stereo frames before byte 1024. Zero frames are dropped on both
    // sides, so the gap of the late refill does not shift the comparison.
    const std::vector<float> want = WithoutSilence(AsStereo({decode.begin() + 512, decode.end()}, 2));
    EXPECT_EQ(FirstDifference(heard, want), heard.size() / 2);
    // At most 640 + 17640 frames can hold music; the bound of 16640 leaves room for frames of the
    // decode that are zero themselves.
    EXPECT_GT(heard.size() / 2, 40 * 441u - 1000);
}

}  // namespace
