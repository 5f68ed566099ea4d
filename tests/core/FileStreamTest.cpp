// The file stream: open and close, reads, positions, single bytes, lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/files/FileStream.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDataDir;

TEST(FileStream, ClosedStreamAnswersItsFixedValues) {
    TempDataDir dir("filestream");
    FileStream s;
    EXPECT_STREQ(s.Name(), "unknown");
    EXPECT_FALSE(s.Open("music\\missing.ogg", "rb"));
    // The name is recorded even when the open fails, so the failed path has replaced "unknown"
    // here.
    EXPECT_STREQ(s.Name(), "music\\missing.ogg");
    EXPECT_EQ(s.Handle(), nullptr);
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(s.Read(buf, 7), 0u);
    // Without an open file Seek and GetChar give -1, while Read, Tell and Size give 0. A Size of 0
    // therefore does not tell a closed stream from an empty file.
    EXPECT_EQ(s.Seek(0, 0), -1);
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.GetChar(), -1);
    EXPECT_EQ(s.Size(), 0);
}

TEST(FileStream, OpenKeepsAtMost255CharactersOfThePath) {
    TempDataDir dir("filestream");
    FileStream s;
    std::string longPath(300, 'q');
    s.Open(longPath.c_str(), "rb");
    // The 300-character path is cut to 255 characters, not rejected or left out of the name.
    EXPECT_EQ(std::strlen(s.Name()), 255u);
}

TEST(FileStream, ReadsSeeksAndTellsThroughGamePaths) {
    TempDataDir dir("filestream");
    dir.write("Music/Tune.OGG", "0123456789");
    FileStream s;
    ASSERT_TRUE(s.Open("music\\tune.ogg", "rb"));  // case-insensitive, '\' separated
    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 4), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(s.Tell(), 4);
    EXPECT_EQ(s.Size(), 10);
    EXPECT_EQ(s.Tell(), 4) << "Size leaves the position where it was";
    // Origin 2 counts from the end and origin 1 from the current position. In this 10-byte file -3
    // lands on 7, reading '7' moves to 8, and one step forward reaches the '9'.
    EXPECT_EQ(s.Seek(-3, 2), 0);
    EXPECT_EQ(s.GetChar(), '7');
    EXPECT_EQ(s.Seek(1, 1), 0);
    EXPECT_EQ(s.GetChar(), '9');
    EXPECT_EQ(s.GetChar(), -1);
    EXPECT_EQ(s.Read(buf, 4), 0u) << "at the end of the file";
    // Only the offset's low 32 bits are used.
    EXPECT_EQ(s.Seek((int64_t{1} << 32) + 6, 0), 0);
    EXPECT_EQ(s.Tell(), 6);
    EXPECT_EQ(s.Read(buf, 16), 4u);
    EXPECT_NE(s.Seek(-20, 0), 0) << "before the start fails";
    EXPECT_NE(s.Seek(0, 7), 0) << "an unknown origin fails";
    s.Close();
    EXPECT_EQ(s.Handle(), nullptr);
    EXPECT_EQ(s.Seek(0, 0), -1);
}

TEST(FileStream, ReopenClosesThePreviousFile) {
    TempDataDir dir("filestream");
    dir.write("a.bin", "AAAA");
    dir.write("b.bin", "BB");
    FileStream s;
    ASSERT_TRUE(s.Open("a.bin", "rb"));
    // Moves the position to 1, so the Tell of 0 below can only come from the newly opened file.
    s.GetChar();
    ASSERT_TRUE(s.Open("b.bin", "rb"));
    EXPECT_STREQ(s.Name(), "b.bin");
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.Size(), 2);
    EXPECT_FALSE(s.Open("..\\escape.bin", "rb")) << "a path leaving the data directory";
    // The old file is closed even when the new path is refused, so b.bin is not left open.
    EXPECT_EQ(s.Handle(), nullptr);
}

// The calls run in order on one stream. A result counts the stored characters including the
// newline. It is 0 at the end of the file, but also when max characters arrive without a newline,
// and the next call then carries on: "abcd" is followed by "efg\n".
struct LineCase {
    const char* what;
    std::string bytes;
    int max;
    std::vector<std::pair<int, std::string>> calls;  // result, buffer text
};

TEST(FileStream, ReadLineTable) {
    const std::vector<LineCase> cases = {
        {"CR LF is one newline", "ab\r\ncd", 8, {{3, "ab\n"}, {2, "cd"}, {0, ""}}},
        {"LF alone", "x\nyz\n", 8, {{2, "x\n"}, {3, "yz\n"}, {0, ""}}},
        {"CR consumes the byte after it", "p\rqr", 8, {{2, "p\n"}, {1, "r"}}},
        {"empty line", "\nk", 8, {{1, "\n"}, {1, "k"}}},
        {"line longer than max: 0, buffer terminated", "abcdefg\nh", 4,
         {{0, "abcd"}, {4, "efg\n"}, {1, "h"}}},
        {"exactly max bytes then newline", "abcd\nz", 4, {{0, "abcd"}, {1, "\n"}, {1, "z"}}},
        {"max of zero", "abc", 0, {{0, ""}}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDataDir dir("filestream");
        dir.write("lines.txt", c.bytes);
        FileStream s;
        ASSERT_TRUE(s.Open("lines.txt", "rb"));
        for (const auto& [result, text] : c.calls) {
            // Room for max characters and the terminator, then 8 guard bytes. With max 4 the
            // buffer has 13 bytes, and indexes 5 to 12 must still hold '#'.
            std::vector<char> buf(static_cast<size_t>(c.max) + 1 + 8, '#');
            EXPECT_EQ(s.ReadLine(buf.data(), c.max), result);
            EXPECT_EQ(std::string(buf.data()), text);
            for (size_t i = static_cast<size_t>(c.max) + 1; i < buf.size(); ++i)
                ASSERT_EQ(buf[i], '#') << "written past max + 1";
        }
    }
}

}  // namespace
