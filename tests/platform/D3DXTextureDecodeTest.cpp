// Decoding of .tga, .bmp and .dds files into CPU images: each variant the
// game reads gives the texels it was written with; damaged files are refused.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>

#include "platform/d3dx/ImageDecode.h"
#include "tests/platform/ImageWriters.h"

using namespace d3dximg;

namespace {

// Checks the image decoders by writing files from known texels and reading them back: the writer
// helpers make the bytes, a decoder fills an Image and an error text, and Pixel gives a texel as
// 0xAARRGGBB counted from the top left. For TGA and BMP, stb_image serves as a second opinion on
// the colours. Block compression, mip filtering, resampling, packing and colour keying are then
// tested directly on small levels. Damaged input has to return false and leave a message. The
// pointer from U8 lives only as long as its string.
const uint8_t* U8(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Keeps the top five bits and repeats the highest three of them below, so that full white stays
// full: 255 is stored as 31 and comes back as 255, while 200 is stored as 25 and comes back as
// 206.
uint32_t Q5(uint32_t c) {  // what 5-bit storage gives back
    const uint32_t v = c >> 3;
    return (v << 3) | (v >> 2);
}

// The texel a variant must decode to, from the A8R8G8B8 value written.
uint32_t Expect16(uint32_t v, bool alpha) {
    // One bit of alpha splits at 128: 0x80 comes back as 255 and 0x7F as 0. Without an alpha bit
    // the texel is opaque.
    const uint32_t a = alpha ? ((v >> 24) >= 128 ? 255 : 0) : 255;
    return (a << 24) | (Q5((v >> 16) & 255) << 16) | (Q5((v >> 8) & 255) << 8) | Q5(v & 255);
}

// One file variant: the name shown on failure, the options handed to the writer and the format the
// decoder must report.
struct TgaCase {
    const char* name;
    imgwrite::TgaOptions opt;
    uint32_t format;
};

}  // namespace

TEST(ImageDecode, TgaVariantsGiveTheWrittenTexels) {
    // Width and height differ and the width is odd, so swapped axes or a wrong row length can't
    // pass unnoticed.
    const uint32_t w = 5, h = 3;
    const auto pix = imgwrite::Pattern(w, h);
    const TgaCase cases[] = {
        {"32 bottom-up", {2, 32, false, false, 8, 24, ""}, FMT_A8R8G8B8},
        {"32 top-down with id", {2, 32, true, false, 8, 24, "hello"}, FMT_A8R8G8B8},
        {"32 right-to-left", {2, 32, false, true, 8, 24, ""}, FMT_A8R8G8B8},
        {"24", {2, 24, false, false, 0, 24, ""}, FMT_R8G8B8},
        {"16 with alpha bit", {2, 16, false, false, 1, 24, ""}, FMT_A1R5G5B5},
        {"16 without alpha", {2, 16, true, false, 0, 24, ""}, FMT_X1R5G5B5},
        {"15", {2, 15, false, false, 0, 24, ""}, FMT_X1R5G5B5},
        {"RLE 32", {10, 32, false, false, 8, 24, ""}, FMT_A8R8G8B8},
        {"RLE 24 top-down", {10, 24, true, false, 0, 24, ""}, FMT_R8G8B8},
        {"RLE 16", {10, 16, false, false, 1, 24, ""}, FMT_A1R5G5B5},
    };
    for (const TgaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = imgwrite::Tga(w, h, pix, c.opt);
        Image img;
        std::string err;
        ASSERT_TRUE(DecodeTga(U8(file), file.size(), img, err)) << err;
        EXPECT_EQ(img.info.width, w);
        EXPECT_EQ(img.info.height, h);
        EXPECT_EQ(img.info.format, c.format);
        EXPECT_EQ(img.info.fileKind, FileKind::Tga);
        ASSERT_EQ(img.levels.size(), 1u);
        // The texels are given to the writer in display order, so the same index y * w + x holds
        // for every origin; undoing the bottom-up or right-to-left order is the decoder's work.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t v = pix[y * w + x];
                uint32_t want = v;
                if (c.opt.bits == 24) want = v | 0xFF000000u;
                // The top bit of a 16-bit texel counts as alpha only if the header declares alpha
                // bits; with none declared, as in 15-bit files, the result is opaque.
                if (c.opt.bits <= 16) want = Expect16(v, c.opt.bits == 16 && c.opt.alphaBits > 0);
                ASSERT_EQ(img.levels[0].Pixel(x, y), want) << x << "," << y;
            }
        // stb_image reads the same file to the same colours (it ignores the
        // 16-bit alpha bit and the right-to-left bit).
        if (c.opt.rightToLeft) continue;
        int sw = 0, sh = 0, sc = 0;
        // The last argument forces four channels in R, G, B, A byte order, so byte 0 is compared
        // with bits 16-23 of our texel. The caller owns the buffer.
        unsigned char* ref = stbi_load_from_memory(U8(file), int(file.size()), &sw, &sh, &sc, 4);
        ASSERT_NE(ref, nullptr);
        // For a stored value of 25, 25 * 255 / 31 truncates to 205, while repeating the bits gives
        // 206.
        const int tol = c.opt.bits <= 16 ? 1 : 0;  // stb rounds 5-bit values differently
        for (uint32_t i = 0; i < w * h; ++i) {
            const uint32_t got = img.levels[0].Pixel(i % w, i / w);
            EXPECT_NEAR(ref[i * 4 + 0], int((got >> 16) & 255), tol);
            EXPECT_NEAR(ref[i * 4 + 1], int((got >> 8) & 255), tol);
            EXPECT_NEAR(ref[i * 4 + 2], int(got & 255), tol);
        }
        stbi_image_free(ref);
    }
}

