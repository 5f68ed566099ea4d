// Log files, line readers, script words, name comparison, number texts,
// bounded strings and the little-endian binary helpers.
#include "core/base/Base.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/base/Random.h"
#include "core/base/TextKeys.h"
#include "platform/fs/FileSystem.h"

namespace {

// WriteLog cuts its text at this many characters; the line end comes on top.
constexpr int kLogLineMax = 256;
constexpr int kWordLineMax = 512;  // lines this long or longer are not split into words
constexpr int kFirstWordMax = 127;
// RestOfLine and NthWord return this text itself in place of a result when the line is too long.
const char kTooLong[] = "_string too long!";

// The Windows-1250 lowering of ToLowerPl, one byte.
unsigned char LowerPl(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c - 'A' + 'a');
    // The cases lie above 0x7F, so callers must convert to unsigned char first: a negative char
    // would match none of them.
    switch (c) {
        case 0xA5: return 0xB9;  // A ogonek
        case 0xC6: return 0xE6;  // C acute
        case 0xCA: return 0xEA;  // E ogonek
        case 0xA3: return 0xB3;  // L stroke
        case 0xD1: return 0xF1;  // N acute
        case 0xD3: return 0xF3;  // O acute
        case 0x8C: return 0x9C;  // S acute
        case 0x8F: return 0x9F;  // Z acute
        case 0xAF: return 0xBF;  // Z dot
        default: return c;
    }
}

// One character of a text line; the '\r' of a CR LF pair reads as '\n'.
int GetLineChar(FILE* f) {
    int c = std::fgetc(f);
    if (c == '\r') {
        int next = std::fgetc(f);
        if (next == '\n') return '\n';
        // A '\r' that stands alone is returned as it is, and the character after it goes back for
        // the next call.
        if (next != EOF) std::ungetc(next, f);
    }
    return c;
}

bool PutByte(FILE* f, unsigned char b) { return std::fputc(b, f) != EOF; }

bool WriteU32(FILE* f, uint32_t v) {
    // Low byte first whatever the host's own order: 0x12345678 is written as 78 56 34 12.
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    return WriteBytes(f, b, 4) == 4;
}

bool ReadU32(FILE* f, uint32_t* v) {
    unsigned char b[4];
    // A short read leaves *v as it was.
    if (ReadBytes(f, b, 4) != 4) return false;
    *v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

// A damaged text in a save or settings block: the player sees it on the
// console, and the error log keeps it.
void ReportDamagedText(const char* line) {
    Console::Print(line);
    WriteLog(line);
}

}  // namespace

