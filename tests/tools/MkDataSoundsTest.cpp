// The sample waves as the game reads them: their formats, the loop of the
// house's hum, and every wave the sample world names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/wave/WaveReader.h"
#include "tests/support/TempDir.h"

namespace {

class MkDataSounds : public ::testing::Test {
protected:
    // Runs the generator once for the suite. Creating the directory object also makes it the
    // working directory, so the tests open waves by relative name. The outcome is kept in `ok`,
    // which each test asserts first.
    static void SetUpTestSuite() {
        dir = new testsupport::TempDataDir("mkdata_sounds");
        std::string cmd = std::string(MKDATA_PATH) + " '" + dir->path().string() + "' > /dev/null";
        ok = std::system(cmd.c_str()) == 0;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static inline testsupport::TempDataDir* dir = nullptr;
    static inline bool ok = false;
};

// Joins byte pairs, low byte first, so it suits 16-bit waves. It goes by the count Read reports,
// not by the announced size; an odd last byte is dropped.
std::vector<int16_t> Samples16(pwave::WaveReader& r) {
    std::vector<uint8_t> d(r.DataSize());
    uint32_t n = 0;
    r.Read(d.data(), uint32_t(d.size()), &n);
    std::vector<int16_t> s;
    for (uint32_t i = 0; i + 1 < n; i += 2) s.push_back(int16_t(d[i] | (d[i + 1] << 8)));
    return s;
}

}  // namespace

TEST_F(MkDataSounds, EachWaveHasItsFormat) {
    ASSERT_TRUE(ok);
    struct Case {
        const char* file;
        uint16_t channels, bits;
        uint32_t rate;
    };
    for (Case k : {Case{"sounds\\courtyard\\hum.wav", 1, 16, 22050}, Case{"sounds\\courtyard\\glass.wav", 1, 16, 22050},
                   Case{"sounds\\courtyard\\switch.wav", 1, 8, 11025},
                   Case{"sounds\\courtyard\\wind.wav", 2, 16, 22050}}) {
        pwave::WaveReader r;
        ASSERT_TRUE(r.OpenFile(k.file)) << k.file << ": " << pwave::WaveErrorText(r.Error());
        EXPECT_EQ(r.Format().formatTag, 1) << k.file;
        EXPECT_EQ(r.Format().channels, k.channels) << k.file;
        EXPECT_EQ(r.Format().bitsPerSample, k.bits) << k.file;
        EXPECT_EQ(r.Format().samplesPerSec, k.rate) << k.file;
        EXPECT_GT(r.DataSize(), 0u) << k.file;
        // A partial sample frame at the end would leave a remainder.
        EXPECT_EQ(r.DataSize() % r.Format().blockAlign, 0u) << k.file;
    }
}

TEST_F(MkDataSounds, TheHumLoopsWithoutAJumpAndIsLoudEnoughToHear) {
    ASSERT_TRUE(ok);
    pwave::WaveReader r;
    ASSERT_TRUE(r.OpenFile("sounds\\courtyard\\hum.wav"));
    auto s = Samples16(r);
    ASSERT_GT(s.size(), 1000u);
    // The step from the last sample back to the first is no larger than a normal step.
    int wrap = std::abs(int(s.front()) - int(s.back()));
    // The largest step between neighbours inside the wave is the yardstick for the step across the
    // loop point.
    int largest = 0;
    double energy = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        largest = std::max(largest, std::abs(int(s[i]) - int(s[i - 1])));
        energy += double(s[i]) * s[i];
    }
    EXPECT_LE(wrap, largest);
    // Root mean square of the samples; a pure sine needs a peak of about 7071 to reach 5000.
    EXPECT_GT(std::sqrt(energy / s.size()), 5000.0);
}

TEST_F(MkDataSounds, EveryWaveTheWorldNamesIsThere) {
    ASSERT_TRUE(ok);
    // The world comes from the source tree, while the waves it names are opened in the generated
    // folder.
    std::ifstream w(std::string(GAME_SOURCE_DIR) + "/data/worlds/courtyard.w");
    std::string line;
    int named = 0;
    while (std::getline(w, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // The ending is compared with its case, and a bare ".wav" does not count as a name.
            if (word.size() > 4 && word.compare(word.size() - 4, 4, ".wav") == 0) {
                ++named;
                pwave::WaveReader r;
                EXPECT_TRUE(r.OpenFile(word.c_str())) << word;
            }
        }
    }
    // Without this, a world file that fails to open would pass with nothing checked.
    EXPECT_GE(named, 1);
}
