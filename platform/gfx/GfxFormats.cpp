// Pixel formats (their GL forms and conversions) and vertex format layouts.
#include <algorithm>

#include "platform/gfx/GfxInternal.h"

namespace pgfx {

namespace {

// Shorthands for the swizzle column below. GL accepts GL_ZERO and GL_ONE there as constant
// sources.
constexpr GLint R = GL_RED, G = GL_GREEN, B = GL_BLUE, A = GL_ALPHA, ONE = GL_ONE, ZERO = GL_ZERO;

// Columns: D3D format, GL internal format, upload format and type, bytes per pixel, bytes per 4x4
// block, depth bits, stencil bits, swizzle, alpha flag. Bytes per pixel is 0 for block formats and
// block bytes is 0 for all others, and the pitch code relies on that. Swizzles rebuild what D3D
// shaders see: A8 is stored in red and read as (0, 0, 0, R), and X formats read alpha as 1.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, 0, 0, {R, G, B, A}, true},
    {D3DFMT_X8R8G8B8, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 4, 0, 0, 0, {R, G, B, ONE}, false},
    {D3DFMT_R5G6B5, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2, 0, 0, 0, {R, G, B, ONE}, false},
    {D3DFMT_X1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, 0, 0, {R, G, B, ONE}, false},
    {D3DFMT_A1R5G5B5, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 2, 0, 0, 0, {R, G, B, A}, true},
    {D3DFMT_A4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, 0, 0, {R, G, B, A}, true},
    {D3DFMT_X4R4G4B4, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2, 0, 0, 0, {R, G, B, ONE}, false},
    {D3DFMT_A8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, 0, 0, {ZERO, ZERO, ZERO, R}, true},
    {D3DFMT_L8, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 0, 0, 0, {R, R, R, ONE}, false},
    {D3DFMT_A8L8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 0, 0, 0, {R, R, R, G}, true},
    {D3DFMT_V8U8, GL_RG8_SNORM, GL_RG, GL_BYTE, 2, 0, 0, 0, {R, G, ONE, ONE}, false},
    {D3DFMT_Q8W8V8U8, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, 0, 0, 0, {R, G, B, A}, true},
    // Block formats are decoded to A8R8G8B8 when uploaded.
    {D3DFMT_DXT1, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, 8, 0, 0, {R, G, B, A}, true},
    {D3DFMT_DXT2, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, 16, 0, 0, {R, G, B, A}, true},
    {D3DFMT_DXT3, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, 16, 0, 0, {R, G, B, A}, true},
    {D3DFMT_DXT4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, 16, 0, 0, {R, G, B, A}, true},
    {D3DFMT_DXT5, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, 16, 0, 0, {R, G, B, A}, true},
    // Depth-stencil formats.
    {D3DFMT_D16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, 16, 0, {R, G, B, A}, false},
    {D3DFMT_D16_LOCKABLE, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2, 0, 16, 0, {R, G, B, A}, false},
    {D3DFMT_D24X8, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0, 24, 0, {R, G, B, A}, false},
    {D3DFMT_D24S8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, 0, 24, 8, {R, G, B, A}, false},
    {D3DFMT_D32, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 4, 0, 32, 0, {R, G, B, A}, false},
    // No GL form: 15/1 and 24/4 stencil splits do not exist on this device.
    {D3DFMT_D15S1, 0, 0, 0, 2, 0, 15, 1, {R, G, B, A}, false},
    {D3DFMT_D24X4S4, 0, 0, 0, 4, 0, 24, 4, {R, G, B, A}, false},
};

// Repeating the top bits in the low ones maps the full range exactly: 31 gives 248 | 7 = 255 and 0
// stays 0, where a plain shift would stop at 248. The 6 and 4 bit versions do the same.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Expand4(uint32_t v) { return (v << 4) | v; }

using psys::ReadLe16;
using psys::ReadLe32;
using psys::WriteLe16;
using psys::WriteLe32;

// The result is always opaque: 0xF800 becomes 0xFFFF0000.
uint32_t Rgb565ToArgb(uint32_t c) {
    return 0xFF000000u | (Expand5((c >> 11) & 31) << 16) | (Expand6((c >> 5) & 63) << 8) | Expand5(c & 31);
}

// The colour part of a DXT block: 4x4 A8R8G8B8 texels.
void DecodeColorBlock(const uint8_t* b, uint32_t out[16], bool dxt1) {
    uint32_t c0 = ReadLe16(b), c1 = ReadLe16(b + 2);
    uint32_t col[4];
    col[0] = Rgb565ToArgb(c0);
    col[1] = Rgb565ToArgb(c1);
    auto ch = [](uint32_t c, int s) { return (c >> s) & 0xFF; };
    auto mix = [&](uint32_t a, uint32_t b2, int wa, int wb, int div) {
        uint32_t r = (ch(a, 16) * wa + ch(b2, 16) * wb) / div;
        uint32_t g = (ch(a, 8) * wa + ch(b2, 8) * wb) / div;
        uint32_t bl = (ch(a, 0) * wa + ch(b2, 0) * wb) / div;
        return 0xFF000000u | (r << 16) | (g << 8) | bl;
    };
    // In DXT1 the order of the raw 16-bit endpoints selects the mode: c0 > c1 means four opaque
    // colours, otherwise three colours and a transparent one. The other formats carry their own
    // alpha and always use four. Red endpoints 255 and 0 give 170 and 85 in between.
    if (!dxt1 || c0 > c1) {
        col[2] = mix(col[0], col[1], 2, 1, 3);
        col[3] = mix(col[0], col[1], 1, 2, 3);
    } else {
        col[2] = mix(col[0], col[1], 1, 1, 2);
        col[3] = 0;  // transparent black
    }
    // Two bits per texel, row by row, starting from the lowest bits.
    uint32_t bits = ReadLe32(b + 4);
    for (int i = 0; i < 16; ++i) out[i] = col[(bits >> (2 * i)) & 3];
}

}  // namespace

