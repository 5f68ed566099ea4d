// Game paths over the host file system: case-insensitive resolution, both
// separators, refusals, directory search order and the file operations.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fs/FileSystem.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDataDir;

// Cuts the data root off so that the tables can hold short paths. A host path that does not begin
// with the root comes back whole, which makes the comparison fail with the full path in the
// message.
std::string Relative(const std::string& host) {
    const std::string& root = pfs::DataRoot();
    return host.compare(0, root.size(), root) == 0 ? host.substr(root.size()) : host;
}

class FsTest : public ::testing::Test {
protected:
    // The names mix upper and lower case on purpose, because the tests ask for them in other
    // spellings. Their number and contents count too: the recursive listing expects these four
    // files plus its own four, and the quick save must stay five bytes long.
    void SetUp() override {
        dir.write("Worlds/Wioska.W", "world");
        dir.write("save/_Quick.sav", "12345");
        dir.write("Models/Crate Box/Box.X", "mesh");
        dir.write("Zone/Az.Z", "az");
    }
    // Built with the fixture object, so it exists before SetUp writes into it. GoogleTest makes a
    // new fixture object for each test, and exact counts such as those of the listings depend on
    // finding no files left by another test.
    TempDataDir dir{"fs"};
};

// Resolve turns a game path into a host path one component at a time. A component found on disk
// takes the spelling it has there; with mustExist false, one that is not found keeps the spelling
// it was given.
TEST_F(FsTest, ResolveMatchesEachComponentWithoutCase) {
    struct Case {
        const char* path;
        bool mustExist;
        bool ok;
        const char* host;  // below the data root
    } cases[] = {
        {"worlds\\wioska.w", true, true, "/Worlds/Wioska.W"},
        {"WORLDS/WIOSKA.W", true, true, "/Worlds/Wioska.W"},
        {"worlds\\\\wioska.w", true, true, "/Worlds/Wioska.W"},   // doubled separator
        {".\\worlds/./Wioska.w", true, true, "/Worlds/Wioska.W"}, // "." components
        {"models\\crate box\\box.x", true, true, "/Models/Crate Box/Box.X"},
        {"zONE\\aZ.z", true, true, "/Zone/Az.Z"},                 // both ends of the alphabet
        {"worlds\\new.w", false, true, "/Worlds/new.w"},          // a new file in a matched folder
        {"NewDir\\Sub\\x.txt", false, true, "/NewDir/Sub/x.txt"},  // nothing matched: kept as given
        {"worlds\\new.w", true, false, ""},
        {"wioska.w", true, false, ""},
        {"", true, true, ""},                                     // the data root itself
    };
    for (const Case& c : cases) {
        std::string host;
        ASSERT_EQ(pfs::Resolve(c.path, host, c.mustExist), c.ok) << c.path;
        // The host path is compared on success alone; the table makes no promise about what a
        // failed Resolve leaves in it.
        if (c.ok) {
            EXPECT_EQ(Relative(host), c.host) << c.path;
        }
    }
    EXPECT_FALSE(dir.exists("!error.txt"));  // misses are not refusals
}

TEST_F(FsTest, PathsLeavingTheDataDirectoryAreRefusedAndLogged) {
    // A ".." component is refused wherever it stands, even in "worlds/../Wioska.W", which would
    // end up inside the data directory again. Drive prefixes are refused with and without a
    // separator after the colon, as are paths that start with a separator.
    const char* refused[] = {"..\\secret.txt", "worlds\\..\\..\\x", "worlds/../Wioska.W",
                             "C:\\Windows\\win.ini", "c:x", "\\etc\\passwd", "/etc/passwd",
                             "\\\\server\\share\\x"};
    for (const char* path : refused) {
        EXPECT_FALSE(pfs::IsSafeGamePath(path)) << path;
        std::string host;
        // With mustExist false a merely missing file would be accepted, so a failure here can come
        // only from the refusal.
        EXPECT_FALSE(pfs::Resolve(path, host, false)) << path;
        EXPECT_EQ(pfs::Open(path, "rb"), nullptr) << path;
        EXPECT_FALSE(pfs::Exists(path)) << path;
    }
    EXPECT_FALSE(pfs::IsSafeGamePath(nullptr));
    EXPECT_TRUE(pfs::IsSafeGamePath("worlds\\..hidden\\a...b"));  // dots inside names are names
    // The log holds the path as the caller wrote it, backslashes included, so these searches use
    // the unresolved spelling.
    std::string log = dir.read("!error.txt");
    EXPECT_NE(log.find("..\\secret.txt"), std::string::npos);
    EXPECT_NE(log.find("C:\\Windows\\win.ini"), std::string::npos);
    EXPECT_NE(log.find("/etc/passwd"), std::string::npos);
    // Searches report a refused path as an empty result, the same as a folder that does not exist.
    EXPECT_TRUE(pfs::FindFiles("..\\*").empty());
    EXPECT_TRUE(pfs::ListFilesRecursive("..").empty());
}

