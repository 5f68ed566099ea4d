// The texture-sorted mesh passes: every visible mesh subset drawn once a
// frame, grouped by texture, in six passes (generic, emboss, translucent,
// Dot3 bump, transparent and additive) chosen by the texture's flags. Each
// pass sets its states, draws and puts back what it changed.
#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/RenderStates.h"
#include "platform/gfx/GfxDevice.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"
#include "world/texture/ETextureMgr.h"
#include "world/effects/EffectMgr.h"

using namespace pgfx;

namespace {

// The kinds of mesh pass. Selected and Drawable filter by this value, and BlendedByte turns it
// into the mark left on each mesh subset.
enum class Pass { Generic, Emboss, Translucent, Dot3, Transparent, Additive };

// Decides whether a texture belongs to a pass. Transparent, translucent and additive exclude one
// another here, so a texture with two of them set matches no pass. Textures without mesh users are
// dropped at once, before anything is bound.
bool Selected(const strtexture* t, Pass pass) {
    if (!t || t->do_not_render || !t->meshUsers) return false;
    const bool draweffects = g_Settings.draweffects != 0;
    const bool effectOrCompanion = t->effect || t->companion;
    switch (pass) {
        case Pass::Generic:
            if (t->transparent || t->translucent || t->additive) return false;
            // With effects switched off the emboss and Dot3 passes return at once, so their opaque
            // textures are drawn plainly here. With effects on, a texture with an effect or the
            // emboss flag is left to those passes.
            return !draweffects || (!t->effect && !t->emboss);
        case Pass::Emboss:
            return t->emboss && !t->transparent && !t->translucent && !t->additive;
        case Pass::Translucent:
            return t->translucent && !t->transparent && !t->additive;
        case Pass::Dot3:
            // Emboss wins over Dot3: a texture flagged emboss stays out of this pass even if it
            // also has an effect or a companion.
            return !t->transparent && !t->translucent && !t->additive && !t->emboss && effectOrCompanion;
        case Pass::Transparent:
            return t->transparent && !t->translucent && !t->additive;
        case Pass::Additive:
            return t->additive && !t->transparent && !t->translucent;
    }
    return false;
}

// Tests the mesh, not the subset; callers must check the subset index themselves before they use
// it. Null is accepted and gives false.
bool Drawable(const EMesh* m, Pass pass) {
    if (!m || !m->m_bVisible || !(m->m_dwStateCopy & STATE_ENABLED) || !m->m_bCreated || m->Slot() < 0 ||
        m->m_bReplacedBySprite)
        return false;
    // Meshes that ignore depth are drawn in the translucent and transparent passes only; the other
    // passes, additive included, skip them.
    if (pass != Pass::Translucent && pass != Pass::Transparent && (m->m_dwStateCopy & STATE_NO_DEPTH_TEST))
        return false;
    return true;
}

// Emboss counts as not blended although it enables alpha blending: its destination factor is zero,
// so nothing behind it shows through.
uint8_t BlendedByte(Pass pass) { return (pass == Pass::Translucent || pass == Pass::Transparent || pass == Pass::Additive) ? 1 : 0; }

// Draws one subset of the mesh's cache record.
void DrawRange(GfxDevice* d, EMesh* mesh, int subset) {
    // A missing cache record, a missing buffer or an empty range draws nothing, so callers need
    // not test for them. World matrix, texture and vertex format must already be set.
    strmesh* rec = mesh->Record();
    if (!rec || subset < 0 || subset >= strmesh::kDrawRanges || !rec->pDrawVB || !rec->pDrawIB) return;
    if (rec->drawTriangleCount[subset] <= 0) return;
    // The stride must match the vertex format set in RenderMeshes: position 12 bytes, normal 12
    // and three pairs of texture coordinates 24, together 48.
    d->SetStreamSource(0, rec->pDrawVB, 48);
    // The base vertex is 0, so the indices count from the start of the vertex buffer; the first
    // vertex and count passed below only tell the device which vertices the range uses.
    d->SetIndices(rec->pDrawIB, 0);
    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, UINT(rec->drawFirstVertex[subset]), UINT(rec->drawVertexCount[subset]),
                            UINT(rec->drawFirstIndex[subset]), UINT(rec->drawTriangleCount[subset]));
}