TEST(ImageDecode, TgaGreyAndColourMapped) {
    const uint32_t w = 4, h = 3;
    std::vector<uint32_t> grey(w * h), idx(w * h);
    // The alphas 0xFF, 0x80 and 0x00 tell the map entry sizes apart: 32 bits keep them, 24 bits
    // lose them, and 16 bits keep only above or below half.
    const std::vector<uint32_t> palette = {0xFF102030, 0x80405060, 0x00708090, 0xFFA0B0C0};
    for (uint32_t i = 0; i < w * h; ++i) {
        // Over the twelve texels grey climbs from 0 to 220 and alpha falls from 255 to 145,
        // neither wrapping, so the two bytes can't be mistaken for each other.
        grey[i] = ((i * 20) & 255) | ((255 - i * 10) << 24);
        idx[i] = i % 4;
    }
    // Type 3 is plain grey and type 11 the same with run-length packets. The 16-bit form carries a
    // grey byte and an alpha byte.
    for (int type : {3, 11}) {
        for (int bits : {8, 16}) {
            SCOPED_TRACE(testing::Message() << "grey type " << type << " bits " << bits);
            const std::string f = imgwrite::Tga(w, h, grey, {type, bits, false, false, bits == 16 ? 8 : 0, 24, ""});
            Image img;
            std::string err;
            ASSERT_TRUE(DecodeTga(U8(f), f.size(), img, err)) << err;
            EXPECT_EQ(img.info.format, bits == 8 ? FMT_L8 : FMT_A8L8);
            for (uint32_t i = 0; i < w * h; ++i) {
                const uint32_t l = grey[i] & 255, a = bits == 16 ? grey[i] >> 24 : 255;
                EXPECT_EQ(img.levels[0].Pixel(i % w, i / w), (a << 24) | (l << 16) | (l << 8) | l);
            }
        }
    }
    // Type 1 is plain and type 9 run-length packed. Texels are 8-bit indices in both; mapBits is
    // the size of a colour map entry.
    for (int type : {1, 9}) {
        for (int mapBits : {24, 32, 16}) {
            SCOPED_TRACE(testing::Message() << "mapped type " << type << " map bits " << mapBits);
            const std::string f =
                imgwrite::Tga(w, h, idx, {type, 8, true, false, mapBits == 16 ? 1 : 0, mapBits, ""}, palette);
            Image img;
            std::string err;
            ASSERT_TRUE(DecodeTga(U8(f), f.size(), img, err)) << err;
            EXPECT_EQ(img.info.format, FMT_P8);
            for (uint32_t i = 0; i < w * h; ++i) {
                const uint32_t p = palette[idx[i]];
                // Entry 1, 0x80405060, shows the three outcomes: unchanged with 32 bits,
                // 0xFF405060 with 24, and 0xFF425263 with 16, where each channel passes through
                // five bits and alpha 0x80 just reaches the threshold.
                uint32_t want = mapBits == 32 ? p : (p | 0xFF000000u);
                if (mapBits == 16) want = Expect16(p, true);
                EXPECT_EQ(img.levels[0].Pixel(i % w, i / w), want) << i;
            }
        }
    }
}

