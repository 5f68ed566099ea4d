// The engine's scene render: the fixed order of the 3-D passes of a frame,
// the scope lighting and screenshots.
#include <cstdio>
#include <cstring>

#include "core/base/Base.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/program/D3DMain.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/draw/ImageSurface.h"
#include "core/engine/RenderStates.h"
#include "platform/gfx/GfxDevice.h"

using namespace pgfx;

namespace {

// The render states the stencil passes save, in their order.
constexpr D3DRENDERSTATETYPE kStencilStates[] = {
    D3DRS_ZWRITEENABLE, D3DRS_STENCILENABLE, D3DRS_SHADEMODE,     D3DRS_STENCILFUNC,     D3DRS_STENCILZFAIL,
    D3DRS_STENCILFAIL,  D3DRS_STENCILREF,    D3DRS_STENCILMASK,   D3DRS_STENCILWRITEMASK, D3DRS_STENCILPASS,
    D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND,  D3DRS_DESTBLEND,     D3DRS_CULLMODE,        D3DRS_ZENABLE,
    D3DRS_FOGENABLE,
};
constexpr D3DTEXTURESTAGESTATETYPE kStencilStageStates[] = {
    D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_COLOROP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_ALPHAOP,
};
constexpr int kStencilStateCount = int(sizeof kStencilStates / sizeof kStencilStates[0]);
// The sum is 16 render states plus 6 stage states, exactly 22, so one more render state stops the
// build here. The 6 is a literal, repeated in the save and restore loops, and has to change
// together with the stage table.
static_assert(kStencilStateCount + 6 <= 22, "room for the saved stencil states");

}  // namespace

// ---- the frame's scene ---------------------------------------------------------------

void EEngine::Render() {
    // The passes share one device state, so their order matters: the sky goes first without depth
    // writes, and the light rays, plants and sprites come last. Nothing is drawn before
    // initialisation or without a device.
    if (!m_bInitialised || !m_pDevice) return;
    GfxDevice* d = m_pDevice;
    RenderServices& r = Render3D();
    const GlobalSettings& s = g_Settings;

    WriteTech("Engine::Render");
    Camera.SetupRender();
    WriteTech("After Camera::SetupRender");
    // Read before the passes below switch fog on and off for themselves, so that plants and
    // sprites get it back if the camera had it on.
    const bool fogWasOn = Camera.IsFogOn();

    // Meshes switch on their own lights while they draw.
    for (int i = 1; i < kMaxLights; ++i)
        if (m_pLights[i]) m_pLights[i]->Enable(false);
    WriteTech("Lights disabled");

    SetBaseRenderStates(d, s.WireFrame);
    d->SetRenderState(D3DRS_DITHERENABLE, s.Dither ? 1 : 0);

    RenderSky();
    if (m_bAurora) RenderAurora();
    WriteTech("Sky rendered");

    // In Direct3D 8 the surface with the higher z-bias wins where two lie in the same plane.
    // Meshes and panes are drawn at 1 and the shadows laid over them at 5, which keeps the shadows
    // from flickering against the surface below; characters go back to 0.
    d->SetRenderState(D3DRS_ZBIAS, 1);

    m_bMeshMaterialSet = 0;
    m_bScopeView = 0;
    // The flag is cleared each frame and set only after the save, so it tells the restore further
    // down that m_fScopeSaved holds this frame's values. The sky and aurora are already drawn at
    // this point and do not see the scope's lighting.
    if (r.ScopeViewWanted()) {
        SaveScopeLighting();
        m_bScopeView = 1;
    }

    Camera.FogOn();
    WriteTech("Before Texture.RenderMeshes");
    r.RenderMeshes();

    WriteTech("Before RenderPanes");
    RenderPanes();
    d->SetRenderState(D3DRS_ZBIAS, 5);

    WriteTech("Before RenderDepthShadows");
    Camera.FogOff();
    if (s.DrawDepthShadows && s.g_bHasShadowDepthFormat) RenderCharacterShadows();

    WriteTech("Render EngineTreeShadow");
    if (s.DrawTreeShadows && s.g_bHasShadowDepthFormat) r.RenderTreeShadow();
    d->SetRenderState(D3DRS_ZBIAS, 0);

    WriteTech("Before RenderAllCharacters");
    if (s.DrawModels) {
        Camera.FogOn();
        for (DWORD stage = 0; stage < 2; ++stage) {
            d->SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
            d->SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
            d->SetTextureStageState(stage, D3DTSS_ADDRESSW, D3DTADDRESS_WRAP);
        }
        d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, s.EnableAntialiasing ? 1 : 0);
        r.RenderAllCharacters();
        d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
    }

    // s refers to g_Settings itself, so the test that follows sees the change. The option is not
    // put back: without stencil support it stays off for later frames too.
    if (!s.g_bHasStencil) g_Settings.DrawStencilShadows = 0;
    WriteTech("Before Rendering stencil shadows block");
    if (s.DrawStencilShadows) {
        // The order is fixed: the volumes count into the stencil buffer, the quad colours the
        // counted pixels, and the restore undoes what the quad leaves behind, such as depth
        // testing and fog switched off.
        SaveStencilStates();
        d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, s.EnableAntialiasing ? 1 : 0);
        RenderShadowVolumes();
        DrawShadowQuad();
        d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, 0);
        RestoreStencilStates();
        DrawShadowVolumesDebug();
    }

    WriteTech("Before Render LightRays");
    if (m_iLightRayCount != 0 && s.drawlightrays) RenderLightRays();

    if (fogWasOn) Camera.FogOn();

    WriteTech("Before PlantMgr.Render");
    r.RenderPlants();
    WriteTech("Before SpriteMgr.Render");
    r.RenderSprites();

    if (r.ScopeViewWanted() && m_bScopeView) RestoreScopeLighting();

    for (DWORD stage = 0; stage < 3; ++stage) {
        // Direct3D takes a stage state as a DWORD, so the float's bits are passed unchanged. A
        // negative bias picks larger, sharper mip levels.
        d->SetTextureStageState(stage, D3DTSS_MIPMAPLODBIAS, GfxFloatBits(-1.6f));
        d->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
        d->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
        d->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
    }
    WriteTech("Exiting EEngine::Render");
}