// Fog and lighting as the passes switch them: only when they change.
struct PassState {
    // These two mirror the camera's switches. Each pass that uses them must first load them from
    // Camera, or a change made elsewhere would leave them stale and a needed switch would be
    // skipped.
    bool fog;
    bool lighting;
    void Fog(bool on) {
        if (on == fog) return;
        fog = on;
        if (on) Camera.FogOn();
        else Camera.FogOff();
    }
    void Lighting(bool on) {
        if (on == lighting) return;
        lighting = on;
        if (on) Camera.LightingOn();
        else Camera.LightingOff();
    }
};

// The common walk of the generic, emboss, translucent, transparent and
// additive passes; perTexture sets the pass's own states for a texture.
template <class PerTexture>
void Walk(ETextureMgr& mgr, GfxDevice* d, Pass pass, PassState& st, PerTexture perTexture) {
    // Goes through the texture list and, inside it, the texture's mesh users. Binding waits for
    // the first drawable user, so a texture whose meshes are all hidden costs no state changes.
    MeshServices& s = EMesh::Services();
    for (strtexture* t = mgr.m_pTextures; t; t = t->next) {
        if (!Selected(t, pass)) continue;
        bool bound = false;
        for (strlistameshy* u = t->meshUsers; u; u = u->next) {
            EMesh* mesh = u->mesh;
            if (!Drawable(mesh, pass)) continue;
            // Guards the write to m_SubsetInBlendedPass below; DrawRange checks the index again,
            // against the size of its own range arrays.
            if (u->subset < 0 || u->subset >= EMesh::kMaxSubsets) continue;
            // Lights are chosen per mesh and switched off again after its draw, so that they do
            // not add to those of the next mesh.
            s.EnableLights(mesh->m_NearestLights);
            d->SetTransform(D3DTS_WORLD, &mesh->m_WorldMatrix);
            if (!bound) {
                bound = true;
                // The texture must be bound before perTexture runs, because the emboss pass reads
                // the stage 0 texture in its callback.
                mgr.BindRecord(0, t);
                st.Fog(!t->no_fog);
                // The emboss pass keeps the lighting it found and ignores no_light.
                if (pass != Pass::Emboss) st.Lighting(!t->no_light);
                perTexture(t);
            }
            // Notes in which kind of pass the subset was last handled. It is written every time,
            // so a texture that changes its flags does not leave an old mark behind.
            mesh->m_SubsetInBlendedPass[u->subset] = BlendedByte(pass);
            DrawRange(d, mesh, u->subset);
            s.DisableLights(mesh->m_NearestLights);
        }
    }
}

// Shared by the passes, which run one after another. The starting values hardly matter, since each
// pass that uses the state reloads it from Camera.
PassState g_State{false, true};

}  // namespace

