// Pixel work on decoded images: sizes of formats, block (de)compression,
// resampling, packing into the device's pixel formats and colour keys.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3dx/ImageDecode.h"

namespace d3dximg {

namespace {

// Works out format sizes, encodes and decodes 4x4 blocks, rescales levels and packs texels for the
// device. A8R8G8B8 is the common form between steps: block data is expanded into it, and
// resampling, packing and compression start from it. Encoder and decoder share the two palette
// builders, so an encoder picks indices from the same colours and alphas that the decoder will
// produce. Functions hold no state between calls and return a new level or fill the caller's
// buffer; the colour key alone edits its level in place. The small converter here rounds an 8-bit
// channel to the nearest narrower value.
uint32_t To(uint32_t v8, uint32_t bits) { return (v8 * ((1u << bits) - 1) + 127) / 255; }

// Channels are 0 to 255 but held as int, so the weighted sums in Palette stay in plain signed
// arithmetic.
struct Rgb {
    int r, g, b;
};

// The top bits of each channel are repeated in the low bits so that the ends of the range stay
// exact: red 31 becomes 248 | 7 = 255, and 0 stays 0. A plain shift would turn white into 248.
Rgb From565(uint32_t c) {
    const uint32_t r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    return {int((r << 3) | (r >> 2)), int((g << 2) | (g >> 4)), int((b << 3) | (b >> 2))};
}

uint32_t To565(int r, int g, int b) { return (To(uint32_t(r), 5) << 11) | (To(uint32_t(g), 6) << 5) | To(uint32_t(b), 5); }

// The four colours of a colour block; `fourColour` forces the DXT3/DXT5 rule.
void Palette(uint32_t c0, uint32_t c1, bool fourColour, uint32_t out[4]) {
    const Rgb a = From565(c0), b = From565(c1);
    auto argb = [](int al, int r, int g, int bl) {
        return (uint32_t(al) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(bl);
    };
    out[0] = argb(255, a.r, a.g, a.b);
    out[1] = argb(255, b.r, b.g, b.b);
    // The order of the two raw 16-bit values selects the mode, not their brightness. In
    // four-colour mode the extra entries lie one third and two thirds of the way from a to b; with
    // ends 255 and 0 a channel gives 170 and 85.
    if (c0 > c1 || fourColour) {
        out[2] = argb(255, (2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3);
        out[3] = argb(255, (a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3);
    } else {
        out[2] = argb(255, (a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2);
        // Zero alpha as well as zero colour: in three-colour mode index 3 is the transparent
        // texel.
        out[3] = 0;
    }
}

// The order of the ends selects the mode here too. With a0 = 255 and a1 = 0 the six steps between
// them run from 218 down to 36. With a0 = 0 and a1 = 255 there are four steps, 51 to 204, and the
// last two entries are fixed at 0 and 255. Division truncates.
void AlphaPalette(uint32_t a0, uint32_t a1, uint32_t out[8]) {
    out[0] = a0;
    out[1] = a1;
    if (a0 > a1) {
        for (uint32_t k = 1; k <= 6; ++k) out[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (uint32_t k = 1; k <= 4; ++k) out[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        out[6] = 0;
        out[7] = 255;
    }
}

// Squared distance over red, green and blue; alpha takes no part, so callers must deal with
// transparent texels first. The largest result is 3 * 255 * 255 = 195075, well within an int.
int Dist(uint32_t x, uint32_t y) {
    const int dr = int((x >> 16) & 255) - int((y >> 16) & 255);
    const int dg = int((x >> 8) & 255) - int((y >> 8) & 255);
    const int db = int(x & 255) - int(y & 255);
    return dr * dr + dg * dg + db * db;
}

// Writes the 8-byte colour part of a block for 16 texels.
void EncodeColour(const uint32_t texel[16], bool allowTransparent, uint8_t* out) {
    // Ends: the two opaque texels farthest apart, which follows gradients
    // whatever the direction of their channels.
    bool transparent = false;
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    // Starting below zero lets a distance of 0 count. Since j starts at i, a lone opaque texel or
    // a block of one colour still sets both ends. If all 16 texels are transparent, the ends stay
    // black and each index becomes 3.
    int bestD = -1;
    for (int i = 0; i < 16; ++i) {
        if (allowTransparent && (texel[i] >> 24) < 128) {
            transparent = true;
            continue;
        }
        for (int j = i; j < 16; ++j) {
            if (allowTransparent && (texel[j] >> 24) < 128) continue;
            const int dd = Dist(texel[i], texel[j]);
            if (dd > bestD) {
                bestD = dd;
                const uint32_t a = texel[i], b = texel[j];
                hi[0] = int((a >> 16) & 255), hi[1] = int((a >> 8) & 255), hi[2] = int(a & 255);
                lo[0] = int((b >> 16) & 255), lo[1] = int((b >> 8) & 255), lo[2] = int(b & 255);
            }
        }
    }
    // Rounding to 565 can reorder the ends or make them equal, so the mode is settled on the
    // packed values afterwards.
    uint32_t c0 = To565(hi[0], hi[1], hi[2]), c1 = To565(lo[0], lo[1], lo[2]);
    if (transparent) {
        if (c0 > c1) std::swap(c0, c1);  // three-colour mode: c0 <= c1
    } else {
        if (c0 < c1) std::swap(c0, c1);
        if (c0 == c1) {
            // Keep four-colour mode: with equal ends every index gives the same colour.
            if (c1 > 0) --c1;
            else ++c0;
        }
    }
    uint32_t pal[4];
    // The ordering above already encodes the mode, so the palette is built by the DXT1 rule even
    // for DXT3 and DXT5. Without transparency c0 > c1 holds, and both rules then give the same
    // four colours.
    Palette(c0, c1, false, pal);
    uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        uint32_t best = 0;
        if (transparent && (texel[i] >> 24) < 128) {
            best = 3;
        } else {
            int bestD = Dist(texel[i], pal[0]);
            // Index 3 is left out for opaque texels in three-colour mode. Its colour is black and
            // Dist ignores alpha, so dark opaque texels would otherwise pick it and turn into
            // holes.
            const uint32_t n = transparent ? 3 : 4;
            for (uint32_t k = 1; k < n; ++k) {
                const int dd = Dist(texel[i], pal[k]);
                if (dd < bestD) {
                    bestD = dd;
                    best = k;
                }
            }
        }
        // Two bits per texel, row by row from the lowest bits: texel 5 takes bits 10 and 11.
        indices |= best << (2 * i);
    }
    WriteLe16(out, c0);
    WriteLe16(out + 2, c1);
    WriteLe32(out + 4, indices);
}

// Writes the 8-byte alpha part of a DXT5 block. The ends are the block's highest and lowest alpha,
// so those two values survive exactly and the others go to the nearest of eight steps.
void EncodeAlpha5(const uint32_t texel[16], uint8_t* out) {
    uint32_t lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = std::min(lo, texel[i] >> 24);
        hi = std::max(hi, texel[i] >> 24);
    }
    uint32_t pal[8];
    uint32_t a0 = hi, a1 = lo;
    // Equal ends would select the mode with fixed 0 and 255, so they are moved one apart to keep
    // a0 > a1. Alpha 200 throughout gives 200 and 199, alpha 0 gives 1 and 0; the real value
    // remains one of the ends.
    if (a0 == a1) {
        a1 = a0 > 0 ? a0 - 1 : 0;
        if (a0 == 0) a0 = 1;
    }
    AlphaPalette(a0, a1, pal);
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) {
        const int a = int(texel[i] >> 24);
        uint32_t best = 0;
        int bestD = 1 << 30;
        for (uint32_t k = 0; k < 8; ++k) {
            const int dd = std::abs(a - int(pal[k]));
            if (dd < bestD) {
                bestD = dd;
                best = k;
            }
        }
        // Three-bit indices do not line up with bytes: texel 5 takes bits 15 to 17, across two
        // bytes. They are therefore gathered in one 48-bit number and written low byte first.
        bits |= uint64_t(best) << (3 * i);
    }
    out[0] = uint8_t(a0);
    out[1] = uint8_t(a1);
    for (int b = 0; b < 6; ++b) out[2 + b] = uint8_t(bits >> (8 * b));
}

}  // namespace

// DXT2 and DXT4 do not count as block formats here, so BlockBytes, BytesPerPixel and LevelBytes
// all give 0 for them.
bool IsBlockFormat(uint32_t f) { return f == FMT_DXT1 || f == FMT_DXT3 || f == FMT_DXT5; }

uint32_t BlockBytes(uint32_t f) { return f == FMT_DXT1 ? 8 : (IsBlockFormat(f) ? 16 : 0); }

uint32_t BytesPerPixel(uint32_t f) {
    switch (f) {
        case FMT_A8R8G8B8:
        case FMT_X8R8G8B8:
        case FMT_A8B8G8R8:
        case FMT_X8B8G8R8: return 4;
        case FMT_R8G8B8: return 3;
        case FMT_R5G6B5:
        case FMT_X1R5G5B5:
        case FMT_A1R5G5B5:
        case FMT_A4R4G4B4:
        case FMT_X4R4G4B4:
        case FMT_A8L8: return 2;
        case FMT_A8:
        case FMT_L8:
        case FMT_P8: return 1;
        default: return 0;
    }
}

uint64_t LevelBytes(uint32_t f, uint32_t w, uint32_t h) {
    // Partial blocks are stored whole: a 5 x 5 DXT1 level needs 2 * 2 blocks of 8 bytes, 32 in
    // all. The product is widened to 64 bits before multiplying.
    if (IsBlockFormat(f)) return uint64_t((w + 3) / 4) * ((h + 3) / 4) * BlockBytes(f);
    return uint64_t(w) * h * BytesPerPixel(f);
}

// Halves the longer side, rounding down as BoxHalve does: 256 x 64 gives 9 levels and 5 x 5 gives
// 3. A size of 0 x 0 still counts as one level.
uint32_t FullMipCount(uint32_t w, uint32_t h) {
    uint32_t n = 1, s = std::max(w, h);
    while (s > 1) {
        s >>= 1;
        ++n;
    }
    return n;
}

ImageLevel DecompressBlocks(const ImageLevel& level, uint32_t format) {
    ImageLevel out;
    out.width = level.width;
    out.height = level.height;
    out.bytes.assign(size_t(level.width) * level.height * 4, 0);
    const uint32_t bw = (level.width + 3) / 4, bh = (level.height + 3) / 4;
    const uint32_t bb = BlockBytes(format);
    // Too little data or a format without blocks yields a level of the right size in transparent
    // black, with no error reported.
    if (bb == 0 || level.bytes.size() < size_t(bw) * bh * bb) return out;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            const uint8_t* blk = &level.bytes[(size_t(by) * bw + bx) * bb];
            uint32_t alpha[16];
            const uint8_t* colour = blk;
            if (format == FMT_DXT3) {
                for (int i = 0; i < 16; ++i) {
                    // Two texels share a byte, the even one in the low half. Multiplying by 17
                    // spreads 0 to 15 exactly over 0 to 255.
                    const uint32_t nib = (blk[i / 2] >> ((i & 1) * 4)) & 15;
                    alpha[i] = nib * 17;
                }
                colour = blk + 8;
            } else if (format == FMT_DXT5) {
                uint32_t pal[8];
                AlphaPalette(blk[0], blk[1], pal);
                uint64_t bits = 0;
                for (int b = 0; b < 6; ++b) bits |= uint64_t(blk[2 + b]) << (8 * b);
                for (int i = 0; i < 16; ++i) alpha[i] = pal[(bits >> (3 * i)) & 7];
                colour = blk + 8;
            }
            const uint32_t c0 = ReadLe16(colour);
            const uint32_t c1 = ReadLe16(colour + 2);
            uint32_t pal[4];
            Palette(c0, c1, format != FMT_DXT1, pal);
            const uint32_t idx = ReadLe32(colour + 4);
            for (int i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + uint32_t(i % 4), y = by * 4 + uint32_t(i / 4);
                // Blocks on the right and bottom edges can reach past the picture. At width 5 the
                // second block supplies column 4 only, and its other columns are dropped.
                if (x >= level.width || y >= level.height) continue;
                uint32_t c = pal[(idx >> (2 * i)) & 3];
                // DXT1 takes its alpha from the palette, and the alpha array is not filled for it.
                // The other formats replace the palette's 255 with their own alpha.
                if (format != FMT_DXT1) c = (c & 0x00FFFFFF) | (alpha[i] << 24);
                WriteLe32(&out.bytes[(size_t(y) * level.width + x) * 4], c);
            }
        }
    }
    return out;
}

ImageLevel CompressBlocks(const ImageLevel& level, uint32_t format) {
    ImageLevel out;
    out.width = level.width;
    out.height = level.height;
    const uint32_t bw = (level.width + 3) / 4, bh = (level.height + 3) / 4;
    const uint32_t bb = BlockBytes(format);
    // The zero fill matters beyond the early return: the DXT3 alpha halves are ORed into these
    // bytes.
    out.bytes.assign(size_t(bw) * bh * bb, 0);
    if (bb == 0 || level.bytes.size() < size_t(level.width) * level.height * 4) return out;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            uint32_t texel[16];
            for (int i = 0; i < 16; ++i) {
                // Edge blocks repeat the last row and column.
                const uint32_t x = std::min(bx * 4 + uint32_t(i % 4), level.width - 1);
                const uint32_t y = std::min(by * 4 + uint32_t(i / 4), level.height - 1);
                texel[i] = level.Pixel(x, y);
            }
            uint8_t* blk = &out.bytes[(size_t(by) * bw + bx) * bb];
            if (format == FMT_DXT1) {
                // Only DXT1 has to express transparency through the colour part. DXT3 and DXT5
                // store alpha in the first 8 bytes, so their colours are fitted to all 16 texels.
                EncodeColour(texel, true, blk);
            } else if (format == FMT_DXT3) {
                for (int i = 0; i < 16; ++i) {
                    const uint32_t nib = To(texel[i] >> 24, 4);
                    blk[i / 2] = uint8_t(blk[i / 2] | (nib << ((i & 1) * 4)));
                }
                EncodeColour(texel, false, blk + 8);
            } else {
                EncodeAlpha5(texel, blk);
                EncodeColour(texel, false, blk + 8);
            }
        }
    }
    return out;
}

