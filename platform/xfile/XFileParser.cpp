// Tokenisers for the two .x encodings and the parser that turns their tokens
// into templates and data objects.
#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/sys/ByteOrder.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileTokens.h"

namespace xfile {

// ---------------------------------------------------------------- basics

bool Guid::operator==(const Guid& o) const {
    return d1 == o.d1 && d2 == o.d2 && d3 == o.d3 && std::memcmp(d4, o.d4, 8) == 0;
}

// A GUID equal to a default-built one counts as not given. The parser uses this to tell whether a
// reference or an object has one.
bool Guid::IsNull() const { return *this == Guid(); }

bool IsIntegerPrim(Prim p) {
    switch (p) {
        case Prim::Word: case Prim::DWord: case Prim::SWord: case Prim::SDWord:
        case Prim::Char: case Prim::UChar: case Prim::Byte:
            return true;
        default:
            return false;
    }
}

bool IsFloatPrim(Prim p) { return p == Prim::Float || p == Prim::Double; }

// Returns a reference, so an object without a template needs an empty string that outlives the
// call.
const std::string& DataObject::TemplateName() const {
    static const std::string none;
    return tmpl ? tmpl->name : none;
}

// Compares with the name in the template, not the spelling used in the file. An object written as
// "mesh" that FindObjectTemplate matched to Mesh therefore answers to "Mesh", while the argument
// here is case-sensitive.
bool DataObject::Is(const char* templateName) const {
    return tmpl && templateName && tmpl->name == templateName;
}

// ---------------------------------------------------------------- array sizes

namespace {

enum class ArraySize : uint8_t { Ok, NoValue, TooLarge };

// Element count of member m: the product of its dimensions, each a constant
// or the value of an earlier integer member (local[], -1 while unread). On
// NoValue, *unread (when given) is the dimension whose member has no value.
ArraySize CountElements(const Member& m, const int64_t* local, uint64_t& count, const Dim** unread = nullptr) {
    count = 1;
    if (!m.isArray) return ArraySize::Ok;
    for (const Dim& d : m.dims) {
        uint64_t n = d.fixed;
        if (!d.ref.empty()) {
            // An integer member holds -1 until it is read, and a negative value from the file is
            // refused the same way. refIndex is below zero while AddTemplate has not resolved the
            // dimension.
            if (d.refIndex < 0 || local[d.refIndex] < 0) {
                if (unread) *unread = &d;
                return ArraySize::NoValue;
            }
            n = uint64_t(local[d.refIndex]);
        }
        count *= n;
        // Checked after each factor: both factors are below 2^32 here, so the 64-bit product
        // cannot wrap before the test. Two dimensions of 70000 give 4900000000 and stop as
        // TooLarge, and a later dimension of 0 does not change that.
        if (count > 0xFFFFFFFFull) return ArraySize::TooLarge;
    }
    return ArraySize::Ok;
}

}  // namespace

// ---------------------------------------------------------------- tokens

namespace {

// The two lexers share these kinds so that one parser serves both encodings. TypeKw and Array come
// only from the binary form; in text such words arrive as Name and ParseTemplate recognises them.
enum class T : uint8_t {
    End, Error, Name, String, Integer, Float, GuidTok,
    OBrace, CBrace, OParen, CParen, OBracket, CBracket, OAngle, CAngle, Dot, Comma, Semicolon,
    Template, TypeKw, Array,
};

// Which field counts depends on t: i for Integer, d for Float, text for names and strings, guid
// for GuidTok, prim for TypeKw. text points into the input buffer, so it must be copied to outlive
// that buffer.
struct Tok {
    T t = T::End;
    int64_t i = 0;
    double d = 0;
    std::string_view text;
    Guid guid;
    Prim prim = Prim::None;
};

int HexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Equal without regard to ASCII letter case (names are bytes, not text).
bool EqualNoCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// None means the word is no primitive, and ParseTemplate then takes it as the name of another
// template. The string keywords share one type because their values are stored alike.
Prim PrimFromKeyword(std::string_view s) {
    struct K { const char* name; Prim p; };
    static const K kws[] = {
        {"WORD", Prim::Word}, {"DWORD", Prim::DWord}, {"SWORD", Prim::SWord}, {"SDWORD", Prim::SDWord},
        {"CHAR", Prim::Char}, {"UCHAR", Prim::UChar}, {"BYTE", Prim::Byte}, {"FLOAT", Prim::Float},
        {"DOUBLE", Prim::Double}, {"STRING", Prim::String}, {"LPSTR", Prim::String},
        {"CSTRING", Prim::String}, {"UNICODE", Prim::String},
    };
    for (const K& k : kws)
        if (EqualNoCase(s, k.name)) return k.p;
    return Prim::None;
}

// The values an integer member of this type takes (signed or unsigned form).
void IntRange(Prim prim, int64_t& lo, int64_t& hi) {
    // The default span joins the signed and unsigned 32-bit ranges, so a DWORD member accepts both
    // -1 and 4294967295. Both are stored as the same 32 bits.
    lo = -2147483648ll;
    hi = 4294967295ll;
    switch (prim) {
        case Prim::Word: case Prim::SWord: lo = -32768; hi = 65535; break;
        case Prim::Char: case Prim::UChar: case Prim::Byte: lo = -128; hi = 255; break;
        default: break;
    }
}

// Common face of the two encodings. Next gives one token at a time; Numbers is a faster route for
// runs of values and must leave the position so that Next can continue right after the last value
// taken. error holds the message that belongs to an Error token.
class Lexer {
public:
    virtual ~Lexer() = default;
    virtual void Next(Tok& t) = 0;
    virtual std::string Where() const = 0;
    // Appends up to `max` numbers for members of type `prim` (with the
    // separators between them) straight to `out`, as the token-by-token path
    // would store them, and returns how many. Stops before anything else: a
    // token that is no number, a number that does not fit, the end. `last`
    // receives the last value read as a signed number.
    size_t Numbers(Prim prim, std::vector<Item>& out, size_t max, int64_t& last) {
        // Strings have no bulk path; returning 0 sends ReadPrims to ReadScalar, which takes them
        // as tokens.
        if (prim == Prim::String || prim == Prim::None) return 0;
        NumberKind kind{prim, IsIntegerPrim(prim), 0, 0};
        IntRange(prim, kind.lo, kind.hi);
        return TakeNumbers(kind, out, max, last);
    }
    std::string error;

protected:
    struct NumberKind {
        Prim prim;
        bool wantInt;
        int64_t lo, hi;  // the range of an integer member
    };
    virtual size_t TakeNumbers(const NumberKind& kind, std::vector<Item>& out, size_t max, int64_t& last) = 0;
};

// Where a number of the text form ends (digits, an optional fraction and
// exponent after an optional sign); null when it has no digits.
const char* ScanNumber(const char* p, const char* end, bool& isFloat) {
    isFloat = false;
    bool digits = false;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    while (p < end && *p >= '0' && *p <= '9') { ++p; digits = true; }
    if (p < end && *p == '.') {
        isFloat = true;
        ++p;
        while (p < end && *p >= '0' && *p <= '9') { ++p; digits = true; }
    }
    // An exponent counts only when digits follow it; otherwise the number ends before the e. So
    // "2e" is read as the integer 2 and the e is left for the next token.
    if (digits && p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q < end && *q >= '0' && *q <= '9') {
            isFloat = true;
            p = q;
            while (p < end && *p >= '0' && *p <= '9') ++p;
        }
    }
    // "1." and ".5" both count as numbers, as digits on one side of the point are enough, while a
    // lone sign or point gives null.
    return digits ? p : nullptr;
}

// The common shapes of a text number read in one pass: an integer of up to
// 18 digits, or a decimal of up to 15 digits with digits on both sides of
// the point and no exponent. Such a decimal is its digits as an integer
// (exact in a double) divided by a power of ten (exact too), so the one
// rounded division gives the same double as a full conversion. Null for
// any other shape, which the full scan and conversion then read.
const char* QuickNumber(const char* p, const char* end, bool& isFloat, int64_t& i, double& d) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13,
                                       1e14, 1e15};
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* start = p;
    uint64_t m = 0;
    while (p < end && unsigned(*p - '0') < 10) m = m * 10 + unsigned(*p++ - '0');
    const ptrdiff_t whole = p - start;
    // Eighteen digits stay below 2^63, so the value fits int64_t with either sign. A longer run
    // may have wrapped m, and is left to the full conversion.
    if (whole == 0 || whole > 18) return nullptr;
    if (p == end || (*p != '.' && *p != 'e' && *p != 'E')) {
        isFloat = false;
        i = negative ? -int64_t(m) : int64_t(m);
        return p;
    }
    if (*p != '.') return nullptr;
    const char* frac = ++p;
    while (p < end && unsigned(*p - '0') < 10) m = m * 10 + unsigned(*p++ - '0');
    const ptrdiff_t digits = p - frac;
    // With at least one digit before the point and at most 15 in all, digits is at most 14 and
    // stays inside kTens.
    if (digits == 0 || whole + digits > 15 || (p < end && (*p == 'e' || *p == 'E'))) return nullptr;
    isFloat = true;
    // For "-12.50" m is 1250 and digits is 2, giving 1250 / 100 = 12.5, and the sign is put on
    // afterwards.
    d = double(m) / kTens[digits];
    if (negative) d = -d;
    return p;
}

