#pragma once
// Effect files (.fx) of the utility library, in its version-8 text form:
//
//     texture tDif;                         // parameters: dword, float, vector,
//     matrix  mTot;                         // matrix, texture, with optional
//     vector  lPos = {0, 1, 0, 0};          // initial values
//     technique T0 {
//         pass P0 {
//             Texture[0]   = <tDif>;        // texture-stage and render states,
//             ColorOp[0]   = Modulate;      // by name; values are numbers,
//             ZEnable      = True;          // names or <parameter>
//             VertexShaderConstant[0] = <mTot>;
//             VertexShader = decl { stream 0; float v0[3]; float v3[3]; float v7[2]; }
//                            asm { vs.1.1 ... };
//             PixelShader  = asm { ps.1.1 ... };
//         }
//     }
//
// A pass sets its states when it is run (Pass), after Begin has saved the
// states the effect touches; End restores them. A matrix given to shader
// constant registers fills four registers with its columns, so that
// "m4x4 oPos, v0, c0" gives v0 * matrix (row vectors, as everywhere else).
//
// Shader assembly (vs.1.1, ps.1.0 to ps.1.4) is translated to GLSL when the
// effect is made; an unknown instruction or register is a compile error. A
// technique with shaders runs on the device's own translated programs
// (GfxDevice::CreateShaderProgram) and is valid when the device's caps reach
// its shader versions; a runner registered with D3DXSetShaderRunner takes the
// device's place. A fixed-function technique is valid when the device
// validates its states. Compile errors
// are reported in the message buffer as "file(line): message".
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/DxResult.h"

struct D3DXEFFECT_DESC {
    pgfx::UINT Parameters;
    pgfx::UINT Techniques;
};

struct D3DXTECHNIQUE_DESC {
    const char* Name;  // lives as long as the effect
    pgfx::UINT Index;
    pgfx::UINT Passes;
};

enum D3DXPARAMETERTYPE : pgfx::UINT {
    D3DXPT_DWORD = 0,
    D3DXPT_FLOAT = 1,
    D3DXPT_VECTOR = 2,
    D3DXPT_MATRIX = 3,
    D3DXPT_TEXTURE = 4,
};

struct D3DXPARAMETER_DESC {
    const char* Name;
    D3DXPARAMETERTYPE Type;
};

class D3DXEffectImpl;

// What a pass with shaders hands to the device: GLSL 3.30 core sources and
// the vertex layout of its declaration.
//  - vertex shader: attribute location n is input register vN; uniforms
//    `vec4 c[96]` (constants) and `float dx_flipY` (1 or -1, the device's
//    picture orientation); it writes gl_Position with GL's depth range and
//    the outputs dx_D0, dx_D1 (colours) and dx_T0..dx_T7 (texture coordinates).
//  - fragment shader: uniforms `vec4 c[8]` and samplers `s0`..`s7` on texture
//    stages 0 to 7; it reads dx_D0, dx_D1, dx_T0..dx_T7 and writes `dx_Color`.
struct D3DXShaderInput {
    int reg;         // vN
    int stream;
    int offset;      // bytes into the stream's vertex
    int components;  // floats, or 4 unsigned bytes for a colour
    bool color;      // D3DCOLOR (B, G, R, A bytes, normalised)
};

struct D3DXShaderProgramDesc {
    std::string vertexGlsl;
    std::string fragmentGlsl;
    std::vector<D3DXShaderInput> inputs;
    int strides[8] = {};  // bytes per vertex of each stream the declaration names
    pgfx::DWORD vertexVersion = 0;  // 0x0101 for vs.1.1
    pgfx::DWORD pixelVersion = 0;   // 0x0101..0x0104, 0 for none
};