void ETextureMgr::RenderMeshes() {
    GfxDevice* d = m_pDevice;
    if (!d) return;
    const GlobalSettings& s = g_Settings;
    WriteTech("ETextureMgr::RenderMeshes");
    // Forgets the textures noted for each stage in the last frame, so the passes start from an
    // empty record.
    for (int i = 0; i < kStages; ++i) {
        m_pStageTextures[i] = nullptr;
        m_pStageCompanions[i] = nullptr;
    }
    m_fAnimationStep = Engine.m_fFrameTime;
    // The passes switch fog per texture and do not put it back themselves, so the state at entry
    // is kept here and restored after the last pass.
    const bool fogWasOn = Camera.IsFogOn();
    const float fogFar = Camera.GetFogFar(), fogNear = Camera.GetFogNear();

    for (DWORD stage = 0; stage < 3; ++stage) {
        // The call takes a DWORD, so the float is handed over as its bit pattern. A bias of -0.8
        // selects larger mip levels, which gives sharper textures.
        d->SetTextureStageState(stage, D3DTSS_MIPMAPLODBIAS, GfxFloatBits(s.qualitytextures ? -0.8f : 0.0f));
        const DWORD filter = s.TrilinearFiltering ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
        d->SetTextureStageState(stage, D3DTSS_MAGFILTER, filter);
        d->SetTextureStageState(stage, D3DTSS_MINFILTER, filter);
        d->SetTextureStageState(stage, D3DTSS_MIPFILTER, filter);
    }
    // All eight stages start disabled; each pass then turns on just the stages it needs.
    for (DWORD stage = 0; stage < 8; ++stage) {
        d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    d->SetRenderState(D3DRS_FILLMODE, s.WireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3);

    D3DMATERIAL8 material{};
    const float a = s.MeshMaterialAmbient, df = s.MeshMaterialDiffuse;
    const bool scope = Engine.m_bScopeView != 0;
    // The scope view replaces the colour strengths with fixed ones, 0.4 ambient and 0.6 diffuse.
    // The alpha values below still come from the settings.
    const float ar = scope ? 0.4f : a, dr = scope ? 0.6f : df;
    material.Ambient = D3DCOLORVALUE{ar, ar, ar, a};
    material.Diffuse = D3DCOLORVALUE{dr, dr, dr, df};
    d->SetMaterial(&material);
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, s.EnableAntialiasing ? 1 : 0);

    g_State.fog = Camera.IsFogOn();
    g_State.lighting = Camera.IsLightingOn();

    WriteTech("before RenderGenericMeshes");
    RenderGenericMeshes();
    WriteTech("before RenderEmbossMeshes");
    RenderEmbossMeshes();
    WriteTech("before RenderTranslucentMeshes");
    if (s.DrawTranslucent) RenderTranslucentMeshes();
    WriteTech("before RenderDot3Meshes");
    RenderDot3Meshes();
    d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
    // The bias places what follows slightly in front of surfaces at the same depth, so stains
    // lying flat on a wall do not flicker. It is set after the generic, emboss, translucent and
    // Dot3 passes, which draw without it.
    d->SetRenderState(D3DRS_ZBIAS, 2);

    WriteTech("before RenderStainSprites");
    if (s.DrawSprites) {
        Engine.Render3D().RenderStainSprites();
        Engine.Render3D().RenderSkyLitSprites();
    }
    // Set again because the sprite drawing in between may use another vertex format, while the
    // remaining passes need the 48-byte mesh vertices.
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3);
    WriteTech("before RenderTransparentMeshes");
    if (s.DrawTransparent) RenderTransparentMeshes();
    WriteTech("before RenderAdditiveMeshes");
    RenderAdditiveMeshes();
    WriteTech("before RenderNoZMeshes");

    // The distances are restored only if fog was on at entry; otherwise fog is just switched off.
    if (fogWasOn) {
        Camera.FogOn();
        Camera.SetFogFar(fogFar);
        Camera.SetFogNear(fogNear);
    } else {
        Camera.FogOff();
    }
    WriteTech("exiting ETextureMgr::RenderMeshes");
}

// Draws opaque meshes as texture times vertex light, with no blending. Lighting is restored at the
// end, but fog stays as the last texture left it; the next pass reads it from Camera.
void ETextureMgr::RenderGenericMeshes() {
    GfxDevice* d = m_pDevice;
    if (!d) return;
    const bool lighting = Camera.IsLightingOn();
    g_State.lighting = lighting;
    g_State.fog = Camera.IsFogOn();
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    Walk(*this, d, Pass::Generic, g_State, [](strtexture*) {});
    g_State.Lighting(lighting);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
}

