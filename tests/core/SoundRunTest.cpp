// The real program, headless, on a copy of the sample data with OpenAL's wave
// writer as its output: the house's hum starts once the hub has passed frame
// 100, and since the house lies to the right of the default view, the right
// channel carries more of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/AudioCapture.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

const std::string kProgram = std::string(GAME_BINARY_DIR) + "/app/dravik";
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

}  // namespace

TEST(SoundRun, TheHouseHumsAfterFrame100FromTheRight) {
    if (!fs::exists(kData / "worlds" / "courtyard.w") || !fs::exists(kData / "sounds" / "courtyard" / "hum.wav") ||
        !fs::exists(kProgram))
        GTEST_SKIP() << "needs the program and the sample data in " << kData;

    testsupport::TempDataDir dir("sound-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nrunworld worlds\\courtyard.w\nStartMenu 0\n";
    }
    dir.write("input.txt", "wait 300 frames\nclose\n");
    const std::string out = (dir.path() / "out.wav").string();
    const std::string conf = (dir.path() / "alsoft.conf").string();
    std::ofstream(conf) << audiotest::WaveConfig(out);
    const pid_t pid = testsupport::StartProgram(kProgram, (dir.path() / "input.txt").string(),
                                                {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf});
    ASSERT_EQ(testsupport::WaitProgram(pid, 240), 0);
    ASSERT_TRUE(fs::exists(out)) << "the program opened no sound device";

    audiotest::Captured c = audiotest::ReadCapture(out);
    ASSERT_TRUE(c.ok) << c.why;
    ASSERT_GT(c.left.size(), size_t(c.rate)) << "under a second captured";
    // The first moments (the world is still being entered) are silent; the hum is heard later.
    const size_t quarter = c.rate / 4;
    const double opening = audiotest::Captured::Energy(c.left, 0, quarter) +
                           audiotest::Captured::Energy(c.right, 0, quarter);
    EXPECT_GT(c.Total(), 50.0);
    EXPECT_LT(opening, 1e-4 * c.Total());
    EXPECT_GT(c.RightEnergy(), c.LeftEnergy() * 1.2);
}
