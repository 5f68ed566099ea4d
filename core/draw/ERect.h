#pragma once
// Screen rectangles: a textured quad in pre-transformed screen pixels with its
// own vertex buffer, drawn either alone (ERect::Render, with its own state
// save) or in a batch between ERect::BeginRender and ERect::EndRender.
//
// This header also holds what all 2-D drawing shares: the vertex
// layout, the saved-state record of a 2-D pass and the way to the textures.
// Textures are the texture manager's slots; core does not link the world
// library, so the manager is reached through `ScreenTextures`, which the
// program installs at start-up (SetScreenTextures). Drawing goes to the
// engine's device (Engine.m_pDevice); without one nothing is drawn.
#include <cstdint>

#include "platform/gfx/GfxDevice.h"

// One corner of a 2-D quad: x, y, z, rhw, ARGB colour, u, v (28 bytes).
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr pgfx::DWORD kScreenVertexFvf = pgfx::D3DFVF_XYZRHW | pgfx::D3DFVF_DIFFUSE | pgfx::D3DFVF_TEX1;
constexpr int kScreenVertexSize = 28;
static_assert(sizeof(ScreenVertex) == kScreenVertexSize, "the device reads 28-byte vertices");

// What 2-D drawing needs of the texture manager.
class ScreenTextures {
public:
    virtual ~ScreenTextures() = default;
    // The slot of a texture by file name, loading it when needed; 0 = none.
    virtual int GetTexture(const char* fileName) = 0;
    // The texture of a slot, or null.
    virtual pgfx::GfxBaseTexture* Texture(int slot) = 0;
    // Binds a slot's texture on a stage (the manager keeps its record of it).
    virtual void SetTexture(int stage, int slot) = 0;
};

// Installs the texture access of 2-D drawing (the program does at start-up;
// no default).
void SetScreenTextures(ScreenTextures* textures);
ScreenTextures& GetScreenTextures();
bool HasScreenTextures();
// The device 2-D drawing draws on (the engine's), or null.
pgfx::GfxDevice* ScreenDevice();

// The device states a 2-D pass changes, saved before it and put back after.
struct ScreenStateSave {
    pgfx::DWORD alphaBlend = 0, srcBlend = 0, destBlend = 0, blendOp = 0;
    pgfx::DWORD alphaRef = 0, alphaTest = 0, alphaFunc = 0;
    pgfx::DWORD cull = 0, zWrite = 0, zEnable = 0, lighting = 0;
    pgfx::DWORD colorOp = 0, colorArg1 = 0, colorArg2 = 0, alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
    pgfx::DWORD vertexShader = 0;
    bool fogWasOn = false;
    bool withLighting = false;

    // Saves the states (and lighting when asked) and switches fog off when it
    // is on.
    void Save(pgfx::GfxDevice* dev, bool saveLighting);
    // Puts every saved state back, fog on again when it was on.
    void Restore(pgfx::GfxDevice* dev) const;
};

class ERect {
public:
    static constexpr int kVertices = 6;
    static constexpr int kBufferBytes = kVertices * kScreenVertexSize;  // 168

    ERect();
    virtual ~ERect();
    ERect(const ERect&) = delete;
    ERect& operator=(const ERect&) = delete;

    // Gets the texture, stores the corners and colour, makes the vertex
    // buffer and fills it. D3D_OK, D3DERR_NOTFOUND when the texture cannot be
    // had (nothing created), or the device's error for the buffer.
    pgfx::HRESULT Create(const char* textureFile, float x1, float y1, float x2, float y2, uint32_t color);
    void Release();
    // Store and refill while created.
    void SetRect(float x1, float y1, float x2, float y2);
    void SetColor(uint32_t color);
    // The six vertices from four points: triangles (P1, P3, P4) and (P1, P2,
    // P3); P1 top-left, P2 top-right, P3 bottom-right, P4 bottom-left; z and
    // rhw = depth.
    void SetQuad(const float p1[2], const float p2[2], const float p3[2], const float p4[2], float leftU,
                 float rightU, float topV, float bottomV, float depth);

    // One rectangle with full state handling.
    void Render(bool useTexture, bool alphaFromTexture);
    // A batch: BeginRender saves the states and sets the 2-D state block once
    // (alpha from the texture), Draw binds this rectangle's texture and stream
    // and draws it, EndRender restores the states. The batch is shared by all
    // rectangles.
    static void BeginRender();
    void Draw();
    static void EndRender();

    bool IsCreated() const { return created != 0; }

    // --- state, in the order of the record --------------------------------
    pgfx::DWORD fvf = kScreenVertexFvf;
    uint8_t created = 0;
    ScreenStateSave saved;
    int texture = 0;
    pgfx::GfxVertexBuffer* vertexBuffer = nullptr;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    uint32_t color = 0;

private:
    void Fill();
    void Write(const ScreenVertex (&v)[kVertices]);
    void DrawTriangles();
};
