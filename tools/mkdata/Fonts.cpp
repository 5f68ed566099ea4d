// The three game fonts under misc\fonts\: a 16 x 16 cell texture (name.tga),
// the layout file (name.txt: line r lists the characters of cell row r, one
// per column) and the width file (name_s.txt: the advance of each character
// of layout line r in 1/32 of a cell; a width w below 31 is stored as w + 1).
//
// Glyphs come from the DejaVu TrueType fonts. The text of the game is
// Windows-1250 bytes, so each byte is drawn from the Unicode character that
// code page gives it, and byte b lies in column b % 16 of row b / 16.
// Rows 0 and 1 (control codes) hold no glyphs; their lines repeat the DEL
// byte, which no text uses, because a text line cannot carry control codes.
// Bytes the code page leaves undefined get DEL as well.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

constexpr int kCell = 32;             // pixels per cell; the texture is 512 x 512
constexpr int kSide = kCell * 16;
constexpr uint8_t kFiller = 0x7F;

// Unicode code points of Windows-1250 bytes 0x80..0xFF (0: undefined).
constexpr uint16_t kCp1250High[128] = {
    0x20AC, 0,      0x201A, 0,      0x201E, 0x2026, 0x2020, 0x2021, 0,      0x2030, 0x0160, 0x2039, 0x015A,
    0x0164, 0x017D, 0x0179, 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0,      0x2122,
    0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, 0x00B0, 0x00B1, 0x02DB, 0x0142,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, 0x0154,
    0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD,
    0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA,
    0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4,
    0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// The code point a byte is drawn from; 0 for control codes, DEL and holes.
int CodePoint(int byte) {
    if (byte >= 0x20 && byte < 0x7F) return byte;
    if (byte >= 0x80) return kCp1250High[byte - 0x80];
    return 0;
}

struct FontSource {
    const char* name;     // "system", "hand", "neat"
    const char* ttf;      // DejaVu file
    float spacing;        // cell width / cell height on screen, as the game loads it
};

bool ReadFile(const std::string& path, std::vector<unsigned char>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !out.empty();
}

bool MakeFont(const FontSource& font) {
    const std::string path = std::string("/usr/share/fonts/truetype/dejavu/") + font.ttf;
    std::vector<unsigned char> ttf;
    stbtt_fontinfo info;
    if (!ReadFile(path, ttf) || !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "mkdata: cannot read the font %s (package fonts-dejavu-core)\n", path.c_str());
        return false;
    }
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    // The glyph height fills most of the cell; the game draws a cell
    // `spacing` times as wide as it is high, so glyphs are drawn wider by
    // 1 / spacing to come out in their own proportions.
    const float sy = float(kCell) * 0.9f / float(ascent - descent);
    const float baseline = float(kCell) * 0.05f + float(ascent) * sy;

    Image tex(kSide, kSide, {255, 255, 255, 0});
    std::string layout, widths;
    std::vector<unsigned char> glyph(size_t(kCell) * kCell * 4);
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 16; ++col) {
            const int byte = row * 16 + col;
            const int cp = CodePoint(byte);
            const int g = cp ? stbtt_FindGlyphIndex(&info, cp) : 0;
            int w = 0;  // advance in 1/32 of a cell
            if (cp && (g || cp == 0x20 || cp == 0xA0)) {
                int adv, lsb;
                stbtt_GetGlyphHMetrics(&info, g, &adv, &lsb);
                float sx = sy / font.spacing;
                // Very wide glyphs are narrowed to their cell.
                if (float(adv) * sx > float(kCell)) sx = float(kCell) / float(adv);
                w = std::clamp(int(std::lround(float(adv) * sx * 32.0f / float(kCell))), 1, 32);
                int x0, y0, x1, y1;
                stbtt_GetGlyphBitmapBox(&info, g, sx, sy, &x0, &y0, &x1, &y1);
                const int gw = x1 - x0, gh = y1 - y0;
                if (gw > 0 && gh > 0 && gw <= 2 * kCell && gh <= 2 * kCell) {
                    std::vector<unsigned char> bm(size_t(gw) * gh);
                    stbtt_MakeGlyphBitmap(&info, bm.data(), gw, gh, gw, sx, sy, g);
                    const int ox = col * kCell + std::max(0, x0);
                    const int oy = row * kCell + int(std::lround(baseline)) + y0;
                    for (int y = 0; y < gh; ++y)
                        for (int x = 0; x < gw; ++x) {
                            const int tx = ox + x, ty = oy + y;
                            // Clip to the glyph's own cell.
                            if (tx < col * kCell || tx >= (col + 1) * kCell || ty < row * kCell || ty >= (row + 1) * kCell)
                                continue;
                            tex.at(tx, ty).a = std::max(tex.at(tx, ty).a, bm[size_t(y) * gw + x]);
                        }
                }
                layout.push_back(char(byte));
            } else {
                layout.push_back(char(kFiller));
            }
            widths += std::to_string(w < 31 ? w + 1 : w);
            widths += col < 15 ? " " : "\n";
        }
        layout += "\n";
    }
    const std::string base = std::string("misc\\fonts\\") + font.name;
    return WriteOut(base + ".tga", EncodeTga(tex, 32, true)) && WriteOut(base + ".txt", layout) &&
           WriteOut(base + "_s.txt", widths);
}

}  // namespace

bool MakeFonts() {
    const FontSource fonts[] = {
        {"system", "DejaVuSans.ttf", 0.55f},
        {"hand", "DejaVuSerif.ttf", 0.5f},
        {"neat", "DejaVuSansMono.ttf", 0.6f},
    };
    bool ok = true;
    for (const FontSource& f : fonts) ok = MakeFont(f) && ok;
    return ok;
}

}  // namespace mkdata
