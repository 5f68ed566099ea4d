/*
 * Keeps quads in groups, one group per texture slot, and turns them into vertex buffers and draw
 * calls. AddSprite finds or makes the group through m_pTable and claims a free slot in it;
 * DeleteSprite hands the slot back without freeing the group. Each frame Update copies the camera,
 * settles which sprites are visible and rewrites the buffers, leaving quad counts that the three
 * passes read, so it has to run before them. Init enables the manager, and DeleteAll frees the
 * groups and disables it again.
 */
#include "world/sprites/SpriteMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "platform/fs/FileSystem.h"
#include "world/mesh/EMesh.h"
#include "world/texture/ETextureMgr.h"

using namespace pgfx;
using namespace spriteflags;

// From here on the plain name means this object; the type has to be written as "class SpriteMgr",
// except before "::", where only types and namespaces are looked up.
class SpriteMgr SpriteMgr;

namespace {

// Indexed by SpriteKind, so the order must follow that enum. The tag added when a buffer is made
// is the one DeleteAll removes.
constexpr const char* kBufferTags[kSpriteKinds] = {"AdditiveVB", "MultiplyVB", "NormalVB"};
constexpr int kSprLineLimit = 256;

// A zero vector comes back unchanged instead of being divided by zero. A sprite exactly at the
// camera thus gets a zero direction, which fails the view cone test.
D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    const float len = D3DXVec3Length(&v);
    return len > 0 ? v * (1.0f / len) : v;
}

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

// Only `name` is lowered, so `tail` must be given in lower case. For "smoke.TGA" n is 9 and t is
// 4, and the comparison starts at index 5.
bool EndsWithNoCase(const char* name, const char* tail) {
    if (!name) return false;
    const size_t n = std::strlen(name), t = std::strlen(tail);
    if (n < t) return false;
    for (size_t i = 0; i < t; ++i) {
        char c = name[n - t + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != tail[i]) return false;
    }
    return true;
}

// The render and stage states a pass changes, read before and written back.
constexpr D3DRENDERSTATETYPE kSavedStates[] = {
    D3DRS_BLENDOP,  D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,     D3DRS_DESTBLEND, D3DRS_ALPHATESTENABLE,
    D3DRS_ALPHAREF, D3DRS_ALPHAFUNC,        D3DRS_LIGHTING,     D3DRS_ZENABLE,   D3DRS_ZWRITEENABLE,
};
// These are the six states SetStage writes, all on stage 0. A state added there belongs here too,
// or it leaks into later draws.
constexpr D3DTEXTURESTAGESTATETYPE kSavedStageStates[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
};

// Also the vertex format and the world transform: the passes that follow
// (the next frame's sky among them) draw with the format they left.
struct SavedStates {
    DWORD rs[std::size(kSavedStates)] = {};
    DWORD ts[std::size(kSavedStageStates)] = {};
    DWORD fvf = 0;
    D3DMATRIX world{};
    // In this Direct3D 8 style interface the vertex shader slot also holds a fixed vertex format
    // code, so one call covers both. Fog and culling are not in the tables; DrawPass handles them
    // itself.
    void Save(GfxDevice* d) {
        d->GetVertexShader(&fvf);
        d->GetTransform(D3DTS_WORLD, &world);
        for (size_t i = 0; i < std::size(kSavedStates); ++i) d->GetRenderState(kSavedStates[i], &rs[i]);
        for (size_t i = 0; i < std::size(kSavedStageStates); ++i) d->GetTextureStageState(0, kSavedStageStates[i], &ts[i]);
    }
    void Restore(GfxDevice* d) const {
        d->SetVertexShader(fvf);
        d->SetTransform(D3DTS_WORLD, &world);
        for (size_t i = 0; i < std::size(kSavedStates); ++i) d->SetRenderState(kSavedStates[i], rs[i]);
        for (size_t i = 0; i < std::size(kSavedStageStates); ++i) d->SetTextureStageState(0, kSavedStageStates[i], ts[i]);
    }
};

// Colour combines the texture with the vertex colour through colorOp; D3DTOP_SELECTARG1 takes the
// texture alone. Alpha is the product of both whatever colorOp is.
void SetStage(GfxDevice* d, DWORD colorOp) {
    d->SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// The pixel becomes source x src + destination x dst. ZERO with SRCCOLOR, for instance, multiplies
// what is already on the screen by the sprite.
void SetBlend(GfxDevice* d, DWORD src, DWORD dst) {
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, src);
    d->SetRenderState(D3DRS_DESTBLEND, dst);
}

}  // namespace

