// Fonts, prepared texts, screen rectangles and image surfaces on the real
// device (offscreen): pixels drawn, widths measured against the width file,
// the states left behind, and bad font files and pictures refused.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base/Base.h"
#include "core/draw/ImageSurface.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/core/Draw2DSupport.h"

using namespace draw2dtest;
using namespace pgfx;

namespace {

constexpr uint32_t kBackground = 0xFF000080u;

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class FontTest : public Draw2DFixture {
protected:
    // Font slot 0 from misc\fonts\test.*: cells 8 x 16 pixels on screen
    // (size 16, spacing 0.5).
    void LoadTestFont(const std::string& widths = FontWidths(), const std::string& missing = "C") {
        WriteFont(dir, "test", FontTexture("A", "B"), FontLayout(missing), widths);
        EFont::LoadFont(0, "misc\\fonts\\test.tga", "misc\\fonts\\test.txt", 16.0f, 0.5f);
        EFont::LoadWidths(0, "misc\\fonts\\test_s.txt");
        ASSERT_TRUE(EFont::GetSlot(0).loaded);
    }
};

TEST_F(FontTest, PrintedTextCoversItsCellsInTheTextColour) {
    LoadTestFont();
    EFont::LoadFonts();  // makes "FontVB" (the three game fonts are absent here)
    dev->BeginScene();
    EFont::BeginRender();
    // 'C' is not in the font: it takes no room, so 'B' follows 'A' directly.
    // x and y are truncated to whole pixels.
    EFont::Print("ACB", 10.7f, 20.9f, 0xFFFF0000u, 0, 1.0f);
    EFont::EndRender();
    dev->EndScene();
    const auto px = Read();
    EXPECT_TRUE(Covers(px, 11, 21, 17, 35, 0xFFFF0000u)) << "'A': an opaque cell at 10..18 x 20..36";
    EXPECT_TRUE(Covers(px, 19, 21, 21, 35, 0xFFFF0000u)) << "the opaque left half of 'B' at 18..22";
    EXPECT_TRUE(Covers(px, 23, 21, 25, 35, kBackground)) << "the transparent half of 'B' leaves the background";
    EXPECT_TRUE(Covers(px, 27, 21, 40, 35, kBackground)) << "nothing after 'B'";
    EXPECT_TRUE(Covers(px, 11, 37, 17, 40, kBackground)) << "nothing below the cells";
}

TEST_F(FontTest, PreparedTextAndScaleAndAdvanceFromTheWidthFile) {
    // 'A' advances 16/32 of its cell (stored as 17): the second 'A' overlaps
    // the first's right half. At scale 2 a cell is 16 x 32 pixels.
    LoadTestFont(FontWidths({{'A', 17}}));
    EText* t = EFont::CreateText("AA", 40, 100, 0xFF00FF00u, 0, 2.0f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 2);
    dev->BeginScene();
    EFont::BeginRender();
    EFont::RenderText(t);
    EFont::EndRender();
    dev->EndScene();
    const auto px = Read();
    EXPECT_TRUE(Covers(px, 41, 101, 63, 131, 0xFF00FF00u)) << "two cells of 16, the second starting at 48";
    EXPECT_TRUE(Covers(px, 65, 101, 70, 131, kBackground));
    EFont::DeleteText(t);

    // DrawText works outside a block and leaves no block open.
    Clear(kBackground);
    dev->BeginScene();
    EFont::DrawText("A", 100, 10, 0xFFFFFFFFu, 0, 1.0f);
    dev->EndScene();
    EXPECT_FALSE(EFont::InBlock());
    EXPECT_TRUE(Covers(Read(), 101, 11, 107, 25, 0xFFFFFFFFu));
}

TEST_F(FontTest, LongTextsStopAt255Characters) {
    LoadTestFont(FontWidths({{'A', 1}}));  // width 0: every 'A' at the same place
    const std::string text(300, 'A');
    EText* t = EFont::CreateText(text.c_str(), 0, 0, 0xFFFFFFFFu, 0, 1.0f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->count, 255);
    EFont::DeleteText(t);

    EText* none = EFont::CreateText("CCC", 0, 0, 0xFFFFFFFFu, 0, 1.0f);
    ASSERT_NE(none, nullptr) << "a text of missing characters is an empty text";
    EXPECT_EQ(none->count, 0);
    EFont::RenderText(none);
    EFont::DeleteText(none);
    EFont::RenderText(nullptr);
    EFont::DeleteText(nullptr);
}

TEST_F(FontTest, TextWidthFollowsTheWidthFile) {
    // The game's fonts at uiScale 1: font 1 "hand" is 30 pixels high with a
    // spacing of 0.5, so "ab" with both widths 16 is 2 x 30 x 0.5 x 16 / 32.
    g_Settings.uiScale = 1.0f;
    const std::string tga = FontTexture("ab");
    WriteFont(dir, "system", tga, FontLayout(), FontWidths());
    WriteFont(dir, "hand", tga, FontLayout("c"), FontWidths({{'a', 17}, {'b', 17}, {'d', 1}, {'e', 31}, {'f', 40}}));
    WriteFont(dir, "neat", tga, FontLayout(), FontWidths());
    EFont::LoadFonts();
    ASSERT_TRUE(EFont::GetSlot(1).loaded);
    EXPECT_FLOAT_EQ(EFont::GetSlot(1).size, 30.0f);
    EXPECT_FLOAT_EQ(EFont::GetTextWidth("ab", 1, 1.0f), 15.0f);
    struct Case {
        const char* text;
        float scale;
        float want;
    } cases[] = {
        {"a", 2.0f, 15.0f},    // scale multiplies
        {"acb", 1.0f, 15.0f},  // 'c' is not in the font
        {"d", 1.0f, 0.0f},     // stored 1: width 0
        {"e", 1.0f, 14.0625f}, // stored 31: width 30
        {"f", 1.0f, 18.75f},   // stored 40: width 40
        {"g", 1.0f, 15.0f},    // stored 32: a full cell (30 x 0.5)
        {"", 1.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(EFont::GetTextWidth(c.text, 1, c.scale), c.want) << c.text;
    EXPECT_EQ(EFont::GetTextWidth(nullptr, 1, 1.0f), 0.0f);
    EXPECT_EQ(EFont::GetTextWidth("ab", 8, 1.0f), 0.0f) << "no slot 8";
    EXPECT_EQ(EFont::GetTextWidth("ab", 3, 1.0f), 0.0f) << "slot 3 is not loaded";
    EXPECT_EQ(EFont::GetTextWidth("ab", -1, 1.0f), 0.0f);
    // At most 254 characters are measured.
    EXPECT_FLOAT_EQ(EFont::GetTextWidth(std::string(300, 'g').c_str(), 1, 1.0f), 254 * 15.0f);
    // The three fonts take their sizes and spacings.
    EXPECT_FLOAT_EQ(EFont::GetSlot(0).size, 20.0f);
    EXPECT_FLOAT_EQ(EFont::GetSlot(0).spacing, 0.55f);
    EXPECT_FLOAT_EQ(EFont::GetSlot(2).size, 50.0f);
    EXPECT_FLOAT_EQ(EFont::GetSlot(2).spacing, 0.6f);
    EXPECT_EQ(g_Settings.TextureSizeCoef, saved.TextureSizeCoef) << "the size divisor is restored";

    EFont::Release();
    EXPECT_FALSE(EFont::GetSlot(1).loaded);
    EXPECT_EQ(EFont::GetTextWidth("ab", 1, 1.0f), 0.0f);
}

TEST_F(FontTest, BadFontFilesGiveTheirTraceLinesAndNeverLoad) {
    g_Settings.raporttechs = 1;
    const std::string tga = FontTexture("A");
    dir.write("misc/fonts/good.tga", tga);
    dir.write("misc/fonts/good.txt", FontLayout());
    dir.write("misc/fonts/broken.tga", "not a picture");

    struct Case {
        const char* texture;
        const char* layout;
        bool hide;
        const char* line;
    } cases[] = {
        {"misc\\fonts\\good.tga", "misc\\fonts\\none.txt", false, "Error: No description file!"},
        {"misc\\fonts\\broken.tga", "misc\\fonts\\good.txt", false, "Error: Font texture failed!"},
        {"misc\\fonts\\missing.tga", "misc\\fonts\\good.txt", false, "Error: Font texture failed!"},
        {"misc\\fonts\\good.tga", "misc\\fonts\\good.txt", true, "Error: Find font texture failed!"},
    };
    for (const Case& c : cases) {
        std::remove("!techs.txt");
        textures->hidePointers = c.hide;
        EFont::LoadFont(3, c.texture, c.layout, 16.0f, 0.5f);
        EXPECT_FALSE(EFont::GetSlot(3).loaded) << c.line;
        const std::string techs = ReadText("!techs.txt");
        EXPECT_NE(techs.find(std::string("Creating font ") + c.texture), std::string::npos) << techs;
        EXPECT_NE(techs.find(c.line), std::string::npos) << techs;
    }
    textures->hidePointers = false;

    // Nothing at all for a bad slot, a missing name or a size of 0.
    std::remove("!techs.txt");
    EFont::LoadFont(8, "misc\\fonts\\good.tga", "misc\\fonts\\good.txt", 16.0f, 0.5f);
    EFont::LoadFont(-1, "misc\\fonts\\good.tga", "misc\\fonts\\good.txt", 16.0f, 0.5f);
    EFont::LoadFont(3, nullptr, "misc\\fonts\\good.txt", 16.0f, 0.5f);
    EFont::LoadFont(3, "misc\\fonts\\good.tga", "misc\\fonts\\good.txt", 0.0f, 0.5f);
    EXPECT_FALSE(EFont::GetSlot(3).loaded);
    EXPECT_FALSE(std::ifstream("!techs.txt").good());

    // A good font loads once; loading the slot again keeps it.
    EFont::LoadFont(3, "misc\\fonts\\good.tga", "misc\\fonts\\good.txt", 16.0f, 0.5f);
    ASSERT_TRUE(EFont::GetSlot(3).loaded);
    EXPECT_NE(ReadText("!techs.txt").find("Font Created OK"), std::string::npos);
    EFont::LoadFont(3, "misc\\fonts\\good.tga", "misc\\fonts\\good.txt", 99.0f, 0.5f);
    EXPECT_FLOAT_EQ(EFont::GetSlot(3).size, 16.0f);
    EFont::LoadFont(7, "misc\\fonts\\good.tga", "misc\\fonts\\good.txt", 16.0f, 0.5f);
    EXPECT_TRUE(EFont::GetSlot(7).loaded) << "the last slot";

    // A missing width file traces and keeps the default widths.
    std::remove("!techs.txt");
    EFont::LoadWidths(3, "misc\\fonts\\none_s.txt");
    EXPECT_NE(ReadText("!techs.txt").find("Error: Can't open description file!"), std::string::npos);
    EXPECT_FLOAT_EQ(EFont::GetSlot(3).width['A'], 32.0f);
}

TEST_F(FontTest, OddLayoutAndWidthFilesStayInsideTheGrid) {
    // A layout of 20 lines, one of them 20 characters long: only 16 lines
    // count, and the long line goes on as the next line after its 16th
    // character (whose follower is dropped).
    std::string layout = "0123456789abcdefXYZW\n";  // 'X' dropped, "YZW" is line 1
    for (int i = 1; i < 20; ++i) layout += i == 14 ? "p\n" : i == 15 ? "q\n" : i == 17 ? "r\n" : "\n";
    // Widths: junk ends a line, a negative width counts as 0, extra numbers
    // are ignored, short lines keep the default.
    const std::string widths = "17 33 -5 x 9\n3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3\n";
    dir.write("misc/fonts/odd.tga", FontTexture("0"));
    dir.write("misc/fonts/odd.txt", layout);
    dir.write("misc/fonts/odd_s.txt", widths);
    EFont::LoadFont(4, "misc\\fonts\\odd.tga", "misc\\fonts\\odd.txt", 16.0f, 0.5f);
    EFont::LoadWidths(4, "misc\\fonts\\odd_s.txt");
    const EFont::Slot& s = EFont::GetSlot(4);
    ASSERT_TRUE(s.loaded);
    EXPECT_FLOAT_EQ(s.u['f'], 15.0f / 16.0f);
    EXPECT_FLOAT_EQ(s.v['f'], 0.0f);
    EXPECT_FLOAT_EQ(s.u['X'], EFont::kMissing) << "the character after the 16th is dropped";
    EXPECT_FLOAT_EQ(s.u['Y'], 0.0f);
    EXPECT_FLOAT_EQ(s.v['Y'], 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(s.v['W'], 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(s.u['p'], 0.0f) << "the grid's last row, 15";
    EXPECT_FLOAT_EQ(s.v['p'], 15.0f / 16.0f);
    EXPECT_FLOAT_EQ(s.u['q'], EFont::kMissing) << "line 16 of the file is the grid's row 16: outside, not read";
    EXPECT_FLOAT_EQ(s.u['r'], EFont::kMissing);
    EXPECT_FLOAT_EQ(s.width['0'], 16.0f);
    EXPECT_FLOAT_EQ(s.width['1'], 33.0f);
    EXPECT_FLOAT_EQ(s.width['2'], 0.0f);
    EXPECT_FLOAT_EQ(s.width['3'], 32.0f) << "after junk the line ends";
    EXPECT_FLOAT_EQ(s.width['W'], 2.0f);
    for (int c = 0; c < 256; ++c) {
        EXPECT_TRUE(s.u[c] == EFont::kMissing || (s.u[c] >= 0.0f && s.u[c] < 1.0f)) << c;
        EXPECT_TRUE(s.v[c] == EFont::kMissing || (s.v[c] >= 0.0f && s.v[c] < 1.0f)) << c;
    }
}

// ---- the text block and rectangle states ----------------------------------------------

struct StateProbe {
    DWORD blend, zEnable, zWrite, fog, cull, alphaTest, colorOp, alphaOp, lighting, fvf;
    static StateProbe Of(GfxDevice* d) {
        StateProbe p{};
        d->GetRenderState(D3DRS_ALPHABLENDENABLE, &p.blend);
        d->GetRenderState(D3DRS_ZENABLE, &p.zEnable);
        d->GetRenderState(D3DRS_ZWRITEENABLE, &p.zWrite);
        d->GetRenderState(D3DRS_FOGENABLE, &p.fog);
        d->GetRenderState(D3DRS_CULLMODE, &p.cull);
        d->GetRenderState(D3DRS_ALPHATESTENABLE, &p.alphaTest);
        d->GetTextureStageState(0, D3DTSS_COLOROP, &p.colorOp);
        d->GetTextureStageState(0, D3DTSS_ALPHAOP, &p.alphaOp);
        d->GetRenderState(D3DRS_LIGHTING, &p.lighting);
        d->GetVertexShader(&p.fvf);
        return p;
    }
    bool operator==(const StateProbe& o) const {
        return blend == o.blend && zEnable == o.zEnable && zWrite == o.zWrite && fog == o.fog && cull == o.cull &&
               alphaTest == o.alphaTest && colorOp == o.colorOp && alphaOp == o.alphaOp && lighting == o.lighting &&
               fvf == o.fvf;
    }
};

void SetScene3DStates(GfxDevice* d) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_FOGENABLE, 1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
}

TEST_F(FontTest, TextBlocksRestoreTheStatesOfTheFirstBegin) {
    LoadTestFont();
    EFont::LoadFonts();
    SetScene3DStates(dev);
    const StateProbe before = StateProbe::Of(dev);
    dev->BeginScene();
    EFont::BeginRender();
    const StateProbe inside = StateProbe::Of(dev);
    EXPECT_EQ(inside.fog, 0u);
    EXPECT_EQ(inside.zEnable, DWORD(D3DZB_FALSE));
    EXPECT_EQ(inside.blend, 1u);
    EXPECT_EQ(inside.alphaTest, 0u);
    EXPECT_EQ(inside.colorOp, DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(inside.lighting, 1u) << "lighting is saved, not changed";
    EFont::BeginRender();  // nested: nothing
    EFont::DrawText("A", 0, 0, 0xFFFFFFFFu, 0, 1.0f);
    EXPECT_TRUE(EFont::InBlock()) << "a text drawn inside a block does not close it";
    EFont::Print("A", 20, 0, 0xFFFFFFFFu, 0, 1.0f);
    EFont::EndRender();
    dev->EndScene();
    EXPECT_FALSE(EFont::InBlock());
    EXPECT_TRUE(StateProbe::Of(dev) == before);
    EFont::EndRender();  // no block: nothing
    EXPECT_TRUE(StateProbe::Of(dev) == before);
    const auto px = Read();
    EXPECT_TRUE(Covers(px, 1, 1, 7, 15, 0xFFFFFFFFu));
    EXPECT_TRUE(Covers(px, 21, 1, 27, 15, 0xFFFFFFFFu));
}

using RectTest = Draw2DFixture;

TEST_F(RectTest, RectangleFillsItsCornersWithItsTexture) {
    dir.write("green.tga", SolidTga(4, 4, 0xFF00FF00u));
    dir.write("halfred.tga", SolidTga(4, 4, 0x80FF0000u));
    ERect a, b;
    ASSERT_EQ(a.Create("green.tga", 40, 10, 60, 30, 0xFFFFFFFFu), D3D_OK);
    ASSERT_EQ(b.Create("halfred.tga", 100, 10, 120, 30, 0xFFFFFFFFu), D3D_OK);
    EXPECT_TRUE(a.IsCreated());
    SetScene3DStates(dev);
    const StateProbe before = StateProbe::Of(dev);
    dev->BeginScene();
    a.Render(true, false);
    EXPECT_TRUE(StateProbe::Of(dev) == before) << "blending, z-test and fog exactly as before";
    b.Render(true, true);  // half the texture's red over the background
    EXPECT_TRUE(StateProbe::Of(dev) == before);
    dev->EndScene();
    auto px = Read();
    EXPECT_TRUE(Covers(px, 41, 11, 59, 29, 0xFF00FF00u));
    EXPECT_TRUE(Covers(px, 30, 11, 38, 29, kBackground));
    EXPECT_TRUE(Covers(px, 41, 32, 59, 40, kBackground));
    EXPECT_TRUE(Covers(px, 101, 11, 119, 29, gfxtest::Rgb(0.5, 0, 0.25), 4));

    // Moving it and drawing in a batch.
    a.SetRect(0, 100, 10, 110);
    Clear(kBackground);
    dev->BeginScene();
    ERect::BeginRender();
    a.Draw();
    ERect::EndRender();
    dev->EndScene();
    EXPECT_TRUE(StateProbe::Of(dev) == before);
    px = Read();
    EXPECT_TRUE(Covers(px, 1, 101, 9, 109, 0xFF00FF00u));
    EXPECT_TRUE(Covers(px, 41, 11, 59, 29, kBackground));

    // An explicit quad: the left half of the texture stretched, at depth 0.5.
    const float p1[2] = {150, 50}, p2[2] = {170, 50}, p3[2] = {170, 70}, p4[2] = {150, 70};
    a.SetQuad(p1, p2, p3, p4, 0.0f, 0.5f, 0.0f, 1.0f, 0.5f);
    Clear(kBackground);
    dev->BeginScene();
    a.Render(true, true);
    dev->EndScene();
    EXPECT_TRUE(Covers(Read(), 151, 51, 169, 69, 0xFF00FF00u));
}

TEST_F(RectTest, RectangleWithoutItsTextureIsNotCreated) {
    ERect r;
    EXPECT_NE(r.Create("nothing.tga", 0, 0, 10, 10, 0xFFFFFFFFu), D3D_OK);
    EXPECT_FALSE(r.IsCreated());
    EXPECT_EQ(r.vertexBuffer, nullptr);
    dev->BeginScene();
    r.Render(true, true);
    r.Draw();
    dev->EndScene();
    EXPECT_TRUE(Covers(Read(), 0, 0, 12, 12, kBackground));
    r.SetRect(0, 0, 5, 5);
    r.Release();
}

// ---- image surfaces ---------------------------------------------------------------

using SurfaceTest = Draw2DFixture;

TEST_F(SurfaceTest, PictureIsStretchedToTheSurfaceAndCopiedToTheBackBuffer) {
    // A 4 x 2 picture of four colours loaded at the screen's size: each
    // quarter of the width is one colour over the whole height of its row.
    const std::vector<uint32_t> pic = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu,
                                       0xFF808080u, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    dir.write("misc/pic.bmp", imgwrite::Bmp(4, 2, pic, 24, false));
    ImageSurface s;
    ASSERT_EQ(s.Load("misc\\pic.bmp", int(kW), int(kH)), 0);
    EXPECT_EQ(s.info.Width, 4u);
    EXPECT_EQ(s.info.Height, 2u);
    EXPECT_EQ(s.source.right, int(kW));
    EXPECT_EQ(s.source.bottom, int(kH));
    dev->BeginScene();
    s.DrawAt(0, 0);
    dev->EndScene();
    const auto px = Read();
    const int qw = int(kW) / 4, qh = int(kH) / 2;
    for (int i = 0; i < 8; ++i) {
        const int x0 = (i % 4) * qw, y0 = (i / 4) * qh;
        EXPECT_TRUE(Covers(px, x0 + 2, y0 + 2, x0 + qw - 2, y0 + qh - 2, pic[size_t(i)], 2)) << i;
    }

    // A smaller surface placed elsewhere leaves the rest as it was.
    ImageSurface small;
    ASSERT_EQ(small.Load("misc\\pic.bmp", 8, 4), 0);
    Clear(kBackground);
    dev->BeginScene();
    small.SetPosition(100, 50);
    small.Draw();
    dev->EndScene();
    const auto px2 = Read();
    EXPECT_TRUE(Covers(px2, 100, 50, 102, 52, 0xFFFF0000u));
    EXPECT_TRUE(Covers(px2, 106, 52, 108, 54, 0xFFFF00FFu));
    EXPECT_TRUE(Covers(px2, 90, 40, 99, 49, kBackground));
    EXPECT_TRUE(Covers(px2, 108, 54, 115, 60, kBackground));
}

TEST_F(SurfaceTest, PicturesThatCannotBeHadDrawNothing) {
    dir.write("misc/short.bmp", SolidBmp(8, 8, 0xFFFF0000u).substr(0, 70));
    dir.write("misc/notapicture.bmp", "BM this is no picture at all");
    dir.write("misc/empty.bmp", "");
    struct Case {
        const char* name;
        bool logged;  // a damaged file names itself in "!error.txt"; a missing one does not
    } cases[] = {{"misc\\missing.bmp", false}, {"misc\\short.bmp", true}, {"misc\\notapicture.bmp", true},
                 {"misc\\empty.bmp", true}};
    for (const Case& c : cases) {
        std::remove("!error.txt");
        ImageSurface s;
        EXPECT_EQ(s.Load(c.name, 64, 64), -1) << c.name;
        EXPECT_FALSE(s.IsLoaded());
        dev->BeginScene();
        s.DrawAt(0, 0);
        dev->EndScene();
        EXPECT_TRUE(Covers(Read(), 0, 0, 64, 64, kBackground)) << c.name;
        EXPECT_EQ(Engine.m_bQuit, 0) << "a missing or bad picture does not end the game";
        const std::string errors = ReadText("!error.txt");
        if (c.logged) {
            EXPECT_EQ(errors.rfind(std::string(c.name) + ": ", 0), 0u) << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        } else {
            EXPECT_EQ(errors, "") << c.name;
        }
    }
    // A surface that fails to load again loses its earlier picture.
    dir.write("misc/ok.bmp", SolidBmp(8, 8, 0xFFFF0000u));
    ImageSurface s;
    ASSERT_EQ(s.Load("misc\\ok.bmp", 16, 16), 0);
    EXPECT_EQ(s.Load("misc\\missing.bmp", 16, 16), -1);
    EXPECT_FALSE(s.IsLoaded());
}

TEST_F(SurfaceTest, RefusedNameIsLoggedAndEndsTheGame) {
    ImageSurface s;
    EXPECT_EQ(s.Load("misc\\my picture.bmp", 64, 64), -1);
    EXPECT_FALSE(s.IsLoaded());
    EXPECT_EQ(Engine.m_bQuit, 1);
    EXPECT_NE(ReadText("!error.txt").find("misc\\my picture.bmp"), std::string::npos);
}

TEST_F(SurfaceTest, SavedBmpHoldsTheSurfacePixels) {
    const std::vector<uint32_t> pic = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF102030u, 0xFFFFFFFFu, 0xFF000000u};
    dir.write("in.bmp", imgwrite::Bmp(3, 2, pic, 24, false));
    ImageSurface s;
    ASSERT_EQ(s.Load("in.bmp", 3, 2), 0);
    s.Save("out.bmp");
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "Save OK");
    const std::string bytes = ReadText("out.bmp");
    d3dximg::Image img;
    std::string error;
    ASSERT_TRUE(d3dximg::DecodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), img, error)) << error;
    ASSERT_EQ(img.levels[0].width, 3u);
    ASSERT_EQ(img.levels[0].height, 2u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(img.levels[0].Pixel(i % 3, i / 3) & 0xFFFFFF, pic[i] & 0xFFFFFF) << i;

    s.Save("..\\outside.bmp");
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "Save failed");
    // A device that takes nothing (the bytes are lost when the file is closed).
    std::error_code ec;
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.bmp", ec);
    ASSERT_FALSE(ec) << ec.message();
    s.Save("full.bmp");
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "Save failed");
    ImageSurface empty;
    Console::Print("marker");
    empty.Save("never.bmp");
    EXPECT_STREQ(Console::Line(Console::kScrollLines - 1), "marker") << "no surface: nothing";
    EXPECT_FALSE(std::ifstream("never.bmp").good());
}

}  // namespace