TEST(ImageDecode, TgaRunsCrossRowsInEveryOrigin) {
    // Runs of five equal texels in a 3-wide image: every run crosses a row end.
    const uint32_t w = 3, h = 5;
    std::vector<uint32_t> pix(w * h);
    // Dividing by 5 gives three colours, 0, 0x102030 and 0x204060. The first covers row 0 and two
    // texels of row 1.
    for (uint32_t i = 0; i < w * h; ++i) pix[i] = 0xFF000000u | (i / 5) * 0x102030u;
    // The expected texels are the same for all four origins; only the places where the decoder
    // must go on with a run after a row end differ.
    for (bool top : {false, true})
        for (bool rtl : {false, true}) {
            SCOPED_TRACE(testing::Message() << "top " << top << " right-to-left " << rtl);
            const std::string f = imgwrite::Tga(w, h, pix, {10, 24, top, rtl, 0, 24, ""});
            Image img;
            std::string err;
            ASSERT_TRUE(DecodeTga(U8(f), f.size(), img, err)) << err;
            for (uint32_t i = 0; i < w * h; ++i) EXPECT_EQ(img.levels[0].Pixel(i % w, i / w), pix[i]) << i;
        }
}

TEST(ImageDecode, TgaRunsMayCrossRows) {
    // A solid 200 x 2 image: run packets of 128 cross from one row into the next.
    std::vector<uint32_t> pix(400, 0xFF336699);
    // The second packet holds texels 128 to 255 and so passes the row end at 200. A decoder that
    // restarted its packets at each row would lose step there.
    const std::string f = imgwrite::Tga(200, 2, pix, {10, 24, false, false, 0, 24, ""});
    Image img;
    std::string err;
    ASSERT_TRUE(DecodeTga(U8(f), f.size(), img, err)) << err;
    for (uint32_t i = 0; i < 400; ++i) ASSERT_EQ(img.levels[0].Pixel(i % 200, i / 200), 0xFF336699u);
}

// 24-bit rows go through wide steps of several texels (4, 8, 16 or 32 at a
// time, by what the processor has) and a shorter or texel-by-texel tail:
// every row length around the step sizes gives the written texels, opaque
// whatever byte follows each texel in the file.
TEST(ImageDecode, TwentyFourBitRowsOfEveryLengthAroundTheWideSteps) {
    // The widths sit just below, on and just above the step sizes: 31 needs tails only, 32 fits
    // exactly and 33 leaves one texel over. In BMP the odd ones also bring row padding, as 5
    // texels take 15 bytes and are padded to 16.
    for (uint32_t w : {1u,  3u,  4u,  5u,  6u,  7u,  15u, 16u, 17u, 18u, 19u, 21u, 22u, 23u, 31u, 32u, 33u,
                       34u, 35u, 36u, 37u, 40u, 47u, 48u, 49u, 51u, 53u, 63u, 64u, 65u, 95u, 97u}) {
        const uint32_t h = 2;
        std::vector<uint32_t> pix = imgwrite::Pattern(w, h);
        // The largest index is 193, and 193 * 0x010305 still fits in 24 bits, so the XOR changes
        // colours and leaves alpha alone.
        for (size_t i = 0; i < pix.size(); ++i) pix[i] ^= uint32_t(i * 0x010305);  // every texel its own colour
        struct Form {
            const char* name;
            std::string file;
        } forms[] = {
            {"tga", imgwrite::Tga(w, h, pix, {2, 24, false, false, 0, 24, ""})},
            {"tga right-to-left", imgwrite::Tga(w, h, pix, {2, 24, true, true, 0, 24, ""})},
            {"bmp", imgwrite::Bmp(w, h, pix, 24, false)},
        };
        for (const Form& f : forms) {
            SCOPED_TRACE(testing::Message() << f.name << " width " << w);
            Image img;
            std::string err;
            // No file name is passed as a hint, so the kind has to be found from the bytes alone.
            ASSERT_TRUE(DecodeImage(U8(f.file), f.file.size(), img, err)) << err;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    ASSERT_EQ(img.levels[0].Pixel(x, y), pix[y * w + x] | 0xFF000000u) << x << "," << y;
        }
    }
}

