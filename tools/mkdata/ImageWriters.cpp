// File writers of the generator's pictures: TGA (plain and run-length), DDS
// (DXT5 with mips, plain A8R8G8B8), BMP, with a small DXT5 block encoder.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/mkdata/MkData.h"

namespace mkdata {

// memcpy takes the float's bits unchanged, where a pointer cast would break the aliasing rules;
// 1.0f goes out as 0x3F800000.
void PutF32(Bytes& b, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(b, u);
}

// --- TGA ---------------------------------------------------------------------

namespace {

void PutTexel(Bytes& b, const Rgba& c, int bits) {
    Put8(b, c.b);
    Put8(b, c.g);
    Put8(b, c.r);
    if (bits == 32) Put8(b, c.a);
}

// Alpha counts only when it is written: at 24 bits, texels that differ in alpha alone still join
// one run.
bool Same(const Rgba& a, const Rgba& b, int bits) {
    return a.r == b.r && a.g == b.g && a.b == b.b && (bits != 32 || a.a == b.a);
}

}  // namespace

// Width and height go into 16-bit fields, so neither may exceed 65535. PutTexel writes alpha for
// 32 bits and three bytes for any other depth.
Bytes EncodeTga(const Image& img, int bits, bool rle) {
    Bytes b;
    Put8(b, 0);                  // no image id
    Put8(b, 0);                  // no colour map
    Put8(b, rle ? 10 : 2);       // true colour, plain or run-length
    for (int i = 0; i < 5; ++i) Put8(b, 0);  // colour-map specification
    Put16(b, 0);                 // x origin
    Put16(b, 0);                 // y origin
    Put16(b, uint32_t(img.w));
    Put16(b, uint32_t(img.h));
    Put8(b, uint32_t(bits));
    // The low four bits give the alpha depth. The origin bits stay clear, which is why the loop
    // below must start with the image's last row.
    Put8(b, bits == 32 ? 8 : 0);  // alpha bits; origin bottom-left
    // Rows bottom-up; run-length packets never cross a row.
    for (int y = img.h - 1; y >= 0; --y) {
        const Rgba* row = &img.px[size_t(y) * img.w];
        if (!rle) {
            for (int x = 0; x < img.w; ++x) PutTexel(b, row[x], bits);
            continue;
        }
        // The row A A A B C C becomes a run of 3 (0x82), a raw packet of 1 (0x00) and a run of 2
        // (0x81).
        int x = 0;
        while (x < img.w) {
            int run = 1;
            while (x + run < img.w && run < 128 && Same(row[x + run], row[x], bits)) ++run;
            if (run >= 2) {
                // The top bit marks a run and the other seven hold its length less one, hence the
                // limit of 128 above.
                Put8(b, 0x80u | uint32_t(run - 1));
                PutTexel(b, row[x], bits);
                x += run;
                continue;
            }
            // A raw packet up to the next pair of equal texels.
            int n = 1;
            while (x + n < img.w && n < 128 && !(x + n + 1 < img.w && Same(row[x + n], row[x + n + 1], bits))) ++n;
            // n starts at 1, so x moves on even for a lone texel; a length of 1 to 128 is stored
            // as 0 to 127, with the top bit clear.
            Put8(b, uint32_t(n - 1));
            for (int i = 0; i < n; ++i) PutTexel(b, row[x + i], bits);
            x += n;
        }
    }
    return b;
}

// --- DXT5 --------------------------------------------------------------------

namespace {

// Adding 127 before the division rounds to the nearest level: red 128 gives 4095 / 255 = 16.
// Channels must lie in 0..255, or they spill into their neighbours' bits.
uint16_t To565(int r, int g, int b) {
    return uint16_t(((r * 31 + 127) / 255) << 11 | ((g * 63 + 127) / 255) << 5 | ((b * 31 + 127) / 255));
}

// The top bits are repeated in the low ones, so that 31 widens to 255 instead of 248, while 0
// stays 0.
void From565(uint16_t c, int rgb[3]) {
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

}  // namespace

std::array<uint8_t, 16> EncodeDxt5Block(const Rgba t[16]) {
    std::array<uint8_t, 16> out{};
    // Alpha: the block's extremes with six steps between them.
    int amax = 0, amin = 255;
    for (int i = 0; i < 16; ++i) {
        amax = std::max(amax, int(t[i].a));
        amin = std::min(amin, int(t[i].a));
    }
    // The larger alpha comes first because that order selects the eight-value palette. When both
    // are equal the indices stay 0, and index 0 reads this byte.
    out[0] = uint8_t(amax);
    out[1] = uint8_t(amin);
    uint64_t abits = 0;
    if (amax > amin) {
        int pal[8];
        pal[0] = amax;
        pal[1] = amin;
        // With extremes 210 and 0, entries 2 to 7 become 180, 150, 120, 90, 60 and 30.
        for (int i = 1; i <= 6; ++i) pal[i + 1] = ((7 - i) * amax + i * amin) / 7;
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestErr = 1 << 30;
            for (int k = 0; k < 8; ++k) {
                const int e = std::abs(pal[k] - int(t[i].a));
                if (e < bestErr) bestErr = e, best = k;
            }
            // Three bits per texel, the first texel lowest; sixteen of them take 48 bits, which is
            // why abits has 64.
            abits |= uint64_t(best) << (3 * i);
        }
    }
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(abits >> (8 * i));