// Runs translated shaders in the device's place (tests, other back ends).
class D3DXShaderRunner {
public:
    virtual ~D3DXShaderRunner() = default;
    virtual bool Supports(pgfx::DWORD vertexVersion, pgfx::DWORD pixelVersion) = 0;
    // A program handle, or null with `error` set.
    virtual void* CreateProgram(const D3DXShaderProgramDesc& desc, std::string& error) = 0;
    virtual void DestroyProgram(void* program) = 0;
    // Draws use the program and these constants until Unbind.
    virtual void Bind(void* program, const float* vertexConstants, int vertexCount, const float* pixelConstants,
                      int pixelCount) = 0;
    virtual void Unbind() = 0;
};

void D3DXSetShaderRunner(pgfx::GfxDevice* device, D3DXShaderRunner* runner);
D3DXShaderRunner* D3DXGetShaderRunner(pgfx::GfxDevice* device);

class D3DXEffect {
public:
    pgfx::ULONG AddRef();
    pgfx::ULONG Release();

    HRESULT GetDesc(D3DXEFFECT_DESC* desc);
    HRESULT GetParameterDesc(const char* name, D3DXPARAMETER_DESC* desc);
    // By name, or "#n" for technique number n.
    HRESULT GetTechniqueDesc(const char* name, D3DXTECHNIQUE_DESC* desc);
    // The first valid technique after `technique` (null = from the first);
    // D3DERR_NOTFOUND (E_FAIL-like) when none is left.
    HRESULT FindNextValidTechnique(const char* technique, D3DXTECHNIQUE_DESC* desc);
    HRESULT SetTechnique(const char* technique);
    HRESULT GetTechnique(const char** technique);
    // Whether the current technique runs on the device.
    HRESULT Validate();

    HRESULT SetDword(const char* name, pgfx::DWORD value);
    HRESULT SetFloat(const char* name, float value);
    HRESULT SetVector(const char* name, const D3DXVECTOR4* value);
    HRESULT SetMatrix(const char* name, const D3DXMATRIX* value);
    HRESULT SetTexture(const char* name, pgfx::GfxBaseTexture* texture);
    HRESULT GetDword(const char* name, pgfx::DWORD* value);
    HRESULT GetFloat(const char* name, float* value);
    HRESULT GetVector(const char* name, D3DXVECTOR4* value);
    HRESULT GetMatrix(const char* name, D3DXMATRIX* value);

    // Begin saves the states the technique sets and gives its pass count;
    // Pass(i) sets pass i's states and shaders; End restores what Begin saved.
    HRESULT Begin(pgfx::UINT* passes, pgfx::DWORD flags);
    HRESULT Pass(pgfx::UINT pass);
    HRESULT End();

    // Device loss: the compiled shader programs are dropped and made again.
    HRESULT OnLostDevice();
    HRESULT OnResetDevice();

    D3DXEffectImpl* Impl() { return m_impl; }

private:
    friend HRESULT D3DXCreateEffect(pgfx::GfxDevice*, const void*, pgfx::UINT, const char*, D3DXEffect**,
                                    ID3DXBuffer**);
    explicit D3DXEffect(D3DXEffectImpl* impl) : m_impl(impl) {}
    ~D3DXEffect();
    D3DXEffectImpl* m_impl;
    pgfx::ULONG m_refs = 1;
};

// Compiles effect text. `sourceName` names it in messages. On failure the
// result is D3DXERR_INVALIDDATA (bad text) or D3DERR_INVALIDCALL (bad
// arguments) and *errors (when given) receives the messages as text.
HRESULT D3DXCreateEffect(pgfx::GfxDevice* device, const void* data, pgfx::UINT size, const char* sourceName,
                         D3DXEffect** effect, ID3DXBuffer** errors);
// The same from a game path; a file that cannot be read gives
// D3DXERR_INVALIDDATA with the message "<file>: cannot open file".
HRESULT D3DXCreateEffectFromFile(pgfx::GfxDevice* device, const char* file, D3DXEffect** effect,
                                 ID3DXBuffer** errors);