// ---- slots ---------------------------------------------------------------------

void strSingleSprite::SetOrientation(const Orientation& o) {
    // The axes are normalised here once, because Fill scales them by half the sprite's size and a
    // longer axis would stretch the quad.
    orientation = o;
    forward = Unit(*orientation.GetForward());
    up = Unit(*orientation.GetUp());
    right = Unit(*orientation.GetRight());
}

// ---- lifecycle -------------------------------------------------------------------

SpriteMgr::~SpriteMgr() {
    // Buffers belong to a device that is gone by now; only the memory goes.
    for (strSprites* g = m_pGroups; g;) {
        strSprites* next = g->next;
        delete g;
        g = next;
    }
}

// Buffers are created and drawn through this one choice, so SetDevice has to come before the first
// AddSprite for both to use the same device.
GfxDevice* SpriteMgr::Device() const { return m_pDevice ? m_pDevice : Engine.m_pDevice; }

void SpriteMgr::Init() {
    // The table is cleared but the list m_pGroups is not, so Init expects no live groups.
    // Otherwise AddSprite could not find them and would make a second group for the same texture.
    std::memset(m_pTable, 0, sizeof m_pTable);
    m_bEnabled = 1;
}

void SpriteMgr::DeleteAll() {
    for (strSprites* g = m_pGroups; g;) {
        strSprites* next = g->next;
        for (int k = 0; k < kSpriteKinds; ++k) {
            if (!g->buffer[k]) continue;
            // Unlike the destructor, this runs while the device still exists, so the buffers are
            // released properly.
            g->buffer[k]->Release();
            MemTracker::Remove(kBufferTags[k]);
        }
        // A slot's group pointer is set at its first use and stays set after deletion, so it tells
        // which slots AddSprite has counted with the tracker.
        for (int i = 0; i < g->capacity; ++i)
            if (g->slots[i].group) MemTracker::Remove("::strSingleSprite");
        // The sprites lie inside the group, so every strSingleSprite pointer handed out for it
        // ends here.
        delete g;
        MemTracker::Remove("::strSprites");
        MemTracker::Remove("strSprites");
        g = next;
    }
    m_pGroups = nullptr;
    std::memset(m_pTable, 0, sizeof m_pTable);
    m_bEnabled = 0;
}

// ---- adding and deleting ----------------------------------------------------------------

strSingleSprite* SpriteMgr::AddSprite(EWorldObject* obj, const ObjectDesc& in, int32_t* handle) {
    // Cleared first, so that each failing return below leaves handle 0.
    if (handle) *handle = 0;
    if (!obj || !g_Settings.DrawSprites) return nullptr;

    // A copy, because ReadSprFile rewrites the name in place; the last byte is then forced to the
    // terminator.
    ObjectDesc desc = in;
    desc.fileName[ObjectDesc::kFileNameSize - 1] = 0;
    if (EndsWithNoCase(desc.fileName, ".spr") && !ReadSprFile(desc.fileName)) return nullptr;
    // Tested after the ".spr" step, so it judges the texture the file names. A ".spr" without a
    // `texture` line keeps its own name and is refused here.
    if (IsTga(desc.fileName) != 0) return nullptr;

    const uint32_t flags = uint32_t(desc.flags);
    const int slot = TextureMgr.GetTexture(desc.fileName);
    // The slot indexes m_pTable, so one beyond the table is refused rather than read or written
    // past its end.
    if (slot < 0 || slot >= kGroupTable) return nullptr;

    strSprites* g = m_pTable[slot];
    if (!g) {
        g = new strSprites();
        MemTracker::Add("::strSprites");
        MemTracker::Add("strSprites");
        g->textureSlot = slot;
        g->capacity = (flags & kBig) ? strSprites::kSlots : strSprites::kSmallCapacity;
        // The markers stay those of the creating sprite, so that the
        // capacity and the passes that draw the group agree.
        g->big = (flags & kBig) ? 1 : 0;
        g->stain = (flags & kStain) ? 1 : 0;
        g->next = m_pGroups;
        if (m_pGroups) m_pGroups->previous = g;
        m_pGroups = g;
        m_pTable[slot] = g;
        // A buffer is made for the creating sprite's kind alone. Fill and DrawKind pass over kinds
        // that have no buffer.
        const SpriteKind kind = SpriteKindOf(flags);
        if (GfxDevice* d = Device()) {
            GfxVertexBuffer* vb = nullptr;
            // Six vertices a quad, as there is no index buffer: 96 slots take 96 x 6 x 24 = 13824
            // bytes, 256 take 36864.
            const UINT bytes = UINT(g->capacity) * 6 * sizeof(SpriteVertex);
            if (SUCCEEDED(d->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &vb)) && vb) {
                g->buffer[kind] = vb;
                MemTracker::Add(kBufferTags[kind]);
            }
        }
    }

    // The lowest free slot is taken. Slot 0 has extra weight: DrawKind reads the depth test of the
    // whole group from its state.
    int index = 0;
    while (index < g->capacity && g->slots[index].used) ++index;
    if (index >= g->capacity) return nullptr;

    strSingleSprite& s = g->slots[index];
    // Counted at the slot's first use only; a reused slot still has its group pointer.
    if (!s.group) MemTracker::Add("::strSingleSprite");
    s.used = 1;
    ++g->usedCount;
    s.stateFlags = uint32_t(desc.state);
    s.flags = flags;
    s.position = desc.position;
    s.size = desc.scale;
    s.SetOrientation(desc.orientation);
    s.color = 0xFFFFFFFFu;
    s.owner = obj;
    s.group = g;
    // With the timer at zero the next Update checks the sprite at once; until then it stays
    // hidden.
    s.recheckTimer = 0;
    s.visible = 0;
    // The step is 256 even for groups of 96, so handles of different groups cannot meet. Slot 3,
    // index 5 gives 3 x 256 + 5 + 1 = 774, and the added 1 keeps slot 0, index 0 from giving 0.
    if (handle) *handle = slot * strSprites::kSlots + index + 1;
    return &s;
}

