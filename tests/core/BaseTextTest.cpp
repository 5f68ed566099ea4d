// Words of script lines, name comparison, number texts, bounded strings and
// the random generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/base/Random.h"

namespace {

// Results are exactly -1, 0 or 1, not just a sign, since the loop tests for equality. A null name
// counts as an empty one: null against "" gives 0, "x" against null gives 1. Byte 0x80 is -128 as
// a signed char, hence below 'a'. In the last case folding to upper case would compare '[' (91)
// with 'Z' (90) and turn the result round.
TEST(BaseNames, CompareNamesOrdersByLengthThenFoldedSignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"abc", "ABD", -1}, {"ab", "abc", -1}, {"Zz", "aa", 1},  {"ABC", "abc", 0},
        {"b", "A", 1},      {"", "", 0},       {nullptr, "", 0}, {"x", nullptr, 1},
        {"\x80", "a", -1},  // bytes 0x80 and above order before plain ASCII
        {"a[", "aZ", -1},   // 'Z' folds to 'z', which is above '['
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareNames(c.a, c.b), c.expected) << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
}

// '[' and '{' differ by 0x20, and so do '@' and '`', just as a capital differs from its small
// letter. A comparison that ignored that bit without checking the letter range would call them
// equal.
TEST(BaseNames, CaseFoldingAndPolishLowering) {
    // Both ends of the alphabet fold; the characters just outside it do not.
    struct Case {
        char a, b;
        bool equal;
    } cases[] = {{'Q', 'q', true}, {'A', 'a', true}, {'z', 'Z', true}, {'[', '{', false}, {'@', '`', false}};
    for (const Case& c : cases) EXPECT_EQ(CharEqualNoCase(c.a, c.b), c.equal) << c.a << c.b;
    // An array, because ToLowerPl rewrites the text in place. The nine leading bytes are mapped
    // one by one; \xC4 at the end has to come through untouched.
    char text[] = "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF ABC xyz \xC4";
    ToLowerPl(text);
    EXPECT_STREQ(text, "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF abc xyz \xC4");
}

TEST(BaseNames, ContainsNoCase) {
    EXPECT_TRUE(ContainsNoCase("MODELS\\SKRZYNIA.X", "skrzynia"));
    // 'D' is written as \x44 because a hex escape takes in every hex digit after it, so "\xD3D"
    // would be read as one oversized escape.
    EXPECT_TRUE(ContainsNoCase("\xA3\xD3\x44\xAF", "\xB3\xF3"));  // Polish capitals fold too
    EXPECT_TRUE(ContainsNoCase("abc", ""));
    // An empty text contains nothing, not even the empty word, although a text with characters
    // does contain it.
    EXPECT_FALSE(ContainsNoCase("", ""));
    EXPECT_FALSE(ContainsNoCase("", "a"));
    EXPECT_FALSE(ContainsNoCase("abc", "abcd"));
    EXPECT_FALSE(ContainsNoCase(nullptr, "a"));
    // Texts longer than any work buffer are searched whole.
    std::string big(5000, 'x');
    // The word starts at offset 5000, so a search in a shortened copy would miss it.
    big += "Needle";
    EXPECT_TRUE(ContainsNoCase(big.c_str(), "NEEDLE"));
    // The sought text has 5001 characters and the searched one 5006, so a length check alone
    // cannot reject it; the match has to fail on the 'N' after the 5000 x's.
    EXPECT_FALSE(ContainsNoCase(big.c_str(), (std::string(5001, 'x')).c_str()));
}

// An empty name passes because it holds no refused character, while null is refused outright.
// Blank, '/', ':' and bytes above 0x7F each fail a name.
TEST(BaseNames, IsValidFileName) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"models\\Box_1.x", true}, {"!opt\\a-b.x", true}, {"", true},      {nullptr, false},
        {"a b.x", false},          {"a/b.x", false},      {"C:x", false},   {"\xB3\xF3.x", false},
        {"..\\..\\x", true},  // only the characters are checked; paths are checked by the file layer
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidFileName(c.text), c.ok) << (c.text ? c.text : "null");
}