// ---- text encoding

class TextLexer : public Lexer {
public:
    TextLexer(const char* p, const char* end) : m_p(p), m_end(end) {}

    std::string Where() const override { return "line " + std::to_string(m_line); }

    // Picks the token from its first character. Blanks and comments before it are skipped, and
    // once the end is reached every further call gives End.
    void Next(Tok& t) override {
        t = Tok();
        SkipBlank();
        if (m_p >= m_end) { t.t = T::End; return; }
        char c = *m_p;
        switch (c) {
            case '{': ++m_p; t.t = T::OBrace; return;
            case '}': ++m_p; t.t = T::CBrace; return;
            case '(': ++m_p; t.t = T::OParen; return;
            case ')': ++m_p; t.t = T::CParen; return;
            case '[': ++m_p; t.t = T::OBracket; return;
            case ']': ++m_p; t.t = T::CBracket; return;
            case ',': ++m_p; t.t = T::Comma; return;
            case ';': ++m_p; t.t = T::Semicolon; return;
            case '>': ++m_p; t.t = T::CAngle; return;
            case '<': LexGuid(t); return;
            case '"': LexString(t); return;
            default: break;
        }
        // A sign begins a number even if no digit follows, and the failure is then reported as a
        // malformed number. A point does so only before a digit; otherwise it is a Dot, as in the
        // "[...]" of an open template.
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' ||
            (c == '.' && m_p + 1 < m_end && m_p[1] >= '0' && m_p[1] <= '9')) {
            LexNumber(t);
            return;
        }
        if (c == '.') { ++m_p; t.t = T::Dot; return; }
        // Bytes of 0x80 and above are allowed in names, so non-ASCII names pass through unchanged.
        // Digits, '-' and '.' may follow the first character but not start a name.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (unsigned char)c >= 0x80) {
            const char* s = m_p;
            while (m_p < m_end) {
                char k = *m_p;
                if ((k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z') || (k >= '0' && k <= '9') ||
                    k == '_' || k == '-' || k == '.' || (unsigned char)k >= 0x80)
                    ++m_p;
                else
                    break;
            }
            t.t = T::Name;
            t.text = std::string_view(s, size_t(m_p - s));
            if (t.text == "template") t.t = T::Template;
            return;
        }
        Fail(t, std::string("unexpected character '") + (c >= 32 && c < 127 ? std::string(1, c) : "?") + "'");
    }

