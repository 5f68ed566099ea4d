/*
 * Draws textured screen rectangles on the engine's device, each from its own six-vertex buffer.
 * Create takes a texture slot from the installed ScreenTextures, so SetScreenTextures has to run
 * first, and then fills the buffer that SetRect, SetColor and SetQuad rewrite. Render wraps one
 * rectangle in its own save and restore of the device states. BeginRender and EndRender do that
 * once for a run of Draw calls, using one state record and one open flag for the whole program.
 */
#include "core/draw/ERect.h"

#include <cstring>

#include "core/engine/EEngine.h"
#include "core/console/MemTracker.h"
#include "platform/gfx/GfxResult.h"

using namespace pgfx;

namespace {

// Not owned. GetScreenTextures dereferences it without a check, so code that may run before the
// installation has to ask HasScreenTextures first.
ScreenTextures* g_pTextures = nullptr;

// The batch of ERect::BeginRender / ERect::EndRender.
ScreenStateSave g_BatchStates;
// Keeps a second BeginRender from saving the batch's own states over the ones EndRender must put
// back.
bool g_bBatchOpen = false;

// The states both single rectangles and batches draw with.
void SetRectStates(GfxDevice* dev, bool alphaFromTexture) {
    if (alphaFromTexture) {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    } else {
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Stage 0 passes the texture's colour through unchanged; the vertex colour is not multiplied
    // in.
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    // Pixels with alpha 0 to 5 are dropped and those with 6 or more are drawn.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHAREF, 6);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // With depth test and depth writes off, what is drawn later covers what was drawn earlier.
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetVertexShader(kScreenVertexFvf);
}

}  // namespace

void SetScreenTextures(ScreenTextures* textures) { g_pTextures = textures; }
ScreenTextures& GetScreenTextures() { return *g_pTextures; }
bool HasScreenTextures() { return g_pTextures != nullptr; }
GfxDevice* ScreenDevice() { return Engine.m_pDevice; }

// ---- saved states ---------------------------------------------------------------

void ScreenStateSave::Save(GfxDevice* dev, bool saveLighting) {
    // Remembered so that Restore writes lighting back only if it was read here; otherwise it would
    // set the default 0.
    withLighting = saveLighting;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &alphaBlend);
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &colorOp);
    dev->GetTextureStageState(0, D3DTSS_COLORARG1, &colorArg1);
    dev->GetTextureStageState(0, D3DTSS_COLORARG2, &colorArg2);
    dev->GetTextureStageState(0, D3DTSS_ALPHAOP, &alphaOp);
    dev->GetTextureStageState(0, D3DTSS_ALPHAARG1, &alphaArg1);
    dev->GetTextureStageState(0, D3DTSS_ALPHAARG2, &alphaArg2);
    dev->GetRenderState(D3DRS_SRCBLEND, &srcBlend);
    dev->GetRenderState(D3DRS_DESTBLEND, &destBlend);
    dev->GetRenderState(D3DRS_BLENDOP, &blendOp);
    dev->GetRenderState(D3DRS_ALPHAREF, &alphaRef);
    dev->GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
    dev->GetRenderState(D3DRS_ALPHAFUNC, &alphaFunc);
    dev->GetRenderState(D3DRS_CULLMODE, &cull);
    dev->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
    dev->GetRenderState(D3DRS_ZENABLE, &zEnable);
    dev->GetVertexShader(&vertexShader);
    if (saveLighting) dev->GetRenderState(D3DRS_LIGHTING, &lighting);
    // Fog is changed as well as read. A second Save into the same record without a Restore between
    // would find fog off and forget that it had been on.
    DWORD fog = 0;
    dev->GetRenderState(D3DRS_FOGENABLE, &fog);
    fogWasOn = fog != 0;
    if (fogWasOn) dev->SetRenderState(D3DRS_FOGENABLE, 0);
}

void ScreenStateSave::Restore(GfxDevice* dev) const {
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, alphaBlend);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, colorOp);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, colorArg1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG2, colorArg2);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaOp);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaArg1);
    dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, alphaArg2);
    dev->SetRenderState(D3DRS_SRCBLEND, srcBlend);
    dev->SetRenderState(D3DRS_DESTBLEND, destBlend);
    dev->SetRenderState(D3DRS_BLENDOP, blendOp);
    dev->SetRenderState(D3DRS_ALPHAREF, alphaRef);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
    dev->SetRenderState(D3DRS_ALPHAFUNC, alphaFunc);
    dev->SetRenderState(D3DRS_CULLMODE, cull);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, zWrite);
    dev->SetRenderState(D3DRS_ZENABLE, zEnable);
    dev->SetVertexShader(vertexShader);
    if (withLighting) dev->SetRenderState(D3DRS_LIGHTING, lighting);
    if (fogWasOn) dev->SetRenderState(D3DRS_FOGENABLE, 1);
}

// ---- the rectangle ----------------------------------------------------------------

ERect::ERect() {
    MemTracker::Add("::ERect");
    ++g_iLiveDirectA;
}

ERect::~ERect() {
    Release();
    MemTracker::Remove("::ERect");
    --g_iLiveDirectA;
}

