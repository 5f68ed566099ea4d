// Textures made from files: size, mip chain, format and colour key as asked,
// on a device that keeps its textures in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3dx/D3DXTexture.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/TempDir.h"
#include "tests/world/FakeTextureDevice.h"

using namespace pgfx;

namespace {

// Builds textures from image bytes written in the test, or from files in a temporary folder, and
// reads the result back from a fake device that keeps texels in memory. Load goes through the
// in-memory creation call and hands back the fake texture, whose size, format, level count and raw
// bytes the tests then compare. The device belongs to the fixture, so limits, formats and failures
// set on it last until the end of one test only. A texture that was created has to be released
// before the test ends, because TearDown counts the live ones.
class TextureCreate : public ::testing::Test {
protected:
    // Runs even when a fatal assertion ended the test early, so a texture left unreleased at that
    // point is reported as a second failure.
    void TearDown() override { EXPECT_EQ(dev.liveTextures, 0); }

    // Returns null on failure; otherwise the caller owns one reference and must call Release. The
    // linear filter is for resizing and the box filter for the mip chain. A key of 0 turns colour
    // keying off.
    testgfx::FakeTexture* Load(const std::string& bytes, UINT w, UINT h, UINT mips, D3DFORMAT f, D3DCOLOR key = 0,
                               D3DXIMAGE_INFO* info = nullptr) {
        GfxTexture* t = nullptr;
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(&dev, bytes.data(), UINT(bytes.size()), w, h, mips, 0, f,
                                                               D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                               D3DX_FILTER_BOX, key, info, nullptr, &t);
        if (DxFailed(hr)) return nullptr;
        return static_cast<testgfx::FakeTexture*>(t);
    }
    // Joins four little-endian bytes into 0xAARRGGBB, so it suits 32-bit formats only. Rows are
    // found through the pitch of the level, not through its width.
    static uint32_t Texel(const testgfx::FakeTexture* t, UINT level, UINT x, UINT y) {
        const uint8_t* p = &t->data[level][y * t->pitches[level] + x * 4];
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }

    testgfx::FakeDevice dev;
};

TEST_F(TextureCreate, DefaultsTakeTheFileAndBuildABoxFilteredChain) {
    // 4x2: left half black, right half white, alpha 255.
    std::vector<uint32_t> pix(8);
    for (int i = 0; i < 8; ++i) pix[i] = (i % 4) < 2 ? 0xFF000000 : 0xFFFFFFFF;
    // The options are, in order: TGA type, bits per texel, top-down, right-to-left, alpha bits,
    // bits per colour map entry and id text.
    const std::string f = imgwrite::Tga(4, 2, pix, {2, 32, true, false, 8, 24, ""});
    D3DXIMAGE_INFO info{};
    testgfx::FakeTexture* t = Load(f, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, D3DFMT_UNKNOWN, 0, &info);
    ASSERT_NE(t, nullptr) << D3DXGetLastTextureError();
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
    EXPECT_EQ(t->width, 4u);
    EXPECT_EQ(t->format, D3DFMT_A8R8G8B8);
    ASSERT_EQ(t->data.size(), 3u);  // 4x2, 2x1, 1x1
    EXPECT_EQ(Texel(t, 0, 3, 1), 0xFFFFFFFFu);
    // Level 1 averages columns 0-1 and 2-3 apart, so black and white meet only in the 1x1 level.
    EXPECT_EQ(Texel(t, 1, 0, 0), 0xFF000000u);
    EXPECT_EQ(Texel(t, 1, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Texel(t, 2, 0, 0), 0xFF808080u);  // (0 + 255 + 1) / 2
    t->Release();
}

TEST_F(TextureCreate, SizesRoundToPowersOfTwoAndTheDeviceLimit) {
    const std::string f = imgwrite::Tga(3, 5, imgwrite::Pattern(3, 5), {2, 24, false, false, 0, 24, ""});
    // With this cap set sides go up to the next power of two, not to the nearest: 3 becomes 4 and
    // 5 becomes 8, although 4 is closer to 5.
    dev.textureCaps = D3DPTEXTURECAPS_POW2;
    testgfx::FakeTexture* t = Load(f, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 4u);
    EXPECT_EQ(t->height, 8u);
    EXPECT_EQ(t->format, D3DFMT_X8R8G8B8) << "24-bit files become X8R8G8B8";
    t->Release();
    // Sides that are powers of two already (8 and 1) stay as they are.
    t = Load(imgwrite::Tga(8, 1, imgwrite::Pattern(8, 1), {2, 24, false, false, 0, 24, ""}), D3DX_DEFAULT,
             D3DX_DEFAULT, 1, D3DFMT_UNKNOWN);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 8u);
    EXPECT_EQ(t->height, 1u);
    t->Release();
    // Both rounded sides, 4 and 8, are now over the limit and are cut to 2. A mip count of 0 asks
    // for the full chain, here 2x2 and 1x1.
    dev.maxTexture = 2;
    t = Load(f, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 2u);
    EXPECT_EQ(t->height, 2u);
    EXPECT_EQ(t->data.size(), 2u);
    t->Release();
}

TEST_F(TextureCreate, FormatConversionColourKeyAndBlocks) {
    std::vector<uint32_t> pix = {0xFFFF00FF, 0xFF00FF00, 0x80FF0000, 0xFF0000FF};
    const std::string f = imgwrite::Tga(2, 2, pix, {2, 32, true, false, 8, 24, ""});
    testgfx::FakeTexture* t = Load(f, 0, 0, 1, D3DFMT_R5G6B5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, D3DFMT_R5G6B5);
    // Bytes 2 and 3 hold the second 16-bit texel of the top row. Full green fills the six middle
    // bits: 63 << 5 is 0x07E0.
    EXPECT_EQ(t->data[0][2] | (t->data[0][3] << 8), 0x07E0);  // green
    t->Release();
    t = Load(f, 0, 0, 1, D3DFMT_A8R8G8B8, 0xFFFF00FF);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Texel(t, 0, 0, 0), 0u) << "the colour key becomes transparent black";
    EXPECT_EQ(Texel(t, 0, 1, 0), 0xFF00FF00u);
    t->Release();
    // A .dds of blocks asked in its own format keeps its blocks.
    std::string dds = imgwrite::DdsHeader(4, 4, 1, {imgwrite::FourCC('D', 'X', 'T', '1')});
    // Two little-endian R5G6B5 end colours, 0xF800 (red) and 0x001F (blue), then one byte of 2-bit
    // indices per row. 0xE4 read from the low bits up gives indices 0, 1, 2, 3.
    const uint8_t blk[8] = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0xE4, 0xE4, 0xE4};
    dds.append(reinterpret_cast<const char*>(blk), 8);
    t = Load(dds, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, D3DFMT_DXT1);
    EXPECT_EQ(std::memcmp(t->data[0].data(), blk, 8), 0);
    t->Release();
    // Without block formats on the device, the same file is expanded.
    dev.iface.formats.erase(D3DFMT_DXT1);
    // The other block formats go too, so that no block format is left to stand in for DXT1.
    dev.iface.formats.erase(D3DFMT_DXT3);
    dev.iface.formats.erase(D3DFMT_DXT5);
    t = Load(dds, D3DX_DEFAULT, D3DX_DEFAULT, 1, D3DFMT_UNKNOWN);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texel(t, 0, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(Texel(t, 0, 1, 0), 0xFF0000FFu);
    t->Release();
}