// The sample data's fonts (made by tools/mkdata into the build's data folder)
// in the reader: every printable character of the text keys has a cell and
// a width, and a text draws lit pixels.
TEST_F(FontTest, SampleFontsHoldEveryPrintableCharacter) {
    namespace fs = std::filesystem;
    const fs::path fonts = fs::path(GAME_BINARY_DIR) / "data" / "misc" / "fonts";
    if (!fs::exists(fonts / "system.txt")) GTEST_SKIP() << "needs the sample data in " << fonts;
    fs::create_directories(dir.path() / "misc");
    fs::copy(fonts, dir.path() / "misc" / "fonts", fs::copy_options::recursive);
    g_Settings.uiScale = 1.0f;
    EFont::LoadFonts();
    const char* polish = "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
    for (int f = 0; f < 3; ++f) {
        const EFont::Slot& s = EFont::GetSlot(f);
        ASSERT_TRUE(s.loaded) << f;
        for (int c = 0x21; c < 0x7F; ++c) {
            EXPECT_LE(s.u[c], 1.0f) << "font " << f << " lacks '" << char(c) << "'";
            EXPECT_GT(s.width[c], 0.0f) << "font " << f << " '" << char(c) << "'";
            EXPECT_LE(s.width[c], 32.0f) << "font " << f << " '" << char(c) << "'";
            EXPECT_FLOAT_EQ(s.u[c], float(c % 16) / 16.0f);
            EXPECT_FLOAT_EQ(s.v[c], float(c / 16) / 16.0f);
        }
        EXPECT_LE(s.u[' '], 1.0f);
        for (const char* p = polish; *p; ++p) EXPECT_LE(s.u[static_cast<unsigned char>(*p)], 1.0f) << f;
        if (f < 2) {  // "neat" is monospaced
            EXPECT_GT(s.width['W'], s.width['i']) << "widths follow the glyphs";
        }
    }
    dev->BeginScene();
    EFont::DrawText("WWWW", 10, 10, 0xFFFFFFFFu, 0, 1.0f);
    dev->EndScene();
    const auto px = Read();
    int lit = 0;
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 60; ++x) lit += gfxtest::Near(At(px, x, y), 0xFFFFFFFFu, 60);
    EXPECT_GT(lit, 40);
}
