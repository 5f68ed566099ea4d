/*
 * Turns strings into textured screen quads, one per character, using bitmap fonts laid out on a 16
 * by 16 grid. LoadFonts fills the slots, and the width files must follow the layout files because
 * widths are matched to the layout lines kept in memory. Layout writes the quads into one scratch
 * array shared by Print and CreateText, so each caller copies them into a vertex buffer before the
 * next text is laid out. Print reuses one buffer, while CreateText gives a text its own.
 * BeginRender and EndRender bracket the drawing, saving and restoring the device states.
 */
#include "core/draw/EFont.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "platform/fs/FileSystem.h"
#include "platform/gfx/GfxResult.h"

using namespace pgfx;

namespace {

constexpr int kLineChars = EFont::kGrid;  // a layout line holds at most 16 characters
// Leaves room for sixteen numbers and their separators on one line of a width file.
constexpr int kWidthLine = 255;

// The characters of each layout line of each slot, so that the width file can
// be matched to them line by line.
char g_LayoutLines[EFont::kSlots][EFont::kGrid][kLineChars + 1];

// Vertices of one text being laid out.
ScreenVertex g_Layout[EFont::kMaxLaidOut * 6];

// A stored width: w + 1 for widths below 31, the width itself otherwise.
float DecodeWidth(long stored) {
    // Stored 20 gives 19, stored 31 gives 30 and stored 32 gives 32. Zero and negative values give
    // no advance at all.
    if (stored <= 31) return stored > 0 ? float(stored - 1) : 0.0f;
    return float(stored);
}

void SetTextStates(GfxDevice* dev) {
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Alpha comes from the texture alone, so the alpha byte of the text colour has no effect on
    // blending. The colour itself is multiplied with the texel, which tints white glyphs.
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    dev->SetRenderState(D3DRS_ALPHAREF, 6);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // With the alpha test off, the reference and function set above do not reject any pixel.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // Without a depth test, text covers whatever was drawn before it, and later texts cover
    // earlier ones.
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetVertexShader(kScreenVertexFvf);
}

}  // namespace

// ---- slots --------------------------------------------------------------------------

EFont::Slot::Slot() { Clear(); }

void EFont::Slot::Clear() {
    loaded = 0;
    texture = 0;
    texturePtr = nullptr;
    for (int i = 0; i < 256; ++i) {
        // The marker is recognised by u being above 1. Real cells start at 15/16 at most, so the
        // two cannot be confused.
        u[i] = kMissing;
        v[i] = kMissing;
        // 32 is a full advance, so characters without an entry in a width file are spaced evenly.
        width[i] = 32.0f;
    }
    size = 8.0f;
    spacing = 0.5f;
}

EFont::EFont() {
    MemTracker::Add("::EFont");
    ++g_iLiveDirectA;
}

EFont::~EFont() {
    if (fontVB) fontVB->Release();
    MemTracker::Remove("::EFont");
    --g_iLiveDirectA;
}

EFont& EFont::Instance() {
    // Made on first use and never destroyed: its buffer belongs to a device
    // that may be gone when static destructors run.
    static EFont* font = new EFont;
    return *font;
}

const EFont::Slot& EFont::GetSlot(int index) {
    // Out-of-range numbers are clamped here, so -1 reads slot 0, and the slot returned may be
    // unloaded. Usable returns null in both cases instead.
    if (index < 0) index = 0;
    if (index >= kSlots) index = kSlots - 1;
    return Instance().slots[index];
}

const EFont::Slot* EFont::Usable(int font) {
    if (font < 0 || font >= kSlots) return nullptr;
    const Slot& s = Instance().slots[font];
    return s.loaded ? &s : nullptr;
}

bool EFont::InBlock() { return Instance().inBlock != 0; }

// ---- loading ------------------------------------------------------------------------