private:
    // Moves to the end as well, so that later calls give End and no tokens are made from what
    // follows the bad spot.
    void Fail(Tok& t, const std::string& msg) {
        t.t = T::Error;
        error = Where() + ": " + msg;
        m_p = m_end;
    }

    // A zero byte counts as blank. Both "#" and "//" start a comment that runs to the end of the
    // line; the newline itself is left so that the next round counts it.
    void SkipBlank() {
        while (m_p < m_end) {
            char c = *m_p;
            if (c == '\n') { ++m_line; ++m_p; }
            else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == 0) ++m_p;
            else if (c == '#' || (c == '/' && m_p + 1 < m_end && m_p[1] == '/')) {
                while (m_p < m_end && *m_p != '\n') ++m_p;
            } else
                break;
        }
    }

    // There are no escapes: the string runs to the next quote and may span lines, which are
    // counted on the way. text leaves out both quotes.
    void LexString(Tok& t) {
        const char* s = ++m_p;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\n') ++m_line;
            ++m_p;
        }
        if (m_p >= m_end) { Fail(t, "unterminated string"); return; }
        t.t = T::String;
        t.text = std::string_view(s, size_t(m_p - s));
        ++m_p;
    }

    // Tries the whole GUID on a copy of the position. When any part does not fit, only '<' is
    // consumed and returned as OAngle, so what follows is read again as ordinary tokens.
    void LexGuid(Tok& t) {
        // <XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX>
        const char* p = m_p + 1;
        while (p < m_end && (*p == ' ' || *p == '\t')) ++p;
        static const int groups[5] = {8, 4, 4, 4, 12};
        uint8_t bytes[16];
        int nb = 0;
        for (int g = 0; g < 5; ++g) {
            if (g > 0) {
                if (p >= m_end || *p != '-') { ++m_p; t.t = T::OAngle; return; }
                ++p;
            }
            for (int k = 0; k < groups[g]; k += 2) {
                if (p + 1 >= m_end) { ++m_p; t.t = T::OAngle; return; }
                int h = HexVal(p[0]), l = HexVal(p[1]);
                if (h < 0 || l < 0) { ++m_p; t.t = T::OAngle; return; }
                bytes[nb++] = uint8_t(h * 16 + l);
                p += 2;
            }
        }
        while (p < m_end && (*p == ' ' || *p == '\t')) ++p;
        if (p >= m_end || *p != '>') { ++m_p; t.t = T::OAngle; return; }
        m_p = p + 1;
        t.t = T::GuidTok;
        // Text writes each group with its highest digits first, so the bytes are joined in
        // big-endian order: "00000001" gives d1 = 1. The fields then compare equal to those the
        // binary form reads as little-endian numbers.
        t.guid.d1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
        t.guid.d2 = uint16_t(bytes[4] << 8 | bytes[5]);
        t.guid.d3 = uint16_t(bytes[6] << 8 | bytes[7]);
        std::memcpy(t.guid.d4, bytes + 8, 8);
    }

    void LexNumber(Tok& t) {
        bool isFloat = false;
        const char* p = ScanNumber(m_p, m_end, isFloat);
        if (!p) { Fail(t, "malformed number"); return; }
        // from_chars takes no leading '+', so it is stepped over; a '-' stays.
        const char* b = (*m_p == '+') ? m_p + 1 : m_p;
        m_p = p;
        if (isFloat) {
            double v = 0;
            auto r = std::from_chars(b, p, v);
            if (r.ec != std::errc() || r.ptr != p) { Fail(t, "malformed number"); return; }
            t.t = T::Float;
            t.d = v;
        } else {
            int64_t v = 0;
            auto r = std::from_chars(b, p, v);
            if (r.ec != std::errc() || r.ptr != p) { Fail(t, "integer out of range"); return; }
            t.t = T::Integer;
            t.i = v;
        }
    }

    // Each round remembers the position and the line before the separators. When no usable number
    // follows, both are put back, so Next sees the input as if the round had not happened. Numbers
    // already pushed in earlier rounds stay in out.
    size_t TakeNumbers(const NumberKind& kind, std::vector<Item>& out, size_t max, int64_t& last) override {
        const Prim prim = kind.prim;
        const bool wantInt = kind.wantInt;
        const int64_t lo = kind.lo, hi = kind.hi;
        size_t done = 0;
        while (done < max) {
            const char* save = m_p;
            const int line = m_line;
            for (;;) {
                SkipBlank();
                if (m_p < m_end && (*m_p == ',' || *m_p == ';')) ++m_p;
                else break;
            }
            bool isFloat = false;
            int64_t quickInt = 0;
            double quickFloat = 0;
            Item it;
            it.type = prim;
            bool ok = true;
            if (const char* q = QuickNumber(m_p, m_end, isFloat, quickInt, quickFloat)) {
                if (isFloat) {
                    ok = !wantInt;
                    it.d = quickFloat;
                } else {
                    ok = !wantInt || (quickInt >= lo && quickInt <= hi);
                    // In an integer member the value -1 is stored as 4294967295, while last keeps
                    // -1, so that it cannot pass for an array size.
                    if (wantInt) it.u = uint32_t(quickInt);
                    else it.d = double(quickInt);
                    last = quickInt;
                }
                if (!ok) {
                    m_p = save;
                    m_line = line;
                    break;
                }
                m_p = q;
                out.push_back(it);
                ++done;
                continue;
            }
            const char* p = ScanNumber(m_p, m_end, isFloat);
            ok = p != nullptr;
            if (ok) {
                const char* b = (*m_p == '+') ? m_p + 1 : m_p;
                if (isFloat) {
                    double v = 0;
                    auto r = std::from_chars(b, p, v);
                    ok = !wantInt && r.ec == std::errc() && r.ptr == p;
                    it.d = v;
                } else {
                    int64_t v = 0;
                    auto r = std::from_chars(b, p, v);
                    ok = r.ec == std::errc() && r.ptr == p && (!wantInt || (v >= lo && v <= hi));
                    if (wantInt) it.u = uint32_t(v);
                    else it.d = double(v);
                    last = v;
                }
            }
            if (!ok) {
                // Left to the token path, which reports what is wrong.
                m_p = save;
                m_line = line;
                break;
            }
            m_p = p;
            out.push_back(it);
            ++done;
        }
        return done;
    }

    const char* m_p;
    const char* m_end;
    // The lexer starts after the 16-byte header, which is still on the file's first line, so
    // counting from 1 matches the line numbers of the whole file.
    int m_line = 1;
};

// ---- binary encoding

class BinaryLexer : public Lexer {
public:
    // floatBits from the header chooses 4 or 8 bytes for the values of float lists. start skips
    // the header, while offsets still count from the file's first byte.
    BinaryLexer(const uint8_t* base, size_t size, size_t start, int floatBits)
        : m_base(base), m_size(size), m_pos(start), m_floatBytes(floatBits == 64 ? 8 : 4) {}

    std::string Where() const override { return "offset " + std::to_string(m_tokPos); }

    void Next(Tok& t) override {
        t = Tok();
        // Values of an open list come first. No end check is needed, as the list's full length was
        // compared with the file size when its header was read.
        if (m_listLeft > 0) {
            --m_listLeft;
            if (m_listFloat) {
                t.t = T::Float;
                if (m_floatBytes == 8) {
                    uint64_t bits = U64(m_pos);
                    double v;
                    std::memcpy(&v, &bits, 8);
                    t.d = v;
                } else {
                    uint32_t bits = U32(m_pos);
                    float v;
                    std::memcpy(&v, &bits, 4);
                    t.d = v;
                }
                m_pos += size_t(m_floatBytes);
            } else {
                t.t = T::Integer;
                t.i = U32(m_pos);
                m_pos += 4;
            }
            return;
        }
        m_tokPos = m_pos;
        if (m_pos >= m_size) { t.t = T::End; return; }
        if (m_size - m_pos < 2) { Fail(t, "token past the end of the file"); return; }
        uint16_t code = U16(m_pos);
        m_pos += 2;
        switch (code) {
            case tok::NAME:
            case tok::STRING: {
                uint32_t n;
                if (!Take32(n) || n > m_size - m_pos) { Fail(t, "text runs past the end of the file"); return; }
                t.t = code == tok::NAME ? T::Name : T::String;
                t.text = std::string_view(reinterpret_cast<const char*>(m_base + m_pos), n);
                m_pos += n;
                if (code == tok::STRING) {
                    // The terminator (',' or ';') follows; writers store it as a
                    // word or as a double word.
                    if (m_size - m_pos >= 2) {
                        uint16_t term = U16(m_pos);
                        if (term == tok::COMMA || term == tok::SEMICOLON) {
                            m_pos += 2;
                            // A double word terminator is the code followed by a zero word, so the
                            // zero is swallowed too. Left in place, it would be read as a token of
                            // its own.
                            if (m_size - m_pos >= 2 && U16(m_pos) == 0) m_pos += 2;
                        }
                    }
                }
                return;
            }
            case tok::INTEGER: {
                uint32_t v;
                if (!Take32(v)) { Fail(t, "integer past the end of the file"); return; }
                t.t = T::Integer;
                // Assigned from an unsigned value, so integers of the binary form are never
                // negative here. TakeNumbers relies on that and tests only the upper bound.
                t.i = v;
                return;
            }
            case tok::GUID: {
                if (m_size - m_pos < 16) { Fail(t, "GUID past the end of the file"); return; }
                t.t = T::GuidTok;
                t.guid.d1 = U32(m_pos);
                t.guid.d2 = U16(m_pos + 4);
                t.guid.d3 = U16(m_pos + 6);
                std::memcpy(t.guid.d4, m_base + m_pos + 8, 8);
                m_pos += 16;
                return;
            }
            case tok::INTEGER_LIST:
            case tok::FLOAT_LIST: {
                uint32_t n;
                if (!Take32(n)) { Fail(t, "list past the end of the file"); return; }
                size_t elem = code == tok::INTEGER_LIST ? 4 : size_t(m_floatBytes);
                // Computed in 64 bits so that a large n cannot wrap. Passing here is what lets the
                // list branch read without further checks.
                if (uint64_t(n) * elem > m_size - m_pos) { Fail(t, "list longer than the file"); return; }
                if (n == 0) { Next(t); return; }
                // The header gives no token itself; the state set here makes the call below return
                // the list's first value.
                m_listLeft = n;
                m_listFloat = code == tok::FLOAT_LIST;
                Next(t);
                return;
            }
            case tok::OBRACE: t.t = T::OBrace; return;
            case tok::CBRACE: t.t = T::CBrace; return;
            case tok::OPAREN: t.t = T::OParen; return;
            case tok::CPAREN: t.t = T::CParen; return;
            case tok::OBRACKET: t.t = T::OBracket; return;
            case tok::CBRACKET: t.t = T::CBracket; return;
            case tok::OANGLE: t.t = T::OAngle; return;
            case tok::CANGLE: t.t = T::CAngle; return;
            case tok::DOT: t.t = T::Dot; return;
            case tok::COMMA: t.t = T::Comma; return;
            case tok::SEMICOLON: t.t = T::Semicolon; return;
            case tok::TEMPLATE: t.t = T::Template; return;
            case tok::ARRAY: t.t = T::Array; return;
            case tok::WORD: t.t = T::TypeKw; t.prim = Prim::Word; return;
            case tok::DWORD: t.t = T::TypeKw; t.prim = Prim::DWord; return;
            case tok::FLOAT: t.t = T::TypeKw; t.prim = Prim::Float; return;
            case tok::DOUBLE: t.t = T::TypeKw; t.prim = Prim::Double; return;
            case tok::CHAR: t.t = T::TypeKw; t.prim = Prim::Char; return;
            case tok::UCHAR: t.t = T::TypeKw; t.prim = Prim::UChar; return;
            case tok::SWORD: t.t = T::TypeKw; t.prim = Prim::SWord; return;
            case tok::SDWORD: t.t = T::TypeKw; t.prim = Prim::SDWord; return;
            case tok::LPSTR: case tok::UNICODE: case tok::CSTRING:
                t.t = T::TypeKw; t.prim = Prim::String; return;
            default:
                Fail(t, "unknown token " + std::to_string(code));
                return;
        }
    }

