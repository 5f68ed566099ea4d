#pragma once
// Inside of the effect library: the compiled form of an effect file and the
// shader-assembly translators.
#include <string>
#include <vector>

#include "platform/d3dx/D3DXEffect.h"

namespace d3dxfx {

// One element of a vertex-shader declaration ("float v0[3];" in stream s).
struct DeclElement {
    int stream = 0;
    int reg = 0;
    int components = 0;  // floats (1-4), or 4 for a colour
    bool color = false;
    int offset = 0;
};

// Shader assembly to GLSL. `version` receives 0x0101 for "vs.1.1" and so on.
// On failure `error` names the problem and `line` the line of the assembly
// (1-based, relative to the text given).
bool TranslateVertexShader(const std::string& text, const std::vector<DeclElement>& decl, std::string& glsl,
                           pgfx::DWORD& version, std::string& error, int& line);
bool TranslatePixelShader(const std::string& text, std::string& glsl, pgfx::DWORD& version, std::string& error,
                          int& line);

}  // namespace d3dxfx