void EFont::LoadFont(int slot, const char* textureFile, const char* layoutFile, float size, float spacing) {
    // Fills a slot from a texture and a text file whose 16 lines show which character sits in
    // which cell. A zero size is refused along with empty names.
    if (slot < 0 || slot >= kSlots || !textureFile || !*textureFile || !layoutFile || !*layoutFile || size == 0.0f)
        return;
    WriteTech((std::string("Creating font ") + textureFile).c_str());
    Slot& s = Instance().slots[slot];
    // A loaded slot is kept as it is. Release has to clear it before another font or size can take
    // its place.
    if (s.loaded) return;
    if (!FileExists(layoutFile)) {
        WriteTech("Error: No description file!");
        return;
    }
    const int tex = GetScreenTextures().GetTexture(textureFile);
    if (!tex) {
        WriteTech("Error: Font texture failed!");
        return;
    }
    GfxBaseTexture* ptr = GetScreenTextures().Texture(tex);
    if (!ptr) {
        WriteTech("Error: Find font texture failed!");
        return;
    }
    FILE* f = pfs::Open(layoutFile, "rt");
    if (!f) {
        WriteTech("Error: Can't open description file!");
        return;
    }
    // The slot is touched only after the texture and the layout file have both been obtained, so
    // every earlier return leaves it unloaded.
    s.Clear();
    std::memset(g_LayoutLines[slot], 0, sizeof(g_LayoutLines[slot]));
    for (int r = 0; r < kGrid; ++r) {
        char line[kLineChars + 1] = {};
        ReadLine(f, line, kLineChars);
        const size_t n = strnlen(line, kLineChars);
        std::memcpy(g_LayoutLines[slot][r], line, n);
        for (size_t c = 0; c < n; ++c) {
            const unsigned char ch = static_cast<unsigned char>(line[c]);
            s.u[ch] = float(c) / float(kGrid);
            s.v[ch] = float(r) / float(kGrid);
        }
    }
    std::fclose(f);
    s.texture = tex;
    s.texturePtr = ptr;
    s.size = size;
    s.spacing = spacing;
    s.loaded = 1;
    WriteTech("Font Created OK");
}

void EFont::LoadWidths(int slot, const char* widthFile) {
    // Pairs the numbers on each line with the characters on the same layout line, by position. The
    // slot must already be loaded, since LoadFont stores those lines.
    if (slot < 0 || slot >= kSlots || !widthFile || !*widthFile) return;
    Slot& s = Instance().slots[slot];
    if (!s.loaded) return;
    FILE* f = pfs::Open(widthFile, "rt");
    if (!f) {
        WriteTech("Error: Can't open description file!");
        return;
    }
    for (int r = 0; r < kGrid; ++r) {
        char line[kWidthLine + 1] = {};
        ReadLine(f, line, kWidthLine);
        const char* chars = g_LayoutLines[slot][r];
        const size_t count = strnlen(chars, kLineChars);
        const char* p = line;
        for (size_t c = 0; c < count; ++c) {
            while (*p == ' ' || *p == '\t') ++p;
            char* end = nullptr;
            const long value = std::strtol(p, &end, 10);
            // Characters left without a number keep the width they had, which is 32 after a fresh
            // load.
            if (end == p) break;  // no further number on this line
            p = end;
            s.width[static_cast<unsigned char>(chars[c])] = DecodeWidth(value);
        }
    }
    std::fclose(f);
}

void EFont::LoadFonts() {
    EFont& font = Instance();
    const float scale = g_Settings.uiScale;
    const int savedCoef = g_Settings.TextureSizeCoef;
    // The coefficient is changed only around the three font loads and put back straight after, so
    // the caller's setting survives.
    g_Settings.TextureSizeCoef = g_Settings.screenwidth <= 800 ? 2 : 1;
    // Sizes follow the screen width: 20 becomes 12.5 pixels at uiScale 0.625.
    LoadFont(0, "misc\\fonts\\system.tga", "misc\\fonts\\system.txt", 20.0f * scale, 0.55f);
    LoadFont(1, "misc\\fonts\\hand.tga", "misc\\fonts\\hand.txt", 30.0f * scale, 0.5f);
    LoadFont(2, "misc\\fonts\\neat.tga", "misc\\fonts\\neat.txt", 50.0f * scale, 0.6f);
    g_Settings.TextureSizeCoef = savedCoef;
    LoadWidths(2, "misc\\fonts\\neat_s.txt");
    LoadWidths(1, "misc\\fonts\\hand_s.txt");
    LoadWidths(0, "misc\\fonts\\system_s.txt");
    GfxDevice* dev = ScreenDevice();
    // A repeated call keeps the existing buffer. Without a buffer only Print is disabled;
    // measuring and CreateText do not use it.
    if (font.fontVB || !dev) return;
    GfxVertexBuffer* vb = nullptr;
    if (DxFailed(dev->CreateVertexBuffer(UINT(font.capacity * 6 * kScreenVertexSize), D3DUSAGE_WRITEONLY, font.fvf,
                                         D3DPOOL_MANAGED, &vb)) ||
        !vb)
        return;
    font.fontVB = vb;
    MemTracker::Add("FontVB");
    ++g_iLiveIndirectA;
}