    // Copies values straight out of lists instead of making a token for each. Each break leaves
    // m_pos and m_listLeft in step, so that Next continues with the first value not taken.
    size_t TakeNumbers(const NumberKind& kind, std::vector<Item>& out, size_t max, int64_t& last) override {
        const Prim prim = kind.prim;
        const bool wantInt = kind.wantInt;
        const int64_t hi = kind.hi;
        size_t done = 0;
        while (done < max) {
            if (m_listLeft == 0) {
                // Separators, then a list or a single integer.
                size_t p = m_pos;
                while (m_size - p >= 2 && (U16(p) == tok::COMMA || U16(p) == tok::SEMICOLON)) p += 2;
                // Both an integer and a list begin with a 2-byte code and a 4-byte number, so
                // fewer than 6 bytes hold neither. Only p has moved, so the separators are still
                // there for Next.
                if (m_size - p < 6) break;
                const uint16_t code = U16(p);
                const uint32_t n = U32(p + 2);
                if (code == tok::INTEGER) {
                    if (wantInt && int64_t(n) > hi) break;
                    m_tokPos = p;
                    m_pos = p + 6;
                    Item it;
                    it.type = prim;
                    if (wantInt) it.u = n;
                    else it.d = double(n);
                    last = n;
                    out.push_back(it);
                    ++done;
                    continue;
                }
                // An integer list may feed floating members, converted value by value, but a float
                // list does not feed integer ones.
                if (code != tok::INTEGER_LIST && !(code == tok::FLOAT_LIST && !wantInt)) break;
                const size_t elem = code == tok::INTEGER_LIST ? 4 : size_t(m_floatBytes);
                if (uint64_t(n) * elem > m_size - p - 6) break;  // the token path reports it
                m_tokPos = p;
                m_pos = p + 6;
                m_listLeft = n;
                m_listFloat = code == tok::FLOAT_LIST;
                // The list lies in the file, so its length is a sound bound
                // for the room its values take.
                if (out.capacity() - out.size() < n) out.reserve(out.size() + std::max<size_t>(n, out.size() / 2));
                continue;
            }
            if (m_listFloat && wantInt) break;
            // Inside a list, checked against the file's end when its header was
            // read: the wanted part goes over in one loop.
            size_t take = std::min<size_t>(max - done, m_listLeft);
            const uint8_t* src = m_base + m_pos;
            // Growing by at least half the present size keeps many short lists from causing a copy
            // of the whole vector each time. With 1000 items and 10 to add, room is made for 1500.
            if (out.capacity() - out.size() < take) out.reserve(out.size() + std::max(take, out.size() / 2));
            Item it;
            it.type = prim;
            size_t k = 0;
            if (!m_listFloat) {
                for (; k < take; ++k) {
                    const uint32_t v = psys::ReadLe32(src + 4 * k);
                    if (wantInt) {
                        // The value stays in the list, since only k values are counted off below;
                        // ReadScalar then takes it and reports the range.
                        if (int64_t(v) > hi) break;
                        it.u = v;
                    } else {
                        it.d = double(v);
                    }
                    out.push_back(it);
                }
                if (k > 0) last = psys::ReadLe32(src + 4 * (k - 1));
                m_pos += 4 * k;
            } else if (m_floatBytes == 4) {
                for (; k < take; ++k) {
                    it.d = psys::ReadLeFloat(src + 4 * k);
                    out.push_back(it);
                }
                m_pos += 4 * k;
            } else {
                for (; k < take; ++k) {
                    const uint64_t bits = uint64_t(psys::ReadLe32(src + 8 * k)) |
                                          uint64_t(psys::ReadLe32(src + 8 * k + 4)) << 32;
                    std::memcpy(&it.d, &bits, 8);
                    out.push_back(it);
                }
                m_pos += 8 * k;
            }
            // A list may outlast the call: one INTEGER_LIST of 3, 0, 1, 2 first gives the corner
            // count of a face and, in the next call, its three indices.
            m_listLeft -= uint32_t(k);
            done += k;
            if (k < take) break;
        }
        return done;
    }

private:
    // Clearing m_listLeft matters as much as the position: otherwise Next would go on reading list
    // values at the end of the file.
    void Fail(Tok& t, const std::string& msg) {
        t.t = T::Error;
        error = Where() + ": " + msg;
        m_pos = m_size;
        m_listLeft = 0;
    }
    uint16_t U16(size_t at) const { return psys::ReadLe16(m_base + at); }
    uint32_t U32(size_t at) const { return psys::ReadLe32(m_base + at); }
    uint64_t U64(size_t at) const { return uint64_t(U32(at)) | uint64_t(U32(at + 4)) << 32; }
    bool Take32(uint32_t& v) {
        if (m_size - m_pos < 4) return false;
        v = U32(m_pos);
        m_pos += 4;
        return true;
    }

    const uint8_t* m_base;
    size_t m_size;
    size_t m_pos;
    // Start of the token last read. It stays at the list's header while the values are handed out,
    // so an error inside a list names the list's offset.
    size_t m_tokPos = 0;
    int m_floatBytes;
    uint32_t m_listLeft = 0;
    bool m_listFloat = false;
};

// ---------------------------------------------------------------- parser

std::string GuidKey(const Guid& g) {
    // Packs the 4 + 2 + 2 + 8 bytes of the fields into a 16-byte string that can serve as a map
    // key. The bytes follow the machine's order, so the key is good for comparison in memory only.
    std::string k(16, '\0');
    std::memcpy(&k[0], &g.d1, 4);
    std::memcpy(&k[4], &g.d2, 2);
    std::memcpy(&k[6], &g.d3, 2);
    std::memcpy(&k[8], g.d4, 8);
    return k;
}