TEST(ImageDecode, BmpVariants) {
    struct Case {
        uint32_t w, h;
        int bits;
        bool topDown;
        uint32_t format;
    };
    // The widths cover BMP row padding to four bytes: 5 and 1 texels of 24 bits need one byte
    // each, 7 index bytes need one, and 3 texels of 32 bits need none.
    const Case cases[] = {
        {5, 3, 24, false, FMT_R8G8B8}, {5, 3, 24, true, FMT_R8G8B8}, {3, 2, 32, false, FMT_X8R8G8B8},
        {7, 4, 8, false, FMT_P8},      {1, 1, 24, true, FMT_R8G8B8},
    };
    const std::vector<uint32_t> palette = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " bits " << c.bits << " top " << c.topDown);
        auto pix = imgwrite::Pattern(c.w, c.h);
        // An 8-bit file takes map indices in place of colours. Steps of 3 modulo 5 visit 0, 3, 1,
        // 4, 2, so every entry is used in the larger image.
        if (c.bits == 8)
            for (uint32_t i = 0; i < pix.size(); ++i) pix[i] = (i * 3) % palette.size();
        const std::string f = imgwrite::Bmp(c.w, c.h, pix, c.bits, c.topDown, c.bits == 8 ? palette : std::vector<uint32_t>{});
        Image img;
        std::string err;
        ASSERT_TRUE(DecodeBmp(U8(f), f.size(), img, err)) << err;
        EXPECT_EQ(img.info.format, c.format);
        EXPECT_EQ(img.info.fileKind, FileKind::Bmp);
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                const uint32_t v = pix[y * c.w + x];
                // The fourth byte of a map entry or of a 32-bit texel is not alpha here, so the
                // result is opaque.
                const uint32_t want = c.bits == 8 ? (palette[v] | 0xFF000000u) : (v | 0xFF000000u);
                ASSERT_EQ(img.levels[0].Pixel(x, y), want) << x << "," << y;
            }
        int sw = 0, sh = 0, sc = 0;
        unsigned char* ref = stbi_load_from_memory(U8(f), int(f.size()), &sw, &sh, &sc, 4);
        ASSERT_NE(ref, nullptr);
        const uint32_t got = img.levels[0].Pixel(c.w - 1, c.h - 1);
        // Offset of the bottom right texel in the reference, 14 * 4 = 56 for 5x3. Wrong row order
        // or padding shows there, and comparing red and blue catches swapped channels.
        const size_t last = (size_t(c.w) * c.h - 1) * 4;
        EXPECT_EQ(ref[last + 0], (got >> 16) & 255);
        EXPECT_EQ(ref[last + 2], got & 255);
        stbi_image_free(ref);
    }
}

TEST(ImageDecode, DdsUncompressedWithMipChain) {
    const std::string f = imgwrite::DdsArgb(8, 4, 4);
    Image img;
    std::string err;
    ASSERT_TRUE(DecodeDds(U8(f), f.size(), img, err)) << err;
    EXPECT_EQ(img.info.format, FMT_A8R8G8B8);
    EXPECT_EQ(img.info.mipLevels, 4u);
    EXPECT_EQ(img.layout, FMT_A8R8G8B8);
    ASSERT_EQ(img.levels.size(), 4u);
    // Each side halves but never goes below 1, so the last step, from 2x1, shrinks the width only.
    const uint32_t sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(img.levels[i].width, sizes[i][0]);
        EXPECT_EQ(img.levels[i].height, sizes[i][1]);
        // Each level was written with a pattern for its own size. The levels follow each other at
        // 128, 32, 8 and 4 bytes, so a wrong offset into the file gives wrong texels.
        const auto want = imgwrite::Pattern(sizes[i][0], sizes[i][1]);
        for (uint32_t t = 0; t < want.size(); ++t)
            EXPECT_EQ(img.levels[i].Pixel(t % sizes[i][0], t / sizes[i][0]), want[t]);
    }
    // The header alone must give the same answers as the full decode, including the level count.
    ImageInfo info;
    ASSERT_TRUE(ReadImageInfo(U8(f), f.size(), info, err));
    EXPECT_EQ(info.width, 8u);
    EXPECT_EQ(info.height, 4u);
    EXPECT_EQ(info.mipLevels, 4u);
    EXPECT_EQ(info.fileKind, FileKind::Dds);
}

