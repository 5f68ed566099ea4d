// Random text into the effect compiler: refused with a message or compiled,
// then every technique is validated and run on a device that draws nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/d3dx/D3DXEffect.h"
#include "tests/world/FakeTextureDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testgfx::FakeDevice device;
    D3DXEffect* fx = nullptr;
    ID3DXBuffer* messages = nullptr;
    D3DXCreateEffect(&device, data, pgfx::UINT(size), "fuzz.fx", &fx, &messages);
    if (messages) messages->Release();
    if (!fx) return 0;
    D3DXEFFECT_DESC desc{};
    fx->GetDesc(&desc);
    for (pgfx::UINT t = 0; t < desc.Techniques; ++t) {
        char name[16];
        std::snprintf(name, sizeof name, "#%u", t);
        if (DxFailed(fx->SetTechnique(name))) continue;
        fx->Validate();
        pgfx::UINT passes = 0;
        if (DxSucceeded(fx->Begin(&passes, 0))) {
            for (pgfx::UINT p = 0; p < passes; ++p) fx->Pass(p);
            fx->End();
        }
    }
    fx->Release();
    return 0;
}
