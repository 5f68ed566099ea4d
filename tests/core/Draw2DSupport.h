#pragma once
// What the 2-D drawing tests share: a real device on an offscreen window made
// the engine's device, textures by file name (loaded straight from the data
// directory, the way the texture manager would hand them out), and writers
// of small fonts and pictures.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/draw/EFont.h"
#include "core/draw/ERect.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/base/TextKeys.h"
#include "platform/d3dx/D3DXTexture.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/SeamDoubles.h"
#include "tests/support/TempDir.h"

namespace draw2dtest {

using namespace pgfx;

// Textures by file name: the last path component is looked up below the data
// directory ("misc\fonts\system.tga" or "system.tga" alike). Slots count from 1.
class FileTextures : public ScreenTextures {
public:
    explicit FileTextures(GfxDevice* dev) : m_dev(dev) {}
    ~FileTextures() override { Clear(); }

    int GetTexture(const char* fileName) override {
        if (!fileName || !*fileName || !m_dev) return 0;
        std::string path = fileName;
        for (auto& c : path) c = c == '/' ? '\\' : c;
        auto it = m_bySlotName.find(path);
        if (it != m_bySlotName.end()) return it->second;
        GfxTexture* tex = nullptr;
        if (DxFailed(D3DXCreateTextureFromFileEx(m_dev, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                 D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE,
                                                 D3DX_FILTER_NONE, 0, nullptr, nullptr, &tex)))
            return 0;
        m_textures.push_back(tex);
        const int slot = int(m_textures.size());
        m_bySlotName[path] = slot;
        return slot;
    }
    GfxBaseTexture* Texture(int slot) override {
        if (hidePointers) return nullptr;
        return (slot > 0 && slot <= int(m_textures.size())) ? m_textures[size_t(slot) - 1] : nullptr;
    }
    void SetTexture(int stage, int slot) override {
        if (GfxBaseTexture* t = Texture(slot)) m_dev->SetTexture(DWORD(stage), t);
        ++binds;
    }
    void Clear() {
        if (m_dev)
            for (DWORD s = 0; s < 8; ++s) m_dev->SetTexture(s, nullptr);
        for (GfxTexture* t : m_textures) t->Release();
        m_textures.clear();
        m_bySlotName.clear();
    }

    bool hidePointers = false;  // a texture that loads but cannot be found afterwards
    int binds = 0;

private:
    GfxDevice* m_dev;
    std::vector<GfxTexture*> m_textures;
    std::map<std::string, int> m_bySlotName;
};

// A 128 x 128 font texture (16 x 16 cells of 8 x 8 texels) in white: the cell
// of each byte in `full` wholly opaque, the cell of each byte in `leftHalf`
// opaque in its left four columns, everything else transparent.
inline std::string FontTexture(const std::string& full, const std::string& leftHalf = "") {
    constexpr uint32_t kSide = 128, kCell = 8;
    std::vector<uint32_t> px(kSide * kSide, 0x00FFFFFFu);
    auto fill = [&](unsigned char ch, uint32_t columns) {
        const uint32_t cx = (ch % 16) * kCell, cy = (ch / 16) * kCell;
        for (uint32_t y = 0; y < kCell; ++y)
            for (uint32_t x = 0; x < columns; ++x) px[(cy + y) * kSide + cx + x] = 0xFFFFFFFFu;
    };
    for (unsigned char c : full) fill(c, kCell);
    for (unsigned char c : leftHalf) fill(c, kCell / 2);
    return imgwrite::Tga(kSide, kSide, px, {2, 32, false, false, 8, 24, ""});
}

// The layout of the printable bytes 0x20..0x7E in their own cells (rows 2
// to 7; rows 0 and 1 and the bytes in `missing` hold DEL, which no text uses).
inline std::string FontLayout(const std::string& missing = "") {
    std::string s;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c) {
            const int b = r * 16 + c;
            const bool printable = b >= 0x20 && b < 0x7F && missing.find(char(b)) == std::string::npos;
            s.push_back(printable ? char(b) : char(0x7F));
        }
        s += "\r\n";
    }
    return s;
}

// The width file of FontLayout: every stored value `fill`, except the bytes
// given in `stored`.
inline std::string FontWidths(const std::map<char, int>& stored = {}, int fill = 32) {
    std::string s;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 16; ++c) {
            auto it = stored.find(char(r * 16 + c));
            s += std::to_string(it != stored.end() ? it->second : fill);
            s += c < 15 ? " " : "\r\n";
        }
    }
    return s;
}

// Writes misc\fonts\<name>.tga, .txt and _s.txt.
inline void WriteFont(const testsupport::TempDataDir& dir, const std::string& name, const std::string& tga,
                      const std::string& layout, const std::string& widths) {
    dir.write("misc/fonts/" + name + ".tga", tga);
    dir.write("misc/fonts/" + name + ".txt", layout);
    dir.write("misc/fonts/" + name + "_s.txt", widths);
}

// A picture of one colour.
inline std::string SolidBmp(uint32_t w, uint32_t h, uint32_t argb) {
    return imgwrite::Bmp(w, h, std::vector<uint32_t>(size_t(w) * h, argb), 24, false);
}
inline std::string SolidTga(uint32_t w, uint32_t h, uint32_t argb) {
    return imgwrite::Tga(w, h, std::vector<uint32_t>(size_t(w) * h, argb), {2, 32, false, false, 8, 24, ""});
}

// A device of kWidth x kHeight as the engine's device, the settings of a
// screen of that size, textures from the data directory, and everything the
// 2-D singletons hold released afterwards.
class Draw2DFixture : public gfxtest::DeviceFixture {
public:
    testsupport::InertSeams seams;  // the engine and camera with nothing behind them
    // The screen: derived fixtures may change it in their constructor.
    UINT kW = 256, kH = 192;

    void SetUp() override {
        gfxtest::DeviceFixture::SetUp();
        if (HasFatalFailure()) return;
        CreateDevice(Params(true, kW, kH));
        if (HasFatalFailure()) return;
        saved = g_Settings;
        g_Settings.screenwidth = int(kW);
        g_Settings.screenheight = int(kH);
        g_Settings.uiScale = float(kW) / 1024.0f;
        g_Settings.consolelog = 0;
        Console::Reset();
        Engine.m_bQuit = 0;
        Engine.SetDevice(dev);
        textures = std::make_unique<FileTextures>(dev);
        SetScreenTextures(textures.get());
        Clear(0xFF000080u);
    }

    void TearDown() override {
        if (dev) {
            if (EFont::InBlock()) EFont::EndRender();
            Console::ReleaseDrawing();
            EFont::Release();
            SetScreenTextures(nullptr);
            textures.reset();
            Engine.SetDevice(nullptr);
            g_Settings = saved;
            Engine.m_bQuit = 0;
            Console::Reset();
        }
        gfxtest::DeviceFixture::TearDown();
    }

    void Clear(uint32_t argb) { dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, argb, 1.0f, 0); }

    // Every pixel of the rectangle [x0, x1) x [y0, y1) near `want`.
    ::testing::AssertionResult Covers(const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1,
                                      uint32_t want, int tol = 3) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (!gfxtest::Near(At(px, x, y), want, tol))
                    return ::testing::AssertionFailure() << "at (" << x << ", " << y << "): "
                                                         << gfxtest::Near(At(px, x, y), want, tol).message();
        return ::testing::AssertionSuccess();
    }

    testsupport::TempDataDir dir{"draw2d"};
    std::unique_ptr<FileTextures> textures;
    GlobalSettings saved;
};

}  // namespace draw2dtest
