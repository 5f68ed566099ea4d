// Windows-1250 to Unicode and back, through one table.
#include "platform/sys/CodePage.h"

namespace psys {

namespace {

// Unicode characters of the bytes 0x80..0xFF.
constexpr char16_t kHigh[128] = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Takes a code of at most 0xFFFF, which holds for the char16_t values Cp1250ToUnicode returns, so
// three bytes are the longest form. 0x0141 goes through the two-byte branch: 0x141 >> 6 is 5 and
// the low six bits are 1, giving C5 81. 0x20AC needs three bytes, E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace

char16_t Cp1250ToUnicode(unsigned char byte) { return byte < 0x80 ? char16_t(byte) : kHigh[byte - 0x80]; }

// ASCII maps to itself; the rest is a linear search whose index gives the byte back. 0x0141 stands
// at index 35 of kHigh, so it returns 0x80 + 35 = 0xA3. A returned '?' may be a real question mark
// or a missing character; the caller cannot tell them apart.
unsigned char UnicodeToCp1250(char32_t code) {
    if (code < 0x80) return static_cast<unsigned char>(code);
    for (int i = 0; i < 128; ++i)
        if (kHigh[i] == code) return static_cast<unsigned char>(0x80 + i);
    return '?';
}

std::string Cp1250ToUtf8(const std::string& bytes) {
    std::string out;
    // Only a lower bound: a byte from 0x80 up grows to two or three bytes of UTF-8.
    out.reserve(bytes.size());
    for (char b : bytes) AppendUtf8(out, Cp1250ToUnicode(static_cast<unsigned char>(b)));
    return out;
}

std::string Utf8ToCp1250(const std::string& utf8) {
    std::string out;
    size_t i = 0;
    const size_t n = utf8.size();
    while (i < n) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // Count of continuation bytes the lead byte announces; it also indexes kLeast below.
        int extra = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
        } else {
            out.push_back('?');  // a stray continuation byte or no UTF-8 lead at all
            ++i;
            continue;
        }
        // The last announced byte must lie inside the text, so a sequence cut off by the end is
        // refused before the loop reads it.
        bool ok = i + static_cast<size_t>(extra) < n;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char c = static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]);
            if ((c & 0xC0) != 0x80) ok = false;
            else code = (code << 6) | (c & 0x3F);
        }
        // Over-long forms would smuggle ASCII (a quote, a NUL) past the check.
        static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        // A refused sequence costs one '?' and one byte, not its announced length, so the bytes
        // after a broken lead are decoded afresh: C3 41 gives '?' and then 'A'. C0 80 decodes to
        // 0, below the least value 0x80 for two bytes, and is refused too.
        if (!ok || code < kLeast[extra] || code > 0x10FFFF) {
            out.push_back('?');
            ++i;
            continue;
        }
        // A well-formed character outside the table, a four-byte one included, gives a single '?'
        // and is skipped whole.
        out.push_back(static_cast<char>(UnicodeToCp1250(code)));
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

}  // namespace psys