// Parser with one token of lookahead over either lexer. It declares templates in m_doc as it meets
// them, reads each object's data as its template dictates, and links references at the end.
class Parser {
public:
    // The budget caps how many values and structured elements one parse may take, at four per
    // input byte plus 4096; 1000 bytes allow 8096. Elements that read no input, such as structures
    // with empty arrays, would otherwise loop as often as a count in the file says.
    Parser(Lexer& lx, Document& doc, const Limits& lim, size_t inputSize)
        : m_lx(lx), m_doc(doc), m_lim(lim), m_budget(uint64_t(inputSize) * 4 + 4096) {}

    bool Run(std::string& error) {
        // References are resolved after all objects exist, so one may name an object that comes
        // later in the file.
        bool ok = ParseTop() && ResolveReferences();
        if (!ok) error = m_error.empty() ? "malformed file" : m_error;
        return ok;
    }

private:
    // ---- token helpers
    Tok& Peek() {
        // The result refers to the single lookahead slot, so it changes with the next Peek after a
        // Drop or Take. Code that holds it must read what it needs before moving on.
        if (!m_hasPeek) {
            m_lx.Next(m_peek);
            m_hasPeek = true;
        }
        return m_peek;
    }
    void Take(Tok& t) {
        t = Peek();
        m_hasPeek = false;
    }
    void Drop() { m_hasPeek = false; }

    bool Fail(const std::string& msg) {
        // The first message wins, so a later failure on the way out cannot hide the cause.
        if (m_error.empty()) {
            // A pending Error token means the lexer knows the real reason, and its message is used
            // instead of msg.
            if (Peek().t == T::Error) m_error = m_lx.error;
            else m_error = m_lx.Where() + ": " + msg;
        }
        return false;
    }
    bool Expect(T kind, const char* what) {
        Tok t;
        Take(t);
        if (t.t != kind) {
            // The Error token has been taken already, so Fail could not find it by peeking; the
            // lexer's message is copied here directly.
            if (t.t == T::Error) { m_error = m_lx.error; return false; }
            if (t.t == T::End) return Fail(std::string("file ends where ") + what + " was expected");
            return Fail(std::string(what) + " expected");
        }
        return true;
    }
    // Separators carry no meaning where this is called; missing or doubled ones are accepted.
    void SkipSeparators() {
        while (Peek().t == T::Comma || Peek().t == T::Semicolon) Drop();
    }

    // ---- file level
    bool ParseTop() {
        for (;;) {
            SkipSeparators();
            Tok& t = Peek();
            switch (t.t) {
                case T::End: return true;
                case T::Error: m_error = m_lx.error; return false;
                case T::Template:
                    Drop();
                    if (!ParseTemplate()) return false;
                    break;
                case T::Name: {
                    DataObject* o = ParseObject(0);
                    if (!o) return false;
                    m_doc.top.push_back(o);
                    break;
                }
                default:
                    return Fail("data object or template expected");
            }
        }
    }

    // The keyword has been taken by the caller. Reads the name, an optional GUID and the members
    // up to '}' or the bracketed restriction. AddTemplate then resolves types and sizes, so a
    // template can use only standard templates and those declared before it.
    bool ParseTemplate() {
        if (m_doc.DeclaredTemplates().size() >= m_lim.maxTemplates) return Fail("too many templates");
        Template tp;
        Tok t;
        Take(t);
        if (t.t != T::Name) return Fail("template name expected");
        tp.name = std::string(t.text);
        if (!Expect(T::OBrace, "'{'")) return false;
        if (Peek().t == T::GuidTok) {
            Take(t);
            tp.guid = t.guid;
        }
        for (;;) {
            Take(t);
            if (t.t == T::CBrace) break;
            if (t.t == T::OBracket) {
                if (!ParseRestriction(tp)) return false;
                if (!Expect(T::CBrace, "'}' closing the template")) return false;
                break;
            }
            Member m;
            if (t.t == T::Array || (t.t == T::Name && t.text == "array")) {
                m.isArray = true;
                Take(t);
            }
            if (t.t == T::TypeKw) {
                m.prim = t.prim;
            } else if (t.t == T::Name) {
                m.prim = PrimFromKeyword(t.text);
                if (m.prim == Prim::None) m.typeName = std::string(t.text);
            } else {
                if (t.t == T::Error) { m_error = m_lx.error; return false; }
                return Fail("member type expected in template " + tp.name);
            }
            Take(t);
            if (t.t != T::Name) return Fail("member name expected in template " + tp.name);
            m.name = std::string(t.text);
            if (m.isArray) {
                if (Peek().t != T::OBracket) return Fail("array size expected in template " + tp.name);
                while (Peek().t == T::OBracket) {
                    Drop();
                    Dim d;
                    Take(t);
                    // A size is either a constant from 0 to 4294967295 or the name of an earlier
                    // member; AddTemplate turns the name into an index.
                    if (t.t == T::Integer && t.i >= 0 && t.i <= 0xFFFFFFFFll) d.fixed = uint32_t(t.i);
                    else if (t.t == T::Name) d.ref = std::string(t.text);
                    else return Fail("array size expected in template " + tp.name);
                    if (!Expect(T::CBracket, "']'")) return false;
                    m.dims.push_back(d);
                }
            }
            if (Peek().t == T::Semicolon) Drop();
            if (tp.members.size() >= 1024) return Fail("too many members in template " + tp.name);
            tp.members.push_back(std::move(m));
        }
        std::string err;
        if (!m_doc.AddTemplate(tp, err)) return Fail(err);
        m_doc.NoteDeclared(tp.name);
        return true;
    }

    // The '[' has been taken. Dots make the template open; otherwise names up to ']' are listed,
    // each with an optional GUID that is dropped. A template without brackets keeps the
    // restriction it was built with.
    bool ParseRestriction(Template& tp) {
        Tok t;
        if (Peek().t == T::Dot) {
            while (Peek().t == T::Dot) Drop();
            tp.restriction = Template::Restriction::Open;
            return Expect(T::CBracket, "']'");
        }
        tp.restriction = Template::Restriction::Restricted;
        for (;;) {
            Take(t);
            if (t.t == T::CBracket) return true;
            if (t.t == T::Comma) continue;
            if (t.t == T::Name) {
                tp.allowed.emplace_back(t.text);
                if (Peek().t == T::GuidTok) Drop();
                continue;
            }
            if (t.t == T::Error) { m_error = m_lx.error; return false; }
            return Fail("bad restriction list in template " + tp.name);
        }
    }