void EFont::Release() {
    EFont& font = Instance();
    // Clearing the loaded flags lets LoadFonts fill the slots again. The EFont object itself stays
    // alive.
    for (Slot& s : font.slots) s.Clear();
    std::memset(g_LayoutLines, 0, sizeof(g_LayoutLines));
    if (font.fontVB) {
        font.fontVB->Release();
        font.fontVB = nullptr;
        MemTracker::Remove("FontVB");
        --g_iLiveIndirectA;
    }
}

// ---- measuring and layout ----------------------------------------------------------

float EFont::GetTextWidth(const char* text, int font, float scale) {
    // Adds up the same advances as Layout, so the result matches where the pen ends, apart from
    // the truncated start. With size 20, spacing 0.55 and scale 1, width 32 advances 11 pixels and
    // width 16 advances 5.5.
    const Slot* f = Usable(font);
    if (!f || !text || !*text) return 0.0f;
    float w = 0.0f;
    for (int i = 0; i < kMaxMeasured && text[i]; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        if (f->u[ch] > 1.0f) continue;
        w += scale * f->size * f->spacing * f->width[ch] / 32.0f;
    }
    return w;
}

int EFont::Layout(const Slot& f, const char* text, float x, float y, uint32_t color, float scale,
                  ScreenVertex* out) {
    // Only the starting point is cut to whole pixels, 10.7 becoming 10; later letters may start at
    // fractions.
    float px = std::trunc(x);
    const float py = std::trunc(y);
    const float cw = scale * f.size * f.spacing;
    const float ch = scale * f.size;
    constexpr float kInset = 1.0f / 512.0f, kCell = 1.0f / 16.0f;
    int n = 0;
    for (int i = 0; i < kMaxLaidOut && text[i]; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // A character missing from the font takes no space and no quad, but still counts towards
        // the kMaxLaidOut limit.
        if (f.u[c] > 1.0f) continue;
        // Only the left and top edges are moved in, so a quad samples 31/512 of the texture each
        // way, not the full 32/512.
        const float u0 = f.u[c] + kInset, v0 = f.v[c] + kInset;
        const float u1 = f.u[c] + kCell, v1 = f.v[c] + kCell;
        const float x0 = px, x1 = px + cw, y0 = py, y1 = py + ch;
        ScreenVertex* q = out + size_t(n) * 6;
        // Two triangles share the diagonal from top left to bottom right.
        q[0] = {x0, y0, 1, 1, color, u0, v0};
        q[1] = {x1, y0, 1, 1, color, u1, v0};
        q[2] = {x1, y1, 1, 1, color, u1, v1};
        q[3] = {x0, y0, 1, 1, color, u0, v0};
        q[4] = {x1, y1, 1, 1, color, u1, v1};
        q[5] = {x0, y1, 1, 1, color, u0, v1};
        ++n;
        // The quad always has the full cell width; only the pen step shrinks. Neighbouring quads
        // therefore overlap for narrow letters.
        px += cw * f.width[c] / 32.0f;
    }
    // The result counts letters, so callers multiply by 6 for vertices and by 2 for triangles.
    return n;
}

// ---- drawing ------------------------------------------------------------------------