// ---- sky and aurora -------------------------------------------------------------------

void EEngine::RenderSky() {
    RenderServices& r = Render3D();
    if (!m_bRenderingOn || !m_hSkyMesh || !r.MeshHasGeometry(m_hSkyMesh) || !g_Settings.drawsky) return;
    GfxDevice* d = m_pDevice;
    r.FlushFonts();

    const DWORD lighting = GetRS(d, D3DRS_LIGHTING);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    const DWORD maxMip = GetTSS(d, 0, D3DTSS_MAXMIPLEVEL);
    d->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 0);
    // z-enable and z-write are saved by the pass but come back on afterwards.
    D3DMATRIX view{};
    d->GetTransform(D3DTS_VIEW, &view);
    // Row 3 of the view matrix holds the translation. Zeroing it leaves only the rotation, so the
    // sky mesh turns with the view but stays centred on the camera and cannot be approached. The
    // untouched copy in view is put back after the draw.
    D3DMATRIX centred = view;
    centred.m[3][0] = centred.m[3][1] = centred.m[3][2] = 0;
    d->SetTransform(D3DTS_VIEW, &centred);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    // With depth writes off the sky leaves no depth behind, so a mesh drawn later covers it even
    // when it lies farther away than the sky mesh itself.
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);

    r.DrawSkySubsets(m_hSkyMesh);

    d->SetTransform(D3DTS_VIEW, &view);
    d->SetRenderState(D3DRS_LIGHTING, lighting);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, maxMip);
}