    // On entry the template name is the next token. The data the template requires comes first,
    // then children until '}': nested objects, and references in braces. The result is owned by
    // m_doc; null means that an error has been recorded.
    DataObject* ParseObject(int depth) {
        // Nesting in the file drives the recursion of this method, so the limit bounds the stack
        // it uses.
        if (depth >= m_lim.maxDepth) { Fail("data objects nested too deeply"); return nullptr; }
        if (m_doc.ObjectCount() >= m_lim.maxObjects) { Fail("too many data objects"); return nullptr; }
        Tok t;
        Take(t);
        std::string tname(t.text);
        const Template* tp = m_doc.FindObjectTemplate(tname);
        if (!tp) { Fail("unknown template '" + tname + "'"); return nullptr; }
        DataObject* o = m_doc.NewObject();
        o->tmpl = tp;
        if (Peek().t == T::Name) {
            Take(t);
            o->name = std::string(t.text);
        }
        if (Peek().t == T::GuidTok) {
            Take(t);
            o->guid = t.guid;
        }
        if (!Expect(T::OBrace, "'{'")) return nullptr;
        if (!ParseMembers(*tp, *o, depth)) return nullptr;
        for (;;) {
            SkipSeparators();
            Tok& p = Peek();
            if (p.t == T::CBrace) { Drop(); return o; }
            if (p.t == T::Name) {
                DataObject* c = ParseObject(depth + 1);
                if (!c) return nullptr;
                Child ch;
                ch.object = c;
                o->children.push_back(std::move(ch));
                continue;
            }
            if (p.t == T::OBrace) {
                Drop();
                Child ch;
                // A name, a GUID or both may be given. The object itself is filled in later by
                // ResolveReferences.
                ch.isReference = true;
                if (Peek().t == T::Name) {
                    Take(t);
                    ch.refName = std::string(t.text);
                }
                if (Peek().t == T::GuidTok) {
                    Take(t);
                    ch.refGuid = t.guid;
                }
                if (ch.refName.empty() && ch.refGuid.IsNull()) { Fail("empty reference"); return nullptr; }
                if (!Expect(T::CBrace, "'}' closing the reference")) return nullptr;
                o->children.push_back(std::move(ch));
                continue;
            }
            if (p.t == T::Error) { m_error = m_lx.error; return nullptr; }
            if (p.t == T::End) { Fail("file ends inside " + tp->name + " object"); return nullptr; }
            Fail("unexpected data in " + tp->name + " object");
            return nullptr;
        }
    }

    // Values are flattened: members of nested templates append to the same o.data in order, with
    // no marks between them. Reading them back therefore needs knowledge of the layout, which
    // WalkTemplate takes from the template. depth carries on from the object.
    bool ParseMembers(const Template& tp, DataObject& o, int depth) {
        if (depth >= m_lim.maxDepth) return Fail("template members nested too deeply");
        // Values of the plain integer members seen so far, for array sizes.
        int64_t localSmall[16];
        std::vector<int64_t> localBig;
        int64_t* local = localSmall;
        // Templates of up to 16 members avoid a heap allocation, which counts because this may run
        // once per element of a structured array. -1 marks a member with no value yet.
        if (tp.members.size() > 16) {
            localBig.assign(tp.members.size(), -1);
            local = localBig.data();
        } else {
            std::fill(localSmall, localSmall + 16, -1);
        }
        for (size_t mi = 0; mi < tp.members.size(); ++mi) {
            const Member& m = tp.members[mi];
            uint64_t count = 1;
            const Dim* unread = nullptr;
            switch (CountElements(m, local, count, &unread)) {
                case ArraySize::Ok: break;
                case ArraySize::NoValue: return Fail("array size '" + unread->ref + "' has no value in " + tp.name);
                case ArraySize::TooLarge: return Fail("array too large in " + tp.name);
            }
            if (m.prim != Prim::None) {
                int64_t v = -1;
                if (!ReadPrims(m.prim, o, count, v)) return false;
                // Only single integers can serve as sizes; the index mi matches the refIndex set
                // by AddTemplate.
                if (!m.isArray && IsIntegerPrim(m.prim)) local[mi] = v;
                continue;
            }
            if (!m.type) return Fail("member type '" + m.typeName + "' is unknown");
            // Elements made of one primitive type throughout (vectors,
            // coordinates, colours, matrices) are read as one run of values.
            Prim flat = Prim::None;
            // A template of three FLOAT members has FlatSize 3, so an array of 100 of them is one
            // run of 300 values. count is below 2^32 and k at most 4096, so the product fits 64
            // bits.
            if (uint32_t k = FlatSize(*m.type, flat, 0)) {
                int64_t v;
                if (!ReadPrims(flat, o, count * k, v)) return false;
                continue;
            }
            // Elements that are a count and that many values (faces) are
            // read without a walk of their template each.
            if (IsCountedList(*m.type)) {
                const Prim countPrim = m.type->members[0].prim, valuePrim = m.type->members[1].prim;
                for (uint64_t e = 0; e < count; ++e) {
                    if (m_budget-- == 0) return Fail("array counts larger than the data");
                    int64_t n = -1;
                    if (!ReadPrims(countPrim, o, 1, n)) return false;
                    if (n < 0) return Fail("array size '" + m.type->members[1].dims[0].ref + "' has no value in " +
                                           m.type->name);
                    int64_t v;
                    if (!ReadPrims(valuePrim, o, uint64_t(n), v)) return false;
                }
                continue;
            }
            for (uint64_t e = 0; e < count; ++e) {
                // An element may hold no values at all, so it is charged by itself; the values it
                // reads are charged in ReadPrims.
                if (m_budget-- == 0) return Fail("array counts larger than the data");
                if (!ParseMembers(*m.type, o, depth + 1)) return false;
            }
        }
        return true;
    }

    // A template of two members: an integer count, then an array of values
    // of a primitive type whose one dimension is that count.
    static bool IsCountedList(const Template& tp) {
        if (tp.members.size() != 2) return false;
        const Member& n = tp.members[0];
        const Member& v = tp.members[1];
        return !n.isArray && IsIntegerPrim(n.prim) && v.isArray && v.prim != Prim::None && v.prim != Prim::String &&
               v.dims.size() == 1 && v.dims[0].refIndex == 0;
    }

    // The number of values of one primitive type that an instance of tp
    // always holds (its members all of that type, with fixed sizes); 0 when
    // its members differ or an array has a counted size.
    static uint32_t FlatSize(const Template& tp, Prim& prim, int depth) {
        // Returning 0 for deep nesting is no error; the caller then reads the elements another
        // way. prim is shared down the recursion: the first primitive found sets it and the others
        // must agree.
        if (depth > 8 || tp.members.empty()) return 0;
        uint64_t total = 0;
        for (const Member& m : tp.members) {
            uint64_t n = 1;
            for (const Dim& d : m.dims) {
                if (!d.ref.empty()) return 0;
                n *= d.fixed;
                if (n > 4096) return 0;
            }
            if (m.prim == Prim::None) {
                if (!m.type) return 0;
                n *= FlatSize(*m.type, prim, depth + 1);
                if (n == 0) return 0;
            } else {
                if (m.prim == Prim::String || (prim != Prim::None && prim != m.prim)) return 0;
                prim = m.prim;
            }
            total += n;
            if (total > 4096) return 0;
        }
        return uint32_t(total);
    }

    // Reads `count` values of one primitive type, as many at a time as the
    // lexer can give; `last` receives the last one as a signed number.
    bool ReadPrims(Prim prim, DataObject& o, uint64_t count, int64_t& last) {
        // Every value takes input, so the count needs no check of its own:
        // a count larger than the data ends where the data does.
        uint64_t done = 0;
        while (done < count) {
            if (m_budget == 0) return Fail("array counts larger than the data");
            // A peeked token has already left the lexer, so it must go through ReadScalar before a
            // bulk read may continue; otherwise values would be stored out of order.
            if (!m_hasPeek) {
                const size_t want = size_t(std::min<uint64_t>({count - done, m_budget, size_t(-1)}));
                const size_t n = m_lx.Numbers(prim, o.data, want, last);
                done += n;
                m_budget -= n;
                if (done == count) break;
                if (m_budget == 0) return Fail("array counts larger than the data");
            }
            // Takes the value the bulk read stopped at, or records why it cannot; after a success
            // the loop tries the bulk read again.
            if (!ReadScalar(prim, o, last)) return false;
            ++done;
            --m_budget;
        }
        return true;
    }

