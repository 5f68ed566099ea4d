// The .dds reader: a 128-byte header (magic, 124-byte surface description)
// followed by the levels of one 2-D texture, largest first. Block formats
// (DXT1, DXT3, DXT5) are kept as blocks; uncompressed RGB, luminance and alpha
// layouts are expanded into A8R8G8B8. Cube maps, volumes, premultiplied DXT2
// and DXT4 and other four-character codes are refused.
#include <algorithm>
#include <cstring>

#include "platform/d3dx/ImageDecode.h"

namespace d3dximg {

namespace {

// Returns false so that a failing check can store its reason and leave in one statement. After a
// success, error still holds whatever the caller passed in.
bool Fail(std::string& error, const char* why) {
    error = why;
    return false;
}

// These constants belong to three different header words: this one to the flags at offset 8, the
// kPf values to the pixel format flags at offset 80, and the kCaps2 values to the word at offset
// 112. kFlagMipCount and kPfLuminance have the same value but are not interchangeable.
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kCaps2Cube = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// Header fields in host byte order. masks holds red, green, blue and alpha in that order; the
// alpha mask counts only when pfFlags has kPfAlphaPixels.
struct DdsHeader {
    uint32_t width, height, mipCount, depth;
    uint32_t pfFlags, fourCC, bitCount, masks[4];
    uint32_t caps2;
};

struct MaskLayout {
    uint32_t bits, r, g, b, a;
    uint32_t format;
};

// Uncompressed layouts, by bit count and masks.
constexpr MaskLayout kLayouts[] = {
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, FMT_A8R8G8B8},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, FMT_X8R8G8B8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, FMT_A8B8G8R8},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0x00000000, FMT_X8B8G8R8},
    {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, FMT_R8G8B8},
    {16, 0xF800, 0x07E0, 0x001F, 0x0000, FMT_R5G6B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, FMT_A1R5G5B5},
    {16, 0x7C00, 0x03E0, 0x001F, 0x0000, FMT_X1R5G5B5},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, FMT_A4R4G4B4},
    {16, 0x0F00, 0x00F0, 0x000F, 0x0000, FMT_X4R4G4B4},
};

// Reads the fields from their fixed offsets, then works out format from the pixel format block.
// The size check covers every offset used here and also keeps size - 128 in DecodeDds from
// wrapping. On failure h may be partly filled, so callers must not use it.
bool ReadHeader(const uint8_t* d, size_t size, DdsHeader& h, uint32_t& format, std::string& error) {
    if (!d || size < 128) return Fail(error, "truncated DDS header");
    if (std::memcmp(d, "DDS ", 4) != 0) return Fail(error, "not a DDS file");
    if (ReadLe32(d + 4) != 124) return Fail(error, "bad DDS header size");
    const uint32_t flags = ReadLe32(d + 8);
    h.height = ReadLe32(d + 12);
    h.width = ReadLe32(d + 16);
    h.depth = ReadLe32(d + 24);
    // The count is meaningful only when its flag is set. Without the flag, or with a stored zero,
    // the file has just its largest level.
    h.mipCount = (flags & kFlagMipCount) ? ReadLe32(d + 28) : 1;
    if (h.mipCount == 0) h.mipCount = 1;
    if (ReadLe32(d + 76) != 32) return Fail(error, "bad DDS pixel format size");
    h.pfFlags = ReadLe32(d + 80);
    h.fourCC = ReadLe32(d + 84);
    h.bitCount = ReadLe32(d + 88);
    for (int i = 0; i < 4; ++i) h.masks[i] = ReadLe32(d + 92 + i * 4);
    h.caps2 = ReadLe32(d + 112);
    if (h.caps2 & (kCaps2Cube | kCaps2Volume)) return Fail(error, "DDS cube maps and volumes are not supported");
    if (h.width == 0 || h.height == 0) return Fail(error, "zero image size");
    if (h.width > kMaxSide || h.height > kMaxSide) return Fail(error, "image too large");
    // Sizes are checked first because the limit depends on them. The limit also bounds the shift
    // counts used for the level sizes in DecodeDds.
    if (h.mipCount > FullMipCount(h.width, h.height)) return Fail(error, "bad DDS mip level count");

    format = FMT_UNKNOWN;
    if (h.pfFlags & kPfFourCC) {
        if (h.fourCC == FMT_DXT1 || h.fourCC == FMT_DXT3 || h.fourCC == FMT_DXT5) format = h.fourCC;
        else return Fail(error, "unsupported DDS four-character code");
    } else if (h.pfFlags & kPfRgb) {
        // An alpha mask without the alpha flag is treated as zero, so such a file matches an X
        // layout instead of an A one. No two rows of kLayouts are equal, so the loop needs no
        // early exit.
        const uint32_t a = (h.pfFlags & kPfAlphaPixels) ? h.masks[3] : 0;
        for (const MaskLayout& l : kLayouts)
            if (l.bits == h.bitCount && l.r == h.masks[0] && l.g == h.masks[1] && l.b == h.masks[2] && l.a == a)
                format = l.format;
        if (format == FMT_UNKNOWN) return Fail(error, "unsupported DDS RGB layout");
    } else if (h.pfFlags & kPfLuminance) {
        if (h.bitCount == 8 && h.masks[0] == 0xFF) format = FMT_L8;
        else if (h.bitCount == 16 && h.masks[0] == 0xFF && (h.pfFlags & kPfAlphaPixels) && h.masks[3] == 0xFF00)
            format = FMT_A8L8;
        else return Fail(error, "unsupported DDS luminance layout");
    } else if (h.pfFlags & kPfAlpha) {
        if (h.bitCount == 8 && h.masks[3] == 0xFF) format = FMT_A8;
        else return Fail(error, "unsupported DDS alpha layout");
    } else {
        return Fail(error, "unsupported DDS pixel format");
    }
    return true;
}

