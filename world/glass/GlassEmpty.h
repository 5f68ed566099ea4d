#pragma once
// Breaking glass before it is built: no panes to draw.
#include "core/engine/EEngine.h"

class RenderGlassEmpty : public virtual RenderGlassServices {
public:
    void DrawPanes() override {}  // EPaneCrash::Render
};
