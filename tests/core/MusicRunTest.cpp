// The real program, headless, on a copy of the sample data with OpenAL's
// wave writer as its output and the house's hum taken out of the world: the
// start trigger starts the courtyard's music, which is heard as its decode,
// then the silence of the loop, then the music again.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/FileStream.h"
#include "core/sound/OggStreamDecoder.h"
#include "platform/fs/FileSystem.h"
#include "tests/platform/AudioCapture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(GAME_BINARY_DIR) + "/app/dravik";
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// One channel (0 left, 1 right) of the sample music's decode, scaled to -1 .. 1.
std::vector<double> DecodeChannel(int channel) {
    std::vector<double> out;
    FileStream s;
    if (!s.Open("music\\courtyard.ogg", "rb")) return out;
    OggStreamDecoder d(&s);
    std::vector<uint8_t> buf(4096);
    for (int n; (n = d.Read(buf.data(), int(buf.size()))) > 0;)
        for (size_t i = size_t(2 * channel); i + 1 < size_t(n); i += 4)
            out.push_back(int16_t(buf[i] | (buf[i + 1] << 8)) / 32768.0);
    return out;
}

// The frames of a stereo track that are not silent (both channels within
// two steps of 16 bits of zero), from `from` on, and where each one was.
struct Track {
    std::vector<double> left, right;
    std::vector<size_t> at;
};
Track Audible(const std::vector<double>& l, const std::vector<double>& r, size_t from = 0) {
    Track t;
    for (size_t i = from; i < l.size() && i < r.size(); ++i)
        if (std::fabs(l[i]) >= 2 / 32768.0 || std::fabs(r[i]) >= 2 / 32768.0) {
            t.left.push_back(l[i]);
            t.right.push_back(r[i]);
            t.at.push_back(i);
        }
    return t;
}

double Correlation(const std::vector<double>& a, size_t at, const std::vector<double>& b, size_t from, size_t n) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < n && at + i < a.size() && from + i < b.size(); ++i) {
        ab += a[at + i] * b[from + i];
        aa += a[at + i] * a[at + i];
        bb += b[from + i] * b[from + i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

TEST(MusicRun, TheStartTriggerPlaysTheCourtyardsMusicAndItsLoop) {
    if (!fs::exists(kData / "worlds" / "courtyard.w") || !fs::exists(kData / "music" / "courtyard.ogg") ||
        !fs::exists(kProgram))
        GTEST_SKIP() << "needs the program and the sample data in " << kData;

    testsupport::TempDataDir dir("music-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        // The hum would cover the music and its silence.
        std::ifstream in(dir.path() / "worlds" / "courtyard.w", std::ios::binary);
        std::stringstream world;
        world << in.rdbuf();
        std::string text = world.str();
        const std::string hum = "sound_for_mesh 6000 sounds\\courtyard\\hum.wav";
        const size_t at = text.find(hum);
        ASSERT_NE(at, std::string::npos);
        text.erase(at, hum.size());
        std::ofstream(dir.path() / "worlds" / "courtyard.w", std::ios::binary) << text;
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nrunworld worlds\\courtyard.w\nStartMenu 0\nraporttechs 1\n";
    }
    const std::vector<double> music = DecodeChannel(0), musicRight = DecodeChannel(1);
    ASSERT_GT(music.size(), 44100u);
    const audiotest::ProgramHeard run = audiotest::RunProgramHeard(kProgram, dir.path(), "wait 150 frames\nwait 5000 ms\nclose\n");
    ASSERT_EQ(run.status, 0);
    const std::string& out = run.out;
    ASSERT_TRUE(fs::exists(out)) << "the program opened no sound device";
    EXPECT_NE(dir.read("!techs.txt").find("Starting music music\\courtyard.ogg"), std::string::npos);

    audiotest::Captured c = audiotest::ReadCapture(out);
    ASSERT_TRUE(c.ok) << c.why;
    // Silence left out on both sides (a busy machine may starve the music
    // thread, and a starved buffer plays silence, never other bytes), the
    // capture is the decode from its frame 256 (byte 1024), then the decode
    // again from its first frame; where the silence was is kept.
    Track heard = Audible(c.left, c.right);
    const Track first = Audible(music, musicRight, 256), lap = Audible(music, musicRight);
    ASSERT_GT(heard.left.size(), first.left.size() + 44100) << "the music and its loop not captured";
    const size_t n = first.left.size();
    EXPECT_GE(Correlation(heard.left, 0, first.left, 0, n), 0.9) << "the first lap is the decode";
    EXPECT_GE(Correlation(heard.right, 0, first.right, 0, n), 0.9) << "on both channels";
    // The loop's silence: at least a tenth of a second between the last frame
    // and the first frame again.
    EXPECT_GE(heard.at[n] - heard.at[n - 1], 4410u) << "the loop's silence";
    EXPECT_LT(heard.at[n] - heard.at[n - 1], 44100u);
    EXPECT_GE(Correlation(heard.left, n, lap.left, 0, 22050), 0.9) << "the music from its first frame again";
    EXPECT_GE(Correlation(heard.right, n, lap.right, 0, 22050), 0.9);
}