void SpriteMgr::DeleteSprite(EWorldObject* obj) {
    WriteTech("DeleteSprite");
    // The object must still be active and hold its payload when this is called, or the slot stays
    // taken.
    if (!obj || !obj->m_bActive || !obj->m_pObject) return;
    WriteTech("DeleteSprite 1");
    strSingleSprite* s = dynamic_cast<strSingleSprite*>(obj->m_pObject);
    if (!s || !s->group) return;
    WriteTech("DeleteSprite 2");
    // A second delete of the same sprite stops here, so usedCount is not lowered twice.
    if (!s->used) return;
    s->used = 0;
    WriteTech("DeleteSprite 3");
    --s->group->usedCount;
    WriteTech("DeleteSprite 4");
}

// ---- ".spr" files --------------------------------------------------------------------

bool SpriteMgr::ReadSprFile(char* name) {
    if (!name) return false;
    FILE* f = pfs::Open(name, "rt");
    if (!f) {
        const std::string line = std::string("Chce czytac sprite ") + name + " ale nie ma pliku";
        Console::Print(line.c_str());
        return false;
    }
    char line[kSprLineLimit + 1];
    for (;;) {
        ReadLine(f, line, kSprLineLimit);
        if (FirstWordIs(line, "texture")) {
            char arg[kSprLineLimit + 1];
            // The "%s" keeps a percent sign in the name from being read as a format, and the copy
            // lets TrimRight cut it without touching `line`.
            std::snprintf(arg, sizeof arg, "%s", RestOfLine(line));
            TrimRight(arg);
            // The name's buffer holds 255 characters and the terminator.
            const size_t n = std::min(std::strlen(arg), size_t(ObjectDesc::kFileNameSize - 1));
            std::memcpy(name, arg, n);
            name[n] = 0;
            break;
        }
        if (std::feof(f) || std::ferror(f)) break;  // no `texture` line: the name stays
    }
    std::fclose(f);
    return true;
}

int SpriteMgr::IsTga(const char* name) { return EndsWithNoCase(name, ".tga") ? 0 : -1; }

// ---- per frame ---------------------------------------------------------------------------

void SpriteMgr::Update() {
    // DrawPass makes the same test, so counts left from an earlier frame are not drawn while this
    // returns early.
    if (!m_bEnabled || !g_Settings.DrawSprites) return;
    m_fFrameTime = Engine.m_fFrameTime;
    m_vCamPos = Camera.position;
    m_vCamUp = Camera.upAxis;
    m_vCamRight = Camera.rightAxis;
    m_vCamForward = Camera.forwardAxis;  // of unit length
    m_fCamFar = Camera.GetFarZ();
    // Fill reads the visible byte that UpdateVisibility writes, so visibility comes first.
    for (strSprites* g = m_pGroups; g; g = g->next) UpdateVisibility(*g);
    for (strSprites* g = m_pGroups; g; g = g->next) Fill(*g);
}

