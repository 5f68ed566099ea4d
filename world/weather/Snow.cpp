// Falling snow: two layers of camera-facing flakes round the camera.
#include "world/weather/Snow.h"

#include <cmath>
#include <cstring>

#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/GameServices.h"
#include "core/queries/EIntersectSegment.h"
#include "world/texture/ETextureMgr.h"
#include "world/weather/AlphaBlendStage.h"

using namespace pgfx;

// Simulates snow on the CPU and draws it as textured quads from one vertex buffer per layer. Init
// makes the buffers and scatters the flakes, and until it succeeds Update and Render return at
// once. Update takes the camera position and frame time, moves both layers, then turns the flake
// positions into vertices and uploads them. Render draws as many flakes as the last Update counted
// in m_iCount. RespawnFlake serves both the first scatter and the later replacements, and sets the
// height at which MoveFlakes ends a flake.
class Snow Snow;

namespace {

constexpr const char* kTags[Snow::kLayers] = {"SnowVB", "SnowVB1"};
constexpr const char* kTextures[Snow::kLayers] = {"spr_snowflake1.tga", "spr_snowflake2.tga"};

// A signed draw: the sign from the parity of one draw (odd +), the magnitude
// from the next, scaled by 1/65536 and the factor.
float SignedDraw(float factor) {
    // Two statements fix the order of the draws; within one expression it would be unspecified.
    const float s = (GameRand() & 1) ? 1.0f : -1.0f;
    const float m = float(GameRand());
    return s * m / 65536.0f * factor;
}

D3DXVECTOR3 Unit(const D3DXVECTOR3& v, float scale) {
    // A zero vector is divided by 1 and stays zero instead of becoming NaN. For example (0, 3, 4)
    // with scale 10 has length 5 and gives (0, 6, 8).
    float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l == 0) l = 1;
    return {v.x / l * scale, v.y / l * scale, v.z / l * scale};
}

bool Query(const D3DXVECTOR3& a, const D3DXVECTOR3& b, HitInfo* hit) {
    SegmentQuery q;
    q.start = &a;
    q.end = &b;
    q.filter = FilterShootable;
    q.filterArg = nullptr;
    q.useCanSeeThru = 1;
    q.wholeBody = 1;
    q.wholeBodyDistance = 1;
    return IntersectSegment.Intersect(&q, hit) && hit->hit;
}

// Wraps a coordinate that left the box on one side to the other; returns its
// offset from the centre after the wrap.
float Wrap(float& v, float centre, float extent) {
    const float t = v - centre;
    // Shifts by one box width at most: with centre 0 and extent 1400, 1410 becomes -1390, but 4300
    // becomes 1500, still outside, and MoveFlakes then respawns the flake.
    if (t > extent) v -= 2 * extent;
    else if (t < -extent) v += 2 * extent;
    return v - centre;
}

}  // namespace

GfxDevice* Snow::Device() const { return m_pDevice ? m_pDevice : Engine.m_pDevice; }

void Snow::Init() {
    GfxDevice* d = Device();
    if (!d) return;
    for (int l = 0; l < kLayers; ++l) {
        // A layer that still has its buffer is skipped, so a repeated call makes only what is
        // missing.
        if (m_pBuffer[l]) continue;
        GfxVertexBuffer* vb = nullptr;
        if (FAILED(d->CreateVertexBuffer(kBufferBytes, D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &vb)) || !vb)
            return;  // the snow stays off for this world
        m_pBuffer[l] = vb;
        MemTracker::Add(kTags[l]);
        // The CPU copy outlives Release and is reused by the next Init; the destructor frees it.
        if (!m_pVertices[l]) m_pVertices[l] = new SnowVertex[size_t(kFlakes) * 6]();
    }
    // Must precede the scatter, since RespawnFlake places flakes relative to m_vCamera.
    m_vCamera = Camera.position;
    // Places all kFlakes whatever the setting, so a count raised later finds its flakes ready.
    for (int i = 0; i < kFlakes; ++i) {
        RespawnFlake(i, true, 0);
        RespawnFlake(i, true, 1);
    }
    for (int l = 0; l < kLayers; ++l) m_iTexture[l] = TextureMgr.GetTexture(kTextures[l]);
    m_bInitialised = 1;
}

