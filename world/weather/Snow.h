#pragma once
// Falling snow around the camera on winter levels: two layers of up to 4096
// camera-facing flakes in a box centred on the camera. A flake that leaves the
// box sideways wraps to the other side; one that leaves it vertically or falls
// below its ground height is placed anew in the box's upper half. With
// `SnowPhysics` each new flake looks along its layer's fall: one under a roof
// is discarded, and what lies below it sets the height where it disappears.
// One global instance that shares the class's name.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"
#include "world/sprites/SpriteMgr.h"

// A flake's vertex: position, ARGB colour, one texture pair (the sprites' layout).
using SnowVertex = SpriteVertex;

class Snow {
public:
    static constexpr int kFlakes = 4096;
    static constexpr int kLayers = 2;
    static constexpr uint32_t kFvf = pgfx::D3DFVF_XYZ | pgfx::D3DFVF_DIFFUSE | pgfx::D3DFVF_TEX1;
    static constexpr unsigned kBufferBytes = kFlakes * 6 * sizeof(SnowVertex);  // 589824
    static constexpr float kFloor = 240.0f;  // below the camera, the lowest ground height

    Snow() = default;
    virtual ~Snow() {
        for (auto*& v : m_pVertices) {
            delete[] v;
            v = nullptr;
        }
    }
    Snow(const Snow&) = delete;
    Snow& operator=(const Snow&) = delete;

    void Init();      // world entry of a winter level
    void Release();   // world exit
    void Update();
    void Render();

    void RespawnFlake(int index, bool initial, int layer);
    void MoveFlakes(int layer);
    void FillLayer(int layer);

    // The device the buffers are made on and drawn with; the engine's when none is set.
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    pgfx::GfxDevice* Device() const;

    // ---- fields ----------------------------------------------------------------
    int m_iCount = 0;
    SnowVertex* m_pVertices[kLayers] = {};  // kFlakes x 6 each
    D3DXVECTOR3 m_vPos[kLayers][kFlakes] = {};
    pgfx::GfxVertexBuffer* m_pBuffer[kLayers] = {};
    int m_iTexture[kLayers] = {};
    uint8_t m_bInitialised = 0;
    float m_fFrameTime = 0;
    float m_fClock = 0;
    float m_fGround[kLayers][kFlakes] = {};
    D3DXVECTOR3 m_vExtent{1400.0f, 600.0f, 1400.0f};
    D3DXVECTOR3 m_vVelocity[kLayers] = {{-12.0f, -32.0f, -8.0f}, {-8.0f, -24.0f, -6.0f}};
    D3DXVECTOR3 m_vCamera{0, 0, 0};

private:
    pgfx::GfxDevice* m_pDevice = nullptr;
};

extern class Snow Snow;
