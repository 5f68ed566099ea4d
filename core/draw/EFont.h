#pragma once
// The font object: eight font slots, three of them loaded from "misc\fonts\"
// ("system", "hand", "neat"), and the drawing of strings in pre-transformed
// screen pixels: at once through the shared buffer "FontVB" (EFont::Print,
// inside a text block), or from a prepared EText.
//
// A font is a 16 x 16 grid of cells in one texture. Its layout file
// ("name.txt") has up to 16 lines of up to 16 characters: the character in
// column c of line r has its cell at (c / 16, r / 16). Its width file
// ("name_s.txt") holds, line by line in the layout's order, the advance of
// each character in 1/32 of a cell, a width w below 31 written as w + 1.
//
// Text is Windows-1250 bytes; each character is taken as an unsigned byte.
// There is one font object; its operations are static and work on it, so
// EFont::DrawText(...) works from anywhere.
#include <cstdint>

#include "core/draw/ERect.h"
#include "core/draw/EText.h"

class EFont {
public:
    static constexpr int kSlots = 8;
    static constexpr int kCapacity = 256;      // characters "FontVB" holds
    static constexpr int kMaxLaidOut = 255;    // characters one text lays out
    static constexpr int kMaxMeasured = 254;   // characters GetTextWidth counts
    static constexpr int kGrid = 16;           // cells per row and rows
    static constexpr float kMissing = 2.0f;    // u of a character not in the font

    struct Slot {
        uint8_t loaded = 0;
        int texture = 0;                          // texture slot
        pgfx::GfxBaseTexture* texturePtr = nullptr;  // the manager's texture (not owned)
        float u[256];
        float v[256];
        float width[256];  // advance in 1/32 of a cell
        float size = 8.0f;     // cell height in pixels
        float spacing = 0.5f;  // cell width as a fraction of size
        Slot();
        void Clear();
    };

    EFont();
    virtual ~EFont();
    EFont(const EFont&) = delete;
    EFont& operator=(const EFont&) = delete;

    static EFont& Instance();

    // The three fonts, their width files and "FontVB" (engine start, world start).
    static void LoadFonts();
    // One font: nothing for a slot index 8 or above, a missing name or a size
    // of 0; a slot already loaded is kept.
    static void LoadFont(int slot, const char* textureFile, const char* layoutFile, float size, float spacing);
    // The width file of a slot.
    static void LoadWidths(int slot, const char* widthFile);
    // Every slot back to its defaults; "FontVB" released.
    static void Release();

    // Pixels: the sum over the characters present in the font (at most 254)
    // of scale x size x spacing x width / 32. 0 for a bad font, a null or an
    // empty text.
    static float GetTextWidth(const char* text, int font, float scale);
    // Lays the text into "FontVB" and draws it (inside a text block).
    static void Print(const char* text, float x, float y, uint32_t color, int font, float scale);
    // CreateText, a text block around RenderText, DeleteText.
    static void DrawText(const char* text, float x, float y, uint32_t color, int font, float scale);
    // The same layout into a new "ETextVB"; null for a bad font, a null or an
    // empty text, or when the buffer cannot be made.
    static EText* CreateText(const char* text, float x, float y, uint32_t color, int font, float scale);
    static void RenderText(EText* text);
    static void DeleteText(EText* text);

    // The text block: saves the states (lighting and fog too) and sets the
    // text states; a second BeginRender while one is open does nothing.
    static void BeginRender();
    static void EndRender();
    static bool InBlock();

    static const Slot& GetSlot(int index);  // index clamped to 0..7

    // --- state, in the order of the record --------------------------------
    Slot slots[kSlots];
    pgfx::DWORD fvf = kScreenVertexFvf;
    int capacity = kCapacity;
    pgfx::GfxVertexBuffer* fontVB = nullptr;
    ScreenStateSave saved;
    uint8_t inBlock = 0;

private:
    // Lays `text` out into `out` (room for kMaxLaidOut x 6 vertices); the
    // number of characters laid out.
    static int Layout(const Slot& f, const char* text, float x, float y, uint32_t color, float scale,
                      ScreenVertex* out);
    static const Slot* Usable(int font);
};
