// Log files, the line readers on ordinary and damaged files, and the binary
// writers and readers of save blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/base/TextKeys.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDataDir;

// Reads every line of a game file with the given limit, checking that no
// call writes past limit + 1 bytes.
std::vector<std::string> ReadAll(const char* path, int limit, bool expand) {
    std::vector<std::string> lines;
    FILE* f = pfs::Open(path, "rt");
    // A missing file gives no lines at all, while an empty one gives a single empty line.
    if (!f) return lines;
    // Room for the text and its terminator, then 16 marker characters that must survive every
    // call.
    std::vector<char> buf(static_cast<size_t>(limit) + 1 + 16, '#');
    // The end of file is noticed only once a read runs into it, so a file that ends in a newline
    // yields one more, empty, line. The counter stops a reader that makes no progress from looping
    // forever.
    for (int guard = 0; guard < 100000 && !std::feof(f); ++guard) {
        int n = expand ? ReadLine(f, buf.data(), limit) : ReadLineRaw(f, buf.data(), limit);
        EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
        EXPECT_LE(n, limit);
        for (size_t i = static_cast<size_t>(limit) + 1; i < buf.size(); ++i)
            EXPECT_EQ(buf[i], '#') << "written past the buffer";
        lines.emplace_back(buf.data());
    }
    std::fclose(f);
    return lines;
}

TEST(BaseLog, WriteLogAppendsOneLineOfAtMost256Characters) {
    TempDataDir dir("base-log");
    WriteLog("first");
    WriteLog(std::string(300, 'x').c_str());
    WriteLog("to labels", "!labels.txt");
    // The limit counts the text alone: 256 of the 300 letters are kept and the newline comes on
    // top.
    EXPECT_EQ(dir.read("!error.txt"), "first\n" + std::string(256, 'x') + "\n");
    EXPECT_EQ(dir.read("!labels.txt"), "to labels\n");
    WriteLog("lost", "no_such_folder\\x.txt");  // cannot open: skipped
    EXPECT_FALSE(dir.exists("no_such_folder"));
}

TEST(BaseLog, TraceLinesOnlyWhileEnabledAndResetLogs) {
    TempDataDir dir("base-tech");
    g_Settings.raporttechs = 0;
    WriteTech("hidden");
    EXPECT_FALSE(dir.exists("!techs.txt"));
    g_Settings.raporttechs = 1;
    WriteTech("Before UpdatePanes");
    // The switch is global, so it is turned off again at once for the other tests.
    g_Settings.raporttechs = 0;
    EXPECT_EQ(dir.read("!techs.txt"), "Before UpdatePanes\n");

    // The trace file is not in this list because WriteTech has already made it above.
    for (const char* name : {"!error.txt", "!subsets.txt", "!textures.txt", "!console.txt", "!labels.txt"})
        dir.write(name, "x\n");
    ResetLogs();
    EXPECT_FALSE(dir.exists("!error.txt"));
    EXPECT_FALSE(dir.exists("!subsets.txt"));
    EXPECT_FALSE(dir.exists("!techs.txt"));
    EXPECT_FALSE(dir.exists("!textures.txt"));
    EXPECT_TRUE(dir.exists("!console.txt"));  // the console's own switch decides
    EXPECT_TRUE(dir.exists("!labels.txt"));
}

TEST(BaseLines, LineEndsAndDamagedFiles) {
    TempDataDir dir("base-lines");
    // Keys left over from another test could be expanded in these lines, since most of the reads
    // below expand.
    TextKeys::Clear();
    for (const char* name : {"lf.txt", "crlf.txt", "no_final_newline.txt", "empty.txt",
                             "overlong_line.txt", "garbage.bin"})
        testsupport::CopyFixture(dir, std::string("base/") + name, name);

    const std::vector<std::string> plain = {"mesh box.x", "", "light  1 2 3", "end", ""};
    EXPECT_EQ(ReadAll("lf.txt", 255, true), plain);
    // The name differs in case from the file on disk, so this also shows that lookup ignores case.
    EXPECT_EQ(ReadAll("CRLF.TXT", 255, true), plain);  // the '\r' of CR LF is dropped
    EXPECT_EQ(ReadAll("no_final_newline.txt", 255, false),
              (std::vector<std::string>{"first", "last line"}));
    EXPECT_EQ(ReadAll("empty.txt", 255, true), (std::vector<std::string>{""}));
    EXPECT_TRUE(ReadAll("missing.txt", 255, true).empty());

    // A long line comes in pieces; the character after each piece is lost.
    std::vector<std::string> pieces = ReadAll("overlong_line.txt", 8, false);
    ASSERT_GE(pieces.size(), 5u);
    EXPECT_EQ(pieces[0], "01234567");
    EXPECT_EQ(pieces[1], "9ABCDEFG");
    EXPECT_EQ(pieces[2], "IJ");
    EXPECT_EQ(pieces[3], "short");

    // Random bytes: every call stays inside its buffer and the file is read to its end.
    std::vector<std::string> junk = ReadAll("garbage.bin", 64, true);
    EXPECT_FALSE(junk.empty());
    EXPECT_LT(junk.size(), 3001u);
}