void EEngine::RenderAurora() {
    RenderServices& r = Render3D();
    if (!m_pAuroraMesh || !g_Settings.drawsky || m_fAuroraPause > 0 || !r.MeshHasGeometry(m_pAuroraMesh)) return;
    GfxDevice* d = m_pDevice;
    const DWORD lighting = GetRS(d, D3DRS_LIGHTING);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    const DWORD maxMip = GetTSS(d, 0, D3DTSS_MAXMIPLEVEL);
    d->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, 0);
    constexpr D3DRENDERSTATETYPE saved[] = {D3DRS_BLENDOP,  D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                                            D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF, D3DRS_ALPHAFUNC};
    DWORD values[7];
    for (int i = 0; i < 7; ++i) values[i] = GetRS(d, saved[i]);
    const DWORD colorOp = GetTSS(d, 0, D3DTSS_COLOROP), colorArg1 = GetTSS(d, 0, D3DTSS_COLORARG1),
                colorArg2 = GetTSS(d, 0, D3DTSS_COLORARG2), alphaOp = GetTSS(d, 0, D3DTSS_ALPHAOP),
                alphaArg1 = GetTSS(d, 0, D3DTSS_ALPHAARG1), alphaArg2 = GetTSS(d, 0, D3DTSS_ALPHAARG2);

    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // The source is multiplied by itself and added to the picture: a source channel of 0.5 over a
    // background of 0.2 gives 0.5 * 0.5 + 0.2 = 0.45. Black texels add nothing, so the aurora can
    // only brighten the sky.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);

    D3DMATRIX view{};
    d->GetTransform(D3DTS_VIEW, &view);
    // The camera's position is dropped as for the sky, but the vertical term becomes 6. It is
    // applied after the rotation, so the mesh shifts along the view's own up axis.
    D3DMATRIX raised = view;
    raised.m[3][0] = 0;
    raised.m[3][1] = 6;
    raised.m[3][2] = 0;
    d->SetTransform(D3DTS_VIEW, &raised);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);

    const int frame = (m_iAuroraFrame >= 0 && m_iAuroraFrame < 32) ? m_iAuroraFrame : 0;
    r.DrawAuroraSubsets(m_pAuroraMesh, m_iAuroraTex[frame]);

    for (int i = 0; i < 7; ++i) d->SetRenderState(saved[i], values[i]);
    d->SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, colorArg1);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, colorArg2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
    d->SetTextureStageState(0, D3DTSS_MAXMIPLEVEL, maxMip);
    d->SetRenderState(D3DRS_LIGHTING, lighting);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
}

// ---- glass and depth shadows -------------------------------------------------------------

void EEngine::RenderPanes() {
    GfxDevice* d = m_pDevice;
    constexpr D3DRENDERSTATETYPE saved[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP,
                                            D3DRS_ALPHAREF, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC};
    constexpr D3DTEXTURESTAGESTATETYPE stage[] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                  D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    DWORD rs[7], ts[6];
    for (int i = 0; i < 7; ++i) rs[i] = GetRS(d, saved[i]);
    for (int i = 0; i < 6; ++i) ts[i] = GetTSS(d, 0, stage[i]);

    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // With GREATEREQUAL a pixel of alpha 8 is blended and one of alpha 7 is thrown away. A
    // discarded pixel also writes no depth, so the nearly clear parts of a pane do not hide what
    // is drawn behind them later.
    d->SetRenderState(D3DRS_ALPHAREF, 8);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);

    // Breaking glass is drawn here once its owner exists.
    Render3D().DrawPanes();

    for (int i = 0; i < 7; ++i) d->SetRenderState(saved[i], rs[i]);
    for (int i = 0; i < 6; ++i) d->SetTextureStageState(0, stage[i], ts[i]);
}

void EEngine::RenderCharacterShadows() {
    const bool fog = Camera.IsFogOn();
    if (fog) Camera.FogOff();
    Render3D().RenderCharacterShadows();
    if (fog) Camera.FogOn();
}

// ---- stencil shadows -----------------------------------------------------------------------

void EEngine::SaveStencilStates() {
    // There is one saved copy, so saves cannot be nested: a second call before
    // RestoreStencilStates overwrites the first. Render states fill indexes 0 to 15 and the stage
    // states 16 to 21.
    GfxDevice* d = m_pDevice;
    for (int i = 0; i < kStencilStateCount; ++i) m_dwSavedStencilStates[i] = GetRS(d, kStencilStates[i]);
    for (int i = 0; i < 6; ++i) m_dwSavedStencilStates[kStencilStateCount + i] = GetTSS(d, 0, kStencilStageStates[i]);
}

void EEngine::RestoreStencilStates() {
    GfxDevice* d = m_pDevice;
    for (int i = 0; i < kStencilStateCount; ++i) d->SetRenderState(kStencilStates[i], m_dwSavedStencilStates[i]);
    for (int i = 0; i < 6; ++i)
        d->SetTextureStageState(0, kStencilStageStates[i], m_dwSavedStencilStates[kStencilStateCount + i]);
}