void Snow::Release() {
    if (!m_bInitialised) return;
    for (int l = 0; l < kLayers; ++l) {
        if (!m_pBuffer[l]) continue;
        MemTracker::Remove(kTags[l]);
        m_pBuffer[l]->Release();
        m_pBuffer[l] = nullptr;
    }
    m_bInitialised = 0;
}

void Snow::RespawnFlake(int i, bool initial, int layer) {
    if (i < 0 || i >= kFlakes || layer < 0 || layer >= kLayers) return;
    D3DXVECTOR3 off{m_vExtent.x > 0 ? SignedDraw(m_vExtent.x) : 0.0f, m_vExtent.y > 0 ? SignedDraw(m_vExtent.y) : 0.0f,
                    m_vExtent.z > 0 ? SignedDraw(m_vExtent.z) : 0.0f};
    // A magnitude draw of 16384 on an extent of 1400 gives 350, doubled here to 700.
    off = {off.x * 2, off.y * 2, off.z * 2};
    // A replacement enters at or above camera height; only the initial scatter also fills the
    // lower half.
    if (!initial && off.y < 0) off.y = -off.y;
    D3DXVECTOR3& p = m_vPos[layer][i];
    p = {m_vCamera.x + off.x, m_vCamera.y + off.y, m_vCamera.z + off.z};
    const float floorY = Camera.position.y - kFloor;
    if (!g_Settings.SnowPhysics) {
        m_fGround[layer][i] = floorY;
        return;
    }
    // The length is 1024 along the fall, not straight down: layer 0's default velocity gives a
    // drop of about 934.
    const D3DXVECTOR3 v = Unit(m_vVelocity[layer], 1024.0f);
    HitInfo hit;
    const D3DXVECTOR3 roof{p.x - v.x, p.y - v.y, p.z - v.z};
    if (Query(p, roof, &hit)) {
        // Parks the flake far outside the box, so the next MoveFlakes respawns it and tries
        // another place. Its ground height can stay stale because the box test alone catches it.
        p = {-1e8f, -1e8f, -1e8f};
        return;
    }
    const D3DXVECTOR3 below{p.x + v.x, p.y + v.y, p.z + v.z};
    HitInfo ground;
    // With the camera at y 500 the floor is 260: a hit at 300 is kept, while a hit at 100 or no
    // hit gives 260.
    float g = Query(p, below, &ground) ? ground.point.y : -1e7f;
    if (g < floorY) g = floorY;
    m_fGround[layer][i] = g;
}

void Snow::Update() {
    if (!g_Settings.drawsnow || !m_bInitialised) return;
    // As unsigned, a negative setting turns huge and is clamped too, so m_iCount stays within 0 to
    // 4096 and inside the arrays.
    const unsigned n = unsigned(g_Settings.SnowNumFlakes);
    m_iCount = int(n > unsigned(kFlakes) ? unsigned(kFlakes) : n);
    m_fFrameTime = Engine.m_fFrameTime;
    m_fClock += m_fFrameTime;
    m_vCamera = Camera.position;
    MoveFlakes(0);
    MoveFlakes(1);
    FillLayer(0);
    FillLayer(1);
}

void Snow::MoveFlakes(int layer) {
    // While the game is not running the flakes keep their places, but Update still refills the
    // buffers, so the quads keep facing the camera.
    if (!Engine.Game().IsGameRunning()) return;
    const D3DXVECTOR3& vel = m_vVelocity[layer];
    const D3DXVECTOR3 d{vel.x * m_fFrameTime, vel.y * m_fFrameTime, vel.z * m_fFrameTime};
    const D3DXVECTOR3& e = m_vExtent;
    for (int i = 0; i < m_iCount; ++i) {
        D3DXVECTOR3& p = m_vPos[layer][i];
        p.x += d.x;
        p.y += d.y;
        p.z += d.z;
        // Only x and z wrap; the flake keeps its height and its ground height.
        const float t = Wrap(p.x, m_vCamera.x, e.x);
        const float tz = Wrap(p.z, m_vCamera.z, e.z);
        if (p.y < m_fGround[layer][i] || std::fabs(t) > e.x || std::fabs(p.y - m_vCamera.y) > e.y ||
            std::fabs(tz) > e.z)
            RespawnFlake(i, false, layer);
    }
}