    // Colour: the two texels farthest apart along the block's brightness.
    int lo = 0, hi = 0, loL = 1 << 30, hiL = -1;
    // Green weighs most and blue least. Alpha takes no part, so the colour of a fully transparent
    // texel can still become an endpoint.
    for (int i = 0; i < 16; ++i) {
        const int l = 2 * t[i].r + 4 * t[i].g + t[i].b;
        if (l < loL) loL = l, lo = i;
        if (l > hiL) hiL = l, hi = i;
    }
    uint16_t c0 = To565(t[hi].r, t[hi].g, t[hi].b), c1 = To565(t[lo].r, t[lo].g, t[lo].b);
    // The brighter colour is not always the larger number: green 0x07E0 outweighs red 0xF800 in
    // brightness and is swapped here. The indices are chosen afterwards, so they follow the final
    // order.
    if (c0 < c1) std::swap(c0, c1);
    uint32_t cbits = 0;
    if (c0 != c1) {
        int p[4][3];
        // The palette is built from the rounded 565 colours, so the distances below measure what
        // the stored block will show, not the original endpoints.
        From565(c0, p[0]);
        From565(c1, p[1]);
        for (int k = 0; k < 3; ++k) {
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        }
        for (int i = 0; i < 16; ++i) {
            int best = 0, bestErr = 1 << 30;
            for (int k = 0; k < 4; ++k) {
                const int dr = p[k][0] - t[i].r, dg = p[k][1] - t[i].g, db = p[k][2] - t[i].b;
                const int e = dr * dr + dg * dg + db * db;
                if (e < bestErr) bestErr = e, best = k;
            }
            cbits |= uint32_t(best) << (2 * i);
        }
    }
    out[8] = uint8_t(c0);
    out[9] = uint8_t(c0 >> 8);
    out[10] = uint8_t(c1);
    out[11] = uint8_t(c1 >> 8);
    for (int i = 0; i < 4; ++i) out[12 + i] = uint8_t(cbits >> (8 * i));
    return out;
}

// Sizes halve rounding down but never go below 1, so 5 x 1 becomes 2 x 1.
Image Downsample(const Image& img) {
    const int w = std::max(1, img.w / 2), h = std::max(1, img.h / 2);
    Image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int s[4] = {0, 0, 0, 0};
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // The clamp matters only for a side of length 1, where the same texel is read
                    // twice and the average stays right.
                    const Rgba& c = img.at(std::min(img.w - 1, 2 * x + dx), std::min(img.h - 1, 2 * y + dy));
                    s[0] += c.r, s[1] += c.g, s[2] += c.b, s[3] += c.a;
                }
            // Adding 2 rounds the quarter to the nearest value: a sum of 6 gives 2, not 1.
            out.at(x, y) = {uint8_t((s[0] + 2) / 4), uint8_t((s[1] + 2) / 4), uint8_t((s[2] + 2) / 4),
                            uint8_t((s[3] + 2) / 4)};
        }
    return out;
}

// --- DDS ---------------------------------------------------------------------

namespace {

constexpr uint32_t kDdsCaps = 0x1, kDdsHeight = 0x2, kDdsWidth = 0x4, kDdsPitch = 0x8, kDdsPixelFormat = 0x1000,
                   kDdsMipCount = 0x20000, kDdsLinearSize = 0x80000;
constexpr uint32_t kPfAlphaPixels = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipmap = 0x400000;

// Writes the 4-byte mark and a 124-byte header, 128 bytes in all. Readers find fields by position,
// so the order is fixed, with height before width.
void PutDdsHeader(Bytes& b, uint32_t flags, int w, int h, uint32_t pitchOrSize, uint32_t mips, uint32_t pfFlags,
                  uint32_t fourCC, uint32_t bits, const uint32_t masks[4], uint32_t caps) {
    PutText(b, "DDS ");
    Put32(b, 124);
    Put32(b, flags);
    Put32(b, uint32_t(h));
    Put32(b, uint32_t(w));
    Put32(b, pitchOrSize);
    Put32(b, 0);  // depth
    Put32(b, mips);
    for (int i = 0; i < 11; ++i) Put32(b, 0);
    Put32(b, 32);  // pixel format size
    Put32(b, pfFlags);
    Put32(b, fourCC);
    Put32(b, bits);
    for (int i = 0; i < 4; ++i) Put32(b, masks[i]);
    Put32(b, caps);
    Put32(b, 0);  // caps2
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);  // reserved
}

}  // namespace

