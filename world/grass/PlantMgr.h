#pragma once
// Grass and insects. A mesh object named "grass" marks the area (its
// position the centre, its scale the size); at world entry one downward ray
// per 48-unit cell finds flat ground whose texture names a grass texture
// (`grow`), and the cells are cached in a side file, the world file's name
// with ".grs" appended. Each frame a square window of cells round the camera
// sits in one vertex buffer of crossed quads, refilled only when the camera
// enters another 192-unit block; the wind is the device's two-weight vertex
// blending, so the buffer is not touched while the grass sways. 48 insects
// fly from cell to cell near the camera as billboards drawn after the grass.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"
#include "world/sprites/SpriteMgr.h"

// One cell; 48 bytes in the ".grs" file, little-endian, in this order.
struct GrassCell {
    D3DXVECTOR3 position{0, 0, 0};   // centre of the cell's quads
    D3DXVECTOR3 direction{0, 0, 0};  // unit horizontal vector of the first quad
    D3DXVECTOR3 size{0, 0, 0};       // width, height, depth
    int32_t texture = 0;             // slot of the ground's grass texture
    uint8_t flip = 0;                // the texture's row
    uint8_t kind = 0;
    uint8_t present = 0;
    uint8_t edge = 0;                // working mark of the build
    float phase = 0;                 // share of the two sway matrices, [0, 1)
};

struct Insect {
    D3DXVECTOR3 start{0, 0, 0}, position{0, 0, 0}, direction{0, 0, 0};
    float speed = 0, travelled = 0, height = 0, halfSize = 0;
    int kind = 0;
    unsigned column = 0, row = 0, nextColumn = 0, nextRow = 0;
    uint8_t alive = 0;
};

struct GrassVertex {
    float x, y, z;
    float w0, w1;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(GrassVertex) == 32);

// An insect's vertex: position, ARGB colour, one texture pair (the sprites' layout).
using InsectVertex = SpriteVertex;

class PlantMgr {
public:
    static constexpr unsigned kCellSize = 48;
    static constexpr int kInsects = 48;
    static constexpr int kKinds = 1;
    static constexpr unsigned kMaxSide = 2048;     // columns or rows; 98,304 units
    static constexpr size_t kCellBytes = 48;
    static constexpr size_t kHeaderBytes = 32;
    static constexpr uint32_t kGrassFvf = pgfx::D3DFVF_XYZB2 | pgfx::D3DFVF_DIFFUSE | pgfx::D3DFVF_TEX1;
    static constexpr uint32_t kInsectFvf = pgfx::D3DFVF_XYZ | pgfx::D3DFVF_DIFFUSE | pgfx::D3DFVF_TEX1;

    struct Kind {
        int texture = 0;
        int quads = 0;
        pgfx::GfxVertexBuffer* buffer = nullptr;
    };

    PlantMgr();
    virtual ~PlantMgr();
    PlantMgr(const PlantMgr&) = delete;
    PlantMgr& operator=(const PlantMgr&) = delete;

    void OnEnterWorld();
    void OnExitWorld();
    void Update();
    void Render();

    void BuildGrass();
    bool ReadGrassFile();
    void WriteGrassFile();
    void FreeGrass();
    void AssignKinds();
    void FillGrass();
    void UpdateWind();
    void InitInsects();
    void ReleaseInsects();
    void UpdateInsects();
    void SpawnInsect(int i);
    void MoveInsect(int i);
    void PickInsectDirection(int i);
    void KillInsect(int i);
    void FillInsects();

    // The side file's bytes: parses `bytes` into origin, size and cells
    // (false, with the reason, when they are not a whole file of a grid of at
    // most kMaxSide on a side); the other writes them.
    bool ParseGrassFile(const uint8_t* bytes, size_t n, std::string* why);
    std::string GrassFileBytes() const;
    // The side file's game path: the world's file name with ".grs" appended.
    std::string GrassFileName() const;

    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    pgfx::GfxDevice* Device() const;
    GrassCell* Cell(unsigned column, unsigned row) const {
        return (m_pCells && column < m_uColumns && row < m_uRows) ? &m_pCells[size_t(row) * m_uColumns + column] : nullptr;
    }

    // ---- fields ----------------------------------------------------------------
    GrassCell* m_pCells = nullptr;
    Insect m_Insects[kInsects];
    Kind m_Kinds[kKinds];
    pgfx::GfxVertexBuffer* m_pInsectBuffer[2] = {};
    int m_iInsectTexture[2] = {};
    int m_iInsectQuads[2] = {};
    int m_iWindowWidth = 0;
    D3DXMATRIX m_SwayA, m_SwayB, m_Rest;
    unsigned m_uInsectRange = 64, m_uCellSize = kCellSize;
    float m_fGrassSize = 128.0f;
    float m_fFrameTime = 0;
    float m_fWindClock = 0;
    D3DXVECTOR3 m_vCamera{0, 0, 0};
    D3DXVECTOR3 m_vOrigin{0, 0, 0}, m_vSize{0, 0, 0};
    unsigned m_uColumns = 0, m_uRows = 0;
    int m_iBlockX = 480000, m_iBlockZ = 480000;

private:
    void ReleaseGrassBuffer();
    pgfx::GfxDevice* m_pDevice = nullptr;
};

extern class PlantMgr PlantMgr;