ImageLevel Resample(const ImageLevel& level, uint32_t width, uint32_t height) {
    if (width == level.width && height == level.height) return level;
    ImageLevel out;
    out.width = width;
    out.height = height;
    out.bytes.assign(size_t(width) * height * 4, 0);
    if (level.width == 0 || level.height == 0 || width == 0 || height == 0) return out;

    // Per output column (row): the source texels it covers and their weights.
    struct Tap {
        uint32_t index;
        double weight;
    };
    // Lists, for one axis, the source texels under each output texel with weights that add up to
    // about 1. Going from 3 to 2, output 0 covers 0 to 1.5: texel 0 weighs 2/3 and texel 1 weighs
    // 1/3. Going from 2 to 4, each output lies inside one source texel and copies it.
    auto taps = [](uint32_t src, uint32_t dst) {
        std::vector<std::vector<Tap>> t(dst);
        const double scale = double(src) / double(dst);
        for (uint32_t o = 0; o < dst; ++o) {
            const double a = o * scale, b = (o + 1) * scale;
            uint32_t i0 = uint32_t(a);
            for (uint32_t i = i0; i < src && double(i) < b; ++i) {
                const double w = std::min(b, double(i + 1)) - std::max(a, double(i));
                // Drops slivers left by floating-point rounding at texel borders.
                if (w > 1e-9) t[o].push_back({i, w / scale});
            }
            // Guarantees at least one source texel, so an output cannot turn black merely because
            // its overlap was rounded away.
            if (t[o].empty()) t[o].push_back({std::min(i0, src - 1), 1.0});
        }
        return t;
    };
    const auto tx = taps(level.width, width), ty = taps(level.height, height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (const Tap& vy : ty[y]) {
                for (const Tap& vx : tx[x]) {
                    const uint8_t* p = &level.bytes[(size_t(vy.index) * level.width + vx.index) * 4];
                    // The axes are independent, so the share of a texel's area is the product of
                    // its row and column weights.
                    const double w = vx.weight * vy.weight;
                    for (int c = 0; c < 4; ++c) acc[c] += p[c] * w;
                }
            }
            uint8_t* d = &out.bytes[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(std::clamp(int(acc[c] + 0.5), 0, 255));
        }
    }
    return out;
}