TEST(BaseLines, LimitBoundaryAndNullArguments) {
    TempDataDir dir("base-limit");
    dir.write("exact.txt", "abcd\nabcde\nZ\r\rY\n");
    FILE* f = pfs::Open("exact.txt", "rt");
    ASSERT_NE(f, nullptr);
    // Exactly four characters and the terminator, the smallest buffer allowed for a limit of 4.
    char buf[5];
    EXPECT_EQ(ReadLineRaw(f, buf, 4), 4);
    EXPECT_STREQ(buf, "abcd");  // the '\n' goes with the line
    EXPECT_EQ(ReadLineRaw(f, buf, 4), 4);
    EXPECT_STREQ(buf, "abcd");  // "e" is dropped ...
    EXPECT_EQ(ReadLineRaw(f, buf, 4), 0);  // ... and its '\n' ends an empty line
    EXPECT_EQ(ReadLineRaw(f, buf, 4), 4);
    EXPECT_STREQ(buf, "Z\r\rY");  // a '\r' not followed by '\n' is an ordinary character
    std::fclose(f);

    // Without a file the buffer still becomes an empty string, so callers can use it; a null
    // buffer is left alone.
    EXPECT_EQ(ReadLine(nullptr, buf, 4), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ReadLine(nullptr, nullptr, 4), 0);
}

TEST(BaseLines, ReadLineExpandsTextKeysWithinTheBuffer) {
    TempDataDir dir("base-expand");
    dir.write("scripts/text_keys.txt",
              ">HELLO Hello there\n>LONG " + std::string(400, 'L') + "\n");
    ASSERT_EQ(TextKeys::Load(), 2);
    dir.write("script.txt", "say >HELLO now\nsay >UNKNOWN\nbig >LONG\n");

    FILE* f = pfs::Open("script.txt", "rt");
    ASSERT_NE(f, nullptr);
    // The limit, the terminator and eight marker characters, checked after the longest line.
    char buf[64 + 1 + 8];
    std::memset(buf, '#', sizeof buf);
    // The length returned is that of the expanded text: 14 characters in the file become 19. An
    // unknown key stays as it was written.
    EXPECT_EQ(ReadLine(f, buf, 64), 19);
    EXPECT_STREQ(buf, "say Hello there now");
    ReadLine(f, buf, 64);
    EXPECT_STREQ(buf, "say >UNKNOWN");
    EXPECT_EQ(ReadLine(f, buf, 64), 64);  // cut at the buffer
    // The key's 400 letters are cut so that "big " and 60 of them make up the 64.
    EXPECT_EQ(std::string(buf), "big " + std::string(60, 'L'));
    for (size_t i = 65; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#');
    std::fclose(f);

    // Raw reading keeps the labels.
    f = pfs::Open("script.txt", "rt");
    ReadLineRaw(f, buf, 64);
    EXPECT_STREQ(buf, "say >HELLO now");
    std::fclose(f);
    // The keys are global and would otherwise reach the following tests.
    TextKeys::Clear();
}

TEST(BaseLines, FileExists) {
    TempDataDir dir("base-exists");
    dir.write("Models/Box.x", "x");
    EXPECT_TRUE(FileExists("models\\box.X"));
    EXPECT_FALSE(FileExists("models\\none.x"));
    EXPECT_FALSE(FileExists("models"));  // a folder is not a file
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(FileExists("..\\outside.txt"));
}

// Builds the string byte by byte, so zero bytes are kept; a string made from a plain literal would
// end at the first one.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s.push_back(static_cast<char>(v));
    return s;
}

