/*
 * Turns TGA, DDS and BMP bytes held in a string into one common form, so that tests can compare
 * texels whatever the file type. Each reader checks the size and header before it relies on them,
 * then fills a Decoded with rows top-down. The first mismatch returns false with a short reason in
 * `why`; the Decoded may be half filled by then, so use it after a true result only.
 */
#pragma once
// Small readers of the generator's picture files for its tests: they check the
// headers field by field and decode the texels, failing with a reason.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace mkdatatest {

struct Px {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Px& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// Fields a format does not use are not written: DXT5 leaves bits at 0, TGA and BMP leave mips at
// 0. Pass a fresh object for each picture.
struct Decoded {
    int w = 0, h = 0;
    std::vector<Px> px;  // rows top-down
    int bits = 0;        // TGA and BMP: bits per texel
    int mips = 0;        // DDS: levels in the file
    bool dxt5 = false;   // DDS: block-compressed
};

// Low byte first: 34 12 reads as 0x1234. The uint8_t casts stop a signed char such as 0xFF from
// spreading its sign over the high bits. Neither reader checks bounds; the caller does.
inline uint32_t Le16(const std::string& d, size_t o) { return uint8_t(d[o]) | uint32_t(uint8_t(d[o + 1])) << 8; }
inline uint32_t Le32(const std::string& d, size_t o) { return Le16(d, o) | Le16(d, o + 2) << 16; }

// TGA types 2 and 10, 24 or 32 bits, bottom-left origin; run-length packets
// must not cross a row and the data must end exactly at the end of the file.
inline bool ReadTga(const std::string& d, Decoded& out, std::string& why) {
    // The comma expression stores the reason and returns false in one statement.
    if (d.size() < 18) return why = "short header", false;
    const int type = uint8_t(d[2]), bits = uint8_t(d[16]), desc = uint8_t(d[17]);
    if (d[0] != 0 || d[1] != 0) return why = "id or colour map present", false;
    if (type != 2 && type != 10) return why = "type " + std::to_string(type), false;
    if (bits != 24 && bits != 32) return why = "bits " + std::to_string(bits), false;
    // The low four bits count the alpha bits of a texel; bits 4 and 5 give the origin, both clear
    // for bottom-left.
    if ((desc & 0x0F) != (bits == 32 ? 8 : 0) || (desc & 0x30) != 0) return why = "descriptor", false;
    out.w = int(Le16(d, 12));
    out.h = int(Le16(d, 14));
    out.bits = bits;
    if (out.w <= 0 || out.h <= 0) return why = "empty image", false;
    const size_t pb = size_t(bits / 8);
    out.px.assign(size_t(out.w) * out.h, {});
    size_t pos = 18;
    auto texel = [&](Px& p) {
        if (pos + pb > d.size()) return false;
        // Texels are stored blue, green, red and then, at 32 bits, alpha.
        p = {uint8_t(d[pos + 2]), uint8_t(d[pos + 1]), uint8_t(d[pos]), pb == 4 ? uint8_t(d[pos + 3]) : uint8_t(255)};
        pos += pb;
        return true;
    };
    for (int row = 0; row < out.h; ++row) {
        // The file's first row is the lowest of the picture, so row 0 lands in line h - 1.
        Px* line = &out.px[size_t(out.h - 1 - row) * out.w];
        int x = 0;
        while (x < out.w) {
            int n = 1;
            bool run = false;
            if (type == 10) {
                if (pos >= d.size()) return why = "runs past the file", false;
                const int hd = uint8_t(d[pos++]);
                // The low seven bits hold the count less one, the top bit marks a run: 0x83
                // repeats one texel four times, 0x03 is followed by four separate texels. Type 2
                // has no packets and goes through the loop one texel at a time.
                n = (hd & 0x7F) + 1;
                run = hd & 0x80;
                if (x + n > out.w) return why = "packet crosses a row", false;
            }
            if (run) {
                Px p;
                if (!texel(p)) return why = "runs past the file", false;
                for (int i = 0; i < n; ++i) line[x + i] = p;
            } else {
                for (int i = 0; i < n; ++i)
                    if (!texel(line[x + i])) return why = "texels past the file", false;
            }
            x += n;
        }
    }
    if (pos != d.size()) return why = "trailing bytes", false;
    return true;
}

inline void Rgb565(uint32_t c, int rgb[3]) {
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    // Repeating the top bits at the bottom spreads the range to 0..255: 31 gives 248 | 7 = 255,
    // where a plain shift would stop at 248.
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// One DXT5 block (16 bytes at `b`) into 16 texels, rows top-down.
inline void DecodeDxt5(const uint8_t* b, Px out[16]) {
    const int a0 = b[0], a1 = b[1];
    int ap[8] = {a0, a1};
    // The order of the two end values picks the table: a0 > a1 gives six steps between them,
    // otherwise four steps plus fixed 0 and 255. With a0 = 140 and a1 = 0, ap[2] is 6 * 140 / 7 =
    // 120 and ap[7] is 20.
    if (a0 > a1)
        for (int i = 1; i <= 6; ++i) ap[i + 1] = ((7 - i) * a0 + i * a1) / 7;
    else {
        for (int i = 1; i <= 4; ++i) ap[i + 1] = ((5 - i) * a0 + i * a1) / 5;
        ap[6] = 0, ap[7] = 255;
    }
    uint64_t abits = 0;
    // Six bytes hold sixteen 3-bit indexes, lowest bits first, so texel i sits at bit 3 * i.
    for (int i = 0; i < 6; ++i) abits |= uint64_t(b[2 + i]) << (8 * i);
    const uint32_t c0 = b[8] | uint32_t(b[9]) << 8, c1 = b[10] | uint32_t(b[11]) << 8;
    const uint32_t cb = b[12] | uint32_t(b[13]) << 8 | uint32_t(b[14]) << 16 | uint32_t(b[15]) << 24;
    int p[4][3];
    Rgb565(c0, p[0]);
    Rgb565(c1, p[1]);
    for (int k = 0; k < 3; ++k) {
        p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
        p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
    }
    for (int i = 0; i < 16; ++i) {
        const int* c = p[(cb >> (2 * i)) & 3];
        out[i] = {uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2]), uint8_t(ap[(abits >> (3 * i)) & 7])};
    }
}