    bool ReadScalar(Prim prim, DataObject& o, int64_t& value) {
        SkipSeparators();
        Tok t;
        Take(t);
        if (t.t == T::Error) { m_error = m_lx.error; return false; }
        Item it;
        it.type = prim;
        if (IsIntegerPrim(prim)) {
            if (t.t != T::Integer) {
                if (t.t == T::End) return Fail("file ends inside data");
                if (t.t == T::CBrace) return Fail("data shorter than its counts");
                return Fail("integer expected");
            }
            int64_t v = t.i;
            int64_t lo, hi;
            IntRange(prim, lo, hi);
            if (v < lo || v > hi) return Fail("integer out of range");
            it.u = uint32_t(v);
            value = v;  // a negative value never serves as an array size
        } else if (IsFloatPrim(prim)) {
            if (t.t == T::Float) it.d = t.d;
            else if (t.t == T::Integer) it.d = double(t.i);
            else {
                if (t.t == T::End) return Fail("file ends inside data");
                if (t.t == T::CBrace) return Fail("data shorter than its counts");
                return Fail("number expected");
            }
        } else {
            if (t.t != T::String) {
                if (t.t == T::End) return Fail("file ends inside data");
                if (t.t == T::CBrace) return Fail("data shorter than its counts");
                return Fail("string expected");
            }
            // The item holds the index of the string in o.strings, which Cursor::Str follows.
            it.u = uint32_t(o.strings.size());
            o.strings.emplace_back(t.text);
        }
        o.data.push_back(it);
        return true;
    }

    // Collects the objects in file order, so for repeated names the first one wins, as emplace
    // keeps the earlier entry. A reference may point to any object, even an enclosing one, so
    // walks over the children must not follow references blindly.
    bool ResolveReferences() {
        std::unordered_map<std::string, DataObject*> byName;
        std::unordered_map<std::string, DataObject*> byGuid;  // made on the first GUID reference
        std::vector<DataObject*> all;
        std::vector<DataObject*> stack(m_doc.top.rbegin(), m_doc.top.rend());
        while (!stack.empty()) {
            DataObject* o = stack.back();
            stack.pop_back();
            all.push_back(o);
            if (!o->name.empty()) byName.emplace(o->name, o);
            for (auto it = o->children.rbegin(); it != o->children.rend(); ++it)
                if (!it->isReference) stack.push_back(it->object);
        }
        for (DataObject* o : all) {
            for (Child& c : o->children) {
                if (!c.isReference) continue;
                // A name takes precedence; a GUID given with it is not compared.
                if (!c.refName.empty()) {
                    auto f = byName.find(c.refName);
                    if (f != byName.end()) c.object = f->second;
                } else {
                    if (byGuid.empty())
                        for (DataObject* k : all)
                            if (!k->guid.IsNull()) byGuid.emplace(GuidKey(k->guid), k);
                    auto f = byGuid.find(GuidKey(c.refGuid));
                    if (f != byGuid.end()) c.object = f->second;
                }
                if (!c.object) {
                    m_error = "reference to unknown object '" + c.refName + "'";
                    return false;
                }
            }
        }
        return true;
    }

    Lexer& m_lx;
    Document& m_doc;
    const Limits& m_lim;
    uint64_t m_budget;
    Tok m_peek;
    bool m_hasPeek = false;
    std::string m_error;
};

const Template* g_noTemplate = nullptr;

}  // namespace

// ---------------------------------------------------------------- document

Document::Document() {
    // The standard set is parsed once into a document of its own.
    static const Document* standard = [] {
        // Built with the int constructor, because the default one would enter this same static
        // initialisation again. The document is never deleted, as documents made by the default
        // constructor point into its template map.
        Document* scratch = new Document(0);
        std::string err;
        const char* text = StandardTemplateText();
        Parse(text, std::strlen(text), *scratch, err);
        return scratch;
    }();
    m_standard = &standard->m_templates;
}

Document::Document(int) {}

// The file's own templates hide standard ones of the same name.
const Template* Document::FindTemplate(const std::string& name) const {
    auto f = m_templates.find(name);
    if (f != m_templates.end()) return f->second.get();
    if (m_standard) {
        auto g = m_standard->find(name);
        if (g != m_standard->end()) return g->second.get();
    }
    return g_noTemplate;
}

// Data objects may spell the template name in another letter case; the exact match is tried first.
// A spelling that fits two different templates gives null: with "Node" and "NODE" declared, "node"
// finds neither, and the parser reports it as unknown.
const Template* Document::FindObjectTemplate(const std::string& name) const {
    if (const Template* t = FindTemplate(name)) return t;
    const Template* found = nullptr;
    for (const auto& [key, t] : m_templates) {
        if (!EqualNoCase(key, name)) continue;
        if (found) return nullptr;  // ambiguous
        found = t.get();
    }
    if (m_standard)
        for (const auto& [key, t] : *m_standard) {
            // A standard template restated by the file counts once.
            if (!EqualNoCase(key, name) || m_templates.count(key)) continue;
            if (found) return nullptr;
            found = t.get();
        }
    return found;
}

// Works on a copy and stores it only when all is resolved, so a failure leaves the document
// unchanged. A member's type must exist already, which together with the test for its own name
// keeps templates free of cycles.
bool Document::AddTemplate(const Template& t, std::string& error) {
    auto nt = std::make_unique<Template>(t);
    for (size_t i = 0; i < nt->members.size(); ++i) {
        Member& m = nt->members[i];
        if (m.prim == Prim::None) {
            if (m.typeName == nt->name) {
                error = "template " + nt->name + " contains itself";
                return false;
            }
            m.type = FindTemplate(m.typeName);
            if (!m.type) {
                error = "template " + nt->name + " uses unknown type '" + m.typeName + "'";
                return false;
            }
        }
        for (Dim& d : m.dims) {
            if (d.ref.empty()) continue;
            // Worked out anew here. Searching only the members before i ensures that the size has
            // been read when the array is reached; with equal names the last one wins.
            d.refIndex = -1;
            for (size_t k = 0; k < i; ++k) {
                const Member& prev = nt->members[k];
                if (prev.name == d.ref && !prev.isArray && IsIntegerPrim(prev.prim)) d.refIndex = int(k);
            }
            if (d.refIndex < 0) {
                error = "template " + nt->name + ": array size '" + d.ref + "' is not an earlier integer member";
                return false;
            }
        }
    }
    // A replaced template may be in use by members of others: keep the old
    // one alive by leaking nothing but keeping ownership in a graveyard.
    auto f = m_templates.find(nt->name);
    if (f != m_templates.end()) {
        m_retired.push_back(std::move(f->second));
        f->second = std::move(nt);
    } else {
        m_templates.emplace(nt->name, std::move(nt));
    }
    return true;
}

// Objects are held by pointer, so growing m_objects does not move them and addresses handed out
// earlier stay valid.
DataObject* Document::NewObject() {
    m_objects.push_back(std::make_unique<DataObject>());
    return m_objects.back().get();
}

