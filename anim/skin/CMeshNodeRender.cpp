// The three draw paths of a skinned mesh: software-skinned, blended (the
// device's vertex blending, one bone combination at a time) and unskinned.
#include <cstring>

#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "world/texture/ETextureMgr.h"

using namespace pgfx;

namespace {

// Draws one mesh by one of three paths, which Render picks from what loading produced. The skinned
// paths build each bone's matrix from its offset and its frame's current world matrix, so the
// frames must hold the character's pose beforehand. Each path walks its subsets, skips the owner's
// hidden texture, fills a material from the global settings and then draws, directly or through a
// helper for alpha-tested, weapon or plain surfaces. The helpers change shared device state and
// put it back partly to saved values, partly to fixed ones.
void Rgba(D3DCOLORVALUE& c, float rgb, float a) { c = {rgb, rgb, rgb, a}; }

// Alpha-tested, blended draw of a "transparent" or "translucent" texture.
void DrawAlphaTested(GfxDevice* d, ID3DXMesh* mesh, DWORD subset) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // Texels with alpha below 127 of 255 are dropped. Alpha comes from the texture alone, while
    // colour is texture times diffuse lighting.
    d->SetRenderState(D3DRS_ALPHAREF, 127);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    mesh->DrawSubset(subset);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // From here the states go to fixed values, not to what was set before, so a caller that wants
    // other culling or blending must set it again.
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
}

// A weapon texture: the plain draw, then its shine added over it.
void DrawWeapon(GfxDevice* d, ID3DXMesh* mesh, DWORD subset) {
    struct Saved {
        bool stage;
        DWORD state, value;
    };
    Saved saved[13] = {
        {false, D3DRS_ZBIAS, 0},          {false, D3DRS_SPECULARENABLE, 0}, {false, D3DRS_ALPHABLENDENABLE, 0},
        {true, D3DTSS_ALPHAARG1, 0},      {true, D3DTSS_ALPHAARG2, 0},      {true, D3DTSS_ALPHAOP, 0},
        {true, D3DTSS_COLORARG1, 0},      {true, D3DTSS_COLORARG2, 0},      {true, D3DTSS_COLOROP, 0},
        {false, D3DRS_ALPHABLENDENABLE, 0}, {false, D3DRS_SRCBLEND, 0},     {false, D3DRS_DESTBLEND, 0},
        {false, D3DRS_BLENDOP, 0},
    };
    // Filled before any state changes, so that the loop at the end can hand the device back with
    // these values.
    for (Saved& s : saved) {
        if (s.stage) d->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(s.state), &s.value);
        else d->GetRenderState(D3DRENDERSTATETYPE(s.state), &s.value);
    }
    d->SetRenderState(D3DRS_ZBIAS, 0);
    mesh->DrawSubset(subset);
    // The second pass covers the same triangles; the bias pulls it forward so that it wins the
    // depth test over the first.
    d->SetRenderState(D3DRS_ZBIAS, 6);
    d->SetRenderState(D3DRS_SPECULARENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Adds colour times alpha to the picture: colour 0.4 with alpha 0.5 over 0.3 gives 0.5.
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    mesh->DrawSubset(subset);
    for (const Saved& s : saved) {
        if (s.stage) d->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(s.state), s.value);
        else d->SetRenderState(D3DRENDERSTATETYPE(s.state), s.value);
    }
}

// The plain draw; in the scope view the subset is drawn once more, added
// over itself.
void DrawPlain(GfxDevice* d, ID3DXMesh* mesh, DWORD subset, bool scope) {
    mesh->DrawSubset(subset);
    if (!scope) return;
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // The source is multiplied by itself and added: a pixel of 0.5 over its own first draw becomes
    // 0.5 * 0.5 + 0.5 = 0.75.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    DWORD bias = 0;
    d->GetRenderState(D3DRS_ZBIAS, &bias);
    // Raised from the bias in force, so the repeat lies in front of the first draw whatever that
    // bias was.
    d->SetRenderState(D3DRS_ZBIAS, bias + 4);
    mesh->DrawSubset(subset);
    d->SetRenderState(D3DRS_ZBIAS, bias);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}

}  // namespace

void ZCMeshNode::Render(GfxDevice* device) {
    // No owner means BindBones has not run and the frame pointers are unset. After that the
    // software flag goes first; a mesh whose software setup failed has a skin mesh but no blended
    // mesh and falls through undrawn.
    if (!m_pOwner) return;
    if (m_bSoftware) RenderSoftware(device);
    else if (pD3DXSkinMesh && pD3DXBlendedMesh) RenderBlended(device);
    else if (pD3DXBlendedMesh) RenderUnskinned(device);
}