// Gets relief from one texture sampled twice, with coordinate sets 0 and 1. The difference of the
// two alpha samples, taken as heights, ends up as the brightness of the pixel.
void ETextureMgr::RenderEmbossMeshes() {
    GfxDevice* d = m_pDevice;
    if (!d || !g_Settings.draweffects) return;
    g_State.fog = Camera.IsFogOn();
    g_State.lighting = Camera.IsLightingOn();
    // The lists drive both saving and restoring, so a state added to one is covered both ways,
    // provided that the array sizes and loop limits grow with it.
    constexpr D3DRENDERSTATETYPE rs[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND};
    constexpr D3DTEXTURESTAGESTATETYPE ts0[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_COLOROP,  D3DTSS_COLORARG1,
                                                D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,  D3DTSS_ALPHAARG1,
                                                D3DTSS_RESULTARG};
    constexpr D3DTEXTURESTAGESTATETYPE ts1[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_COLOROP,   D3DTSS_COLORARG1,
                                                D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,   D3DTSS_ALPHAARG1,
                                                D3DTSS_ALPHAARG2};
    DWORD srs[3], s0[7], s1[7];
    for (int i = 0; i < 3; ++i) srs[i] = GetRS(d, rs[i]);
    for (int i = 0; i < 7; ++i) s0[i] = GetTSS(d, 0, ts0[i]);
    for (int i = 0; i < 7; ++i) s1[i] = GetTSS(d, 1, ts1[i]);

    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // Doubled because the blend later multiplies by an alpha that is 0.5 on flat ground: 2 x 0.5
    // gives back plain texture times light.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 1);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Computes (1 - second sample) + first sample - 0.5. Equal heights give 0.5, the neutral
    // value; samples of 0.7 and 0.5 give 0.5 + 0.7 - 0.5 = 0.7, a brighter slope.
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_ADDSIGNED);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // With a zero destination the pixel is replaced by colour times alpha, so alpha acts as
    // brightness, not as opacity.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);

    // Both flags describe the device state at this point: the generic pass ends with specular off
    // and stage 2 disabled. The callback changes the device only when a texture differs from them.
    bool specular = false, cloudStage = false;
    Walk(*this, d, Pass::Emboss, g_State, [&](strtexture* t) {
        // Walk has just bound this texture to stage 0; the same one goes to stage 1 for the second
        // height sample.
        GfxBaseTexture* tex = m_pStageTextures[0];
        d->SetTexture(1, tex);
        m_pStageTextures[1] = tex;
        const bool spec = t->specular != 0;
        if (spec != specular) {
            specular = spec;
            d->SetRenderState(D3DRS_SPECULARENABLE, spec ? 1 : 0);
        }
        if (t->cloudShadow) {
            if (!cloudStage) {
                cloudStage = true;
                d->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 2);
                d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
                d->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_CURRENT);
                // The cloud shadow scales the relief alpha by twice its own alpha: 0.5 changes
                // nothing, 0.25 halves the brightness. Colour passes through this stage unchanged.
                d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
                d->SetTextureStageState(2, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
                d->SetTextureStageState(2, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            }
            BindRecord(2, t->cloudShadow);
        } else if (cloudStage) {
            cloudStage = false;
            d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
            d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
    });

    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    for (int i = 0; i < 3; ++i) d->SetRenderState(rs[i], srs[i]);
    for (int i = 0; i < 7; ++i) d->SetTextureStageState(0, ts0[i], s0[i]);
    for (int i = 0; i < 7; ++i) d->SetTextureStageState(1, ts1[i], s1[i]);
    // Needed when the last texture drawn had a cloud shadow, since the callback disables stage 2
    // only on meeting a texture without one.
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

namespace {

// Shared by the translucent and transparent passes, which differ in the textures they select and
// in alphaRef, the lowest alpha still drawn. Meshes come in texture order, not sorted by distance.
void BlendedPass(ETextureMgr& mgr, GfxDevice* d, Pass pass, DWORD alphaRef) {
    const bool lighting = Camera.IsLightingOn();
    g_State.lighting = lighting;
    g_State.fog = Camera.IsFogOn();
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Opacity comes from the texture alone; the alpha of the material and vertices has no effect.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAREF, alphaRef);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    // Both faces are drawn for every texture here, whatever its twoSided flag says.
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Walk(mgr, d, pass, g_State, [](strtexture*) {});
    g_State.Lighting(lighting);
    // These go back to fixed defaults, not to saved values. The blend factors stay changed, so a
    // later pass that blends must set its own, as the additive pass does.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

}  // namespace

void ETextureMgr::RenderTranslucentMeshes() {
    // A limit of 8 out of 255 drops only pixels that are almost invisible, so faint glass still
    // blends.
    if (m_pDevice) BlendedPass(*this, m_pDevice, Pass::Translucent, 8);
}

void ETextureMgr::RenderTransparentMeshes() {
    // A limit of 127 out of 255 cuts at about half opacity, which gives cut-out shapes a firm
    // edge; pixels above it are still blended by their alpha.
    if (m_pDevice) BlendedPass(*this, m_pDevice, Pass::Transparent, 127);
}

void ETextureMgr::RenderAdditiveMeshes() {
    GfxDevice* d = m_pDevice;
    if (!d) return;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // The source is multiplied by itself before it is added: 0.5 adds 0.25, 1.0 adds 1.0 and black
    // adds nothing. Dark parts of a texture thus fade out without any alpha.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    // Takes the texture colour alone, so lighting does not change the glow.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    g_State.fog = Camera.IsFogOn();
    const bool lighting = Camera.IsLightingOn();
    g_State.lighting = lighting;
    // Matches the counter-clockwise culling that RenderMeshes sets and the blended passes restore;
    // if culling were off at entry, the first one-sided texture would not turn it on.
    bool cullOff = false;
    Walk(*this, d, Pass::Additive, g_State, [&](strtexture* t) {
        const bool off = t->twoSided != 0;
        if (off != cullOff) {
            cullOff = off;
            d->SetRenderState(D3DRS_CULLMODE, off ? D3DCULL_NONE : D3DCULL_CCW);
        }
    });
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Returns stage 0 to the texture-times-light setup of the generic pass.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    g_State.Lighting(lighting);
}

// Does not use Walk, because here each mesh draws its subset itself through RenderEffect. This
// method picks textures and meshes, binds stage 0 and guards the device state around those calls.
void ETextureMgr::RenderDot3Meshes() {
    GfxDevice* d = m_pDevice;
    if (!d || !g_Settings.draweffects) return;
    WriteTech("RenderDot3Meshes");
    // Lighting and texture wrapping are saved as well as blending, so that changes made while the
    // effects draw do not reach the later passes.
    constexpr D3DRENDERSTATETYPE rs[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_WRAP0,
                                         D3DRS_LIGHTING};
    constexpr D3DTEXTURESTAGESTATETYPE ts[] = {D3DTSS_TEXCOORDINDEX, D3DTSS_COLOROP,  D3DTSS_COLORARG1,
                                               D3DTSS_COLORARG2,     D3DTSS_ALPHAOP,  D3DTSS_ALPHAARG1,
                                               D3DTSS_ALPHAARG2};
    DWORD srs[5], sts[3][7];
    for (int i = 0; i < 5; ++i) srs[i] = GetRS(d, rs[i]);
    for (DWORD st = 0; st < 3; ++st)
        for (int i = 0; i < 7; ++i) sts[st][i] = GetTSS(d, st, ts[i]);

    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    for (DWORD st = 0; st < 3; ++st) d->SetTextureStageState(st, D3DTSS_COLOROP, D3DTOP_DISABLE);

    for (strtexture* t = m_pTextures; t; t = t->next) {
        if (!Selected(t, Pass::Dot3)) continue;
        BindRecord(0, t);
        WriteTech("przed jazda po meshach");
        for (strlistameshy* u = t->meshUsers; u; u = u->next) {
            EMesh* mesh = u->mesh;
            if (!Drawable(mesh, Pass::Dot3) || u->subset < 0 || u->subset >= EMesh::kMaxSubsets) continue;
            mesh->m_SubsetInBlendedPass[u->subset] = 0;
            // The effect may be null here, as Selected also accepts a texture that has just a
            // companion; the record is passed along so that the mesh can reach it.
            mesh->RenderEffect(u->subset, t->effect, t);
        }
        WriteTech("po jezdzie po meshach");
    }

    // Specular is not among the saved states; it is simply switched off, as at the end of the
    // generic and emboss passes.
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    for (int i = 0; i < 5; ++i) d->SetRenderState(rs[i], srs[i]);
    for (DWORD st = 0; st < 3; ++st)
        for (int i = 0; i < 7; ++i) d->SetTextureStageState(st, ts[i], sts[st][i]);
    WriteTech("exiting RenderDot3Meshes");
}
