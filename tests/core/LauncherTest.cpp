// The rewrite of "vo.cfg": only the nine video key lines change, every other
// byte stays; a missing or unwritable file is never made worse.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/console/GlobalSettings.h"
#include "core/program/VideoModes.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDataDir;

// Fills all nine settings that RewriteVideoSettings puts into the file, so no test depends on
// values an earlier one left in the global.
void SetVideo(int w, int h, int bits, unsigned char smaller, unsigned char aa, unsigned char tri,
              unsigned char flares, unsigned char insects, unsigned char trees) {
    g_Settings.screenwidth = w;
    g_Settings.screenheight = h;
    g_Settings.bitdepth = bits;
    g_Settings.ForceSmallerTextures = smaller;
    g_Settings.EnableAntialiasing = aa;
    g_Settings.TrilinearFiltering = tri;
    g_Settings.DisableLensFlares = flares;
    g_Settings.DisableInsects = insects;
    g_Settings.TreesAlwaysFullDetail = trees;
}

// Read in binary so the line ends arrive as stored. A file that cannot be opened gives an empty
// string, which the caller must check.
std::string SampleConfig() {
    std::ifstream f(std::string(GAME_SOURCE_DIR) + "/data/vo.cfg", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The values set here are those the sample already holds, so rewriting its key lines must
// reproduce them. If the sample's video lines change, this call has to change too.
TEST(Launcher, SampleConfigComesBackByteIdentical) {
    TempDataDir dir("vo");
    const std::string sample = SampleConfig();
    ASSERT_FALSE(sample.empty());
    dir.write("vo.cfg", sample);
    SetVideo(1024, 768, 32, 0, 0, 0, 0, 0, 0);
    RewriteVideoSettings();
    EXPECT_EQ(dir.read("vo.cfg"), sample);
    EXPECT_FALSE(dir.exists("vo.bak"));
}

TEST(Launcher, OnlyTheNineKeyLinesChange) {
    TempDataDir dir("vo");
    // 600 characters and a line feed: a long line must pass through whole, not cut or split.
    const std::string longLine = "echo " + std::string(595, 'q') + "\n";
    // The explicit length 16 keeps the zero byte and the tail (11 + 1 + 4); without it the string
    // would stop at the zero. The tail goes with the old value and only the line end survives.
    const std::string nul = std::string("bitdepth 16\0tail", 16) + "\r\n";
    const std::string before =
        "screenWIDTH 640\r\n"
        "\r\n"
        "\n"
        ">Lt01 stays\n" +
        longLine + nul +
        "SCREENHEIGHT\t480\n"           // a tab is not a blank: another word
        "  screenheight 480\n"          // leading blanks: not the key
        "screenheight 480\n"
        "enableantialiasing 0\r\n"
        "DisableInsectsX 0\n"
        "DisableInsects 0\n"
        "forcesmallertextures 1\n"
        "TrilinearFiltering 1\n"
        "DisableLensFlares 1\n"
        "treesalwaysfulldetail 0";      // no line end
    dir.write("vo.cfg", before);
    // 800x600x32 with boxes 1006 (antialiasing) and 1009 (insects) checked.
    SetVideo(800, 600, 32, 0, 1, 0, 0, 1, 0);
    RewriteVideoSettings();
    // Keys match as whole words whatever their case and come out in the program's spelling. Each
    // line keeps its own ending: CR LF, a bare line feed, or none on the last.
    const std::string want =
        "ScreenWidth 800\r\n"
        "\r\n"
        "\n"
        ">Lt01 stays\n" +
        longLine + "BitDepth 32\r\n" +
        "SCREENHEIGHT\t480\n"
        "  screenheight 480\n"
        "ScreenHeight 600\n"
        "EnableAntialiasing 1\r\n"
        "DisableInsectsX 0\n"
        "DisableInsects 1\n"
        "ForceSmallerTextures 0\n"
        "TrilinearFiltering 0\n"
        "DisableLensFlares 0\n"
        "TreesAlwaysFullDetail 0";
    EXPECT_EQ(dir.read("vo.cfg"), want);
    EXPECT_FALSE(dir.exists("vo.bak"));
}

TEST(Launcher, ModeIndexOfTheSettings) {
    struct Case { int w, h, bits, want; };
    // 1280x960 is 3 at 16 bits and 7 at 32, so depth is part of the match. 0 is both 640x480x16
    // and the answer for no match, as with swapped sides or 24 bits.
    const Case cases[] = {
        {800, 600, 32, 5}, {1280, 960, 16, 3}, {1280, 960, 32, 7}, {640, 480, 16, 0},
        {1920, 1080, 32, 0}, {600, 800, 32, 0}, {800, 600, 24, 0},
    };
    for (const Case& c : cases) {
        SetVideo(c.w, c.h, c.bits, 0, 0, 0, 0, 0, 0);
        EXPECT_EQ(launcher::CurrentModeIndex(), c.want) << c.w << "x" << c.h << "x" << c.bits;
    }
    // A mode outside the list is written as the first mode.
    TempDataDir dir("vo");
    dir.write("vo.cfg", "ScreenWidth 1920\nScreenHeight 1080\nBitDepth 32\n");
    SetVideo(1920, 1080, 32, 0, 0, 0, 0, 0, 0);
    RewriteVideoSettings();
    EXPECT_EQ(dir.read("vo.cfg"), "ScreenWidth 640\nScreenHeight 480\nBitDepth 16\n");
}

// The rewrite copies the file to the backup name first. When that copy fails it must stop, or the
// old backup's 1280 could be taken for the current settings.
TEST(Launcher, MissingConfigWithStaleBackupWritesNothing) {
    TempDataDir dir("vo");
    dir.write("vo.bak", "ScreenWidth 1280\nold 1\n");
    SetVideo(800, 600, 32, 1, 1, 1, 1, 1, 1);
    RewriteVideoSettings();
    EXPECT_FALSE(dir.exists("vo.cfg"));
    EXPECT_EQ(dir.read("vo.bak"), "ScreenWidth 1280\nold 1\n");
    EXPECT_NE(dir.read("!error.txt").find("vo.cfg could not be copied"), std::string::npos);
}

TEST(Launcher, UnwritableConfigKeepsItsBytes) {
    TempDataDir dir("vo");
    const std::string before = "ScreenWidth 640\r\nkeep me\n";
    dir.write("vo.cfg", before);
    // The width differs from the file's 640, so a write that got through would show.
    SetVideo(800, 600, 32, 0, 0, 0, 0, 0, 0);
    // The name is in capitals while the file is in small letters, so the refusal has to match
    // without regard to case.
    pfs::RefuseWritesForTest("VO.CFG");
    RewriteVideoSettings();
    // Lifted at once, so that it does not reach into later tests.
    pfs::RefuseWritesForTest(nullptr);
    EXPECT_EQ(dir.read("vo.cfg"), before);
    EXPECT_FALSE(dir.exists("vo.bak"));
    // This message differs from the one for a failed copy: here the backup was made, the write
    // failed, and the backup was cleared away.
    EXPECT_NE(dir.read("!error.txt").find("vo.cfg could not be opened for writing"), std::string::npos);
}

}  // namespace
