// The Windows-1250 table: bytes shown as Unicode and typed text back into
// bytes, with '?' for what the code page lacks.
#include <gtest/gtest.h>

#include <string>

#include "platform/sys/CodePage.h"

namespace {

TEST(SysCodePage, BytesAndCharactersBothWays) {
    struct Row {
        unsigned char byte;
        char16_t code;
    };
    // ASCII, the Polish letters spread over the table, the euro, the quotes,
    // the last byte and an unassigned one (kept as its own value).
    const Row rows[] = {{'A', u'A'}, {0x7F, 0x7F},  {0x80, 0x20AC}, {0x84, 0x201E}, {0x8C, 0x015A},
                        {0x9F, 0x017A}, {0xA3, 0x0141}, {0xA5, 0x0104}, {0xB3, 0x0142}, {0xB9, 0x0105},
                        {0xD3, 0x00D3}, {0xF3, 0x00F3}, {0xFF, 0x02D9}, {0x81, 0x0081}};
    for (const Row& r : rows) {
        EXPECT_EQ(psys::Cp1250ToUnicode(r.byte), r.code) << int(r.byte);
        EXPECT_EQ(psys::UnicodeToCp1250(r.code), r.byte) << int(r.code);
    }
}

TEST(SysCodePage, TypedTextBecomesBytesAndWhatIsMissingAQuestionMark) {
    // "Łódź" as a person types it.
    EXPECT_EQ(psys::Utf8ToCp1250("\xC5\x81\xC3\xB3\x64\xC5\xBA"), "\xA3\xF3\x64\x9F");
    struct Row {
        const char* utf8;
        const char* bytes;
    };
    const Row rows[] = {
        {"\xC3\xA5", "?"},                  // å: Latin-1, not in this code page
        {"\xE2\x82\xAC" "5", "\x80" "5"},   // the euro sign, three bytes of UTF-8
        {"\xE6\x97\xA5x", "?x"},            // a CJK character
        {"\xF0\x9F\x98\x80!", "?!"},        // outside the basic plane
        {"a\x80z", "a?z"},                  // a stray continuation byte
        {"\xC5", "?"},                      // cut short at the end
        {"\xC0\xA2", "??"},                 // an over-long quote is no quote
    };
    for (const Row& r : rows) EXPECT_EQ(psys::Utf8ToCp1250(r.utf8), r.bytes) << r.utf8;
}

TEST(SysCodePage, EveryByteComesBackFromItsUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
    const std::string utf8 = psys::Cp1250ToUtf8(all);
    EXPECT_EQ(utf8.substr(0, 3), "\x01\x02\x03");
    EXPECT_EQ(psys::Utf8ToCp1250(utf8), all);
}

}  // namespace