// The result points into the static table, so it stays valid and must not be freed. Unknown
// formats give null, which callers have to handle.
const FormatInfo* FindFormat(D3DFORMAT format) {
    for (const FormatInfo& f : kFormats)
        if (f.format == format) return &f;
    return nullptr;
}

bool IsDepthFormat(D3DFORMAT format) {
    const FormatInfo* f = FindFormat(format);
    return f && f->depthBits > 0;
}

bool IsBlockFormat(D3DFORMAT format) {
    const FormatInfo* f = FindFormat(format);
    return f && f->blockBytes > 0;
}

// Rows are tightly packed without alignment. For block formats one row means a row of blocks, with
// partial blocks rounded up: DXT1 at width 10 takes 3 * 8 = 24 bytes. Unknown formats give 0.
UINT RowPitch(D3DFORMAT format, UINT width) {
    const FormatInfo* f = FindFormat(format);
    if (!f) return 0;
    if (f->blockBytes) return ((width + 3) / 4) * f->blockBytes;
    return width * f->bytesPerPixel;
}

// Pairs with RowPitch, so pitch times count is the size of a level. A block format at height 10
// has 3 rows.
UINT RowCount(D3DFORMAT format, UINT height) { return IsBlockFormat(format) ? (height + 3) / 4 : height; }

// Expands one row to 0xAARRGGBB. Formats without a case, such as signed, depth and block formats,
// produce zeros.
void RowToArgb(D3DFORMAT format, const uint8_t* s, uint32_t* d, UINT width) {
    for (UINT x = 0; x < width; ++x) {
        switch (format) {
            case D3DFMT_A8R8G8B8: d[x] = ReadLe32(s + 4 * x); break;
            case D3DFMT_X8R8G8B8: d[x] = ReadLe32(s + 4 * x) | 0xFF000000u; break;
            case D3DFMT_R5G6B5: d[x] = Rgb565ToArgb(ReadLe16(s + 2 * x)); break;
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5: {
                uint32_t c = ReadLe16(s + 2 * x);
                // A single alpha bit becomes 0 or 255, and the X variant ignores the bit and is
                // always opaque.
                uint32_t a = (format == D3DFMT_X1R5G5B5 || (c & 0x8000)) ? 0xFF : 0;
                d[x] = (a << 24) | (Expand5((c >> 10) & 31) << 16) | (Expand5((c >> 5) & 31) << 8) | Expand5(c & 31);
                break;
            }
            case D3DFMT_A4R4G4B4:
            case D3DFMT_X4R4G4B4: {
                uint32_t c = ReadLe16(s + 2 * x);
                uint32_t a = format == D3DFMT_X4R4G4B4 ? 0xFF : Expand4(c >> 12);
                d[x] = (a << 24) | (Expand4((c >> 8) & 15) << 16) | (Expand4((c >> 4) & 15) << 8) | Expand4(c & 15);
                break;
            }
            case D3DFMT_A8: d[x] = uint32_t(s[x]) << 24; break;
            // The multiplication copies the luminance into all three channels: 0x40 becomes
            // 0x404040.
            case D3DFMT_L8: d[x] = 0xFF000000u | (s[x] * 0x010101u); break;
            case D3DFMT_A8L8: d[x] = (uint32_t(s[2 * x + 1]) << 24) | (s[2 * x] * 0x010101u); break;
            default: d[x] = 0; break;
        }
    }
}

