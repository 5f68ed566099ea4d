// Small device helpers the render passes share: reading a state back in one
// expression, and the base states every frame starts from.
#pragma once

#include "platform/gfx/GfxDevice.h"

// The current value of a render state (0 if the device cannot say).
inline pgfx::DWORD GetRS(pgfx::GfxDevice* d, pgfx::D3DRENDERSTATETYPE s) {
    pgfx::DWORD v = 0;
    d->GetRenderState(s, &v);
    return v;
}

// The current value of a texture stage state (0 if the device cannot say).
inline pgfx::DWORD GetTSS(pgfx::GfxDevice* d, pgfx::DWORD stage, pgfx::D3DTEXTURESTAGESTATETYPE s) {
    pgfx::DWORD v = 0;
    d->GetTextureStageState(stage, s, &v);
    return v;
}

// The base states the device starts from and each 3-D frame returns to: depth test on,
// counter-clockwise culling, lit, clipped, Gouraud shaded, no dither and no specular.
inline void SetBaseRenderStates(pgfx::GfxDevice* d, bool wireFrame) {
    using namespace pgfx;
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_FILLMODE, wireFrame ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_DITHERENABLE, 0);
    d->SetRenderState(D3DRS_CLIPPING, 1);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    d->SetRenderState(D3DRS_SPECULARENABLE, 0);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, 0);
}