TEST(ImageDecode, DdsSmallLayouts) {
    // R5G6B5 (pure red, green), L8, A8, X1R5G5B5 and X8R8G8B8: one 2x1 level each.
    struct Case {
        // The fields are the four-character code, flags, bits per texel and then the red, green,
        // blue and alpha masks. The code is zero for these layouts without blocks.
        imgwrite::DdsFormat f;
        std::vector<uint8_t> data;
        uint32_t format;
        uint32_t t0, t1;
    };
    // Data bytes are little-endian: 0x00, 0xF8 is 0xF800, pure red in R5G6B5, and 1, 2, 3, 0 in
    // X8R8G8B8 is blue 1, green 2, red 3. L8 repeats its byte in all three colours, and A8 gives
    // black with that alpha.
    const Case cases[] = {
        {{0, 0x40, 16, 0xF800, 0x07E0, 0x001F, 0}, {0x00, 0xF8, 0xE0, 0x07}, FMT_R5G6B5, 0xFFFF0000, 0xFF00FF00},
        {{0, 0x20000, 8, 0xFF, 0, 0, 0}, {0x10, 0xF0}, FMT_L8, 0xFF101010, 0xFFF0F0F0},
        {{0, 0x2, 8, 0, 0, 0, 0xFF}, {0x00, 0x80}, FMT_A8, 0x00000000, 0x80000000},
        {{0, 0x40, 16, 0x7C00, 0x03E0, 0x001F, 0}, {0x1F, 0x00, 0x00, 0x7C}, FMT_X1R5G5B5, 0xFF0000FF, 0xFFFF0000},
        {{0, 0x40, 32, 0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 0, 4, 5, 6, 0}, FMT_X8R8G8B8, 0xFF030201, 0xFF060504},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        std::string f = imgwrite::DdsHeader(2, 1, 1, c.f);
        f.append(reinterpret_cast<const char*>(c.data.data()), c.data.size());
        Image img;
        std::string err;
        ASSERT_TRUE(DecodeDds(U8(f), f.size(), img, err)) << err;
        EXPECT_EQ(img.info.format, c.format);
        EXPECT_EQ(img.levels[0].Pixel(0, 0), c.t0);
        EXPECT_EQ(img.levels[0].Pixel(1, 0), c.t1);
    }
}

