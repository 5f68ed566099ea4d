// The breaking glass's part of the engine's scene render.
#include "world/glass/GlassServices.h"

void RenderGlassPanes::DrawPanes() {
    for (PanePayload* pane : Engine.m_pPanes)
        if (pane) pane->Render();
}