// Returns the first match in file order, depth first. References are skipped, so the walk stays on
// the tree of nested objects and ends. The comparison is case-sensitive.
DataObject* Document::FindObject(const std::string& name) const {
    std::vector<DataObject*> stack(top.rbegin(), top.rend());
    while (!stack.empty()) {
        DataObject* o = stack.back();
        stack.pop_back();
        if (o->name == name) return o;
        for (auto it = o->children.rbegin(); it != o->children.rend(); ++it)
            if (!it->isReference) stack.push_back(it->object);
    }
    return nullptr;
}

// ---------------------------------------------------------------- entry points

bool Parse(const void* bytes, size_t size, Document& doc, std::string& error, const Limits& limits) {
    error.clear();
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    // The size is tested first, so the compare never reads a null or short buffer. The 16 bytes
    // are the signature, four version digits, the encoding in four characters and the float size
    // in four digits.
    if (size < 16 || std::memcmp(b, "xof ", 4) != 0) {
        error = "not a .x file (no \"xof \" header)";
        return false;
    }
    auto digits = [&](size_t at) {
        for (size_t k = at; k < at + 4; ++k)
            if (b[k] < '0' || b[k] > '9') return false;
        return true;
    };
    // Only the major half of the version must be "03"; the minor may be any two digits, so "0302"
    // and "0303" both pass.
    if (!digits(4) || b[4] != '0' || b[5] != '3') {
        error = "unsupported .x file version";
        return false;
    }
    std::string_view fmt(reinterpret_cast<const char*>(b + 8), 4);
    std::string_view fsz(reinterpret_cast<const char*>(b + 12), 4);
    int floatBits;
    if (fsz == "0032") floatBits = 32;
    else if (fsz == "0064") floatBits = 64;
    else {
        error = "unsupported float size in .x header";
        return false;
    }
    doc.floatBits = floatBits;
    if (fmt == "tzip" || fmt == "bzip") {
        error = "compressed .x files are not supported";
        return false;
    }
    if (fmt == "txt ") {
        doc.binary = false;
        // The lexer points into the caller's bytes, but names and strings are copied into doc, so
        // the buffer is needed only for the length of this call.
        TextLexer lx(reinterpret_cast<const char*>(b + 16), reinterpret_cast<const char*>(b + size));
        Parser p(lx, doc, limits, size);
        return p.Run(error);
    }
    if (fmt == "bin ") {
        doc.binary = true;
        BinaryLexer lx(b, size, 16, floatBits);
        Parser p(lx, doc, limits, size);
        return p.Run(error);
    }
    error = "unknown .x encoding";
    return false;
}

// ---------------------------------------------------------------- data access

namespace {

// Advances pos over one instance of a template's members; false when the
// stream does not fit the template.
bool WalkTemplate(const Template& tp, const DataObject& o, size_t& pos, int depth);

// Advances pos over member mi (its `count` elements) of a template instance at
// nesting depth `depth`, noting integer values in local[] for later array sizes.
bool WalkMember(const Member& m, size_t mi, const DataObject& o, size_t& pos, int64_t* local, int depth,
                uint64_t& count) {
    if (CountElements(m, local, count) != ArraySize::Ok) return false;
    if (m.prim != Prim::None) {
        // pos is not past the end of the data at this point, so the subtraction cannot wrap. As a
        // single member has a count of 1, the test also covers the item read on the next line.
        if (count > o.data.size() - pos) return false;
        if (!m.isArray && IsIntegerPrim(m.prim)) local[mi] = o.data[pos].u;
        pos += size_t(count);
        return true;
    }
    for (uint64_t e = 0; e < count; ++e) {
        if (pos > o.data.size()) return false;
        if (!m.type || !WalkTemplate(*m.type, o, pos, depth + 1)) return false;
    }
    return true;
}

// Follows the layout that ParseMembers stored, but only moves pos over the values and makes
// nothing. The two must agree on member order and array sizes, or pos would drift away from the
// members.
bool WalkTemplate(const Template& tp, const DataObject& o, size_t& pos, int depth) {
    if (depth > 64) return false;
    int64_t localSmall[16];
    std::vector<int64_t> localBig;
    int64_t* local = localSmall;
    if (tp.members.size() > 16) {
        localBig.assign(tp.members.size(), -1);
        local = localBig.data();
    } else {
        std::fill(localSmall, localSmall + 16, -1);
    }
    for (size_t mi = 0; mi < tp.members.size(); ++mi) {
        uint64_t count = 1;
        if (!WalkMember(tp.members[mi], mi, o, pos, local, depth, count)) return false;
    }
    return pos <= o.data.size();
}

}  // namespace

// Walks the members before the wanted one to learn where it starts, and returns the first with
// that name. After one integer, an array of 4 elements of three floats gives first 1, itemCount 12
// and elements 4.
bool FindMember(const DataObject& obj, const char* name, MemberView& out) {
    if (!obj.tmpl || !name) return false;
    const Template& tp = *obj.tmpl;
    size_t pos = 0;
    // Walk the members one by one so that array sizes see the values read so far.
    std::vector<int64_t> local(tp.members.size(), -1);
    for (size_t mi = 0; mi < tp.members.size(); ++mi) {
        const Member& m = tp.members[mi];
        uint64_t count = 1;
        const size_t start = pos;
        if (!WalkMember(m, mi, obj, pos, local.data(), 0, count)) return false;
        if (m.name == name) {
            out.member = &m;
            out.first = start;
            out.itemCount = pos - start;
            out.elements = uint32_t(count);
            return true;
        }
    }
    return false;
}

// Takes integer items only, without converting from floating types. On failure the position does
// not move, as in the other reads here, so the caller can try another type.
bool Cursor::U32(uint32_t& v) {
    if (m_pos >= m_obj->data.size()) return false;
    const Item& it = m_obj->data[m_pos];
    if (!IsIntegerPrim(it.type)) return false;
    v = it.u;
    ++m_pos;
    return true;
}

// Also takes integer items, converted to float. v is untouched when the item is refused.
bool Cursor::F32(float& v) {
    if (m_pos >= m_obj->data.size()) return false;
    const Item& it = m_obj->data[m_pos];
    if (IsFloatPrim(it.type)) {
        // Only a finite float: a double past the float range has no float
        // value, and NaN or an infinity is no position, weight or colour
        // (the comparison is false for NaN).
        if (!(it.d >= -double(FLT_MAX) && it.d <= double(FLT_MAX))) return false;
        v = float(it.d);
    } else if (IsIntegerPrim(it.type)) v = float(it.u);
    else return false;
    ++m_pos;
    return true;
}

bool Cursor::Str(std::string& v) {
    if (m_pos >= m_obj->data.size()) return false;
    const Item& it = m_obj->data[m_pos];
    if (it.type != Prim::String || it.u >= m_obj->strings.size()) return false;
    v = m_obj->strings[it.u];
    ++m_pos;
    return true;
}

bool Cursor::Skip(size_t n) {
    // Compared by subtraction, as m_pos + n could wrap for a large n.
    if (n > m_obj->data.size() - m_pos) return false;
    m_pos += n;
    return true;
}

// Counts items, not bytes or elements; a string is one item. The object readers compare counts
// from the file with this before they allocate.
size_t Cursor::Remaining() const { return m_obj->data.size() - m_pos; }

}  // namespace xfile