// Finds the size by seeking to the end and back, so the position is kept. -1 means that it cannot
// be told, as on a stream that does not seek; ReadString then goes without its length check.
long long BytesLeft(FILE* f) {
    const long pos = std::ftell(f);
    if (pos < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    std::fseek(f, pos, SEEK_SET);
    return end < pos ? -1 : static_cast<long long>(end) - pos;
}

// ---- logs ------------------------------------------------------------------

void WriteLine(FILE* f, const char* text, int n) {
    if (!f) return;
    if (text) {
        // Stops at n characters or at the terminator, whichever is first; a null text still gives
        // an empty line.
        for (int i = 0; i < n && text[i]; ++i) std::fputc(static_cast<unsigned char>(text[i]), f);
    }
    std::fputc('\n', f);
}

void WriteLog(const char* text, const char* file) {
    // Opened for appending and closed again for each line, so a line is handed to the system
    // before the call returns and does not wait in a buffer.
    FILE* f = pfs::Open(file ? file : "!error.txt", "a+t");
    if (!f) return;
    WriteLine(f, text, kLogLineMax);
    std::fclose(f);
}

void WriteTech(const char* text) {
    if (g_Settings.raporttechs) WriteLog(text, "!techs.txt");
}

void ResetLogs() {
    pfs::Delete("!error.txt");
    pfs::Delete("!subsets.txt");
    pfs::Delete("!techs.txt");
    pfs::Delete("!textures.txt");
}

// ---- line readers ------------------------------------------------------------

int ReadLineRaw(FILE* f, char* buffer, int limit) {
    // The buffer needs limit + 1 bytes, one for the terminator. A result of 0 can be an empty line
    // as well as the end of the file, so callers must test for the end themselves.
    if (!buffer || limit < 0) return 0;
    buffer[0] = 0;
    if (!f) return 0;
    int count = 0;
    int c = GetLineChar(f);
    while (c != '\n') {
        // With limit 4 the line "abcdef" gives "abcd"; the 'e' is dropped and the next call starts
        // at 'f'.
        if (count >= limit || c == EOF) break;  // the character just read is not kept
        buffer[count++] = static_cast<char>(c);
        c = GetLineChar(f);
    }
    buffer[count] = 0;
    return count;
}

int ReadLine(FILE* f, char* buffer, int limit) {
    if (!buffer || limit < 0) return 0;
    ReadLineRaw(f, buffer, limit);
    // The keys are expanded in place, which may need more room than the line read; the size passed
    // is that of the whole buffer, terminator included. The result is Expand's, not the raw
    // length.
    return TextKeys::Expand(buffer, limit + 1);
}

// ---- words -------------------------------------------------------------------

int CopyFirstWord(const char* text, char* word, int max) {
    int n = 0;
    // Leading spaces are not skipped, so a line that starts with one has an empty first word,
    // unlike in NthWord. `word` needs max + 1 bytes.
    while (n < max && text[n] && text[n] != ' ') {
        word[n] = text[n];
        ++n;
    }
    word[n] = 0;
    return n;
}

bool FirstWordIs(const char* line, const char* name) {
    if (!line || !name) return false;
    char word[kFirstWordMax + 1];
    // A longer first word is cut to 127 characters and compared in that form.
    CopyFirstWord(line, word, kFirstWordMax);
    return CompareNames(word, name) == 0;
}

const char* RestOfLine(const char* line) {
    static char result[kWordLineMax];
    // The buffer is shared by all calls: copy the result before the next one. It is cleared before
    // the line is read, so an earlier result passed in as `line` would read as empty.
    result[0] = 0;
    if (!line) return result;
    if (std::strlen(line) >= static_cast<size_t>(kWordLineMax)) return kTooLong;
    // Skips leading spaces, the first word and the spaces after it: "  set  volume 5" gives
    // "volume 5".
    const char* p = line;
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
    while (*p == ' ') ++p;
    StrCopy(result, p);
    return result;
}

const char* NthWord(const char* line, int n) {
    // Has its own buffer, apart from RestOfLine's, so one result of each can be held at once.
    static char result[kWordLineMax];
    result[0] = 0;
    if (!line || n < 0) return result;
    if (std::strlen(line) >= static_cast<size_t>(kWordLineMax)) return kTooLong;
    const char* p = line;
    // Words count from 0 and runs of spaces count as one gap: in "load  mesh 3" word 1 is "mesh",
    // and word 3 is empty.
    for (int i = 0;; ++i) {
        while (*p == ' ') ++p;
        if (!*p) return result;
        const char* start = p;
        while (*p && *p != ' ') ++p;
        if (i == n) {
            size_t len = static_cast<size_t>(p - start);
            std::memcpy(result, start, len);
            result[len] = 0;
            return result;
        }
    }
}

int CutAtSpace(char* text) {
    if (!text) return 0;
    int i = 0;
    while (text[i] && text[i] != ' ') ++i;
    text[i] = 0;
    return i;
}

int TrimRight(char* text) {
    if (!text) return 0;
    // The result is the index of the last character kept, not the length: "ab  " gives 1 and an
    // empty text -1. The first character is never removed, so a text of spaces keeps one and gives
    // 0.
    int i = static_cast<int>(std::strlen(text)) - 1;
    while (i >= 1 && text[i] == ' ') {
        text[i] = 0;
        --i;
    }
    return i;
}

// ---- names -------------------------------------------------------------------

int CompareNames(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    size_t la = std::strlen(a), lb = std::strlen(b);
    // Length decides before any letter does, so "b" sorts before "aa". This is a fixed order for
    // names, not an alphabetical one.
    if (la < lb) return -1;
    if (la > lb) return 1;
    for (size_t i = 0; i < la; ++i) {
        // Compared as signed bytes, so codes from 0x80 up sort before ASCII on every platform.
        // Only A to Z are folded: Polish letters that differ in case stay different here, while
        // ContainsNoCase treats them as equal.
        signed char x = static_cast<signed char>(FoldLower(a[i]));
        signed char y = static_cast<signed char>(FoldLower(b[i]));
        if (x < y) return -1;
        if (x > y) return 1;
    }
    return 0;
}

char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool CharEqualNoCase(char a, char b) { return FoldLower(a) == FoldLower(b); }

void ToLowerPl(char* text) {
    if (!text) return;
    for (; *text; ++text) *text = static_cast<char>(LowerPl(static_cast<unsigned char>(*text)));
}

bool ContainsNoCase(const char* text, const char* part) {
    // An empty text contains nothing, not even an empty part; an empty part is found in any other
    // text.
    if (!text || !part || !*text) return false;
    size_t lt = std::strlen(text), lp = std::strlen(part);
    if (lp > lt) return false;
    for (size_t i = 0; i + lp <= lt; ++i) {
        size_t j = 0;
        while (j < lp && LowerPl(static_cast<unsigned char>(text[i + j])) ==
                             LowerPl(static_cast<unsigned char>(part[j])))
            ++j;
        if (j == lp) return true;
    }
    return false;
}

bool IsValidFileName(const char* text) {
    if (!text) return false;
    // Spaces, slashes and colons fail, while the backslash passes, so a relative path with folders
    // is accepted. An empty text passes too.
    for (; *text; ++text) {
        char c = *text;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '!' || c == '-' || c == '.' || c == '\\' || c == '_';
        if (!ok) return false;
    }
    return true;
}

bool FileExists(const char* path) {
    if (!path || !*path) return false;
    // The test is an actual open, so a file that is there but cannot be read counts as missing.
    FILE* f = pfs::Open(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The tolerance itself still counts as equal; a NaN on either side gives false.
bool NearlyEqual(float a, float b, float tol) { return std::fabs(a - b) <= tol; }

// ---- numbers and text ------------------------------------------------------------

const char* TwoDigitText(int n) {
    static char result[16];
    // 7 gives "07", while -3 and 123 are written as they are.
    if (n >= 0 && n <= 9)
        std::snprintf(result, sizeof result, "0%d", n);
    else
        std::snprintf(result, sizeof result, "%d", n);
    return result;
}

void IntToText(int n, char* buffer) {
    // `buffer` must hold 12 bytes: "-2147483648" has 11 characters and needs a terminator.
    if (buffer) std::snprintf(buffer, 12, "%d", n);
}

namespace {
constexpr int kMaxDecimals = 30;

// Fixed text of |x| with `decimals` decimals cut from an 11-significant-digit
// conversion (the digits after the eleventh are zeros).
std::string FixedString(double x, int decimals) {
    x = std::fabs(x);
    std::string intPart, frac;
    if (x == 0.0) {
        intPart = "0";
    } else {
        char e[40];
        // 1234.5 becomes "1.2345000000e+03": the digits are 12345000000 and the exponent 3 puts
        // the point after four of them, so the parts are "1234" and "5000000".
        std::snprintf(e, sizeof e, "%.10e", x);  // d.dddddddddde+XX
        std::string digits;
        const char* p = e;
        for (; *p && *p != 'e'; ++p)
            if (*p >= '0' && *p <= '9') digits.push_back(*p);
        int exp = (*p == 'e') ? std::atoi(p + 1) : 0;
        int point = exp + 1;  // digits before the decimal point
        if (point <= 0) {
            intPart = "0";
            // For 0.05 the exponent is -2 and `point` -1, so one zero goes before the digits and
            // the fraction starts "05".
            frac = std::string(static_cast<size_t>(-point), '0') + digits;
        } else if (point >= static_cast<int>(digits.size())) {
            // From 1e11 up the eleven digits do not reach the point, and zeros fill the gap: 1e12
            // gets two.
            intPart = digits + std::string(static_cast<size_t>(point) - digits.size(), '0');
        } else {
            intPart = digits.substr(0, static_cast<size_t>(point));
            frac = digits.substr(static_cast<size_t>(point));
        }
    }
    // Surplus decimals are cut off, not rounded; FloatText relies on this to see the next digit
    // unchanged.
    if (static_cast<int>(frac.size()) > decimals)
        frac.resize(static_cast<size_t>(decimals));
    else
        frac.append(static_cast<size_t>(decimals) - frac.size(), '0');
    return intPart + "." + frac;
}

// Adds one to a string of decimal digits.
void IncrementDigits(std::string& digits) {
    // Nines turn to zero from the right until a digit can take the one: "199" gives "200", and
    // "99" grows to "100".
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
}
}  // namespace

const char* FixedText(float x, int decimals) {
    // Shared by all calls, so the text lasts until the next one. The longest is 39 digits, a point
    // and 30 decimals, which fits.
    static char result[96];
    if (decimals < 0) decimals = 0;
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    if (!std::isfinite(x)) {
        StrCopy(result, std::isnan(x) ? "nan" : "inf");
        return result;
    }
    // Neither rounded nor signed: -1.259 with two decimals gives "1.25".
    StrCopy(result, FixedString(x, decimals).c_str());
    return result;
}

const char* FloatText(float x, int decimals) {
    static char result[96];
    if (decimals < 0) decimals = 0;
    if (decimals > kMaxDecimals) decimals = kMaxDecimals;
    if (!std::isfinite(x)) {
        StrCopy(result, std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf"));
        return result;
    }
    // One decimal more than asked for is fetched, then taken off to decide the rounding. 2.996
    // with two decimals: the last digit 6 rounds up, "99" turns to "00" with a carry, and the 2
    // becomes 3, giving "3.00".
    std::string text = FixedString(x, decimals + 1);
    size_t dot = text.find('.');
    std::string intPart = text.substr(0, dot);
    std::string frac = text.substr(dot + 1);
    char last = frac.back();
    frac.pop_back();
    if (last >= '5') {
        bool carry = true;
        for (size_t i = frac.size(); i-- > 0 && carry;) {
            if (frac[i] == '9') {
                frac[i] = '0';
            } else {
                ++frac[i];
                carry = false;
            }
        }
        if (carry) IncrementDigits(intPart);  // the decimals are all zero now
    }
    // Zero has no sign even when it is negative, but a small negative that rounds to zero keeps
    // it: -0.001 with two decimals is "-0.00".
    std::string out = (std::signbit(x) && x != 0.0f) ? "-" : "";
    out += intPart;
    out += ".";
    out += frac;  // with no decimals the text still ends in its '.'
    StrCopy(result, out.c_str());
    return result;
}

int StrCopy(char* dst, size_t size, const char* src) {
    // Other than this case the result counts the terminator: "abc" into 8 bytes gives 4, and into
    // 3 bytes leaves "ab" and gives 3. A null source gives an empty text and 1.
    if (!dst || size == 0) return 0;
    size_t n = 0;
    if (src)
        while (n + 1 < size && src[n]) {
            dst[n] = src[n];
            ++n;
        }
    dst[n] = 0;
    return static_cast<int>(n) + 1;
}

int StrAppend(char* dst, size_t size, const char* text) {
    if (!dst || size == 0) return 0;
    size_t len = strnlen(dst, size);
    if (len >= size) {  // an unterminated destination is ended at its last byte
        dst[size - 1] = 0;
        return 1;
    }
    // The result counts the added part and its terminator, not the whole text: "cd" added to "ab"
    // gives 3.
    return StrCopy(dst + len, size - len, text);
}

int StrAppendInt(char* dst, size_t size, int n) {
    char text[12];
    IntToText(n, text);
    return StrAppend(dst, size, text);
}

int StrAppendFloat2(char* dst, size_t size, float x) { return StrAppend(dst, size, FloatText(x, 2)); }

// ---- random helpers --------------------------------------------------------------

float RandomFloat(float x) { return x * static_cast<float>(GameRand() & 0x7FFF) / 32768.0f; }

const char* RandomShotSprite() {
    static const char* const names[4] = {"spr_strzal.tga", "spr_strzal0.tga", "spr_strzal1.tga",
                                         "spr_strzal2.tga"};
    // The mask fits the table of four names; another number of names needs another way to pick.
    return names[GameRand() & 3];
}

// ---- binary ------------------------------------------------------------------------

int WriteBytes(FILE* f, const void* data, int n) {
    // The result is the number of bytes written, so callers compare it with n to find a failure.
    if (!f || !data || n <= 0) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    int done = 0;
    while (done < n && PutByte(f, p[done])) ++done;
    return done;
}

int ReadBytes(FILE* f, void* buf, int n) {
    if (!f || !buf || n <= 0) return 0;
    unsigned char* p = static_cast<unsigned char*>(buf);
    int done = 0;
    while (done < n) {
        int c = std::fgetc(f);
        if (c == EOF) break;
        p[done++] = static_cast<unsigned char>(c);
    }
    return done;
}

bool WriteInt(FILE* f, int32_t value) { return f && WriteU32(f, static_cast<uint32_t>(value)); }
bool WriteInt(FILE* f, const int32_t* value) { return value && WriteInt(f, *value); }

bool ReadInt(FILE* f, int32_t* out) {
    if (!f || !out) return false;
    uint32_t v;
    if (!ReadU32(f, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool WriteFloat(FILE* f, float value) {
    uint32_t bits;
    // The bits are copied, not converted, so every value, NaN included, reads back as it was.
    std::memcpy(&bits, &value, 4);
    return f && WriteU32(f, bits);
}
bool WriteFloat(FILE* f, const float* value) { return value && WriteFloat(f, *value); }

bool ReadFloat(FILE* f, float* out) {
    if (!f || !out) return false;
    uint32_t bits;
    if (!ReadU32(f, &bits)) return false;
    std::memcpy(out, &bits, 4);
    return true;
}

bool WriteVec3(FILE* f, const float* v3) {
    return f && v3 && WriteFloat(f, v3[0]) && WriteFloat(f, v3[1]) && WriteFloat(f, v3[2]);
}

bool ReadVec3(FILE* f, float* v3) {
    if (!f || !v3) return false;
    // Read into a temporary first, so that a file ending inside the vector leaves v3 untouched.
    float t[3];
    if (!ReadFloat(f, &t[0]) || !ReadFloat(f, &t[1]) || !ReadFloat(f, &t[2])) return false;
    v3[0] = t[0];
    v3[1] = t[1];
    v3[2] = t[2];
    return true;
}

bool WriteBool(FILE* f, int value) { return f && PutByte(f, value ? 1 : 0); }

bool ReadBool(FILE* f, bool* out) {
    if (!f || !out) return false;
    int c = std::fgetc(f);
    // The result is the value read, not success: false means a stored 0 or the end of the file. At
    // the end *out is left alone, so a value set beforehand tells the two apart.
    if (c == EOF) return false;
    *out = (c != 0);
    return c != 0;
}

bool ReadBool(FILE* f, unsigned char* out) {
    if (!f || !out) return false;
    int c = std::fgetc(f);
    if (c == EOF) return false;
    *out = (c != 0) ? 1 : 0;
    return c != 0;
}

bool WriteString(FILE* f, const char* text) {
    if (!f) return false;
    int32_t len = text ? static_cast<int32_t>(std::strlen(text)) : 0;
    // The length goes first and no terminator follows: "abc" is 03 00 00 00 61 62 63. A null or
    // empty text is a length of 0 alone and still succeeds.
    return WriteInt(f, len) && WriteBytes(f, text, len) == len;
}

bool ReadString(FILE* f, char* buffer, int bufferSize) {
    if (!f || !buffer || bufferSize <= 0) return false;
    // Emptied first, so a failure before any character is read leaves a valid empty text.
    buffer[0] = 0;
    int32_t len;
    if (!ReadInt(f, &len)) {
        ReportDamagedText("ReadString: the file ends before a text length");
        return false;
    }
    long long left = BytesLeft(f);
    // A damaged length is caught here, before it can drive the reading and skipping below.
    if (len < 0 || (left >= 0 && len > left)) {
        char line[96];
        std::snprintf(line, sizeof line, "ReadString: bad text length %d", static_cast<int>(len));
        ReportDamagedText(line);
        return false;
    }
    // A text that does not fit is cut and still succeeds: a length of 10 into 8 bytes keeps 7
    // characters and skips 3, which leaves the file at the next value.
    int keep = len < bufferSize - 1 ? len : bufferSize - 1;
    int got = ReadBytes(f, buffer, keep);
    buffer[got] = 0;
    if (got < keep) {
        ReportDamagedText("ReadString: the file ends inside a text");
        return false;
    }
    for (int i = keep; i < len; ++i) {  // the part that does not fit is skipped
        if (std::fgetc(f) == EOF) {
            ReportDamagedText("ReadString: the file ends inside a text");
            return false;
        }
    }
    return true;
}