void EEngine::RenderShadowVolumes() {
    GfxDevice* d = m_pDevice;
    RenderServices& r = Render3D();
    m_bShadowVolumesDrawn = 0;
    D3DMATRIX projection{};
    d->GetTransform(D3DTS_PROJECTION, &projection);
    const DWORD zbias = GetRS(d, D3DRS_ZBIAS);

    d->SetRenderState(D3DRS_ZBIAS, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // ZERO for the source and ONE for the destination leave the picture unchanged, and depth
    // writes are off, so the volumes are drawn invisibly and leave their mark in the stencil
    // buffer alone.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    // The stencil test lets every pixel through, and the pass and fail results keep the value, so
    // the count changes only where a volume's pixel fails the depth test, that is, where it lies
    // behind what is already drawn.
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_STENCILREF, 255);
    d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    r.SetTexture(0, 0);
    r.SetTexture(1, 0);
    r.SetTexture(3, 0);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);

    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || o.m_iType != OBJ_MESH || !o.m_pObject || !(o.m_dwState & STATE_STENCIL_SHADOW)) continue;
        // Each volume sets its own world transform (a volume in model space
        // is drawn with its mesh's world matrix).
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        // The first draw adds one where faces of one winding are hidden, the second takes one away
        // for the opposite winding. A pixel with two hidden faces of the first kind and one of the
        // second ends at 2 - 1 = 1 and is in shadow; equal numbers cancel to 0.
        d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
        // When the first draw reports nothing drawn the second is skipped too, since a lone
        // decrement would leave a false count.
        if (!r.DrawShadowVolume(&o, nullptr)) continue;
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_DECR);
        r.DrawShadowVolume(&o, nullptr);
        m_bShadowVolumesDrawn = 1;
    }

    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_STENCILENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetRenderState(D3DRS_ZBIAS, zbias);
}

void EEngine::DrawShadowQuad() {
    if (!m_bShadowVolumesDrawn || !m_pShadowQuadVB) return;
    GfxDevice* d = m_pDevice;
    RenderServices& r = Render3D();
    const DWORD zbias = GetRS(d, D3DRS_ZBIAS);
    d->SetRenderState(D3DRS_ZBIAS, 0);
    // Depth testing is off so that the stencil test alone decides where the quad shows. Depth and
    // fog are still off on return; RestoreStencilStates brings them back.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, 1);
    d->SetRenderState(D3DRS_FOGENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    r.SetTexture(0, 0);
    r.SetTexture(1, 0);
    // The reference stands on the left of the comparison: 1 <= count. A count of 0 fails and stays
    // lit, while 1 or more passes and gets the quad's colour.
    d->SetRenderState(D3DRS_STENCILREF, 1);
    d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // A vertex is four floats of screen position and one 32-bit colour, 16 + 4 = 20 bytes, which
    // is the stride. The positions are already transformed, so no matrix applies.
    d->SetStreamSource(0, m_pShadowQuadVB, 20);
    d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
    d->SetRenderState(D3DRS_ZBIAS, zbias);
}

void EEngine::DrawShadowVolumesDebug() {
    if (!g_Settings.drawshadowmesh) return;
    GfxDevice* d = m_pDevice;
    RenderServices& r = Render3D();
    const DWORD zenable = GetRS(d, D3DRS_ZENABLE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    r.SetTexture(0, 0);
    r.SetTexture(1, 0);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    int triangles = 0;
    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || o.m_iType != OBJ_MESH || !o.m_pObject || !(o.m_dwState & STATE_STENCIL_SHADOW)) continue;
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        int n = 0;
        if (r.DrawShadowVolume(&o, &n)) triangles += n;
    }
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZENABLE, zenable);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    char line[96];
    std::snprintf(line, sizeof line, "wyrenderowalem %i trojkatow cienia", triangles);
    Console::Print(line);
}

// ---- light rays ------------------------------------------------------------------------------

void EEngine::RenderLightRays() {
    GfxDevice* d = m_pDevice;
    RenderServices& r = Render3D();
    // The rays stay out of the depth buffer, or they would hide plants and sprites that are drawn
    // after them and lie behind them. The blend only adds light, so the order of the rays does not
    // matter.
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    r.SetTexture(0, 0);
    r.SetTexture(1, 0);
    r.SetTexture(3, 0);
    for (EWorldObject& o : m_Objects) {
        if (!o.m_bActive || o.m_iType != OBJ_MESH || !o.m_pObject) continue;
        MeshPayload* mesh = static_cast<MeshPayload*>(o.m_pObject);
        if (!mesh->HasReadyLightRay()) continue;
        D3DXMATRIX world;
        mesh->GetWorldMatrix(&world);
        d->SetTransform(D3DTS_WORLD, &world);
        r.DrawLightRay(&o);
    }
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_LIGHTING, 1);
}

// ---- scope lighting ---------------------------------------------------------------------------