TEST_F(FsTest, OpenReadsAndWritesThroughMatchedFolders) {
    FILE* f = pfs::Open("SAVE\\_quick.SAV", "rt");
    ASSERT_NE(f, nullptr);
    // Eight zeroed bytes with five read into them leave a terminator behind the text, which the
    // string comparison below needs.
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 5, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(buf, "12345");

    f = pfs::Open("SAVE\\slot1.sav", "wb");  // lands in the existing "save" folder
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    std::fclose(f);
    EXPECT_EQ(dir.read("save/slot1.sav"), "abc");
    f = pfs::Open("save\\SLOT1.sav", "a+t");  // appends to the same file
    ASSERT_NE(f, nullptr);
    std::fputs("d", f);
    std::fclose(f);
    EXPECT_EQ(dir.read("save/slot1.sav"), "abcd");

    EXPECT_EQ(pfs::Open("save\\none.sav", "rb"), nullptr);
    EXPECT_EQ(pfs::Open("save", "rb"), nullptr);  // a folder is not a file
    // Opening for writing does not create missing folders, although Resolve accepts such a path
    // when mustExist is false.
    EXPECT_EQ(pfs::Open("nofolder\\x.sav", "wb"), nullptr);
    EXPECT_EQ(pfs::Open(nullptr, "rb"), nullptr);
    EXPECT_TRUE(pfs::IsDirectory("MODELS\\crate box"));
    EXPECT_FALSE(pfs::IsDirectory("save\\_quick.sav"));
    EXPECT_EQ(pfs::FileSize("save\\_QUICK.sav"), 5);
    // A folder and a missing file both give -1, so the size alone does not tell them apart.
    EXPECT_EQ(pfs::FileSize("save"), -1);
    EXPECT_EQ(pfs::FileSize("save\\none"), -1);
}

TEST_F(FsTest, SearchIsSortedTheWayWindowsListsNames) {
    // Seven files and one folder whose name ends like a file's: eight entries, the number the
    // "*.*" search below must return.
    for (const char* name : {"b.sav", "A.sav", "a_b.sav", "aab.sav", "C.SAV", "x.txt", "a.sav.bak"})
        dir.write(std::string("list/") + name, "x");
    dir.write("list/Dir.sav/inner.txt", "y");

    std::vector<std::string> names;
    // The order rests on comparing upper-cased names: '_' (95) comes after 'A' (65), so "aab.sav"
    // precedes "a_b.sav". Lower-cased, 'a' is 97 and the two would swap.
    for (const pfs::FoundFile& f : pfs::FindFiles("LIST\\*.SAV")) names.push_back(f.name);
    // Upper-case order: '.' < letters < '_'.
    EXPECT_EQ(names, (std::vector<std::string>{"A.sav", "aab.sav", "a_b.sav", "b.sav", "C.SAV", "Dir.sav"}));

    auto found = pfs::FindFiles("list/?.sav");
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "A.sav");
    EXPECT_EQ(found[0].size, 1);
    EXPECT_FALSE(found[0].isDirectory);
    // Neither "." nor ".." is reported, or the count would be ten.
    EXPECT_EQ(pfs::FindFiles("list\\*.*").size(), 8u);
    EXPECT_EQ(pfs::FindFiles("list\\dir.SAV").size(), 1u);
    EXPECT_TRUE(pfs::FindFiles("list\\dir.SAV")[0].isDirectory);
    EXPECT_TRUE(pfs::FindFiles("nolist\\*.sav").empty());
    // Nothing follows the separator, so the pattern is empty, and an empty pattern matches just an
    // empty name.
    EXPECT_TRUE(pfs::FindFiles("list\\").empty());
}