void EFont::Print(const char* text, float x, float y, uint32_t color, int font, float scale) {
    // Sets no blend states or vertex format itself, so it relies on an open BeginRender block.
    // Each call overwrites the shared buffer from its start and draws at once.
    const Slot* f = Usable(font);
    EFont& self = Instance();
    GfxDevice* dev = ScreenDevice();
    if (!f || !text || !*text || !self.fontVB || !dev) return;
    const int n = Layout(*f, text, x, y, color, scale, g_Layout);
    if (n == 0) return;
    const UINT bytes = UINT(n) * 6 * kScreenVertexSize;
    BYTE* data = nullptr;
    if (DxFailed(self.fontVB->Lock(0, bytes, &data, 0)) || !data) return;
    std::memcpy(data, g_Layout, bytes);
    self.fontVB->Unlock();
    GetScreenTextures().SetTexture(0, f->texture);
    dev->SetStreamSource(0, self.fontVB, kScreenVertexSize);
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(n) * 2);
}

EText* EFont::CreateText(const char* text, float x, float y, uint32_t color, int font, float scale) {
    // The caller owns the result and hands it to DeleteText. Null means an unusable font, empty
    // text, no device or a failed buffer.
    const Slot* f = Usable(font);
    GfxDevice* dev = ScreenDevice();
    if (!f || !text || !*text || !dev) return nullptr;
    const int n = Layout(*f, text, x, y, color, scale, g_Layout);
    auto* t = new EText;
    MemTracker::Add("EText");
    t->texture = f->texture;
    if (n == 0) return t;  // nothing of the text is in the font: an empty text
    const UINT bytes = UINT(n) * 6 * kScreenVertexSize;
    GfxVertexBuffer* vb = nullptr;
    if (DxFailed(dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, Instance().fvf, D3DPOOL_MANAGED, &vb)) || !vb) {
        DeleteText(t);
        return nullptr;
    }
    MemTracker::Add("ETextVB");
    ++g_iLiveIndirectA;
    t->vertexBuffer = vb;
    BYTE* data = nullptr;
    if (DxFailed(vb->Lock(0, bytes, &data, 0)) || !data) {
        DeleteText(t);
        return nullptr;
    }
    std::memcpy(data, g_Layout, bytes);
    vb->Unlock();
    // Set only once the vertices are in place, because RenderText skips a text whose count is 0.
    t->count = n;
    return t;
}

void EFont::RenderText(EText* text) {
    GfxDevice* dev = ScreenDevice();
    if (!text || !text->vertexBuffer || text->count <= 0 || !dev) return;
    GetScreenTextures().SetTexture(0, text->texture);
    dev->SetStreamSource(0, text->vertexBuffer, kScreenVertexSize);
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(text->count) * 2);
}

void EFont::DeleteText(EText* text) {
    if (!text) return;
    MemTracker::Remove("EText");
    delete text;
}

void EFont::DrawText(const char* text, float x, float y, uint32_t color, int font, float scale) {
    // Builds and discards a vertex buffer on every call. Text that stays the same is cheaper to
    // keep from CreateText and draw with RenderText.
    EText* t = CreateText(text, x, y, color, font, scale);
    if (!t) return;
    // Inside an open block the text joins it; otherwise it gets a block of its
    // own, so that the caller's block is never closed under it.
    const bool ownBlock = !InBlock();
    if (ownBlock) BeginRender();
    RenderText(t);
    if (ownBlock) EndRender();
    DeleteText(t);
}

void EFont::BeginRender() {
    EFont& self = Instance();
    GfxDevice* dev = ScreenDevice();
    // Blocks do not nest: a second call does nothing, which keeps the saved states from being
    // overwritten by the text states. The first EndRender then closes the block.
    if (self.inBlock || !dev) return;
    self.saved.Save(dev, true);
    SetTextStates(dev);
    self.inBlock = 1;
}

void EFont::EndRender() {
    EFont& self = Instance();
    if (!self.inBlock) return;
    // Cleared before the device is looked up, so the block ends even when there is no device to
    // restore.
    self.inBlock = 0;
    if (GfxDevice* dev = ScreenDevice()) self.saved.Restore(dev);
}