TEST(BaseWords, FirstWordIs) {
    EXPECT_TRUE(FirstWordIs("MESH box.x", "mesh"));
    EXPECT_TRUE(FirstWordIs("mesh", "mesh"));
    // RestOfLine and NthWord do skip leading blanks, so the functions do not agree on what the
    // first word of such a line is.
    EXPECT_FALSE(FirstWordIs(" mesh box.x", "mesh"));  // leading blanks are part of nothing
    EXPECT_FALSE(FirstWordIs("meshes", "mesh"));
    EXPECT_FALSE(FirstWordIs("mesh\tbox", "mesh"));  // a tab is an ordinary character
    EXPECT_FALSE(FirstWordIs(nullptr, "mesh"));
    // The first word is taken to 127 characters.
    std::string longWord(200, 'w');
    // The 200 letters are cut to 127 and then equal the 127 capitals. This is not a prefix match,
    // as "meshes" above shows.
    EXPECT_TRUE(FirstWordIs(longWord.c_str(), std::string(127, 'W').c_str()));
}

// Blanks before the first word and between it and the rest are skipped, those at the end stay.
// Word numbers start at 0, and a number below 0 or past the last word gives "".
TEST(BaseWords, RestOfLineAndNthWord) {
    EXPECT_STREQ(RestOfLine("  mesh  box.x  "), "box.x  ");
    EXPECT_STREQ(RestOfLine("mesh"), "");
    EXPECT_STREQ(RestOfLine("mesh a\tb"), "a\tb");
    EXPECT_STREQ(NthWord("a b c", 1), "b");
    EXPECT_STREQ(NthWord("a b c", 5), "");
    EXPECT_STREQ(NthWord("  a   bb  ", 1), "bb");
    EXPECT_STREQ(NthWord("a b", -1), "");

    // 511 characters is the longest line accepted. With the blank at index 3, the second word
    // starts at index 4 and has 511 - 4 = 507 characters.
    std::string at511(511, 'a');
    std::string at512(512, 'a');
    at511[3] = ' ';
    at512[3] = ' ';
    EXPECT_EQ(std::strlen(RestOfLine(at511.c_str())), 507u);
    EXPECT_EQ(std::strlen(NthWord(at511.c_str(), 1)), 507u);
    EXPECT_STREQ(RestOfLine(at512.c_str()), "_string too long!");
    // Word 0 would be just "aaa", yet the marker text comes back: the limit applies to the whole
    // line, not to the word asked for.
    EXPECT_STREQ(NthWord(at512.c_str(), 0), "_string too long!");
}

// The two return values differ in kind. CutAtSpace gives the length that remains, TrimRight the
// index of the last character kept: "ab" is 2 from the first and 1 from the second, and an empty
// text gives -1.
TEST(BaseWords, CutAtSpaceAndTrimRight) {
    char a[] = "ab cd";
    EXPECT_EQ(CutAtSpace(a), 2);
    EXPECT_STREQ(a, "ab");
    char b[] = "abc";
    EXPECT_EQ(CutAtSpace(b), 3);
    EXPECT_EQ(CutAtSpace(nullptr), 0);

    char blanks[] = "   ";
    EXPECT_EQ(TrimRight(blanks), 0);
    EXPECT_STREQ(blanks, " ");  // the first character always stays
    char word[] = "ab  ";
    EXPECT_EQ(TrimRight(word), 1);
    EXPECT_STREQ(word, "ab");
    char empty[] = "";
    EXPECT_EQ(TrimRight(empty), -1);
}

// 0.25 to one decimal is an exact tie and goes up to 0.3, where rounding to even would give 0.2.
// The sign survives even when every digit becomes zero, as in "-0.00".
TEST(BaseNumbers, FloatTextRoundsHalfAwayFromZero) {
    struct Case {
        float x;
        int decimals;
        const char* text;
    } cases[] = {
        {1.996f, 2, "2.00"},       {1.195f, 2, "1.20"},   {-0.001f, 2, "-0.00"}, {0.0f, 2, "0.00"},
        {99.999f, 2, "100.00"},    {-1.5f, 2, "-1.50"},   {0.25f, 1, "0.3"},     {2.5f, 0, "3."},  // no decimals, still the point
        {123456.789f, 2, "123456.79"}, {1e20f, 2, "100000002000000000000.00"},  // 11 significant digits
    };
    for (const Case& c : cases) EXPECT_STREQ(FloatText(c.x, c.decimals), c.text) << c.x;
    EXPECT_STREQ(FixedText(-1.2345f, 3), "1.234");  // taken, not rounded, and unsigned
}