void SpriteMgr::UpdateVisibility(strSprites& g) {
    // A point one unit in front of the camera. A sprite nearer to the camera than to this point
    // lies behind it, or less than half a unit ahead, and is hidden.
    const D3DXVECTOR3 ahead = m_vCamPos + m_vCamForward;
    for (int i = 0; i < g.capacity; ++i) {
        strSingleSprite& s = g.slots[i];
        if (!s.used) continue;
        // Small groups keep their last answer until the timer runs out; big groups and kRecheck
        // sprites are tested every frame.
        if (!g.big && !(s.stateFlags & kRecheck)) {
            s.recheckTimer -= m_fFrameTime;
            if (s.recheckTimer > 0) continue;
        }
        const D3DXVECTOR3 toCamera = m_vCamPos - s.position;
        const float d = D3DXVec3Length(&toCamera);
        // Distant sprites are tested less often: at 2560 units with a coefficient of 1 the next
        // test waits 0.5 of frame time.
        s.recheckTimer = d * g_Settings.MeshUpdateCoef / 5120.0f;
        const D3DXVECTOR3 dir = Unit(toCamera);
        // The direction runs from sprite to camera, so a sprite straight ahead gives -1. Below
        // -0.5 means within 60 degrees of the view axis.
        const bool inCone = D3DXVec3Dot(&m_vCamForward, &dir) < -0.5f;
        if (s.flags & kNoLimit) s.visible = inCone ? 1 : 0;
        else if (d > m_fCamFar || d < Distance(s.position, ahead)) s.visible = 0;
        else s.visible = inCone ? 1 : 0;
    }
}

void SpriteMgr::Fill(strSprites& g) {
    // Reset before anything can fail, so a group without a buffer, or one whose lock fails, draws
    // nothing instead of old quads.
    for (int& q : g.quadCount) q = 0;
    if (g.usedCount <= 0) return;
    uint32_t skyLight = 0;
    Engine.GetSkyLightColor(&skyLight);
    // Full alpha, because the vertex alpha is multiplied into the texture's and would fade the
    // sprite.
    skyLight |= 0xFF000000u;
    for (int k = 0; k < kSpriteKinds; ++k) {
        GfxVertexBuffer* vb = g.buffer[k];
        if (!vb) continue;
        BYTE* data = nullptr;
        const UINT bytes = UINT(g.capacity) * 6 * sizeof(SpriteVertex);
        if (FAILED(vb->Lock(0, bytes, &data, 0)) || !data) continue;
        SpriteVertex* v = reinterpret_cast<SpriteVertex*>(data);
        int& count = g.quadCount[k];
        for (int i = 0; i < g.capacity && count < g.capacity; ++i) {
            const strSingleSprite& s = g.slots[i];
            if (!s.used || !s.visible || !(s.stateFlags & kEnabled) || SpriteKindOf(s.flags) != k) continue;
            // Measured anew each frame, since the visible byte may be older than the camera's
            // present position.
            const float d = Distance(m_vCamPos, s.position);
            if (d > ((s.flags & kNoLimit) ? kNoLimitDistance : m_fCamFar)) continue;
            // The two sizes meet at 100 units, where 0.05 x 10 = 0.5, so nothing jumps; at 400
            // units the factor is 1.0.
            const float h = ((s.flags & kGrows) && d > 100.0f) ? 0.05f * std::sqrt(d) : 0.5f;
            const bool own = (s.stateFlags & kOriented) != 0;
            const D3DXVECTOR3 U = (own ? s.up : m_vCamUp) * (h * s.size.y);
            const D3DXVECTOR3 R = (own ? s.right : m_vCamRight) * (h * s.size.x);
            const uint32_t c = (s.flags & kBig) ? skyLight : s.color;
            const D3DXVECTOR3& P = s.position;
            // Two triangles: top left, top right, bottom right, then bottom right, bottom left,
            // top left. kU and kV follow the same order, with v growing downwards.
            const D3DXVECTOR3 corner[6] = {P + U - R, P + U + R, P + R - U, P + R - U, P - R - U, P + U - R};
            static constexpr float kU[6] = {0, 1, 1, 1, 0, 0}, kV[6] = {0, 0, 1, 1, 1, 0};
            // Drawn quads are packed at the front whatever their slot, so the draw can start at
            // vertex 0.
            SpriteVertex* q = v + count * 6;
            for (int j = 0; j < 6; ++j) q[j] = {corner[j].x, corner[j].y, corner[j].z, c, kU[j], kV[j]};
            ++count;
        }
        vb->Unlock();
    }
}

// ---- passes ---------------------------------------------------------------------------------

