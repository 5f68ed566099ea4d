// Base units of the dialog font and the mapping of dialog units to pixels.
#include "platform/dialog/DialogUnits.h"

#include <cmath>

#include <stb_truetype.h>

namespace pdlg {

namespace {

// a * b / c rounded half away from zero, as the system's MulDiv.
int MulDiv(int a, int b, int c) {
    // The product is widened first, as two ints multiplied could overflow.
    const long long p = static_cast<long long>(a) * b;
    const long long h = c / 2;
    // Integer division cuts towards zero, so a negative product is negated, rounded and negated
    // back: -3 * 6 / 4 is -4.5 and gives -5. This needs a positive c.
    return static_cast<int>(p >= 0 ? (p + h) / c : -((-p + h) / c));
}

}  // namespace

bool FontBaseUnits(const std::vector<uint8_t>& ttf, int emPixels, BaseUnits& out) {
    if (ttf.size() < 12 || emPixels <= 0) return false;
    const int offset = stbtt_GetFontOffsetForIndex(ttf.data(), 0);
    stbtt_fontinfo info;
    if (offset < 0 || !stbtt_InitFont(&info, ttf.data(), offset)) return false;
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, static_cast<float>(emPixels));
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    int sum = 0;
    for (const char* p = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"; *p; ++p) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, *p, &advance, &bearing);
        sum += static_cast<int>(std::lround(advance * scale));
    }
    // Halving after the + 1 rounds the average over 52 letters: a sum of 350 gives 350 / 26 = 13,
    // then 14 / 2 = 7.
    out.x = (sum / 26 + 1) / 2;
    // The font's descent is negative below the baseline, hence the minus sign.
    out.y = static_cast<int>(std::lround(ascent * scale)) + static_cast<int>(std::lround(-descent * scale));
    return out.x > 0 && out.y > 0;
}

PixelRect MapDialogRect(int x, int y, int cx, int cy, BaseUnits units) {
    PixelRect r;
    r.left = MulDiv(x, units.x, 4);
    r.top = MulDiv(y, units.y, 8);
    // The right edge is mapped from x + cx, not from a rounded width, so controls that touch in
    // dialog units also touch in pixels. With units.x = 7, x = 2 and cx = 1 the edges are 4 and 5,
    // though one unit alone would round to 2 pixels.
    r.right = MulDiv(x + cx, units.x, 4);
    r.bottom = MulDiv(y + cy, units.y, 8);
    return r;
}

}  // namespace pdlg