ImageLevel BoxHalve(const ImageLevel& level) {
    const uint32_t w = std::max(1u, level.width / 2), h = std::max(1u, level.height / 2);
    if (level.width == 0 || level.height == 0) return ImageLevel{};
    ImageLevel out;
    out.width = w;
    out.height = h;
    out.bytes.resize(size_t(w) * h * 4);
    // A side already at 1 is not halved, so only one texel is read along it; stepping by 2 would
    // run past the row or the data.
    const uint32_t sx = level.width > 1 ? 2 : 1, sy = level.height > 1 ? 2 : 1;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            unsigned acc[4] = {0, 0, 0, 0};
            for (uint32_t j = 0; j < sy; ++j)
                for (uint32_t i = 0; i < sx; ++i) {
                    const uint8_t* p = &level.bytes[(size_t(y * sy + j) * level.width + x * sx + i) * 4];
                    for (int c = 0; c < 4; ++c) acc[c] += p[c];
                }
            const unsigned n = sx * sy;
            uint8_t* d = &out.bytes[(size_t(y) * w + x) * 4];
            // Adding half the divisor rounds to nearest: four bytes summing to 2 give 1. The
            // largest sum, 1020, still gives 255.
            for (int c = 0; c < 4; ++c) d[c] = uint8_t((acc[c] + n / 2) / n);
        }
    }
    return out;
}

