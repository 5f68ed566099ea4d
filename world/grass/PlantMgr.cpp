// Grass and insects: the ray-cast cells, their side file, the window buffer
// round the camera, the wind and the insects.
#include "world/grass/PlantMgr.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/base/Base.h"
#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/queries/EIntersectSegment.h"
#include "platform/fs/FileSystem.h"
#include "world/texture/ETextureMgr.h"
#include "world/weather/AlphaBlendStage.h"

using namespace pgfx;

// Covers a world with grass from a grid of ray-cast cells and draws a window of it round the
// camera, with insects wandering over the same cells. Entering a world takes the grid from its
// side file or, failing that, casts the rays and writes the file; then insects are readied and
// cells matched to grass textures. Update must run before Render: it creates the grass buffer,
// advances the wind, moves the insects and refills the grass when the camera enters another block.
// Render draws the quads those fills counted.
class PlantMgr PlantMgr;

namespace {

constexpr const char* kCellsTag = "m_pPlants";
constexpr const char* kGrassVBTag = "TrawyVB";
constexpr const char* kInsectVBTag = "MuchyVB";
// Four of the 48-unit steps FillGrass samples at, so when the window moves by a block its sample
// points fall on the same places in the world as before.
constexpr int kBlock = 192;

// A signed draw: the sign from one draw's parity (odd +), the magnitude from
// the next, times the factor.
float SignedDraw(float factor) {
    // Drawn in a statement of its own, so that the sign's draw comes before the magnitude's;
    // within one product the compiler could call them in either order.
    const float s = (GameRand() & 1) ? 1.0f : -1.0f;
    return s * float(GameRand()) * factor;
}

float Length(const D3DXVECTOR3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

void Put(std::string& out, const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
void PutVec(std::string& out, const D3DXVECTOR3& v) {
    Put(out, &v.x, 4);
    Put(out, &v.y, 4);
    Put(out, &v.z, 4);
}
void GetVec(const uint8_t* p, D3DXVECTOR3* v) {
    // Copied bytewise because a file offset need not be aligned for a float.
    std::memcpy(&v->x, p, 4);
    std::memcpy(&v->y, p + 4, 4);
    std::memcpy(&v->z, p + 8, 4);
}

void GrassLog(const std::string& name, const std::string& why) {
    char line[256];
    std::snprintf(line, sizeof line, "Grass: %s refused: %s", name.c_str(), why.c_str());
    WriteLog(line);
}

// Floor division of an integer by the block size, times the block size.
int BlockOf(float v) {
    // Integer division rounds towards zero, so negative values with a remainder step down once
    // more: -10 gives quotient 0, then -1, hence block -192, while 10 gives block 0.
    const int t = int(v);
    int q = t / kBlock;
    if (t % kBlock != 0 && t < 0) --q;
    return q * kBlock;
}

// The cell index of an offset from the grid's edge (0 or more): false when it
// lies beyond `count` cells, huge or not a number.
bool CellIndex(float offset, unsigned count, unsigned* out) {
    const double c = std::floor(double(offset)) / PlantMgr::kCellSize;
    // Written as a negated range test so that NaN fails it too. It comes before the cast, because
    // converting a value outside the range of unsigned is undefined.
    if (!(c >= 0 && c < double(count))) return false;
    *out = unsigned(c);
    return true;
}

}  // namespace

PlantMgr::PlantMgr() {
    // UpdateWind leaves the sway matrices alone on devices with few blend matrices, so these
    // identities are then what the grass is drawn with.
    D3DXMatrixIdentity(&m_SwayA);
    D3DXMatrixIdentity(&m_SwayB);
    D3DXMatrixIdentity(&m_Rest);
}

PlantMgr::~PlantMgr() { delete[] m_pCells; }

// The manager's own device, when set, goes before the engine's.
GfxDevice* PlantMgr::Device() const { return m_pDevice ? m_pDevice : Engine.m_pDevice; }

std::string PlantMgr::GrassFileName() const { return std::string(Engine.m_szWorldName) + ".grs"; }

// ---- world entry and exit -----------------------------------------------------------------

void PlantMgr::OnEnterWorld() {
    // This comes first because it empties kind 0 through FreeGrass and supplies the cells;
    // AssignKinds afterwards fills the kind and the cells' kind numbers.
    BuildGrass();
    InitInsects();
    if (m_pCells) AssignKinds();
}

void PlantMgr::OnExitWorld() {
    ReleaseInsects();
    FreeGrass();
    // No clamped width equals -1, so the next Update sees a change and creates the buffer released
    // here.
    m_iWindowWidth = -1;
}

void PlantMgr::AssignKinds() {
    // Gives each grass texture the first kind that is free or already holds it. With a single kind
    // and slots 7 then 9, slot 7 takes kind 0 and slot 9 finds no room, so its record keeps the
    // grassKind it had.
    for (strtexture* t = TextureMgr.m_pTextures; t; t = t->next) {
        // Slot 0 marks a free kind in the test below, so it cannot be handed out as a texture.
        if (!t->grow || t->grow->slot == 0) continue;
        for (int k = 0; k < kKinds; ++k) {
            if (m_Kinds[k].texture == 0 || m_Kinds[k].texture == t->grow->slot) {
                m_Kinds[k].texture = t->grow->slot;
                t->grow->grassKind = k;
                break;
            }
        }
    }
    const size_t n = size_t(m_uColumns) * m_uRows;
    for (size_t i = 0; i < n; ++i) {
        GrassCell& c = m_pCells[i];
        if (!c.present) continue;
        // A slot outside the table (from a file) holds no record.
        if (const strtexture* r = TextureMgr.Record(c.texture)) c.kind = uint8_t(r->grassKind);
    }
}

void PlantMgr::FreeGrass() {
    // May be called with nothing built: each release checks its pointer first, so the memory
    // tracker's adds and removes stay paired.
    if (m_pCells) {
        delete[] m_pCells;
        m_pCells = nullptr;
        MemTracker::Remove(kCellsTag);
    }
    m_uColumns = m_uRows = 0;
    ReleaseGrassBuffer();
    // Reset only after the buffer is released, since this also clears the pointer to it.
    m_Kinds[0] = Kind();
}

void PlantMgr::ReleaseGrassBuffer() {
    if (m_Kinds[0].buffer) {
        MemTracker::Remove(kGrassVBTag);
        m_Kinds[0].buffer->Release();
        m_Kinds[0].buffer = nullptr;
    }
}

// ---- the build ------------------------------------------------------------------------

void PlantMgr::BuildGrass() {
    EWorldObject* marker = Engine.FindObjectByName("grass");
    FreeGrass();
    // The side file goes before the marker object: while it can be read, moving or resizing the
    // marker changes nothing.
    if (ReadGrassFile()) return;
    if (!marker || marker->m_iType != 0) return;
    Engine.GetObjectPosition(marker, &m_vOrigin);
    Engine.GetObjectScale(marker, &m_vSize);
    // A negative or huge extent gives no cells.
    if (!(m_vSize.x >= 0) || !(m_vSize.z >= 0)) return;
    // The limit is tested in double, before the casts to unsigned below, so a huge extent is
    // turned away instead of being converted.
    const double cols = std::floor(double(m_vSize.x)) / kCellSize, rows = std::floor(double(m_vSize.z)) / kCellSize;
    if (cols > kMaxSide || rows > kMaxSide) {
        GrassLog("the \"grass\" object", "over 2048 cells on a side");
        return;
    }
    m_uColumns = unsigned(m_vSize.x) / kCellSize;
    m_uRows = unsigned(m_vSize.z) / kCellSize;
    const size_t n = size_t(m_uColumns) * m_uRows;
    if (n == 0) {
        // One side may still be nonzero, as in a 5 by 0 grid; both are cleared so the sizes agree
        // with there being no array.
        m_uColumns = m_uRows = 0;
        return;
    }
    // Value-initialised, so a cell whose ray finds no grass simply keeps present at 0 through each
    // of the continues below.
    m_pCells = new GrassCell[n]();
    MemTracker::Add(kCellsTag);
    for (unsigned r = 0; r < m_uRows; ++r) {
        for (unsigned c = 0; c < m_uColumns; ++c) {
            const float jx = SignedDraw(1.0f / 2048), jz = SignedDraw(1.0f / 2048);
            // The ray drops near the cell's low corner, from one unit under the top of the
            // marker's box to one unit below its bottom: with y origin 0 and height 200 it runs
            // from 99 to -101.
            const D3DXVECTOR3 start{m_vOrigin.x + float(c * kCellSize) - m_vSize.x / 2 + jx,
                                    m_vOrigin.y + m_vSize.y / 2 - 1,
                                    m_vOrigin.z + float(r * kCellSize) - m_vSize.z / 2 + jz};
            const D3DXVECTOR3 end{start.x, start.y - m_vSize.y, start.z};
            SegmentQuery q;
            q.start = &start;
            q.end = &end;
            q.filter = FilterAcceptAll;
            q.filterArg = nullptr;
            HitInfo hit;
            if (!IntersectSegment.Intersect(&q, &hit) || !hit.hit) continue;
            float nl = Length(hit.normal);
            // A zero normal gives ny = 0 and falls to the slope test instead of dividing by zero.
            if (nl == 0) nl = 1;
            const float ny = hit.normal.y / nl;
            // Ground steeper than about 63 degrees, whose cosine is 0.45, bears no grass.
            if (ny < 0.45f) continue;
            const strtexture* t = TextureMgr.Record(hit.texture);
            // Only a surface whose texture names a grass texture through grow gets a cell.
            if (!t || !t->grow) continue;
            GrassCell& cell = m_pCells[size_t(r) * m_uColumns + c];
            // Chooses which half of the grass texture's height the quads show; see top and bottom
            // in FillGrass.
            cell.flip = uint8_t(GameRand() & 1);
            cell.present = 1;
            cell.position = hit.point;
            D3DXVECTOR3 d{SignedDraw(1.0f / 512), 0, SignedDraw(1.0f / 512)};
            float dl = Length(d);
            if (dl == 0) dl = 1;
            cell.direction = {d.x / dl, 0, d.z / dl};
            cell.phase = RandomFloat(1.0f);
            // Width varies round 128 by 1/1024 per unit drawn, and height round 64 by half as
            // much.
            cell.size.x = 128 + SignedDraw(128.0f / 131072);
            cell.size.y = 64 + SignedDraw(128.0f / 262144);
            cell.size.z = 128 + SignedDraw(128.0f / 131072);
            // Lifts the cell from the ground point to the quad's centre and sinks it on slopes so
            // the downhill side does not hang free. With ny = 0.5 and height 64 that is -8 + 32 =
            // +24. It needs size.y, so it follows the draws above.
            cell.position.y += (ny - 1) * 16 + cell.size.y / 2;
            cell.texture = t->grow->slot;
        }
    }
    // Edge marks, then one erosion step over them.
    for (unsigned r = 0; r < m_uRows; ++r)
        for (unsigned c = 0; c < m_uColumns; ++c) {
            GrassCell* cell = Cell(c, r);
            if (!cell->present) continue;
            // Tested first in the condition below, so at the grid's border no neighbour outside it
            // is looked up.
            const bool border = r == 0 || c == 0 || r + 1 == m_uRows || c + 1 == m_uColumns;
            cell->edge = (border || !Cell(c - 1, r)->present || !Cell(c + 1, r)->present || !Cell(c, r - 1)->present ||
                          !Cell(c, r + 1)->present)
                             ? 1
                             : 0;
        }
    // Removal waits until every mark is made; clearing cells during the marking pass would make
    // their neighbours edges too and eat away whole patches. A lone 5 by 5 patch shrinks to 3 by
    // 3.
    for (size_t i = 0; i < n; ++i)
        if (m_pCells[i].present && m_pCells[i].edge) m_pCells[i].present = 0;
    // Saved after the erosion, so a loaded grid needs no second pass. Kinds are not yet assigned
    // here; AssignKinds works them out on each entry.
    WriteGrassFile();
}

// ---- the side file ----------------------------------------------------------------------

bool PlantMgr::ParseGrassFile(const uint8_t* b, size_t n, std::string* why) {
    // Every check comes before the first member is written, so a refused file leaves the grid as
    // it was.
    if (n < kHeaderBytes) {
        *why = "shorter than its header";
        return false;
    }
    uint32_t cols = 0, rows = 0;
    std::memcpy(&cols, b + 24, 4);
    std::memcpy(&rows, b + 28, 4);
    if (cols > kMaxSide || rows > kMaxSide) {
        *why = "over 2048 cells on a side";
        return false;
    }
    // The length must match exactly: a 2 by 3 grid takes 32 + 6 * 48 = 320 bytes. The side limit
    // above keeps this product small.
    const uint64_t want = kHeaderBytes + uint64_t(cols) * rows * kCellBytes;
    if (uint64_t(n) != want) {
        *why = "its length is not that of its grid";
        return false;
    }
    GetVec(b, &m_vOrigin);
    GetVec(b + 12, &m_vSize);
    m_uColumns = cols;
    m_uRows = rows;
    const size_t cells = size_t(cols) * rows;
    // A grid without cells is still a good file, so the caller casts no rays and the world has no
    // grass.
    if (cells == 0) {
        m_uColumns = m_uRows = 0;
        return true;
    }
    // Overwrites the pointer, so an earlier grid must be freed beforehand, as BuildGrass does.
    m_pCells = new GrassCell[cells]();
    MemTracker::Add(kCellsTag);
    for (size_t i = 0; i < cells; ++i) {
        const uint8_t* p = b + kHeaderBytes + i * kCellBytes;
        GrassCell& c = m_pCells[i];
        GetVec(p, &c.position);
        GetVec(p + 12, &c.direction);
        GetVec(p + 24, &c.size);
        std::memcpy(&c.texture, p + 36, 4);
        c.flip = p[40];
        c.kind = p[41];
        c.present = p[42];
        c.edge = p[43];
        std::memcpy(&c.phase, p + 44, 4);
    }
    return true;
}

std::string PlantMgr::GrassFileBytes() const {
    std::string out;
    out.reserve(kHeaderBytes + size_t(m_uColumns) * m_uRows * kCellBytes);
    // Written field by field, so struct padding stays out of the file. The order and sizes must
    // match the offsets in ParseGrassFile.
    PutVec(out, m_vOrigin);
    PutVec(out, m_vSize);
    const uint32_t cols = m_uColumns, rows = m_uRows;
    Put(out, &cols, 4);
    Put(out, &rows, 4);
    const size_t cells = m_pCells ? size_t(cols) * rows : 0;
    for (size_t i = 0; i < cells; ++i) {
        const GrassCell& c = m_pCells[i];
        PutVec(out, c.position);
        PutVec(out, c.direction);
        PutVec(out, c.size);
        Put(out, &c.texture, 4);
        const uint8_t bytes[4] = {c.flip, c.kind, c.present, c.edge};
        Put(out, bytes, 4);
        Put(out, &c.phase, 4);
    }
    return out;
}

bool PlantMgr::ReadGrassFile() {
    const std::string name = GrassFileName();
    FILE* f = pfs::Open(name.c_str(), "rb");
    // A false answer sends BuildGrass on to cast the rays.
    if (!f) return false;
    std::vector<uint8_t> bytes;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long len = ok ? std::ftell(f) : -1;
    const uint64_t limit = kHeaderBytes + uint64_t(kMaxSide) * kMaxSide * kCellBytes;
    // Checked before the buffer is sized, so an overlong file costs no memory.
    if (len < 0 || uint64_t(len) > limit) {
        std::fclose(f);
        GrassLog(name, len < 0 ? "cannot be read" : "longer than any grid");
        return false;
    }
    bytes.resize(size_t(len));
    std::fseek(f, 0, SEEK_SET);
    ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    // Stands as the reason when the read fails, because ParseGrassFile then never runs to set
    // another.
    std::string why = "cannot be read";
    if (!ok || !ParseGrassFile(bytes.data(), bytes.size(), &why)) {
        GrassLog(name, why);
        m_vOrigin = m_vSize = {0, 0, 0};
        return false;
    }
    return true;
}

void PlantMgr::WriteGrassFile() {
    const std::string name = GrassFileName();
    FILE* f = pfs::Open(name.c_str(), "wb");
    // The grid in memory serves without the file; the rays are just cast again on the next entry.
    // A file cut short fails the length check when read and is likewise rebuilt.
    if (!f) return;
    const std::string bytes = GrassFileBytes();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// ---- per frame ------------------------------------------------------------------------

void PlantMgr::Update() {
    if (!g_Settings.drawgrass) return;
    int w = g_Settings.grasswidth;
    if (w < 8) w = 8;
    if (w > 128) w = 128;
    // Written back because FillGrass takes its width from the setting; an unclamped value there
    // would not match the buffer made from w.
    g_Settings.grasswidth = w;
    if (w != m_iWindowWidth) {
        // Noted even if creation fails, so a failed buffer is not tried again each frame.
        m_iWindowWidth = w;
        ReleaseGrassBuffer();
        if (GfxDevice* d = Device()) {
            GfxVertexBuffer* vb = nullptr;
            // 384 bytes per sample point: two crossed quads of six 32-byte vertices. A width of 8
            // needs 24576 bytes.
            if (SUCCEEDED(d->CreateVertexBuffer(UINT(w * w * 384), D3DUSAGE_WRITEONLY, kGrassFvf, D3DPOOL_MANAGED,
                                                &vb)) &&
                vb) {
                m_Kinds[0].buffer = vb;
                MemTracker::Add(kGrassVBTag);
            }
        }
        // Not a multiple of 192, so it differs from any block BlockOf returns and forces a fill of
        // the new buffer this frame.
        m_iBlockX = 999999999;
    }
    // Without a grass buffer the wind and the insects stand still as well.
    if (!m_Kinds[0].buffer) return;
    m_fFrameTime = Engine.m_fFrameTime;
    m_fWindClock += m_fFrameTime;
    UpdateWind();
    const int bx = BlockOf(Camera.position.x), bz = BlockOf(Camera.position.z);
    // Runs before the new block is stored, so insects spawned this frame are still placed round
    // the previous block.
    UpdateInsects();
    if (bx != m_iBlockX || bz != m_iBlockZ) {
        // Stored before the fill, which lays its window round these values.
        m_iBlockX = bx;
        m_iBlockZ = bz;
        FillGrass();
    }
}

void PlantMgr::UpdateWind() {
    if (g_Settings.g_iMaxVertexBlendMatrices < 4) return;
    const float t = m_fWindClock;
    // Sines and cosines of unlike speeds keep the two sways from moving together. At t = 0, A is
    // at rest while B is shifted by (-3, 0, 4).
    D3DXMatrixTranslation(&m_SwayA, 3 * std::sin(2.25f * t), 0, -4 * std::sin(1.35f * t));
    D3DXMatrixTranslation(&m_SwayB, -3 * std::cos(2.35f * t), 0, 4 * std::cos(2.0f * t));
}

void PlantMgr::FillGrass() {
    const int n = g_Settings.grasswidth;
    // Cleared ahead of the early returns, so a fill that fails leaves Render nothing to draw.
    m_Kinds[0].quads = 0;
    if (!m_Kinds[0].buffer || !m_pCells) return;
    const D3DXVECTOR3 cam = Camera.position;
    GrassVertex* out[kKinds] = {};
    int locked = 0;
    for (int k = 0; k < kKinds && m_Kinds[k].texture; ++k) {
        BYTE* data = nullptr;
        if (!m_Kinds[k].buffer || FAILED(m_Kinds[k].buffer->Lock(0, 0, &data, 0)) || !data) {
            // Undoes the locks already taken, since all kinds are filled together or not at all.
            for (int j = 0; j < locked; ++j) m_Kinds[j].buffer->Unlock();
            return;
        }
        out[k] = reinterpret_cast<GrassVertex*>(data);
        locked = k + 1;
    }
    if (locked == 0) return;
    // Grass is drawn out to R and is dense within R2. For n = 32 the window is 1536 units wide, R
    // is 768 and R2 is 384.
    const float R = float(n * 48) / 2, R2 = float(n * 48) / 4;
    const int W = n * 24;
    const float minX = m_vOrigin.x - m_vSize.x / 2, maxX = m_vOrigin.x + m_vSize.x / 2;
    const float minZ = m_vOrigin.z - m_vSize.z / 2, maxZ = m_vOrigin.z + m_vSize.z / 2;
    const int capacity = 2 * n * n;
    for (int a = 0; a < n; ++a) {
        // Runs from both ends inwards: for n = 8 the order is 0, 7, 1, 6, 2, 5, 3, 4. Outer grass
        // is thus written before the middle, so the blended near quads mostly land over the far
        // ones.
        const int zi = (a % 2 == 0) ? a / 2 : n - 1 - a / 2;
        for (int b = 0; b < n; ++b) {
            const int xi = (b % 2 == 0) ? b / 2 : n - 1 - b / 2;
            const float x = float(xi * 48 - W + m_iBlockX), z = float(zi * 48 - W + m_iBlockZ);
            if (!(minX <= x && x <= maxX && minZ <= z && z <= maxZ)) continue;
            unsigned column = 0, row = 0;
            if (!CellIndex(x - minX, m_uColumns, &column) || !CellIndex(z - minZ, m_uRows, &row)) continue;
            GrassCell* cell = Cell(column, row);
            if (!cell || !cell->present) continue;
            // Only kind 0 exists: a cell of any other kind has none.
            if (cell->kind >= locked) continue;
            // A checkerboard over the grid: beyond R2 only its odd cells are drawn, and neighbours
            // swap their sway weights so they do not move as one.
            const int parity = int((row + column) & 1);
            const D3DXVECTOR3& p = cell->position;
            const float dx = p.x - cam.x, dy = p.y - cam.y, dz = p.z - cam.z;
            const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
            if (!(d <= R)) continue;  // also a cell whose position is not a number
            if (d > R2 && parity != 1) continue;
            if (std::fabs(dy) > 512) continue;
            const float top = cell->flip ? 0.01f : 0.51f, bottom = cell->flip ? 0.47f : 0.97f;
            // Opaque up to R2, then the alpha fades to 0 at R: with n = 32 and d = 576 it is (768
            // - 576) / 384 * 255, cut to 127. It is worked out at the fill and holds until the
            // next one.
            const uint32_t colour =
                d <= R2 ? 0xFFFFFFFFu : (uint32_t(int((R - d) / R2 * 255)) << 24) | 0xFFFFFFu;
            // The two weights add up to 1, so the top corners follow only the sways. The bottom
            // corners carry 0 and 0, which leaves their full weight to the third matrix, m_Rest,
            // and keeps the roots still.
            const float w0 = parity ? cell->phase : 1 - cell->phase, w1 = parity ? 1 - cell->phase : cell->phase;
            const D3DXVECTOR3 U{0, cell->size.y / 2, 0};
            Kind& kind = m_Kinds[cell->kind];
            auto quad = [&](const D3DXVECTOR3& dir, float u0, float u1) {
                // The buffer holds two quads per sample point, so this stops a write past its end.
                if (kind.quads >= capacity) return;
                const D3DXVECTOR3 S{dir.x * cell->size.x / 2, dir.y * cell->size.x / 2, dir.z * cell->size.x / 2};
                GrassVertex* v = out[cell->kind] + size_t(kind.quads) * 6;
                v[0] = {p.x + U.x - S.x, p.y + U.y - S.y, p.z + U.z - S.z, w0, w1, colour, u0, top};
                v[1] = {p.x + U.x + S.x, p.y + U.y + S.y, p.z + U.z + S.z, w0, w1, colour, u1, top};
                v[2] = {p.x + S.x - U.x, p.y + S.y - U.y, p.z + S.z - U.z, 0, 0, colour, u1, bottom};
                v[3] = v[2];
                v[4] = {p.x - S.x - U.x, p.y - S.y - U.y, p.z - S.z - U.z, 0, 0, colour, u0, bottom};
                v[5] = v[0];
                ++kind.quads;
            };
            quad(cell->direction, 0.01f, 0.49f);
            // The second quad is the first turned a quarter about the vertical, with the right
            // half of the texture. Far cells get it only with detailed grass.
            if (d <= R2 || g_Settings.detailedgrass)
                quad(D3DXVECTOR3{-cell->direction.z, cell->direction.y, cell->direction.x}, 0.51f, 0.99f);
        }
    }
    for (int k = 0; k < locked; ++k) m_Kinds[k].buffer->Unlock();
}

void PlantMgr::Render() {
    // Insects depend on this test too: with no grass quads in the window they are not drawn
    // either.
    if (!g_Settings.drawgrass || m_Kinds[0].quads <= 0 || !m_Kinds[0].buffer || !m_pCells) return;
    GfxDevice* d = Device();
    if (!d) return;
    static constexpr D3DRENDERSTATETYPE kSaved[] = {D3DRS_BLENDOP,  D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,
                                                    D3DRS_DESTBLEND, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF,
                                                    D3DRS_ALPHAFUNC, D3DRS_LIGHTING,        D3DRS_ZENABLE,
                                                    D3DRS_ZWRITEENABLE};
    DWORD saved[std::size(kSaved)] = {};
    for (size_t i = 0; i < std::size(kSaved); ++i) d->GetRenderState(kSaved[i], &saved[i]);
    // The quads have no back side; culling would hide them from half of all directions.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Without detailed grass the alpha test below is off, so clear parts of a quad would otherwise
    // write depth and hide what is drawn behind them later.
    if (!g_Settings.detailedgrass) d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetAlphaBlendStage(d);
    d->SetRenderState(D3DRS_ALPHAREF, 119);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, g_Settings.detailedgrass ? 1 : 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    DWORD blend = 0;
    d->GetRenderState(D3DRS_VERTEXBLEND, &blend);
    // Two stored weights blend three matrices, the last taking what remains to 1, which is why
    // three are set here.
    d->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_2WEIGHTS);
    d->SetTransform(D3DTS_WORLDMATRIX(0), &m_SwayA);
    d->SetTransform(D3DTS_WORLDMATRIX(1), &m_SwayB);
    d->SetTransform(D3DTS_WORLDMATRIX(2), &m_Rest);
    for (int k = 0; k < kKinds && m_Kinds[k].texture; ++k) {
        if (m_Kinds[k].quads <= 0 || !m_Kinds[k].buffer) continue;
        TextureMgr.SetTexture(0, m_Kinds[k].texture);
        d->SetStreamSource(0, m_Kinds[k].buffer, sizeof(GrassVertex));
        d->SetVertexShader(kGrassFvf);
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(2 * m_Kinds[k].quads));
    }
    // Must come before the insects, whose vertices carry no blend weights.
    d->SetRenderState(D3DRS_VERTEXBLEND, blend);
    // World matrix 0 stays sway A: the insects drawn next move with it.
    if (!g_Settings.DisableInsects) {
        for (int k = 0; k < 2; ++k) {
            if (m_iInsectQuads[k] <= 0 || !m_pInsectBuffer[k]) continue;
            TextureMgr.SetTexture(0, m_iInsectTexture[k]);
            d->SetStreamSource(0, m_pInsectBuffer[k], sizeof(InsectVertex));
            d->SetVertexShader(kInsectFvf);
            d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(2 * m_iInsectQuads[k]));
        }
    }
    for (size_t i = 0; i < std::size(kSaved); ++i) d->SetRenderState(kSaved[i], saved[i]);
    // Culling is set outright instead of being restored, because it is not in kSaved.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// ---- insects --------------------------------------------------------------------------

void PlantMgr::InitInsects() {
    if (g_Settings.DisableInsects) return;
    for (Insect& in : m_Insects) {
        in.kind = GameRand() & 1;
        in.speed = in.kind == 0 ? 128.0f : 12.0f;
        in.alive = 0;
        // Height above the cell's centre: 32 to 95 for kind 0 and 64 to 127 for kind 1.
        in.height = float((GameRand() & 63) + 32 * in.kind + 32);
        in.halfSize = in.kind == 0 ? 1.8f : 3.2f;
    }
    static constexpr const char* kTextures[2] = {"spr_pszczola_00.tga", "spr_dmuchawiec_00.tga"};
    GfxDevice* d = Device();
    for (int k = 0; k < 2; ++k) {
        if (d && !m_pInsectBuffer[k]) {
            GfxVertexBuffer* vb = nullptr;
            // Room for 48 quads of six 24-byte vertices. FillInsects does not check the count, so
            // kInsects must not exceed 48, as all may be of one kind.
            if (SUCCEEDED(d->CreateVertexBuffer(6912, D3DUSAGE_WRITEONLY, kInsectFvf, D3DPOOL_MANAGED, &vb)) && vb) {
                m_pInsectBuffer[k] = vb;
                MemTracker::Add(kInsectVBTag);
            }
        }
        m_iInsectTexture[k] = TextureMgr.GetTexture(kTextures[k]);
    }
}

void PlantMgr::ReleaseInsects() {
    for (auto*& vb : m_pInsectBuffer) {
        if (!vb) continue;
        MemTracker::Remove(kInsectVBTag);
        vb->Release();
        vb = nullptr;
    }
    m_iInsectQuads[0] = m_iInsectQuads[1] = 0;
}

void PlantMgr::UpdateInsects() {
    if (!m_pCells || g_Settings.DisableInsects) return;
    m_vCamera = Camera.position;
    for (int i = 0; i < kInsects; ++i) {
        // A dead insect gets one attempt to spawn per frame, which may fail.
        if (m_Insects[i].alive) MoveInsect(i);
        else SpawnInsect(i);
    }
    FillInsects();
}

void PlantMgr::SpawnInsect(int i) {
    if (i < 0 || i >= kInsects) return;
    Insect& in = m_Insects[i];
    const float dx = SignedDraw(1.0f / 1024), dz = SignedDraw(1.0f / 1024);
    float l = std::sqrt(dx * dx + dz * dz);
    if (l == 0) l = 1;
    // A distance of 192 to 1727 from the block's corner, along the random direction.
    const float k = float((GameRand() % 1536) + 1536 / 8);
    const float px = float(m_iBlockX) + k * dx / l, pz = float(m_iBlockZ) + k * dz / l;
    const float minX = m_vOrigin.x - m_vSize.x / 2, maxX = m_vOrigin.x + m_vSize.x / 2;
    const float minZ = m_vOrigin.z - m_vSize.z / 2, maxZ = m_vOrigin.z + m_vSize.z / 2;
    // This and the following returns leave the insect untouched: a dead one stays dead, and a live
    // one sent here by MoveInsect for being too far off flies on and tries again next frame.
    if (!(minX <= px && px <= maxX && minZ <= pz && pz <= maxZ)) return;
    unsigned column = 0, row = 0;
    if (!CellIndex(px - minX, m_uColumns, &column) || !CellIndex(pz - minZ, m_uRows, &row)) return;
    const GrassCell* cell = Cell(column, row);
    if (!cell || !cell->present) return;
    in.alive = 1;
    in.column = column;
    in.row = row;
    in.start = {cell->position.x, cell->position.y + in.height, cell->position.z};
    in.position = in.start;
    PickInsectDirection(i);
}

void PlantMgr::PickInsectDirection(int i) {
    Insect& in = m_Insects[i];
    // Tries all four neighbours from a random first one: a start of 2 looks at -x, -z, +x, +z. An
    // insect with no grass beside it dies.
    const int first = GameRand() % 4;
    static const int kStep[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int t = 0; t < 4; ++t) {
        const int a = (first + t) % 4;
        const long c = long(in.column) + kStep[a][0], r = long(in.row) + kStep[a][1];
        // Rejected while still signed; cast to unsigned, -1 would become a huge index.
        if (c < 0 || r < 0) continue;
        const GrassCell* cell = Cell(unsigned(c), unsigned(r));
        if (!cell || !cell->present) continue;
        in.direction = {float(kStep[a][0]), 0, float(kStep[a][1])};
        in.travelled = 0;
        in.nextColumn = unsigned(c);
        in.nextRow = unsigned(r);
        return;
    }
    KillInsect(i);
}

void PlantMgr::KillInsect(int i) { m_Insects[i].alive = 0; }

void PlantMgr::MoveInsect(int i) {
    Insect& in = m_Insects[i];
    in.travelled += in.speed * m_fFrameTime;
    const bool over = in.travelled > float(kCellSize);
    // The overshoot is dropped, so even a long frame moves an insect by one cell at most and it
    // turns exactly a cell away from its start.
    if (over) in.travelled = float(kCellSize);
    in.position = {in.start.x + in.travelled * in.direction.x, in.start.y + in.travelled * in.direction.y,
                   in.start.z + in.travelled * in.direction.z};
    if (over) {
        in.column = in.nextColumn;
        in.row = in.nextRow;
        // The next leg starts from where the insect is, not from the new cell's position, so it
        // keeps its spawning height over rising or falling ground.
        in.start = in.position;
        PickInsectDirection(i);
    }
    const float dx = in.position.x - m_vCamera.x, dy = in.position.y - m_vCamera.y, dz = in.position.z - m_vCamera.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > 1536.0f) SpawnInsect(i);
}

