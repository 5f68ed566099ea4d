#pragma once
// The save block of a Verlet rigid body, and the records it holds.
//
// Layout, little-endian, field by field: built (1 byte), awake (1), awake
// seconds (float), sleep when still (1), step accumulator (float), shape
// (int32), update count (int32), body size (float); the weld table (int32
// count, then an int32 per entry), the particles (count, 48 bytes each), the
// sticks (count, 28 bytes each), the faces (count, 12 bytes each); the
// extents (6 floats), the parameters (32 bytes), then centre, rest points A
// and B (3 floats each), the initial orientation (4 floats) and the two
// reference particle indices (int32 each). A box body's block is 1,499 bytes.
//
// The block is read by its own counts: whoever reads it can stay in step with
// the file whether or not it has a body that fits the block (a mesh saved
// with physics and loaded without, a body rebuilt with other counts).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/engine/ParamBlocks.h"
#include "platform/d3dx/math/D3DXMath.h"

// A particle: 48 bytes.
struct RigidParticle {
    D3DXVECTOR3 pos{0, 0, 0};
    D3DXVECTOR3 prev{0, 0, 0};   // the Verlet history
    D3DXVECTOR3 start{0, 0, 0};  // where the current step began
    D3DXVECTOR3 rest{0, 0, 0};   // offset from the centre when the body was built
};

// A stick between two particles: 28 bytes.
struct RigidStick {
    int32_t a = 0, b = 0;
    int32_t zero = 0;
    float restSq = 0.01f;
    uint32_t spare[3] = {0, 0, 0};
};

// A face: three particle indices, 12 bytes.
struct RigidFace {
    int32_t v[3] = {0, 0, 0};
};

struct RigidBodyBlock {
    static constexpr int kFixedSize = 155;  // every byte but the four tables' records
    static constexpr int kParticleSize = 48;
    static constexpr int kStickSize = 28;
    static constexpr int kFaceSize = 12;

    uint8_t built = 0;
    uint8_t awake = 0;
    float awakeSeconds = 0;
    uint8_t sleepWhenStill = 0;
    float accumulator = 0;
    int32_t shape = 0;
    int32_t updateCount = 0;
    float bodySize = 0;
    std::vector<int32_t> weld;
    std::vector<RigidParticle> particles;
    std::vector<RigidStick> sticks;
    std::vector<RigidFace> faces;
    D3DXVECTOR3 extentMin{0, 0, 0}, extentMax{0, 0, 0};
    RigidBodyParams params;
    D3DXVECTOR3 centre{0, 0, 0};
    D3DXVECTOR3 restA{0, 0, 0}, restB{0, 0, 0};
    D3DXQUATERNION initial{0, 0, 0, 1};
    int32_t ref[2] = {0, 1};
};

// Writes the block; false when the file took fewer bytes.
bool WriteRigidBodyBlock(FILE* file, const RigidBodyBlock& block);

// Reads one block by its own counts. Each count is checked against the bytes
// left in the file before anything is allocated for it: a negative count, one
// the file cannot hold, or a file that ends inside the block prints a console
// line and answers false (`out` then holds a partial block). On success the
// file stands just past the block.
bool ReadRigidBodyBlock(FILE* file, RigidBodyBlock& out);

// Walks past one block by its own counts, with the same checks and lines as
// ReadRigidBodyBlock; on success the file stands just past the block.
bool SkipRigidBodyBlock(FILE* file);
