// The on-screen line of the four live-record counters.
#include "core/draw/EFont.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"

// Drawn with font 0 in yellow. At 640 by 480 with uiScale 0.625 the line starts at x 10, y 450.
void MemTracker::DrawCounters() {
    if (!g_Settings.SystemDebug) return;
    char text[kCounterTextSize];
    FormatCounters(text, sizeof(text));
    const float ui = g_Settings.uiScale;
    EFont::DrawText(text, 16.0f * ui, float(g_Settings.screenheight) - 48.0f * ui, 0xFFFFFF00u, 0, 1.0f);
}