// One channel of an RGB layout: its mask, shift and scale to 0..255, worked
// out once per level (an empty mask reads as 255).
struct Channel {
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        // After the shift, max is the largest value the channel can hold: mask 0x07E0 gives shift
        // 5 and max 63. The early return for an empty mask is needed because the search for its
        // lowest set bit would never end.
        max = m >> shift;
    }
    uint8_t Get(uint32_t v) const {
        if (!mask) return 255;
        const uint32_t x = (v & mask) >> shift;
        // Adding max / 2 rounds to the nearest value. With mask 0x07E0 and v = 0x0400, x is 32 and
        // the result is (32 * 255 + 31) / 63 = 130. An eight-bit channel needs no scaling.
        return max == 255 ? uint8_t(x) : uint8_t((uint64_t(x) * 255 + max / 2) / max);
    }
    uint32_t mask, shift = 0, max = 1;
};

}  // namespace

// Checks the header only, so a file whose levels are cut short still yields its information here
// while DecodeDds refuses it.
bool ReadDdsInfo(const uint8_t* d, size_t size, ImageInfo& out, std::string& error) {
    DdsHeader h{};
    uint32_t format = 0;
    if (!ReadHeader(d, size, h, format, error)) return false;
    out = ImageInfo{};
    out.width = h.width;
    out.height = h.height;
    out.mipLevels = h.mipCount;
    out.format = format;
    out.fileKind = FileKind::Dds;
    return true;
}

// Validates the header, adds up the bytes of all levels, then copies or expands them one by one.
// The result is built in a local image, so out keeps its old contents on failure.
bool DecodeDds(const uint8_t* d, size_t size, Image& out, std::string& error) {
    DdsHeader h{};
    uint32_t format = 0;
    if (!ReadHeader(d, size, h, format, error)) return false;

    // Every level must be inside the file before anything is allocated.
    uint64_t need = 0;
    for (uint32_t i = 0; i < h.mipCount; ++i) {
        const uint32_t w = std::max(1u, h.width >> i), hh = std::max(1u, h.height >> i);
        need += LevelBytes(format, w, hh);
    }
    if (need > size - 128) return Fail(error, "truncated DDS data");

    Image img;
    img.info.width = h.width;
    img.info.height = h.height;
    img.info.mipLevels = h.mipCount;
    img.info.format = format;
    img.info.fileKind = FileKind::Dds;
    // info.format names what the file holds, while layout names what level.bytes holds. They
    // differ for uncompressed files such as R5G6B5, which are stored expanded.
    img.layout = IsBlockFormat(format) ? format : FMT_A8R8G8B8;

    size_t pos = 128;
    for (uint32_t i = 0; i < h.mipCount; ++i) {
        ImageLevel level;
        level.width = std::max(1u, h.width >> i);
        level.height = std::max(1u, h.height >> i);
        const size_t bytes = size_t(LevelBytes(format, level.width, level.height));
        const uint8_t* src = d + pos;
        if (IsBlockFormat(format)) {
            level.bytes.assign(src, src + bytes);
        } else {
            const uint32_t bpp = BytesPerPixel(format);
            const size_t n = size_t(level.width) * level.height;
            level.bytes.resize(n * 4);
            if (format == FMT_A8R8G8B8) {
                std::memcpy(level.bytes.data(), src, n * 4);  // already B, G, R, A
            } else {
                // Same rule as in ReadHeader: without the alpha flag the mask is empty, and
                // Channel then yields 255, which makes the texels opaque.
                const uint32_t am = (h.pfFlags & kPfAlphaPixels) ? h.masks[3] : 0;
                const Channel ca(format == FMT_A8 || format == FMT_A8L8 ? (format == FMT_A8 ? 0xFFu : 0xFF00u) : am);
                const Channel cr(format == FMT_A8 ? 0 : h.masks[0]);
                // Luminance formats use the first mask for all three colours, which gives grey.
                const Channel cg(format == FMT_L8 || format == FMT_A8L8 ? h.masks[0] : (format == FMT_A8 ? 0 : h.masks[1]));
                const Channel cb(format == FMT_L8 || format == FMT_A8L8 ? h.masks[0] : (format == FMT_A8 ? 0 : h.masks[2]));
                // Alpha-only texels must be black, but an empty mask reads as 255, so the colour
                // bytes are set to zero explicitly.
                const bool noColour = format == FMT_A8;
                for (size_t t = 0; t < n; ++t) {
                    const uint8_t* p = src + t * bpp;
                    uint32_t v = 0;
                    // Gathers the texel's bytes lowest first, whatever the host byte order, so the
                    // masks apply to the value as the file defines it.
                    for (uint32_t k = 0; k < bpp; ++k) v |= uint32_t(p[k]) << (8 * k);
                    uint8_t* dst = &level.bytes[t * 4];
                    dst[0] = noColour ? 0 : cb.Get(v);
                    dst[1] = noColour ? 0 : cg.Get(v);
                    dst[2] = noColour ? 0 : cr.Get(v);
                    dst[3] = ca.Get(v);
                }
            }
        }
        // Levels lie back to back, so each starts where the one before it ended; the sum checked
        // above keeps pos within the file.
        pos += bytes;
        img.levels.push_back(std::move(level));
    }
    out = std::move(img);
    return true;
}

}  // namespace d3dximg