// Reverse of RowToArgb. Channels are cut down by dropping low bits, which returns the exact
// original for values that were expanded from the same format. Formats without a case leave the
// destination unchanged.
void ArgbToRow(D3DFORMAT format, const uint32_t* s, uint8_t* d, UINT width) {
    for (UINT x = 0; x < width; ++x) {
        uint32_t c = s[x];
        uint32_t a = c >> 24, r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        switch (format) {
            case D3DFMT_A8R8G8B8: WriteLe32(d + 4 * x, c); break;
            case D3DFMT_X8R8G8B8: WriteLe32(d + 4 * x, c | 0xFF000000u); break;
            case D3DFMT_R5G6B5: WriteLe16(d + 2 * x, ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); break;
            case D3DFMT_X1R5G5B5:
            case D3DFMT_A1R5G5B5:
                WriteLe16(d + 2 * x, ((format == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0) | ((r >> 3) << 10) |
                                       ((g >> 3) << 5) | (b >> 3));
                break;
            case D3DFMT_A4R4G4B4:
            case D3DFMT_X4R4G4B4:
                WriteLe16(d + 2 * x, ((format == D3DFMT_X4R4G4B4 ? 15 : a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4));
                break;
            case D3DFMT_A8: d[x] = uint8_t(a); break;
            // The weights add up to 256, so the shift by 8 keeps white at 255 and returns any grey
            // unchanged.
            case D3DFMT_L8: d[x] = uint8_t((r * 77 + g * 150 + b * 29) >> 8); break;
            case D3DFMT_A8L8:
                d[2 * x] = uint8_t((r * 77 + g * 150 + b * 29) >> 8);
                d[2 * x + 1] = uint8_t(a);
                break;
            default: break;
        }
    }
}

// Decodes a whole level into width * height texels, which dst must have room for. A format without
// blocks or a source that is too short returns early and leaves dst as it was.
void DecodeBlocks(D3DFORMAT format, const uint8_t* src, size_t srcSize, UINT width, UINT height, uint32_t* dst) {
    const FormatInfo* f = FindFormat(format);
    if (!f || !f->blockBytes) return;
    UINT bw = (width + 3) / 4, bh = (height + 3) / 4;
    const size_t need = size_t(bw) * bh * f->blockBytes;
    if (srcSize < need) return;
    const bool dxt1 = format == D3DFMT_DXT1;
    for (UINT by = 0; by < bh; ++by) {
        for (UINT bx = 0; bx < bw; ++bx) {
            const uint8_t* b = src + (size_t(by) * bw + bx) * f->blockBytes;
            uint32_t texel[16];
            if (dxt1) {
                DecodeColorBlock(b, texel, true);
            } else {
                // Outside DXT1 a block is 16 bytes, with alpha in the first eight and colour in
                // the last eight.
                DecodeColorBlock(b + 8, texel, false);
                uint32_t alpha[16];
                if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3) {
                    // Four bits per texel, low half of each byte first: texel 5 is the high half
                    // of b[2]. DXT2 is decoded just like DXT3, so its colours stay premultiplied.
                    for (int i = 0; i < 16; ++i) alpha[i] = Expand4((b[i / 2] >> (4 * (i & 1))) & 15);
                } else {
                    uint32_t a0 = b[0], a1 = b[1], pal[8] = {a0, a1};
                    // The endpoint order selects the palette. a0 > a1 gives six steps in between,
                    // so 210 and 0 start with 6 * 210 / 7 = 180. Otherwise there are four steps
                    // plus exact 0 and 255.
                    if (a0 > a1) {
                        for (int i = 1; i < 7; ++i) pal[i + 1] = ((7 - i) * a0 + i * a1) / 7;
                    } else {
                        for (int i = 1; i < 5; ++i) pal[i + 1] = ((5 - i) * a0 + i * a1) / 5;
                        pal[6] = 0;
                        pal[7] = 255;
                    }
                    // The 3-bit codes cross byte boundaries (texel 2 uses bits 6 to 8), so all 48
                    // bits are gathered into one integer first.
                    uint64_t bits = 0;
                    for (int i = 0; i < 6; ++i) bits |= uint64_t(b[2 + i]) << (8 * i);
                    for (int i = 0; i < 16; ++i) alpha[i] = pal[(bits >> (3 * i)) & 7];
                }
                for (int i = 0; i < 16; ++i) texel[i] = (texel[i] & 0x00FFFFFFu) | (alpha[i] << 24);
            }
            for (int i = 0; i < 16; ++i) {
                UINT x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                // Blocks at the right and bottom edges may reach outside the image. At width 10
                // the third block covers x 8 to 11, and columns 10 and 11 are dropped.
                if (x < width && y < height) dst[size_t(y) * width + x] = texel[i];
            }
        }
    }
}

// Walks the fields in the fixed order D3D prescribes, adding up offsets. Every early return leaves
// before valid is set, so callers must test valid before using the offsets.
FvfLayout DecodeFvf(DWORD fvf) {
    FvfLayout l;
    // Bits this device knows: position, normal, point size, colours, texture counts and sizes.
    if (fvf & ~(0x0FFEu | D3DFVF_LASTBETA_UBYTE4 | 0xFFFF0000u)) return l;
    int off = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
        case D3DFVF_XYZ: off = 12; break;
        case D3DFVF_XYZRHW: l.rhw = true; off = 16; break;
        case D3DFVF_XYZB1: case D3DFVF_XYZB2: case D3DFVF_XYZB3: case D3DFVF_XYZB4: case D3DFVF_XYZB5:
            // The position codes go up in steps of 2 from XYZB1 (6): XYZB3 is 10, which gives (10
            // - 6) / 2 + 1 = 3.
            l.betas = int(((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZB1) / 2 + 1);
            off = 12;
            break;
        default: return l;  // no position
    }
    l.lastBetaUbyte4 = (fvf & D3DFVF_LASTBETA_UBYTE4) != 0;
    l.offBeta = off;
    // A last beta holding packed indices also takes 4 bytes, so every beta counts here, even
    // though SetupAttributes leaves that one out of the weights.
    off += 4 * l.betas;
    if (fvf & D3DFVF_NORMAL) {
        l.normal = true;
        l.offNormal = off;
        off += 12;
    }
    if (fvf & D3DFVF_PSIZE) { l.psize = true; l.offPsize = off; off += 4; }
    if (fvf & D3DFVF_DIFFUSE) { l.diffuse = true; l.offDiffuse = off; off += 4; }
    if (fvf & D3DFVF_SPECULAR) { l.specular = true; l.offSpecular = off; off += 4; }
    l.texCount = int((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT);
    // The count field can hold up to 15, but the layout has room for 8 sets. Returning here keeps
    // the loop inside its arrays.
    if (l.texCount > 8) return l;
    for (int i = 0; i < l.texCount; ++i) {
        // Each set has two bits from bit 16 upwards. Code 0 stands for two floats, which is why 2
        // is the fallback.
        DWORD code = (fvf >> (16 + 2 * i)) & 3;
        int n = code == D3DFVF_TEXTUREFORMAT1 ? 1 : code == D3DFVF_TEXTUREFORMAT3 ? 3 : code == D3DFVF_TEXTUREFORMAT4 ? 4 : 2;
        l.texSize[i] = n;
        l.offTex[i] = off;
        off += 4 * n;
    }
    // For example, XYZ with a normal and one 2D coordinate set is 12 + 12 + 8 = 32 bytes.
    l.size = off;
    l.valid = true;
    return l;
}

// Zero marks a format that DecodeFvf rejects.
UINT GfxFvfVertexSize(DWORD fvf) {
    FvfLayout l = DecodeFvf(fvf);
    return l.valid ? UINT(l.size) : 0;
}

}  // namespace pgfx