void PlantMgr::FillInsects() {
    if (!m_pCells) return;
    // Quads lie along the camera's right axis but stand upright in the world, so they turn to the
    // viewer without tipping.
    const D3DXVECTOR3 R = Camera.rightAxis;
    for (int k = 0; k < 2; ++k) {
        // Cleared before the lock, so a buffer that cannot be filled draws no insects from an
        // earlier frame.
        m_iInsectQuads[k] = 0;
        if (!m_pInsectBuffer[k]) continue;
        BYTE* data = nullptr;
        if (FAILED(m_pInsectBuffer[k]->Lock(0, 0, &data, 0))) continue;
        if (!data) return;
        auto* v = reinterpret_cast<InsectVertex*>(data);
        for (const Insect& in : m_Insects) {
            if (!in.alive || in.kind != k) continue;
            const float s = in.halfSize;
            const D3DXVECTOR3 U{0, s, 0}, S{R.x * s, R.y * s, R.z * s};
            const D3DXVECTOR3& p = in.position;
            InsectVertex* q = v + size_t(m_iInsectQuads[k]) * 6;
            q[0] = {p.x + U.x - S.x, p.y + U.y - S.y, p.z + U.z - S.z, 0xFFFFFFFFu, 0, 0};
            q[1] = {p.x + U.x + S.x, p.y + U.y + S.y, p.z + U.z + S.z, 0xFFFFFFFFu, 1, 0};
            q[2] = {p.x + S.x - U.x, p.y + S.y - U.y, p.z + S.z - U.z, 0xFFFFFFFFu, 1, 1};
            q[3] = q[2];
            q[4] = {p.x - S.x - U.x, p.y - S.y - U.y, p.z - S.z - U.z, 0xFFFFFFFFu, 0, 1};
            q[5] = q[0];
            ++m_iInsectQuads[k];
        }
        m_pInsectBuffer[k]->Unlock();
    }
}