void SpriteMgr::Render() { DrawPass(Pass::General); }
void SpriteMgr::RenderStainSprites() { DrawPass(Pass::Stain); }
void SpriteMgr::RenderSkyLitSprites() { DrawPass(Pass::SkyLit); }

void SpriteMgr::DrawPass(Pass pass) {
    if (!m_bEnabled || !g_Settings.DrawSprites) return;
    GfxDevice* d = Device();
    if (!d) return;
    SavedStates saved;
    saved.Save(d);
    DWORD fog = 0;
    if (pass == Pass::General) {
        d->GetRenderState(D3DRS_FOGENABLE, &fog);
        d->SetRenderState(D3DRS_FOGENABLE, 0);
    }
    // Oriented sprites can be seen from behind, so both sides are drawn. The pass ends by setting
    // CCW, not the mode it found.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Fill writes corners in world space, so no world transform may be added to them.
    d->SetTransform(D3DTS_WORLD, &identity);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    // Blended sprites must not hide each other through the depth buffer. The sky-lit pass leaves
    // depth writing as it finds it, and its alpha test drops the faint texels.
    if (pass != Pass::SkyLit) d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    if (pass == Pass::Stain) d->SetRenderState(D3DRS_ZENABLE, 1);

    if (pass == Pass::SkyLit) {
        DrawKind(d, pass, kSpriteNormal);
    } else {
        DrawKind(d, pass, kSpriteNormal);
        DrawKind(d, pass, kSpriteMultiply);
        DrawKind(d, pass, kSpriteAdditive);
    }

    saved.Restore(d);
    if (pass == Pass::General && fog) d->SetRenderState(D3DRS_FOGENABLE, fog);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void SpriteMgr::DrawKind(GfxDevice* d, Pass pass, SpriteKind kind) {
    // States are set at the first group that qualifies, so a kind with nothing to draw changes
    // none.
    bool setUp = false;
    for (strSprites* g = m_pGroups; g; g = g->next) {
        if (!g->buffer[kind] || g->quadCount[kind] <= 0 || g->usedCount <= 0) continue;
        if (pass == Pass::General && (g->big || g->stain)) continue;
        if (pass == Pass::Stain && !g->stain) continue;
        if (pass == Pass::SkyLit && !g->big) continue;
        if (!setUp) {
            setUp = true;
            switch (kind) {
            case kSpriteNormal:
                SetStage(d, D3DTOP_MODULATE);
                SetBlend(d, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, pass == Pass::SkyLit ? 1 : 0);
                d->SetRenderState(D3DRS_ALPHAREF, pass == Pass::SkyLit ? 72 : 0);
                d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
                break;
            case kSpriteMultiply:
                SetStage(d, pass == Pass::Stain ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
                SetBlend(d, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR);
                d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
                break;
            case kSpriteAdditive:
                // The stain pass keeps the stage set-up of its multiply kind.
                if (pass != Pass::Stain) SetStage(d, D3DTOP_MODULATE);
                // The sprite is multiplied by itself before it is added: a channel of 0.5 adds
                // 0.25, so dark edges fade out.
                SetBlend(d, D3DBLEND_SRCCOLOR, D3DBLEND_ONE);
                break;
            default: break;
            }
        }
        if (pass == Pass::General) {
            // Slot 0 decides for the whole group, even when it is free, because its state stays
            // after a delete.
            const DWORD z = (g->slots[0].stateFlags & spriteflags::kNoDepthTest) ? 0 : 1;
            DWORD current = 0;
            d->GetRenderState(D3DRS_ZENABLE, &current);
            if (current != z) d->SetRenderState(D3DRS_ZENABLE, z);
        }
        TextureMgr.SetTexture(0, g->textureSlot);
        d->SetStreamSource(0, g->buffer[kind], sizeof(SpriteVertex));
        d->SetVertexShader(kFvf);
        d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(2 * g->quadCount[kind]));
    }
}

// ---- the world's payload factory makes sprites through the manager -------------------------

SpritePayload* WorldPayloadFactory::AddSprite(EWorldObject* obj, const ObjectDesc& desc, int32_t* spriteSlot) {
    // The payload lies inside its group's memory, so the object must not delete it; RemoveSprite
    // gives it back.
    return SpriteMgr.AddSprite(obj, desc, spriteSlot);
}

void WorldPayloadFactory::RemoveSprite(EWorldObject* obj, SpritePayload* /*sprite*/) {
    // The slot stays the group's until DeleteAll; only its used byte clears.
    SpriteMgr.DeleteSprite(obj);
}