void Snow::FillLayer(int layer) {
    GfxVertexBuffer* vb = m_pBuffer[layer];
    if (!vb || !m_pVertices[layer]) return;
    const float a = m_fClock * 4.0f;
    // The sway is added to the drawn position only, so the wrap and ground tests never see it. The
    // layers swing half a turn apart: at clock 0 the z offsets are 1.5 and -2.
    const D3DXVECTOR3 sway = layer == 0 ? D3DXVECTOR3{2.0f * std::sin(a), 0, 1.5f * std::cos(a)}
                                        : D3DXVECTOR3{1.5f * std::sin(a + 3.1415927f), 0, 2.0f * std::cos(a + 3.1415927f)};
    Orientation o = Camera.applied;
    // Half-edges of 2 units along the camera's axes make each quad 4 by 4.
    const D3DXVECTOR3 u = Unit(*o.GetUp(), 2.0f);
    const D3DXVECTOR3 r = Unit(*o.GetRight(), 2.0f);
    SnowVertex* out = m_pVertices[layer];
    for (int i = 0; i < m_iCount; ++i) {
        const D3DXVECTOR3& f = m_vPos[layer][i];
        const D3DXVECTOR3 p{f.x + sway.x, f.y + sway.y, f.z + sway.z};
        // Two triangles share the upper-left to lower-right diagonal; those corners are repeated
        // because no index buffer is used.
        const SnowVertex q[6] = {
            {p.x + u.x - r.x, p.y + u.y - r.y, p.z + u.z - r.z, 0xFFFFFFFFu, 0, 0},
            {p.x + u.x + r.x, p.y + u.y + r.y, p.z + u.z + r.z, 0xFFFFFFFFu, 1, 0},
            {p.x + r.x - u.x, p.y + r.y - u.y, p.z + r.z - u.z, 0xFFFFFFFFu, 1, 1},
            {p.x + r.x - u.x, p.y + r.y - u.y, p.z + r.z - u.z, 0xFFFFFFFFu, 1, 1},
            {p.x - r.x - u.x, p.y - r.y - u.y, p.z - r.z - u.z, 0xFFFFFFFFu, 0, 1},
            {p.x + u.x - r.x, p.y + u.y - r.y, p.z + u.z - r.z, 0xFFFFFFFFu, 0, 0},
        };
        std::memcpy(out + size_t(i) * 6, q, sizeof q);
    }
    BYTE* data = nullptr;
    // If the lock fails, the buffer keeps its earlier vertices.
    if (FAILED(vb->Lock(0, kBufferBytes, &data, 0)) || !data) return;
    // Copies only the live flakes: 1000 of them take 1000 x 6 x 24 = 144000 bytes.
    std::memcpy(data, out, size_t(m_iCount) * 6 * sizeof(SnowVertex));
    vb->Unlock();
}

void Snow::Render() {
    if (!g_Settings.drawsnow || !m_bInitialised || Engine.Game().PlayerFrameCounter() < 120) return;
    GfxDevice* d = Device();
    if (!d) return;
    static constexpr D3DRENDERSTATETYPE kSaved[] = {D3DRS_BLENDOP, D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                                    D3DRS_DESTBLEND, D3DRS_LIGHTING};
    DWORD saved[std::size(kSaved)] = {};
    // Read before SetAlphaBlendStage, which overwrites three of these states.
    for (size_t i = 0; i < std::size(kSaved); ++i) d->GetRenderState(kSaved[i], &saved[i]);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetAlphaBlendStage(d);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The vertices are already in world space.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetVertexShader(kFvf);
    for (int l = 0; l < kLayers; ++l) {
        if (!m_pBuffer[l] || m_iCount <= 0) continue;
        TextureMgr.SetTexture(0, m_iTexture[l]);
        d->SetStreamSource(0, m_pBuffer[l], sizeof(SnowVertex));
        // Two triangles per flake, so at most 8192.
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(2 * m_iCount));
    }
    for (size_t i = 0; i < std::size(kSaved); ++i) d->SetRenderState(kSaved[i], saved[i]);
    // Cull mode is not among the saved states; it is set to a fixed value.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}