TEST_F(FsTest, RecursiveListingInSortedOrder) {
    dir.write("tex/b.tga", "");
    dir.write("tex/A/z.tga", "");
    dir.write("tex/A/y/deep.dds", "");
    dir.write("tex/c.tga", "");
    // Entries are relative to the data root, not to the folder asked for, and carry the spelling
    // on disk: "TEX" comes back as "tex". Folders are descended into but not listed themselves.
    EXPECT_EQ(pfs::ListFilesRecursive("TEX"),
              (std::vector<std::string>{"tex\\A\\y\\deep.dds", "tex\\A\\z.tga", "tex\\b.tga", "tex\\c.tga"}));
    std::vector<std::string> all = pfs::ListFilesRecursive("");
    EXPECT_EQ(all.front(), "Models\\Crate Box\\Box.X");
    EXPECT_EQ(all.size(), 8u);
    EXPECT_TRUE(pfs::ListFilesRecursive("nothing").empty());
}

TEST_F(FsTest, DeleteCopyRenameMakeDirectory) {
    EXPECT_TRUE(pfs::Copy("save\\_quick.sav", "SAVE\\copy.sav", false));
    EXPECT_EQ(dir.read("save/copy.sav"), "12345");
    // The last argument allows overwriting. "COPY.sav" counts as the existing "copy.sav", so the
    // copy is refused here and replaces that file's contents below instead of adding a second
    // file.
    EXPECT_FALSE(pfs::Copy("save\\_quick.sav", "save\\COPY.sav", false));  // exists
    dir.write("save/other.sav", "zz");
    EXPECT_TRUE(pfs::Copy("save\\other.sav", "save\\COPY.sav", true));
    EXPECT_EQ(dir.read("save/copy.sav"), "zz");
    EXPECT_FALSE(pfs::Copy("save\\none.sav", "save\\x.sav", true));

    EXPECT_FALSE(pfs::Rename("save\\copy.sav", "save\\other.sav"));  // the target exists
    EXPECT_TRUE(pfs::Rename("save\\copy.sav", "save\\moved.sav"));
    EXPECT_TRUE(pfs::Exists("save\\MOVED.sav"));
    EXPECT_FALSE(pfs::Exists("save\\copy.sav"));
    // The target name already matches a file without regard to case, but that file is the source
    // itself, so the check for an existing target must let it through.
    EXPECT_TRUE(pfs::Rename("save\\moved.sav", "save\\Moved.SAV"));  // a change of case
    EXPECT_TRUE(dir.exists("save/Moved.SAV"));
    EXPECT_FALSE(dir.exists("save/moved.sav"));

    EXPECT_TRUE(pfs::Delete("SAVE\\moved.sav"));
    EXPECT_FALSE(pfs::Delete("save\\moved.sav"));
    EXPECT_FALSE(pfs::Delete("save"));  // folders are not deleted as files

    EXPECT_TRUE(pfs::MakeDirectory("!opt"));
    EXPECT_TRUE(pfs::MakeDirectory("!OPT"));  // already there
    EXPECT_TRUE(dir.exists("!opt"));
    EXPECT_FALSE(dir.exists("!OPT"));
    EXPECT_FALSE(pfs::MakeDirectory("a\\b\\c"));  // one level at a time
    EXPECT_FALSE(pfs::MakeDirectory("..\\escape"));
}

TEST(FsWildcard, MatchTable) {
    // '*' takes any run of characters, even none, and '?' exactly one. The pattern must cover the
    // whole name: in "a*b*c" the stars take "XX" and "YY" of "aXXbYYc", while "*.sav" fails on
    // "quick.sav.bak" because of what follows. The rows with Z and A check case folding at both
    // ends of the alphabet.
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.sav", "Quick.SAV", true}, {"*.sav", "quick.sav.bak", false}, {"?.x", "a.x", true},
        {"?.x", "ab.x", false},       {"*", "", true},                   {"", "", true},
        {"", "a", false},             {"a*b*c", "aXXbYYc", true},        {"a*b*c", "aXXbYY", false},
        {"*a*", "bab", true},         {"**.x", "q.X", true},             {"d2_screen????.bmp", "D2_SCREEN0042.BMP", true},
        {"z*A", "Zeta", true},        {"Z*a", "zeta", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pfs::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
    EXPECT_FALSE(pfs::WildcardMatch(nullptr, "a"));
}

}  // namespace
