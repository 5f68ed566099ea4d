#pragma once
// A prepared text: a string laid out once by EFont::CreateText into its own
// vertex buffer, drawn any number of times by EFont::RenderText and freed by
// EFont::DeleteText.
#include <cstdint>

namespace pgfx {
class GfxVertexBuffer;
}

class EText {
public:
    EText();
    virtual ~EText();  // releases the buffer
    EText(const EText&) = delete;
    EText& operator=(const EText&) = delete;

    void ReleaseBuffer();

    pgfx::GfxVertexBuffer* vertexBuffer = nullptr;  // "ETextVB": count x 6 vertices
    int texture = 0;                                // the font's texture slot
    int count = 0;                                  // characters laid out
};