bool PackLevel(const ImageLevel& level, uint32_t format, std::vector<uint8_t>& out) {
    const uint32_t bpp = BytesPerPixel(format);
    // Palette indices cannot be made from colours alone, so P8 is refused although it has a size.
    // Both early refusals leave the output untouched.
    if (bpp == 0 || format == FMT_P8) return false;
    const size_t n = size_t(level.width) * level.height;
    if (level.bytes.size() < n * 4) return false;
    out.resize(n * bpp);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* s = &level.bytes[i * 4];
        const uint32_t b = s[0], g = s[1], r = s[2], a = s[3];
        uint8_t* d = &out[i * bpp];
        switch (format) {
            case FMT_A8R8G8B8: std::memcpy(d, s, 4); break;
            // The unused alpha bits of the X formats are written as ones, so the texel also reads
            // as opaque where they are taken for alpha.
            case FMT_X8R8G8B8: WriteLe32(d, 0xFF000000u | (r << 16) | (g << 8) | b); break;
            case FMT_A8B8G8R8: WriteLe32(d, (a << 24) | (b << 16) | (g << 8) | r); break;
            case FMT_X8B8G8R8: WriteLe32(d, 0xFF000000u | (b << 16) | (g << 8) | r); break;
            case FMT_R8G8B8:
                d[0] = uint8_t(b);
                d[1] = uint8_t(g);
                d[2] = uint8_t(r);
                break;
            case FMT_R5G6B5: WriteLe16(d, (To(r, 5) << 11) | (To(g, 6) << 5) | To(b, 5)); break;
            case FMT_X1R5G5B5: WriteLe16(d, 0x8000u | (To(r, 5) << 10) | (To(g, 5) << 5) | To(b, 5)); break;
            case FMT_A1R5G5B5:
                // One alpha bit, set from 128 up, the same threshold EncodeColour uses for DXT1.
                WriteLe16(d, (a >= 128 ? 0x8000u : 0u) | (To(r, 5) << 10) | (To(g, 5) << 5) | To(b, 5));
                break;
            case FMT_A4R4G4B4: WriteLe16(d, (To(a, 4) << 12) | (To(r, 4) << 8) | (To(g, 4) << 4) | To(b, 4)); break;
            case FMT_X4R4G4B4: WriteLe16(d, 0xF000u | (To(r, 4) << 8) | (To(g, 4) << 4) | To(b, 4)); break;
            case FMT_A8: d[0] = uint8_t(a); break;
            // The weights add up to 256, so the shift divides exactly and white stays 255; 128
            // rounds to nearest.
            case FMT_L8: d[0] = uint8_t((r * 54 + g * 183 + b * 19 + 128) >> 8); break;
            case FMT_A8L8:
                d[0] = uint8_t((r * 54 + g * 183 + b * 19 + 128) >> 8);
                d[1] = uint8_t(a);
                break;
            default: return false;
        }
    }
    return true;
}

// Alpha takes part in the match: key 0xFFFF00FF leaves a texel of 0x80FF00FF alone. Matches lose
// their colour too, so later averaging cannot bleed the key colour into neighbours.
void ApplyColorKey(ImageLevel& level, uint32_t colorKey) {
    const size_t n = level.bytes.size() / 4;
    for (size_t i = 0; i < n; ++i)
        if (ReadLe32(&level.bytes[i * 4]) == colorKey) WriteLe32(&level.bytes[i * 4], 0);
}

}  // namespace d3dximg