void ZCMeshNode::RenderSoftware(GfxDevice* d) {
    const GlobalSettings& s = g_Settings;
    // Offset first, frame second: a vertex goes from mesh space to bone space, then to the world.
    // The update therefore yields world-space vertices, which is why the device's world transform
    // is set to identity.
    for (DWORD b = 0; b < BoneCount(); ++b)
        D3DXMatrixMultiply(&Soft_BoneMatrices[b], &aBoneOffsetMatrix[b], &pBoneMirrorFrame[b]->World());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    if (DxFailed(pD3DXSkinMesh->UpdateSkinnedMesh(Soft_BoneMatrices.data(), nullptr, pD3DXSoftwareMesh))) return;
    for (const D3DXATTRIBUTERANGE& r : Soft_pAttrTable) {
        const int32_t tex = TextureOf(r.AttribId);
        if (tex == m_pOwner->m_iHiddenTexture) continue;
        // An attribute without a material starts from zeros. Ambient and diffuse are overwritten
        // either way, so the file's values for them never reach the device.
        D3DMATERIAL8 m = r.AttribId < aMaterial.size() ? aMaterial[r.AttribId] : D3DMATERIAL8{};
        Rgba(m.Ambient, s.MeshMaterialAmbient, s.MeshMaterialAmbient);
        Rgba(m.Diffuse, s.MeshMaterialDiffuse, s.MeshMaterialDiffuse);
        d->SetMaterial(&m);
        TextureMgr.SetTexture(0, tex);
        pD3DXSoftwareMesh->DrawSubset(r.AttribId);
    }
}

void ZCMeshNode::RenderBlended(GfxDevice* d) {
    const GlobalSettings& s = g_Settings;
    const bool scope = Engine.m_bScopeView != 0;
    const D3DXBONECOMBINATION* combos = BoneCombinations();
    // The state counts stored weights, one less than the bones: 1 influence gives 0, which turns
    // blending off, and 4 give 3.
    d->SetRenderState(D3DRS_VERTEXBLEND, m_cInfluences - 1);
    for (DWORD i = 0; i < m_cAttributeGroups; ++i) {
        const D3DXBONECOMBINATION& c = combos[i];
        for (DWORD k = 0; k < m_cInfluences; ++k) {
            const DWORD bone = c.BoneId[k];
            // A matrix still in slot k from the previous group is not sent again. This holds only
            // because matrices are set before the hidden-texture test: a group that is not drawn
            // must still load its bones for the next one.
            if (bone == D3DX_NO_BONE || bone >= BoneCount() || (i > 0 && combos[i - 1].BoneId[k] == bone)) continue;
            D3DXMATRIX world;
            D3DXMatrixMultiply(&world, &aBoneOffsetMatrix[bone], &pBoneMirrorFrame[bone]->World());
            d->SetTransform(D3DTS_WORLDMATRIX(int(k)), &world);
        }
        int32_t tex = TextureOf(c.AttribId);
        // The hidden test sees the loaded texture id, before the swap. With the default swap of 0
        // to 0 nothing changes.
        if (tex == m_pOwner->m_iHiddenTexture) continue;
        if (tex == m_pOwner->m_iSwapFrom) tex = m_pOwner->m_iSwapTo;
        D3DMATERIAL8 m = c.AttribId < aMaterial.size() ? aMaterial[c.AttribId] : D3DMATERIAL8{};
        Rgba(m.Ambient, scope ? 0.6f : s.MeshMaterialAmbient, s.MeshMaterialAmbient);
        Rgba(m.Diffuse, scope ? 1.0f : s.MeshMaterialDiffuse, s.MeshMaterialDiffuse);
        Rgba(m.Specular, 0.45f, 0.45f);
        d->SetMaterial(&m);
        strtexture* rec = TextureMgr.Record(tex);
        if (!rec) continue;
        TextureMgr.SetTexture(0, tex);
        // The material is looked up by AttribId but the subset is i: the blended mesh numbers its
        // subsets by bone combination, and one material may be split over several.
        if (rec->transparent || rec->translucent) DrawAlphaTested(d, pD3DXBlendedMesh, i);
        else if (rec->weapon) DrawWeapon(d, pD3DXBlendedMesh, i);
        else DrawPlain(d, pD3DXBlendedMesh, i, scope);
    }
    d->SetRenderState(D3DRS_VERTEXBLEND, 0);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
}

// Sets no world transform, so the mesh is placed by the one already on the device.
void ZCMeshNode::RenderUnskinned(GfxDevice* d) {
    const GlobalSettings& s = g_Settings;
    for (DWORD j = 0; j < m_cAttributeGroups; ++j) {
        const int32_t tex = TextureOf(j);
        if (tex == m_pOwner->m_iHiddenTexture) continue;
        D3DMATERIAL8 m = j < aMaterial.size() ? aMaterial[j] : D3DMATERIAL8{};
        Rgba(m.Ambient, s.MeshMaterialAmbient, s.MeshMaterialAmbient);
        Rgba(m.Diffuse, s.MeshMaterialDiffuse, s.MeshMaterialDiffuse);
        Rgba(m.Specular, 0.02f, 0.02f);
        d->SetMaterial(&m);
        strtexture* rec = TextureMgr.Record(tex);
        // Unlike in the blended path, a slot without a texture record is still drawn, with the
        // texture stage left as it is.
        if (!rec) {
            pD3DXBlendedMesh->DrawSubset(j);
            continue;
        }
        TextureMgr.SetTexture(0, tex);
        if (rec->transparent || rec->translucent) DrawAlphaTested(d, pD3DXBlendedMesh, j);
        else pD3DXBlendedMesh->DrawSubset(j);
    }
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
}
