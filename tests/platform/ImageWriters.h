#pragma once
// Small writers of .tga, .bmp and .dds files for the texture tests, benches and
// fuzz seeds. Pixels come in as A8R8G8B8 values, rows top-down.
#include <cstdint>
#include <string>
#include <vector>

namespace imgwrite {

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

inline void Put8(std::string& s, uint32_t v) { s.push_back(char(uint8_t(v))); }
inline void Put16(std::string& s, uint32_t v) {
    Put8(s, v);
    Put8(s, v >> 8);
}
inline void Put32(std::string& s, uint32_t v) {
    Put16(s, v);
    Put16(s, v >> 16);
}

// A test pattern with distinct colours and alphas in every texel.
inline std::vector<uint32_t> Pattern(uint32_t w, uint32_t h, bool alpha = true) {
    std::vector<uint32_t> p(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t a = alpha ? (40 + x * 37 + y * 11) & 255 : 255;
            const uint32_t r = (x * 50 + 13) & 255, g = (y * 70 + 7) & 255, b = (x * y * 9 + 100) & 255;
            p[size_t(y) * w + x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    return p;
}

struct TgaOptions {
    int type = 2;           // 1 mapped, 2 true colour, 3 grey; +8 for RLE
    int bits = 32;          // 8, 15, 16, 24, 32
    bool topDown = false;   // origin at the top left
    bool rightToLeft = false;
    int alphaBits = 8;      // descriptor attribute bits
    int mapBits = 24;       // colour-map entry size for type 1
    std::string id;         // image id field
};

// Writes one texel of true colour (or a palette entry) in `bits` bits.
inline void PutColour(std::string& s, uint32_t argb, int bits) {
    const uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
    if (bits == 15 || bits == 16) {
        Put16(s, ((a >= 128) ? 0x8000u : 0u) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
    } else {
        Put8(s, b);
        Put8(s, g);
        Put8(s, r);
        if (bits == 32) Put8(s, a);
    }
}

// `pixels` are top-down; for type 1 and grey they are read through `palette`
// indices / the low byte. For mapped images `pixels` hold palette indices.
inline std::string Tga(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels, const TgaOptions& o,
                       const std::vector<uint32_t>& palette = {}) {
    std::string s;
    const int kind = o.type & 7;
    Put8(s, uint32_t(o.id.size()));
    Put8(s, kind == 1 ? 1 : 0);
    Put8(s, uint32_t(o.type));
    Put16(s, 0);
    Put16(s, kind == 1 ? uint32_t(palette.size()) : 0);
    Put8(s, kind == 1 ? uint32_t(o.mapBits) : 0);
    Put16(s, 0);
    Put16(s, 0);
    Put16(s, w);
    Put16(s, h);
    Put8(s, uint32_t(o.bits));
    Put8(s, uint32_t(o.alphaBits) | (o.topDown ? 0x20u : 0u) | (o.rightToLeft ? 0x10u : 0u));
    s += o.id;
    if (kind == 1)
        for (uint32_t c : palette) PutColour(s, c, o.mapBits);
    // Texels in file order.
    std::vector<uint32_t> seq;
    for (uint32_t fy = 0; fy < h; ++fy) {
        const uint32_t y = o.topDown ? fy : h - 1 - fy;
        for (uint32_t fx = 0; fx < w; ++fx) {
            const uint32_t x = o.rightToLeft ? w - 1 - fx : fx;
            seq.push_back(pixels[size_t(y) * w + x]);
        }
    }
    auto one = [&](std::string& out, uint32_t v) {
        if (kind == 1) {
            if (o.bits == 8) Put8(out, v);
            else Put16(out, v);
        } else if (kind == 3) {
            Put8(out, v & 255);
            if (o.bits == 16) Put8(out, v >> 24);
        } else {
            PutColour(out, v, o.bits);
        }
    };
    if (o.type < 8) {
        for (uint32_t v : seq) one(s, v);
    } else {
        // Runs of equal texels as run packets, the rest as raw packets.
        size_t i = 0;
        while (i < seq.size()) {
            size_t run = 1;
            while (i + run < seq.size() && run < 128 && seq[i + run] == seq[i]) ++run;
            if (run > 1) {
                Put8(s, 0x80u | uint32_t(run - 1));
                one(s, seq[i]);
                i += run;
            } else {
                size_t raw = 1;
                while (i + raw < seq.size() && raw < 128 &&
                       !(i + raw + 1 < seq.size() && seq[i + raw] == seq[i + raw + 1]))
                    ++raw;
                Put8(s, uint32_t(raw - 1));
                for (size_t k = 0; k < raw; ++k) one(s, seq[i + k]);
                i += raw;
            }
        }
    }
    return s;
}

// BMP: bits 8 (through `palette`, pixels hold indices), 24 or 32; bottom-up
// unless topDown.
inline std::string Bmp(uint32_t w, uint32_t h, const std::vector<uint32_t>& pixels, int bits, bool topDown,
                       const std::vector<uint32_t>& palette = {}) {
    const uint32_t stride = ((w * uint32_t(bits) + 31) / 32) * 4;
    const uint32_t palBytes = bits == 8 ? uint32_t(palette.size()) * 4 : 0;
    const uint32_t offset = 14 + 40 + palBytes;
    std::string s = "BM";
    Put32(s, offset + stride * h);
    Put32(s, 0);
    Put32(s, offset);
    Put32(s, 40);
    Put32(s, w);
    Put32(s, topDown ? uint32_t(-int32_t(h)) : h);
    Put16(s, 1);
    Put16(s, uint32_t(bits));
    Put32(s, 0);
    Put32(s, stride * h);
    Put32(s, 2835);
    Put32(s, 2835);
    Put32(s, bits == 8 ? uint32_t(palette.size()) : 0);
    Put32(s, 0);
    for (uint32_t c : palette) {
        Put8(s, c);
        Put8(s, c >> 8);
        Put8(s, c >> 16);
        Put8(s, 0);
    }
    for (uint32_t fy = 0; fy < h; ++fy) {
        const uint32_t y = topDown ? fy : h - 1 - fy;
        std::string row;
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t v = pixels[size_t(y) * w + x];
            if (bits == 8) Put8(row, v);
            else {
                Put8(row, v);
                Put8(row, v >> 8);
                Put8(row, v >> 16);
                if (bits == 32) Put8(row, v >> 24);
            }
        }
        row.resize(stride, '\0');
        s += row;
    }
    return s;
}

// DDS header for a 2-D texture. For RGB layouts give bit count and masks;
// for block formats the four-character code.
struct DdsFormat {
    uint32_t fourCC = 0;
    uint32_t flags = 0x40;  // RGB
    uint32_t bits = 32;
    uint32_t r = 0x00FF0000, g = 0x0000FF00, b = 0x000000FF, a = 0xFF000000;
};

inline std::string DdsHeader(uint32_t w, uint32_t h, uint32_t mips, const DdsFormat& f) {
    std::string s = "DDS ";
    Put32(s, 124);
    Put32(s, 0x1007 | (mips > 1 ? 0x20000u : 0u));
    Put32(s, h);
    Put32(s, w);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, mips);
    for (int i = 0; i < 11; ++i) Put32(s, 0);
    Put32(s, 32);
    Put32(s, f.fourCC ? 0x4u : (f.flags | (f.a ? 0x1u : 0u)));
    Put32(s, f.fourCC);
    Put32(s, f.fourCC ? 0 : f.bits);
    Put32(s, f.fourCC ? 0 : f.r);
    Put32(s, f.fourCC ? 0 : f.g);
    Put32(s, f.fourCC ? 0 : f.b);
    Put32(s, f.fourCC ? 0 : f.a);
    Put32(s, 0x1000 | (mips > 1 ? 0x400008u : 0u));
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    Put32(s, 0);
    return s;
}

// An A8R8G8B8 DDS with a full or partial mip chain; level i has texels
// `Pattern` of its own size.
inline std::string DdsArgb(uint32_t w, uint32_t h, uint32_t mips) {
    std::string s = DdsHeader(w, h, mips, DdsFormat{});
    for (uint32_t i = 0; i < mips; ++i) {
        const uint32_t lw = w >> i ? w >> i : 1, lh = h >> i ? h >> i : 1;
        for (uint32_t v : Pattern(lw, lh)) Put32(s, v);
    }
    return s;
}

}  // namespace imgwrite
