#pragma once
// What the engine's scene render asks of the breaking glass.
#include "core/engine/EEngine.h"

// Draws every pane in the engine's pane slots, under the blend states the
// engine's pane pass has set.
class RenderGlassPanes : public virtual RenderGlassServices {
public:
    void DrawPanes() override;
};