void EEngine::SaveScopeLighting() {
    // RestoreScopeLighting reads the array back by the same indexes: 0 to 2 ambient, 3 to 5 fog
    // colour, 6 and 7 fog near and far, 8 to 10 sky light, 11 draweffects. A second save before
    // the restore would store the scope's own values as the originals.
    float* v = m_fScopeSaved;
    v[0] = Camera.GetAmbientR();
    v[1] = Camera.GetAmbientG();
    v[2] = Camera.GetAmbientB();
    v[3] = Camera.GetFogR();
    v[4] = Camera.GetFogG();
    v[5] = Camera.GetFogB();
    v[6] = Camera.GetFogNear();
    v[7] = Camera.GetFogFar();
    GetSkyLightR(&v[8]);
    GetSkyLightG(&v[9]);
    GetSkyLightB(&v[10]);
    v[11] = g_Settings.draweffects ? 1.0f : 0.0f;
    m_dwScopeSavedBackground = Camera.GetBackgroundColor();

    Camera.SetAmbientR(180);
    Camera.SetAmbientG(180);
    Camera.SetAmbientB(180);
    Camera.SetFogR(0);
    Camera.SetFogG(0);
    Camera.SetFogB(0);
    // Fog ends at the far plane but never beyond 5000 units, and starts at 15 percent of that
    // distance. A far plane of 8000 gives 5000 and 750, one of 2000 gives 2000 and 300.
    float fogFar = Camera.GetFarZ();
    if (fogFar > 5000) fogFar = 5000;
    Camera.SetFogFar(fogFar);
    Camera.SetFogNear(0.15f * fogFar);
    SetSkyLightR(0);
    SetSkyLightG(0);
    SetSkyLightB(0);
    Camera.SetBackgroundColor(0);
}

void EEngine::RestoreScopeLighting() {
    const float* v = m_fScopeSaved;
    Camera.SetAmbientR(v[0]);
    Camera.SetAmbientG(v[1]);
    Camera.SetAmbientB(v[2]);
    Camera.SetFogR(v[3]);
    Camera.SetFogG(v[4]);
    Camera.SetFogB(v[5]);
    Camera.SetFogNear(v[6]);
    Camera.SetFogFar(v[7]);
    SetSkyLightR(v[8]);
    SetSkyLightG(v[9]);
    SetSkyLightB(v[10]);
    Camera.SetBackgroundColor(m_dwScopeSavedBackground);
    g_Settings.draweffects = v[11] != 0 ? 1 : 0;
}

// ---- screenshots -------------------------------------------------------------------------------

void EEngine::ScreenshotName(int n, char* out, int size) {
    if (!out || size <= 0) return;
    char name[] = "d2_screen0000";
    char digits[8];
    // The number is clamped to 0..999 and its digits are written over the last zeros, aligned
    // right. For n = 42, len is 2 and base is 13, so positions 11 and 12 are replaced and the name
    // becomes d2_screen0042.
    const int len = std::snprintf(digits, sizeof digits, "%d", n < 0 ? 0 : (n > 999 ? 999 : n));
    const int base = int(sizeof name) - 1;
    for (int i = 0; i < len && i < 4; ++i) name[base - len + i] = digits[i];
    std::snprintf(out, size_t(size), "%s.bmp", name);
}

void EEngine::SaveScreenshot() {
    // The request is cleared before anything can fail, so a failed attempt is not repeated on
    // every following frame.
    m_bScreenshotRequest = 0;
    GfxDevice* d = m_pDevice;
    if (!d) return;
    char name[32] = {};
    // Takes the first number without a file. If all thousand exist, name is left at
    // d2_screen0999.bmp and that file is the one written.
    for (int n = 0; n < 1000; ++n) {
        ScreenshotName(n, name, sizeof name);
        if (!FileExists(name)) break;
    }
    if (!g_pRenderTarget) return;
    D3DSURFACE_DESC desc{};
    if (FAILED(g_pRenderTarget->GetDesc(&desc)) || desc.Width == 0 || desc.Height == 0) return;
    GfxSurface* image = nullptr;
    if (FAILED(d->CreateImageSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, &image)) || !image) return;
    if (SUCCEEDED(d->GetFrontBuffer(image))) {
        D3DLOCKED_RECT locked{};
        const bool lockedOk = SUCCEEDED(g_pRenderTarget->LockRect(&locked, nullptr, D3DLOCK_READONLY));
        SaveSurfaceAsBmp(image, name);
        if (lockedOk) g_pRenderTarget->UnlockRect();
    }
    image->Release();
}
