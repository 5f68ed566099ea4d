// The console's drawing: the open console (background picture, the newest
// lines of the scroll-back, the input line with its caret, the build label)
// and the overlay of the newest lines while it is closed.
#include <cmath>
#include <cstring>

#include "core/console/Console.h"
#include "core/draw/EFont.h"
#include "core/console/GlobalSettings.h"
#include "core/draw/ImageSurface.h"

namespace {

constexpr uint32_t kLineColor = 0xFFC8E6F0u;
constexpr uint32_t kInputColor = 0xFFF0E6A0u;
constexpr uint32_t kLabelColor = 0xFF9B0000u;
constexpr uint32_t kShadowColor = 0xFF000000u;
constexpr int kOpenLines = 16;

struct ConsoleScreen {
    ImageSurface background;       // "misc\konsola.bmp"
    bool backgroundTried = false;  // loaded (or tried) since the last release
    EText* buildLabel = nullptr;   // made while the console is open
};

ConsoleScreen& Screen() {
    // Never destroyed: the surface belongs to a device that static
    // destructors may outlive.
    static auto* screen = new ConsoleScreen;
    return *screen;
}

int LineHeight() { return int(21.0f * g_Settings.uiScale); }

void LoadBackground() {
    ConsoleScreen& s = Screen();
    s.backgroundTried = true;
    s.background.Load("misc\\konsola.bmp", g_Settings.screenwidth, g_Settings.screenheight / 2);
}

void DeleteBuildLabel() {
    ConsoleScreen& s = Screen();
    if (!s.buildLabel) return;
    EFont::DeleteText(s.buildLabel);
    s.buildLabel = nullptr;
}

}  // namespace

void Console::InitDrawing() {
    EndLoadingBlock();
    LoadBackground();
}

void Console::ReleaseDrawing() {
    ConsoleScreen& s = Screen();
    s.background.Release();
    s.backgroundTried = false;
    DeleteBuildLabel();
    EndLoadingBlock();
}

void Console::Render() {
    if (IsOpen())
        RenderOpen();
    else
        RenderOverlay();
}

void Console::RenderOpen() {
    ConsoleScreen& s = Screen();
    const float ui = g_Settings.uiScale;
    if (!s.backgroundTried) LoadBackground();
    if (!s.buildLabel)
        s.buildLabel = EFont::CreateText(kBuildLabel, 780.0f * ui, float(g_Settings.screenheight / 2) - 36.0f * ui,
                                         kLabelColor, 1, 0.8f);
    s.background.DrawAt(0, 0);

    EFont::BeginRender();
    const int lineHeight = LineHeight();
    const float x = std::trunc(4.0f * ui);
    for (int i = 0; i < kOpenLines; ++i)
        EFont::Print(Line(kScrollLines - kOpenLines + i), x, float(i * lineHeight), kLineColor, 0, 1.0f);

    const float y = std::trunc(float(kOpenLines * lineHeight) + 8.0f * ui);
    EFont::Print(">", x, y, kInputColor, 0, 1.0f);
    // The input line with '|' at the caret.
    char line[kLineSize + 1];
    const char* in = Input();
    const int length = int(strnlen(in, kMaxInput));
    int caret = Caret();
    if (caret < 0) caret = 0;
    if (caret > length) caret = length;
    std::memcpy(line, in, size_t(caret));
    line[caret] = '|';
    std::memcpy(line + caret + 1, in + caret, size_t(length - caret));
    line[length + 1] = '\0';
    EFont::Print(line, std::trunc(16.0f * ui), y, kInputColor, 0, 1.0f);

    EFont::RenderText(s.buildLabel);
    EFont::EndRender();
}

void Console::RenderOverlay() {
    DeleteBuildLabel();  // the label lives only while the console is open
    int count = OverlayLines();
    if (count > kScrollLines) count = kScrollLines;
    if (count <= 0) return;
    const float ui = g_Settings.uiScale;
    const int lineHeight = LineHeight();
    EFont::BeginRender();
    for (int i = 0; i < count; ++i) {
        const char* text = Line(kScrollLines - count + i);
        if (!*text) continue;
        const float y = float(i * lineHeight);
        EFont::Print(text, 3.0f * ui, y + 1.0f * ui, kShadowColor, 0, 1.0f);
        EFont::Print(text, 2.0f * ui, y, kLineColor, 0, 1.0f);
    }
    EFont::EndRender();
}