HRESULT ERect::Create(const char* textureFile, float left, float top, float right, float bottom, uint32_t argb) {
    // Frees the buffer of an earlier Create, which would leak when the pointer is overwritten
    // below.
    Release();
    const int slot = GetScreenTextures().GetTexture(textureFile);
    if (slot == 0) return D3DERR_NOTFOUND;
    texture = slot;
    x1 = left;
    y1 = top;
    x2 = right;
    y2 = bottom;
    color = argb;
    GfxDevice* dev = ScreenDevice();
    if (!dev) return D3DERR_INVALIDCALL;
    // A managed buffer keeps its contents over a device reset, so it need not be filled again.
    const HRESULT hr = dev->CreateVertexBuffer(kBufferBytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vertexBuffer);
    if (DxFailed(hr) || !vertexBuffer) {
        vertexBuffer = nullptr;
        // A success code that comes without a buffer is turned into an error, so D3D_OK means that
        // the buffer exists.
        return DxFailed(hr) ? hr : D3DERR_INVALIDCALL;
    }
    MemTracker::Add("ERectVB");
    ++g_iLiveIndirectA;
    created = 1;
    Fill();
    return D3D_OK;
}

void ERect::Release() {
    // The tracker entry and the counter go down only together with a real buffer, so calling this
    // repeatedly, as Create and the destructor may, keeps them balanced.
    if (vertexBuffer) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
        MemTracker::Remove("ERectVB");
        --g_iLiveIndirectA;
    }
    created = 0;
}

void ERect::SetRect(float left, float top, float right, float bottom) {
    x1 = left;
    y1 = top;
    x2 = right;
    y2 = bottom;
    // Before Create the corners are only stored, and Create then replaces them with its own.
    if (created) Fill();
}

void ERect::SetColor(uint32_t argb) {
    color = argb;
    if (created) Fill();
}

void ERect::Write(const ScreenVertex (&v)[kVertices]) {
    // Without a buffer, or when the lock fails, nothing is written and the previous vertices stay.
    if (!vertexBuffer) return;
    BYTE* data = nullptr;
    if (DxFailed(vertexBuffer->Lock(0, 0, &data, 0)) || !data) return;
    std::memcpy(data, v, sizeof(v));
    vertexBuffer->Unlock();
}

void ERect::Fill() {
    // Corners run clockwise from the top left: a rectangle 10, 20, 110, 70 gives (10,20),
    // (110,20), (110,70), (10,70). The whole texture is spread over it.
    const float p1[2] = {x1, y1}, p2[2] = {x2, y1}, p3[2] = {x2, y2}, p4[2] = {x1, y2};
    const ScreenVertex v[kVertices] = {
        {p1[0], p1[1], 0, 1, color, 0, 0}, {p3[0], p3[1], 0, 1, color, 1, 1}, {p4[0], p4[1], 0, 1, color, 0, 1},
        {p1[0], p1[1], 0, 1, color, 0, 0}, {p2[0], p2[1], 0, 1, color, 1, 0}, {p3[0], p3[1], 0, 1, color, 1, 1},
    };
    Write(v);
}

// Writes the vertices only and leaves x1 to y2 alone. A later SetRect or SetColor goes through
// Fill and replaces this quad with the stored upright rectangle and the full texture.
void ERect::SetQuad(const float p1[2], const float p2[2], const float p3[2], const float p4[2], float leftU,
                    float rightU, float topV, float bottomV, float depth) {
    if (!p1 || !p2 || !p3 || !p4) return;
    const ScreenVertex v[kVertices] = {
        {p1[0], p1[1], depth, depth, color, leftU, topV},  {p3[0], p3[1], depth, depth, color, rightU, bottomV},
        {p4[0], p4[1], depth, depth, color, leftU, bottomV}, {p1[0], p1[1], depth, depth, color, leftU, topV},
        {p2[0], p2[1], depth, depth, color, rightU, topV}, {p3[0], p3[1], depth, depth, color, rightU, bottomV},
    };
    Write(v);
}

void ERect::DrawTriangles() {
    GfxDevice* dev = ScreenDevice();
    dev->SetStreamSource(0, vertexBuffer, kScreenVertexSize);
    dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
}

void ERect::Render(bool useTexture, bool alphaFromTexture) {
    GfxDevice* dev = ScreenDevice();
    if (!created || !vertexBuffer || !dev) return;
    saved.Save(dev, false);
    SetRectStates(dev, alphaFromTexture);
    // Without useTexture the texture already bound on stage 0 is drawn, since the states above
    // still read their colour from it.
    if (useTexture) GetScreenTextures().SetTexture(0, texture);
    DrawTriangles();
    saved.Restore(dev);
}

void ERect::BeginRender() {
    GfxDevice* dev = ScreenDevice();
    if (!dev || g_bBatchOpen) return;
    g_BatchStates.Save(dev, false);
    SetRectStates(dev, true);
    g_bBatchOpen = true;
}

// Does not check for an open batch; outside one it draws with whatever states the device has.
void ERect::Draw() {
    if (!created || !vertexBuffer || !ScreenDevice()) return;
    GetScreenTextures().SetTexture(0, texture);
    DrawTriangles();
}

void ERect::EndRender() {
    GfxDevice* dev = ScreenDevice();
    if (!g_bBatchOpen) return;
    // Cleared even when the device is gone, so that a later BeginRender can open a new batch.
    g_bBatchOpen = false;
    if (dev) g_BatchStates.Restore(dev);
}