Bytes EncodeDdsDxt5(const Image& top) {
    // Levels run down to 1 x 1: a picture of 8 x 4 gives 8 x 4, 4 x 2, 2 x 1 and 1 x 1, four in
    // all.
    std::vector<Image> levels{top};
    while (levels.back().w > 1 || levels.back().h > 1) levels.push_back(Downsample(levels.back()));
    // Covers the largest level only, at 16 bytes a block with partial blocks rounded up: 5 x 4
    // takes two blocks, 32 bytes.
    const uint32_t topSize = uint32_t(std::max(1, (top.w + 3) / 4) * std::max(1, (top.h + 3) / 4) * 16);
    const uint32_t noMasks[4] = {0, 0, 0, 0};
    Bytes b;
    PutDdsHeader(b, kDdsCaps | kDdsHeight | kDdsWidth | kDdsPixelFormat | kDdsMipCount | kDdsLinearSize, top.w,
                 top.h, topSize, uint32_t(levels.size()), kPfFourCC, uint32_t('D' | 'X' << 8 | 'T' << 16 | '5' << 24),
                 0, noMasks, kCapsTexture | kCapsMipmap | kCapsComplex);
    for (const Image& lv : levels) {
        for (int by = 0; by < lv.h; by += 4)
            for (int bx = 0; bx < lv.w; bx += 4) {
                Rgba block[16];
                // Levels smaller than a block repeat their edge texels.
                for (int i = 0; i < 16; ++i)
                    block[i] = lv.at(std::min(lv.w - 1, bx + i % 4), std::min(lv.h - 1, by + i / 4));
                const auto enc = EncodeDxt5Block(block);
                b.insert(b.end(), enc.begin(), enc.end());
            }
    }
    return b;
}

Bytes EncodeDdsArgb(const Image& img) {
    // Red, green, blue, alpha, as masks on a little-endian 32-bit value; blue is the lowest byte,
    // so the loop below writes it first.
    const uint32_t masks[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    Bytes b;
    PutDdsHeader(b, kDdsCaps | kDdsHeight | kDdsWidth | kDdsPixelFormat | kDdsPitch, img.w, img.h,
                 uint32_t(img.w * 4), 1, kPfRgb | kPfAlphaPixels, 0, 32, masks, kCapsTexture);
    for (const Rgba& c : img.px) {
        Put8(b, c.b);
        Put8(b, c.g);
        Put8(b, c.r);
        Put8(b, c.a);
    }
    return b;
}

// --- BMP ---------------------------------------------------------------------

Bytes EncodeBmp(const Image& img) {
    // Rows are padded to a multiple of 4 bytes: a width of 86 has 258 bytes of colour and takes
    // 260.
    const uint32_t rowBytes = (uint32_t(img.w) * 3 + 3) & ~3u;
    const uint32_t dataSize = rowBytes * uint32_t(img.h);
    Bytes b;
    PutText(b, "BM");
    Put32(b, 14 + 40 + dataSize);
    Put32(b, 0);
    Put32(b, 14 + 40);
    Put32(b, 40);
    Put32(b, uint32_t(img.w));
    Put32(b, uint32_t(img.h));  // positive: bottom-up
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);  // no compression
    Put32(b, dataSize);
    Put32(b, 2835);  // 72 dpi
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    for (int y = img.h - 1; y >= 0; --y) {
        for (int x = 0; x < img.w; ++x) {
            const Rgba& c = img.at(x, y);
            Put8(b, c.b);
            Put8(b, c.g);
            Put8(b, c.r);
        }
        for (uint32_t p = uint32_t(img.w) * 3; p < rowBytes; ++p) Put8(b, 0);
    }
    return b;
}

// --- noise -------------------------------------------------------------------

float Hash01(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps, so negative coordinates are allowed, and the same x, y and seed
    // give the same value in every run.
    uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // 24 bits fit a float exactly, so the result starts at 0 and never rounds up to 1.
    return float(h & 0xFFFFFF) / float(0x1000000);
}

float ValueNoise(float x, float y, int period, uint32_t seed) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    // The second remainder brings negatives into range: with period 4, -1 becomes 3. The period
    // must be above 0. Corner 4 wraps to 0, which makes the noise tile.
    auto wrap = [period](int v) { return ((v % period) + period) % period; };
    // The curve is flat at 0 and 1, so neighbouring cells meet without a crease.
    auto s = [](float t) { return t * t * (3 - 2 * t); };
    const float a = Hash01(wrap(x0), wrap(y0), seed), b = Hash01(wrap(x0 + 1), wrap(y0), seed);
    const float c = Hash01(wrap(x0), wrap(y0 + 1), seed), d = Hash01(wrap(x0 + 1), wrap(y0 + 1), seed);
    const float u = s(fx), v = s(fy);
    return (a * (1 - u) + b * u) * (1 - v) + (c * (1 - u) + d * u) * v;
}

// Needs at least one octave, or the final division is 0 / 0. Dividing by norm keeps the range of a
// single octave; three octaves have norm 0.875.
float Fractal(float x, float y, int period, int octaves, uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * ValueNoise(x, y, period, seed + uint32_t(o) * 101u);
        norm += amp;
        // The period doubles with the coordinates, so each finer octave still repeats over the
        // same stretch as the first.
        x *= 2, y *= 2, period *= 2, amp *= 0.5f;
    }
    return sum / norm;
}

}  // namespace mkdata
