#pragma once
// Dialog units: a template's coordinates become pixels through the base
// units of the dialog's font (the average width of the 52 Latin letters and
// the character height), as x * width / 4 and y * height / 8, each edge
// rounded on its own.
#include <cstdint>
#include <vector>

namespace pdlg {

struct BaseUnits {
    int x = 0, y = 0;
};

struct PixelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The dialog font's size: 9 points at 96 pixels an inch is a 12-pixel em.
constexpr int kDialogFontEmPixels = 12;

// Base units of a TrueType font at an em of `emPixels`: the average width is
// (sum of the 52 letters' advances, each rounded to pixels, / 26 + 1) / 2 and
// the height is the rounded ascent plus the rounded descent. False when the
// bytes are no font.
bool FontBaseUnits(const std::vector<uint8_t>& ttf, int emPixels, BaseUnits& out);

// Pixels of a rectangle given in dialog units (MulDiv's rounding).
PixelRect MapDialogRect(int x, int y, int cx, int cy, BaseUnits units);

}  // namespace pdlg