TEST_F(TextureCreate, ReducedDdsUsesItsOwnSmallerLevels) {
    const std::string dds = imgwrite::DdsArgb(8, 8, 4);
    // The file holds levels of 8x8, 4x4, 2x2 and 1x1, each with its own pattern. Asking for 4x4
    // should start at the second one and leave three.
    testgfx::FakeTexture* t = Load(dds, 4, 4, D3DX_DEFAULT, D3DFMT_UNKNOWN);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->data.size(), 3u);
    const auto level1 = imgwrite::Pattern(4, 4);
    EXPECT_EQ(Texel(t, 0, 3, 2), level1[2 * 4 + 3]) << "the file's 4x4 level, not a filtered copy";
    t->Release();
}

TEST_F(TextureCreate, CompressesToBlocksWhenAsked) {
    const std::string f = imgwrite::Tga(8, 8, std::vector<uint32_t>(64, 0x80204060), {2, 32, false, false, 8, 24, ""});
    testgfx::FakeTexture* t = Load(f, 0, 0, 0, D3DFMT_DXT5);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, D3DFMT_DXT5);
    ASSERT_EQ(t->data.size(), 4u);
    // The raw level is wrapped as 8x8 blocks for the decoder, which relies on the rows of blocks
    // lying in data without padding.
    d3dximg::ImageLevel blocks{8, 8, t->data[0]};
    d3dximg::ImageLevel back = d3dximg::DecompressBlocks(blocks, d3dximg::FMT_DXT5);
    EXPECT_NEAR(int(back.Pixel(5, 5) >> 24), 0x80, 2);
    // Block end colours keep green in six bits, steps of about 4, hence the wider tolerance than
    // for alpha.
    EXPECT_NEAR(int((back.Pixel(5, 5) >> 8) & 255), 0x40, 4);
    t->Release();
}

TEST_F(TextureCreate, FilesMissingOrDamaged) {
    testsupport::TempDataDir dir("texcreate");
    dir.write("textures/ok.tga", imgwrite::Tga(2, 2, imgwrite::Pattern(2, 2), {2, 32, false, false, 8, 24, ""}));
    dir.write("textures/bad.tga", "not a picture at all");
    GfxTexture* t = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFile(&dev, "textures\\missing.tga", &t), D3DERR_NOTFOUND);
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(D3DXCreateTextureFromFile(&dev, "textures\\bad.tga", &t), D3DXERR_INVALIDDATA);
    EXPECT_NE(std::string(D3DXGetLastTextureError()).find("bad.tga"), std::string::npos);
    // A leading ".\", backslashes and a different letter case must still reach textures/ok.tga.
    ASSERT_EQ(D3DXCreateTextureFromFile(&dev, ".\\TEXTURES\\OK.tga", &t), D3D_OK);
    t->Release();
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFile("textures\\ok.tga", &info), D3D_OK);
    EXPECT_EQ(info.Width, 2u);
    EXPECT_EQ(info.MipLevels, 1u);
    EXPECT_EQ(D3DXGetImageInfoFromFile("textures\\bad.tga", &info), D3DXERR_INVALIDDATA);
    dev.failCreate = true;
    EXPECT_TRUE(DxFailed(D3DXCreateTextureFromFile(&dev, "textures\\ok.tga", &t)));
    // Release left the old pointer in t, so null here shows that the failed call itself cleared
    // the output.
    EXPECT_EQ(t, nullptr);
}

}  // namespace