TEST(ImageDecode, DxtBlocksAreKeptAndExpandCorrectly) {
    // DXT1, four-colour mode: red and blue ends; row 0 uses indices 0, 1, 2, 3.
    std::string dxt1 = imgwrite::DdsHeader(4, 4, 1, {imgwrite::FourCC('D', 'X', 'T', '1')});
    // The first end colour, 0xF800, is greater than the second, 0x001F, and that order is what
    // selects four-colour mode.
    const uint8_t b1[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};  // indices 0b11100100
    dxt1.append(reinterpret_cast<const char*>(b1), 8);
    Image img;
    std::string err;
    ASSERT_TRUE(DecodeDds(U8(dxt1), dxt1.size(), img, err)) << err;
    EXPECT_EQ(img.layout, FMT_DXT1);
    EXPECT_EQ(img.info.format, FMT_DXT1);
    ASSERT_EQ(img.levels[0].bytes.size(), 8u);
    // The decoder hands blocks on untouched; expanding them is a separate step through
    // DecompressBlocks.
    EXPECT_EQ(std::memcmp(img.levels[0].bytes.data(), b1, 8), 0);
    ImageLevel rgba = DecompressBlocks(img.levels[0], FMT_DXT1);
    EXPECT_EQ(rgba.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(rgba.Pixel(1, 0), 0xFF0000FFu);
    // Index 2 is two thirds of the first end and one third of the second: red 170 (0xAA), blue 85
    // (0x55). Index 3 is the reverse.
    EXPECT_EQ(rgba.Pixel(2, 0), 0xFFAA0055u);
    EXPECT_EQ(rgba.Pixel(3, 0), 0xFF5500AAu);
    EXPECT_EQ(rgba.Pixel(0, 3), 0xFFFF0000u);

    // DXT1, three-colour mode (c0 <= c1): index 3 is transparent black.
    const uint8_t b1t[8] = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
    ImageLevel l1{4, 4, std::vector<uint8_t>(b1t, b1t + 8)};
    EXPECT_EQ(DecompressBlocks(l1, FMT_DXT1).Pixel(2, 2), 0u);

    // DXT3: explicit 4-bit alphas; DXT5: interpolated alphas 255..0.
    uint8_t b3[16] = {0x0F, 0xF0, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    ImageLevel l3{4, 4, std::vector<uint8_t>(b3, b3 + 16)};
    ImageLevel r3 = DecompressBlocks(l3, FMT_DXT3);
    EXPECT_EQ(r3.Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(r3.Pixel(1, 0), 0x00FF0000u);
    EXPECT_EQ(r3.Pixel(3, 0), 0xFFFF0000u);
    // Two alpha ends are followed by 3-bit indices, low bits first. 0x08 is binary 001 000, so
    // texel 1 takes the second end, 0, and texel 2 is back at index 0 with 255.
    uint8_t b5[16] = {255, 0, 0x08, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};  // texel 0 index 0, texel 1 index 1
    ImageLevel l5{4, 4, std::vector<uint8_t>(b5, b5 + 16)};
    ImageLevel r5 = DecompressBlocks(l5, FMT_DXT5);
    EXPECT_EQ(r5.Pixel(0, 0) >> 24, 255u);
    EXPECT_EQ(r5.Pixel(1, 0) >> 24, 0u);
    EXPECT_EQ(r5.Pixel(2, 0) >> 24, 255u);
}

TEST(ImageDecode, BlockCompressionRoundTripsClosely) {
    ImageLevel src;
    src.width = 6;  // not a multiple of 4: edge blocks
    src.height = 5;
    src.bytes.resize(6 * 5 * 4);
    // Gentle ramps, because a block has just two end colours: blue rises from 20 to 107, green
    // falls from 200 to 142, red stays at 90, and alpha rises from 0 to 232 without wrapping.
    for (uint32_t i = 0; i < 30; ++i) {
        src.bytes[i * 4 + 0] = uint8_t(20 + i * 3);
        src.bytes[i * 4 + 1] = uint8_t(200 - i * 2);
        src.bytes[i * 4 + 2] = uint8_t(90);
        src.bytes[i * 4 + 3] = uint8_t(i * 8);
    }
    for (uint32_t fmt : {uint32_t(FMT_DXT3), uint32_t(FMT_DXT5)}) {
        ImageLevel c = CompressBlocks(src, fmt);
        // Partial blocks count as whole ones: 6x5 needs 2x2 blocks of 16 bytes, 64 in all.
        EXPECT_EQ(c.bytes.size(), size_t(LevelBytes(fmt, 6, 5)));
        ImageLevel back = DecompressBlocks(c, fmt);
        // Comparing byte by byte needs the expanded level to be 6x5 again, without the texels that
        // filled up the edge blocks. The tolerance allows for the rounded end colours and the few
        // steps between them.
        for (size_t i = 0; i < src.bytes.size(); ++i) EXPECT_NEAR(int(back.bytes[i]), int(src.bytes[i]), 24) << i;
    }
}

TEST(ImageDecode, DamagedFilesAreRefused) {
    const auto pix = imgwrite::Pattern(4, 4);
    const std::string tga = imgwrite::Tga(4, 4, pix, {2, 32, false, false, 8, 24, ""});
    const std::string rle = imgwrite::Tga(4, 4, std::vector<uint32_t>(16, 0xFF112233), {10, 24, false, false, 0, 24, ""});
    const std::string bmp = imgwrite::Bmp(4, 4, pix, 24, false);
    const std::string dds = imgwrite::DdsArgb(4, 4, 3);

    // Takes the file by value, so the good original stays usable for the other cases. The patched
    // bytes must lie inside the string, as nothing here makes it longer.
    auto patch = [](std::string s, size_t at, std::initializer_list<uint8_t> bytes) {
        size_t i = at;
        for (uint8_t b : bytes) s[i++] = char(b);
        return s;
    };
    std::string rlePast = rle;  // one run of 128 texels into a 16-texel image
    // The TGA header is 18 bytes and there is no id or map, so byte 18 is the first packet. The
    // high bit marks a run and the low seven bits hold the length less one: 127 + 1 = 128.
    rlePast[18] = char(0xFF);
    // The map has two entries, so indices 2 and 3 point outside it.
    std::string mapped = imgwrite::Tga(2, 2, {0, 1, 2, 3}, {1, 8, false, false, 0, 24, ""}, {0xFF0000, 0x00FF00});
    std::string ddsCube = patch(dds, 112, {0x00, 0x02, 0, 0});
    // One full 16-byte block follows the header, so the refusal must come from the four-character
    // code and not from missing data.
    std::string ddsDxt2 = imgwrite::DdsHeader(4, 4, 1, {imgwrite::FourCC('D', 'X', 'T', '2')}) + std::string(16, '\0');
    std::string ddsAti = imgwrite::DdsHeader(4, 4, 1, {imgwrite::FourCC('A', 'T', 'I', '2')}) + std::string(16, '\0');

    // Each entry breaks one thing in a file that is otherwise good. The huge sizes also test the
    // arithmetic: a DDS height of 0x40000000 times 4 texels of 4 bytes is 2^34, which would wrap
    // to 0 in 32 bits and seem to fit the file.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"tga short header", tga.substr(0, 10)},
        {"tga zero width", patch(tga, 12, {0, 0})},
        {"tga truncated pixels", tga.substr(0, tga.size() - 1)},
        {"tga unknown type", patch(tga, 2, {32})},
        {"tga bad pixel size", patch(tga, 16, {12})},
        {"tga huge size, tiny file", patch(tga, 12, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"tga rle run past the image", rlePast},
        {"tga rle truncated", rle.substr(0, rle.size() - 2)},
        {"tga index outside the map", mapped},
        {"bmp short", bmp.substr(0, 20)},
        {"bmp truncated pixels", bmp.substr(0, bmp.size() - 3)},
        {"bmp rle", patch(bmp, 30, {1, 0, 0, 0})},
        {"bmp zero width", patch(bmp, 18, {0, 0, 0, 0})},
        {"bmp huge width", patch(bmp, 18, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"bmp bad header size", patch(bmp, 14, {99, 0, 0, 0})},
        {"bmp data offset past the end", patch(bmp, 10, {0xFF, 0xFF, 0, 0})},
        {"dds short header", dds.substr(0, 100)},
        {"dds bad header size", patch(dds, 4, {100})},
        {"dds truncated level", dds.substr(0, dds.size() - 4)},
        {"dds too many mips", patch(dds, 28, {20})},
        {"dds zero height", patch(dds, 12, {0, 0, 0, 0})},
        {"dds huge size", patch(dds, 12, {0, 0, 0, 0x40})},
        {"dds cube map", ddsCube},
        {"dds premultiplied dxt2", ddsDxt2},
        {"dds unknown four-cc", ddsAti},
        {"dds unknown rgb masks", patch(dds, 92, {0x0F, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Image img;
        std::string err;
        // TGA has no signature at its start, so the file name helps to choose the decoder. The
        // first letter of the case name picks it, and "empty" falls to TGA.
        const char* hint = c.name[0] == 'b' ? "x.bmp" : (c.name[0] == 'd' ? "x.dds" : "x.tga");
        EXPECT_FALSE(DecodeImage(U8(c.bytes), c.bytes.size(), img, err, hint));
        EXPECT_FALSE(err.empty());
    }
}

TEST(ImageDecode, ImageInfoWithoutDecoding) {
    std::string err;
    ImageInfo info;
    const std::string tga = imgwrite::Tga(6, 2, imgwrite::Pattern(6, 2), {2, 24, false, false, 0, 24, ""});
    ASSERT_TRUE(ReadImageInfo(U8(tga), tga.size(), info, err, "a.tga"));
    EXPECT_EQ(info.width, 6u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.mipLevels, 1u);
    EXPECT_EQ(info.format, FMT_R8G8B8);
    // A top-down BMP stores its height as a negative number; the info must still report 7. The
    // same info object is used again, so old TGA values have to be overwritten.
    const std::string bmp = imgwrite::Bmp(3, 7, imgwrite::Pattern(3, 7), 24, true);
    ASSERT_TRUE(ReadImageInfo(U8(bmp), bmp.size(), info, err));
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 7u);
    EXPECT_EQ(info.fileKind, FileKind::Bmp);
}

TEST(ImageDecode, BoxFilterAndResample) {
    // The sum 402 rounds up: truncated it would give 100.
    ImageLevel l{2, 2, {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200, 102, 102, 102, 102}};
    ImageLevel h = BoxHalve(l);
    ASSERT_EQ(h.width, 1u);
    EXPECT_EQ(h.bytes[0], 101);  // (0 + 100 + 200 + 102 + 2) / 4
    // Shrinking with Resample must average and round as BoxHalve does, not pick one texel.
    EXPECT_EQ(Resample(l, 1, 1).bytes[0], 101);
    ImageLevel up = Resample(l, 4, 4);  // enlarging replicates texels
    // Doubling maps a coordinate back by half: 1 / 2 is 0 and 3 / 2 is 1.
    EXPECT_EQ(up.Pixel(1, 1), l.Pixel(0, 0));
    EXPECT_EQ(up.Pixel(3, 3), l.Pixel(1, 1));
    ImageLevel wide{4, 1, std::vector<uint8_t>(16, 40)};
    EXPECT_EQ(BoxHalve(wide).width, 2u);
    // A side of 1 stays at 1, so a 4x1 level halves along its width only.
    EXPECT_EQ(BoxHalve(wide).height, 1u);
    // The longer side decides: 256 takes eight halvings to reach 1, plus the level itself. The 64
    // side gets to 1 earlier and stays there.
    EXPECT_EQ(FullMipCount(256, 64), 9u);
    EXPECT_EQ(FullMipCount(1, 1), 1u);
}

TEST(ImageDecode, PackingIntoSixteenBitFormatsAndColourKey) {
    // (a80 r255 g0 b255), opaque black, a texel whose channels round up where
    // a shift would truncate (r 0x0F, g 0x3B, b 0x1D, a 0xF4 rounds down to 14),
    // and alpha 0x7F, one below the A1 threshold.
    ImageLevel l{4, 1, {0xFF, 0x00, 0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0x1D, 0x3B, 0x0F, 0xF4, 0, 0, 0, 0x7F}};
    std::vector<uint8_t> out;
    // Reads texel i as a little-endian 16-bit value. It holds out by reference, so it sees the
    // result of the latest PackLevel call, which must replace the old contents.
    auto word = [&](int i) { return out[size_t(2 * i)] | (out[size_t(2 * i + 1)] << 8); };
    ASSERT_TRUE(PackLevel(l, FMT_R5G6B5, out));
    EXPECT_EQ(word(0), 0xF81F);
    // Channels scale to the nearest step: 15 * 31 / 255 is 1.8, giving 2; 59 * 63 / 255 is 14.6,
    // giving 15; 29 * 31 / 255 is 3.5, giving 4. Plain shifts would give 1, 14 and 3.
    EXPECT_EQ(word(2), (2 << 11) | (15 << 5) | 4);
    ASSERT_TRUE(PackLevel(l, FMT_A1R5G5B5, out));
    EXPECT_EQ(word(0), 0xFC1F);
    EXPECT_EQ(word(1), 0x8000);
    EXPECT_EQ(word(2), 0x8000 | (2 << 10) | (7 << 5) | 4);
    EXPECT_EQ(word(3), 0);
    ASSERT_TRUE(PackLevel(l, FMT_A4R4G4B4, out));
    // Alpha 0x80 is 128 * 15 / 255 = 7.5, which rounds to 8.
    EXPECT_EQ(word(0), 0x8F0F);
    EXPECT_EQ(word(2), (14 << 12) | (1 << 8) | (3 << 4) | 2);
    // Block formats are refused here; CompressBlocks makes those.
    EXPECT_FALSE(PackLevel(l, FMT_DXT1, out));
    // Changes the level in place, so it comes after the packing checks that need the black texel
    // opaque.
    ApplyColorKey(l, 0xFF000000);
    EXPECT_EQ(l.Pixel(1, 0), 0u);
    EXPECT_EQ(l.Pixel(0, 0), 0x80FF00FFu);
}
