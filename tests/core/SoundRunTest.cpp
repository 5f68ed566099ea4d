// The real program, headless, on a copy of the sample data with OpenAL's wave
// writer as its output: the house's hum starts once the hub has passed frame
// 100, and since the house lies to the right of the default view, the right
// channel carries more of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
        // The start trigger's music would cover the hum from both sides.
        const fs::path world = dir.path() / "worlds" / "courtyard.w";
        std::ifstream in(world, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string music = "mesh_action_play_music music\\courtyard.ogg";
        if (size_t at = text.find(music); at != std::string::npos) text.erase(at, music.size());
        std::ofstream(world, std::ios::binary) << text;
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nrunworld worlds\\courtyard.w\nStartMenu 0\n";
    }
    const audiotest::ProgramHeard run = audiotest::RunProgramHeard(kProgram, dir.path(), "wait 300 frames\nclose\n");
    ASSERT_EQ(run.status, 0);
    const std::string& out = run.out;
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