TEST(BaseNumbers, TwoDigitAndIntText) {
    EXPECT_STREQ(TwoDigitText(7), "07");
    EXPECT_STREQ(TwoDigitText(0), "00");
    EXPECT_STREQ(TwoDigitText(10), "10");
    EXPECT_STREQ(TwoDigitText(-3), "-3");
    // Twelve bytes are just enough for the longest int: a minus sign, ten digits and the
    // terminator.
    char buf[12];
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    IntToText(-2147483647 - 1, buf);
    EXPECT_STREQ(buf, "-2147483648");
}

// Both functions return the bytes they wrote, terminator included. Copying eleven letters into 8
// bytes returns 7 + 1 = 8. Appending "efghij" to "abcd" has room for three letters and returns 4,
// and a full field returns 1 for the terminator alone.
TEST(BaseNumbers, BoundedStringsNeverOverrun) {
    char field[8];
    std::memset(field, 'Z', sizeof field);
    EXPECT_EQ(StrCopy(field, "abcdefghijk"), 8);
    EXPECT_STREQ(field, "abcdefg");
    EXPECT_EQ(StrCopy(field, "ab"), 3);
    EXPECT_EQ(StrAppend(field, "cd"), 3);
    EXPECT_STREQ(field, "abcd");
    EXPECT_EQ(StrAppend(field, "efghij"), 4);
    EXPECT_STREQ(field, "abcdefg");
    EXPECT_EQ(StrAppend(field, "x"), 1);  // full: nothing appended

    char line[32] = "fps ";
    StrAppendFloat2(line, 59.996f);
    StrAppend(line, " n=");
    StrAppendInt(line, -42);
    EXPECT_STREQ(line, "fps 60.00 n=-42");

    // A raw destination and its size.
    char raw[16];
    // The two-argument calls take the size from the array type; a pointer carries none, so it has
    // to be passed. Size 0 writes nothing and returns 0, and a null source acts as an empty text.
    char* p = raw;
    EXPECT_EQ(StrCopy(p, 4, "xyz123"), 4);
    EXPECT_STREQ(raw, "xyz");
    EXPECT_EQ(StrCopy(p, 0, "x"), 0);
    EXPECT_EQ(StrCopy(p, sizeof raw, nullptr), 1);
    EXPECT_STREQ(raw, "");
    EXPECT_TRUE(NearlyEqual(1.0f, 1.05f, 0.05f));
    EXPECT_FALSE(NearlyEqual(1.0f, 1.06f, 0.05f));
}

// The generator the formulas of the game rely on.
uint32_t NextByFormula(uint32_t& state) {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence depends on. Seed 1 gives 214013 +
    // 2531011 = 2745024, and its bits 16 to 30 are 41, the first value expected below.
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
}

// The literal outputs check the generator independently of NextByFormula; the long run then
// compares the two over 1000 draws.
TEST(BaseRandom, FirstOutputsForKnownSeeds) {
    GameSrand(1);
    const int seed1[] = {41, 18467, 6334, 26500, 19169};
    for (int expected : seed1) EXPECT_EQ(GameRand(), expected);

    GameSrand(12345);
    const int seed12345[] = {7584, 19164, 25795, 22125, 5828};
    for (int expected : seed12345) EXPECT_EQ(GameRand(), expected);

    // And a long run of the same sequence against the formula.
    GameSrand(12345);
    uint32_t state = 12345;
    for (int i = 0; i < 1000; ++i) {
        int r = GameRand();
        // An ASSERT, because after one wrong draw the rest would most likely differ too and flood
        // the report.
        ASSERT_EQ(r, static_cast<int>(NextByFormula(state))) << "draw " << i;
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
    }
}

// A draw is divided by 32768 and scaled, so a limit of 32768 returns the draw itself. The largest
// draw, 32767, stays below the limit: with 2.0 it gives about 1.99994.
TEST(BaseRandom, HelpersUseTheGenerator) {
    GameSrand(1);
    EXPECT_FLOAT_EQ(RandomFloat(32768.0f), 41.0f);
    EXPECT_STREQ(RandomShotSprite(), "spr_strzal2.tga");  // the second draw, 18467 & 3 == 3
    GameSrand(1);
    EXPECT_STREQ(RandomShotSprite(), "spr_strzal0.tga");  // 41 & 3 == 1
    EXPECT_EQ(RandomFloat(0.0f), 0.0f);
    for (int i = 0; i < 1000; ++i) {
        float r = RandomFloat(2.0f);
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 2.0f);
    }
}

}  // namespace