// DDS: DXT5 with a full mip chain, or one level of A8R8G8B8; the file must
// hold exactly the levels its header announces.
inline bool ReadDds(const std::string& d, Decoded& out, std::string& why) {
    if (d.size() < 128 || d.compare(0, 4, "DDS ") != 0 || Le32(d, 4) != 124) return why = "header", false;
    const uint32_t flags = Le32(d, 8);
    if ((flags & 0x1007) != 0x1007) return why = "required flags", false;
    out.h = int(Le32(d, 12));
    out.w = int(Le32(d, 16));
    if (out.w <= 0 || out.h <= 0) return why = "empty image", false;
    if (Le32(d, 76) != 32) return why = "pixel format size", false;
    const uint32_t pf = Le32(d, 80);
    out.px.assign(size_t(out.w) * out.h, {});
    if (pf & 0x4) {
        if (d.compare(84, 4, "DXT5") != 0) return why = "four-character code", false;
        if (!(flags & 0x20000) || !(flags & 0x80000)) return why = "mip count or linear size flag", false;
        out.dxt5 = true;
        out.mips = int(Le32(d, 28));
        int levels = 1;
        // Halves both sides, each stopping at 1, until both are 1: 8x2, 4x1, 2x1, 1x1 makes four
        // levels.
        for (int w = out.w, h = out.h; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2)) ++levels;
        if (out.mips != levels) return why = "mip count " + std::to_string(out.mips), false;
        if (Le32(d, 20) != uint32_t((out.w + 3) / 4 * ((out.h + 3) / 4) * 16)) return why = "linear size", false;
        // Sides round up to whole blocks, so even a 1x1 level takes 16 bytes: a 4x4 picture has
        // three levels of 16 and a file of 176.
        size_t pos = 128, total = 128;
        for (int w = out.w, h = out.h, l = 0; l < levels; ++l, w = std::max(1, w / 2), h = std::max(1, h / 2))
            total += size_t((w + 3) / 4) * size_t((h + 3) / 4) * 16;
        if (total != d.size()) return why = "file size " + std::to_string(d.size()) + " for " + std::to_string(total), false;
        // The top level alone is decoded; the smaller ones count towards the file size. Texels of
        // an edge block that lie outside the picture are dropped.
        for (int by = 0; by < out.h; by += 4)
            for (int bx = 0; bx < out.w; bx += 4) {
                Px t[16];
                DecodeDxt5(reinterpret_cast<const uint8_t*>(d.data()) + pos, t);
                pos += 16;
                for (int i = 0; i < 16; ++i)
                    if (bx + i % 4 < out.w && by + i / 4 < out.h) out.px[size_t(by + i / 4) * out.w + bx + i % 4] = t[i];
            }
        return true;
    }
    // As little-endian words these masks put the bytes in the order blue, green, red, alpha, which
    // the loop below relies on.
    if (pf != 0x41 || Le32(d, 88) != 32 || Le32(d, 92) != 0x00FF0000 || Le32(d, 96) != 0x0000FF00 ||
        Le32(d, 100) != 0x000000FF || Le32(d, 104) != 0xFF000000)
        return why = "uncompressed layout", false;
    if (!(flags & 0x8) || Le32(d, 20) != uint32_t(out.w * 4)) return why = "pitch", false;
    if (d.size() != 128 + size_t(out.w) * out.h * 4) return why = "file size", false;
    out.mips = 1;
    out.bits = 32;
    for (size_t i = 0; i < out.px.size(); ++i) {
        const size_t o = 128 + 4 * i;
        out.px[i] = {uint8_t(d[o + 2]), uint8_t(d[o + 1]), uint8_t(d[o]), uint8_t(d[o + 3])};
    }
    return true;
}

// BMP: 24 bits, 40-byte info header, bottom-up rows padded to four bytes.
inline bool ReadBmp(const std::string& d, Decoded& out, std::string& why) {
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') return why = "signature", false;
    if (Le32(d, 2) != d.size()) return why = "file size field", false;
    if (Le32(d, 10) != 54 || Le32(d, 14) != 40) return why = "offsets", false;
    out.w = int(Le32(d, 18));
    out.h = int(Le32(d, 22));
    out.bits = int(Le16(d, 28));
    if (out.w <= 0 || out.h <= 0 || Le16(d, 26) != 1 || out.bits != 24 || Le32(d, 30) != 0) return why = "format", false;
    // Rounds up to a multiple of four: 5 texels are 15 bytes, padded to 16.
    const size_t row = (size_t(out.w) * 3 + 3) & ~size_t(3);
    if (d.size() != 54 + row * out.h || Le32(d, 34) != row * out.h) return why = "data size", false;
    out.px.assign(size_t(out.w) * out.h, {});
    for (int y = 0; y < out.h; ++y)
        for (int x = 0; x < out.w; ++x) {
            const size_t o = 54 + row * size_t(out.h - 1 - y) + size_t(x) * 3;
            out.px[size_t(y) * out.w + x] = {uint8_t(d[o + 2]), uint8_t(d[o + 1]), uint8_t(d[o]), 255};
        }
    return true;
}

}  // namespace mkdatatest