TEST(BaseBinary, LittleEndianLayout) {
    TempDataDir dir("base-bin");
    FILE* f = pfs::Open("block.bin", "wb");
    ASSERT_NE(f, nullptr);
    // WriteInt takes a value or a pointer and writes the same four bytes for either.
    EXPECT_TRUE(WriteInt(f, 0x01020304));
    int32_t neg = -2;
    EXPECT_TRUE(WriteInt(f, &neg));
    EXPECT_TRUE(WriteFloat(f, 1.0f));
    const float v[3] = {0.5f, -2.0f, 0.0f};
    EXPECT_TRUE(WriteVec3(f, v));
    // Any non-zero value is stored as the single byte 1.
    EXPECT_TRUE(WriteBool(f, 5));
    EXPECT_TRUE(WriteBool(f, 0));
    EXPECT_TRUE(WriteString(f, "ab"));
    EXPECT_TRUE(WriteString(f, nullptr));
    EXPECT_EQ(WriteBytes(f, "xyz", 3), 3);
    std::fclose(f);

    // The lowest byte comes first, so 1.0f, which is 3F800000, appears as 0, 0, 80, 3F. A string
    // is a four-byte length and its characters with no terminator, and a null string is just a
    // length of 0. Changing this layout would make existing blocks unreadable.
    std::string expected = Bytes({4, 3, 2, 1, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0x80, 0x3F,
                                  0, 0, 0, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0, 1, 0,
                                  2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 'x', 'y', 'z'});
    EXPECT_EQ(dir.read("block.bin"), expected);

    f = pfs::Open("block.bin", "rb");
    int32_t a = 0, b = 0;
    float x = 0, r[3] = {};
    bool flag = false;
    // Starts at 7, so the 0 checked below must have been written by the read.
    unsigned char byteFlag = 7;
    char s[8];
    EXPECT_TRUE(ReadInt(f, &a));
    EXPECT_TRUE(ReadInt(f, &b));
    EXPECT_TRUE(ReadFloat(f, &x));
    EXPECT_TRUE(ReadVec3(f, r));
    EXPECT_TRUE(ReadBool(f, &flag));
    // ReadBool returns the value it read, not whether the read worked: the stored 0 gives false
    // here although the byte was there.
    EXPECT_FALSE(ReadBool(f, &byteFlag));
    EXPECT_TRUE(ReadString(f, s));
    EXPECT_STREQ(s, "ab");
    EXPECT_TRUE(ReadString(f, s));
    EXPECT_STREQ(s, "");
    char tail[3];
    EXPECT_EQ(ReadBytes(f, tail, 3), 3);
    // Nothing is left, so the byte count is 0.
    EXPECT_EQ(ReadBytes(f, tail, 3), 0);
    EXPECT_FALSE(ReadInt(f, &a));  // at the end
    std::fclose(f);
    EXPECT_EQ(a, 0x01020304);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(r[0], 0.5f);
    EXPECT_EQ(r[1], -2.0f);
    EXPECT_TRUE(flag);
    EXPECT_EQ(byteFlag, 0);

    // Null files and pointers do nothing.
    EXPECT_EQ(WriteBytes(nullptr, "x", 1), 0);
    EXPECT_EQ(ReadBytes(nullptr, s, 1), 0);
    EXPECT_FALSE(WriteInt(nullptr, 1));
    EXPECT_FALSE(ReadInt(nullptr, &a));
    EXPECT_FALSE(ReadVec3(nullptr, r));
    EXPECT_FALSE(WriteString(nullptr, "x"));
    EXPECT_FALSE(ReadString(nullptr, s, 8));
}

TEST(BaseBinary, WritersReportAStreamThatTakesNothing) {
    TempDataDir dir("base-refused");
    dir.write("read_only.bin", "x");
    FILE* f = pfs::Open("read_only.bin", "rb");  // open for reading: every write fails
    ASSERT_NE(f, nullptr);
    const float v[3] = {1, 2, 3};
    EXPECT_FALSE(WriteInt(f, 7));
    EXPECT_FALSE(WriteFloat(f, 1.5f));
    EXPECT_FALSE(WriteVec3(f, v));
    EXPECT_FALSE(WriteBool(f, 1));
    EXPECT_FALSE(WriteString(f, "ab"));
    // An empty string still has a length to write, so it fails as well.
    EXPECT_FALSE(WriteString(f, ""));
    EXPECT_EQ(WriteBytes(f, "xyz", 3), 0);
    std::fclose(f);
}

TEST(BaseBinary, ReadStringRefusesDamagedLengths) {
    TempDataDir dir("base-str");
    FILE* f = pfs::Open("save.bin", "wb");
    WriteString(f, "a long world name");
    WriteInt(f, 77);
    std::fclose(f);

    // Too long for the field: cut, and the stream stays aligned.
    f = pfs::Open("save.bin", "rb");
    char field[6];
    std::memset(field, '#', sizeof field);
    // The limit includes the terminator, so 5 leaves four characters. The rest of the 17 stored
    // ones must be skipped, or the integer after them would be read from the middle of the name.
    EXPECT_TRUE(ReadString(f, field, 5));
    EXPECT_STREQ(field, "a lo");
    EXPECT_EQ(field[5], '#');
    int32_t after = 0;
    EXPECT_TRUE(ReadInt(f, &after));
    EXPECT_EQ(after, 77);
    std::fclose(f);

    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative length", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
        {"longer than the file", Bytes({0x00, 0x00, 0x00, 0x40, 'a', 'b'})},
        {"short by one", Bytes({3, 0, 0, 0, 'a', 'b'})},
        {"no length", Bytes({3, 0})},
    };
    for (const Case& c : cases) {
        // Removed each time, so the entry found below must come from this case.
        std::remove("!error.txt");
        dir.write("bad.bin", c.bytes);
        f = pfs::Open("bad.bin", "rb");
        char buf[16];
        std::memset(buf, '#', sizeof buf);
        EXPECT_FALSE(ReadString(f, buf, 8)) << c.what;
        EXPECT_EQ(buf[8], '#') << c.what;
        // The buffer was full of markers, so a short length here means that a terminator was
        // written even though the read failed.
        EXPECT_LT(std::strlen(buf), 8u) << c.what;
        std::fclose(f);
        EXPECT_NE(dir.read("!error.txt").find("ReadString"), std::string::npos) << c.what;
        // The newest console line has the highest index, and a result of 0 from rfind at position
        // 0 means that the line starts with this text.
        EXPECT_EQ(std::string(Console::Line(Console::kScrollLines - 1)).rfind("ReadString: ", 0), 0u)
            << c.what << ": the refusal is on the console";
    }
}

}  // namespace
