// The text-key file and label expansion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/base/TextKeys.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDataDir;

class TextKeysTest : public ::testing::Test {
protected:
    void SetUp() override { TextKeys::Clear(); }
    void TearDown() override { TextKeys::Clear(); }
    TempDataDir dir{"text-keys"};
};

TEST_F(TextKeysTest, EntriesFromTheFile) {
    testsupport::CopyFixture(dir, "base/text_keys.txt", "scripts/text_keys.txt");
    EXPECT_EQ(TextKeys::Load(), 10);
    EXPECT_EQ(TextKeys::Count(), 10);
    struct Case {
        const char* label;
        const char* text;
    } cases[] = {
        {">M00", "New game"},
        {">M01", "Load game"},     // one '=' after the blank is dropped
        {">M02", " Options"},      // '=' and a blank: the text begins with the blank
        {">M03=two", "words"},     // '=' glued to the label belongs to the label
        {">EMPTY", ""},
        {">TRAIL", "text  "},      // trailing blanks are kept
        {">PL", "\xA3\xF3\x64\xBC"},  // bytes as they are
        {">Dup", "third"},         // the later entry wins
        {">DUP", "second"},        // look-ups are exact
        {">dup", ""},
        {">NONE", ""},
        {"M00", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(TextKeys::Get(c.label), c.text) << c.label;
    EXPECT_EQ(TextKeys::Find(">NONE"), nullptr);
    EXPECT_STREQ(TextKeys.Get(">M00"), "New game");  // the global object reaches the same store

    // ">DUP" repeats ">Dup" once; the last ">Dup" repeats both.
    EXPECT_EQ(dir.read("!labels.txt"),
              "Duplicate label >DUP\nDuplicate label >Dup\nDuplicate label >Dup\n");
}

TEST_F(TextKeysTest, NewestFirstAndAdd) {
    dir.write("keys.txt", ">A one\n>B two\n");
    EXPECT_EQ(TextKeys::Load("keys.txt"), 2);
    ASSERT_NE(TextKeys::Head(), nullptr);
    EXPECT_STREQ(TextKeys::Head()->key, ">B");
    EXPECT_STREQ(TextKeys::Head()->next->key, ">A");
    EXPECT_EQ(TextKeys::Head()->next->prev, TextKeys::Head());
    strtext* added = TextKeys::Add();
    EXPECT_EQ(TextKeys::Head(), added);
    EXPECT_STREQ(added->key, "");
    EXPECT_STREQ(added->text, "");
    EXPECT_EQ(TextKeys::Count(), 3);
}

TEST_F(TextKeysTest, EntriesAreTrackedUntilFreed) {
    int saved = g_Settings.SystemDebug;
    g_Settings.SystemDebug = 1;
    MemTracker::Reset();
    int live = g_iLiveDirectA;
    dir.write("keys.txt", ">A one\n>B two\n");
    TextKeys::Load("keys.txt");
    EXPECT_EQ(g_iLiveDirectA, live + 2);
    EXPECT_EQ(MemTracker::Add("strtext"), 3);  // two entries and this probe
    EXPECT_EQ(MemTracker::Add("text->klucz"), 3);
    EXPECT_EQ(MemTracker::Add("text->zawartosc"), 3);
    MemTracker::Remove("strtext");
    MemTracker::Remove("text->klucz");
    MemTracker::Remove("text->zawartosc");
    TextKeys::Clear();
    EXPECT_EQ(g_iLiveDirectA, live);
    EXPECT_EQ(MemTracker::Add("strtext"), 1);
    MemTracker::Reset();
    g_Settings.SystemDebug = saved;
}

TEST_F(TextKeysTest, MissingAndDamagedFiles) {
    EXPECT_EQ(TextKeys::Load("scripts\\none.txt"), 0);
    EXPECT_EQ(TextKeys::Head(), nullptr);

    testsupport::CopyFixture(dir, "base/garbage.bin", "garbage.txt");
    TextKeys::Load("garbage.txt");  // whatever it finds, it finds safely
    for (strtext* n = TextKeys::Head(); n; n = n->next) {
        EXPECT_EQ(n->key[0], '>');
        EXPECT_LE(std::strlen(n->key), 255u);
        EXPECT_LE(std::strlen(n->text), 512u);
    }

    // A label is cut at 255 characters; a line of 512 is too long for words.
    std::string longLabel = ">" + std::string(299, 'k');
    dir.write("long.txt", longLabel + " text\n>" + std::string(511, 'x') + "\n>LAST end");
    EXPECT_EQ(TextKeys::Load("long.txt"), 3);
    EXPECT_STREQ(TextKeys::Get(longLabel.substr(0, 255).c_str()), "text");
    EXPECT_STREQ(TextKeys::Get(">LAST"), "end");  // no final newline
    EXPECT_EQ(std::strlen(TextKeys::Head()->next->key), 255u);
    EXPECT_STREQ(TextKeys::Head()->next->text, "_string too long!");
}

TEST_F(TextKeysTest, ExpandReplacesKnownLabels) {
    dir.write("keys.txt", ">K key\n>LAB replaced text\n>LOOP >K\n");
    TextKeys::Load("keys.txt");
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"one >LAB two", "one replaced text two"},
        {"one >NOPE two", "one >NOPE two"},
        {"word>K", "wordkey"},        // glued to the end of a word
        {">K>K", ">Kkey"},           // ">K>K" is unknown: its '>' is copied and the walk goes on
        {">K >K", "key key"},
        {">LOOP", ">K"},              // inserted text is not expanded again
        {"a > b >", "a > b >"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char buf[256];
        std::strcpy(buf, c.line);
        EXPECT_EQ(TextKeys::Expand(buf, sizeof buf), static_cast<int>(std::strlen(c.expected)));
        EXPECT_STREQ(buf, c.expected) << c.line;
    }
}

TEST_F(TextKeysTest, ExpandStaysInsideTheBuffer) {
    dir.write("keys.txt", ">BIG " + std::string(500, 'b') + "\n");
    TextKeys::Load("keys.txt");
    char buf[32 + 8];
    std::memset(buf, '#', sizeof buf);
    std::strcpy(buf, "x >BIG >BIG");
    EXPECT_EQ(TextKeys::Expand(buf, 32), 31);
    EXPECT_EQ(std::string(buf), "x " + std::string(29, 'b'));
    for (size_t i = 32; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#');

    // Many expansions stop at 4095 characters even in a larger buffer.
    std::string line;
    for (int i = 0; i < 20; ++i) line += ">BIG ";
    std::string big(8192, '\0');
    std::memcpy(big.data(), line.c_str(), line.size() + 1);
    EXPECT_EQ(TextKeys::Expand(big.data(), static_cast<int>(big.size())), 4095);
    EXPECT_EQ(std::strlen(big.c_str()), 4095u);
}

}  // namespace
