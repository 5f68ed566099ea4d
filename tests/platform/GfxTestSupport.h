#pragma once
// A real device on a real window (offscreen under the tests' video driver),
// and the vertex layouts the tests draw with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/sys/SysWindow.h"

namespace gfxtest {

using namespace pgfx;

inline psys::LRESULT TestProc(psys::HWND h, psys::UINT m, psys::WPARAM w, psys::LPARAM l) {
    return psys::DefWindowProc(h, m, w, l);
}

struct RhwVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
    float x, y, z, rhw;
    uint32_t color;
};
constexpr DWORD kRhwFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

struct RhwTexVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr DWORD kRhwTexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct LitVertex {  // D3DFVF_XYZ | D3DFVF_NORMAL
    float x, y, z, nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

struct ColorVertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
    float x, y, z;
    uint32_t color;
};
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;

inline int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// Colours equal within `tol` per channel (alpha ignored: the back buffer is X8R8G8B8).
inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tol) {
    for (int s : {16, 8, 0})
        if (std::abs(Channel(got, s) - Channel(want, s)) > tol)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << (got & 0xFFFFFF) << " want 0x"
                                                 << (want & 0xFFFFFF);
    return ::testing::AssertionSuccess();
}

// A colour expected at a back-buffer pixel, within `tol` per channel.
struct Probe {
    int x, y;
    uint32_t want;
    int tol;
};

class DeviceFixture : public ::testing::Test {
public:
    static constexpr UINT kWidth = 64, kHeight = 48;

    void SetUp() override {
        static bool registered = false;
        if (!registered) {
            psys::WindowClass wc;
            wc.proc = TestProc;
            wc.name = "GfxTestClass";
            ASSERT_TRUE(psys::RegisterClass(wc));
            registered = true;
        }
        hwnd = psys::CreateWindow("GfxTestClass", "gfx test", psys::WS_EX_LEFT, psys::WS_POPUP | psys::WS_VISIBLE, 0,
                                  0, int(kWidth), int(kHeight));
        ASSERT_NE(hwnd, nullptr);
        d3d = GfxCreateInterface(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
    }

    void TearDown() override {
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        if (hwnd) psys::DestroyWindow(hwnd);
    }

    D3DPRESENT_PARAMETERS Params(bool windowed, UINT w = kWidth, UINT h = kHeight,
                                 D3DFORMAT depth = D3DFMT_D24S8) const {
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = w;
        p.BackBufferHeight = h;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.MultiSampleType = D3DMULTISAMPLE_NONE;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = windowed;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = depth;
        p.FullScreen_PresentationInterval = windowed ? 0 : D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }

    void CreateDevice(D3DPRESENT_PARAMETERS p) {
        params = p;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &dev),
                  D3D_OK);
        ASSERT_NE(dev, nullptr);
    }

    std::vector<uint32_t> Read(GfxPixelSource source = GFX_PIXELS_BACKBUFFER) {
        UINT w = 0, h = 0;
        dev->ReadPixels(source, nullptr, 0, &w, &h);
        std::vector<uint32_t> px(size_t(w) * h);
        EXPECT_EQ(dev->ReadPixels(source, px.data(), w, &w, &h), D3D_OK);
        width = w;
        return px;
    }
    uint32_t At(const std::vector<uint32_t>& px, int x, int y) const { return px[size_t(y) * width + size_t(x)]; }

    // One row of a table of scenes: the device back at its defaults (reset),
    // lighting off, cleared to `clear`; `draw` runs inside a scene and the
    // back buffer must hold each probe's colour.
    void DrawAndProbe(uint32_t clear, const std::function<void()>& draw, const std::vector<Probe>& probes) {
        D3DPRESENT_PARAMETERS p = params;
        ASSERT_EQ(dev->Reset(&p), D3D_OK);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clear, 1.0f, 0),
                  D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        draw();
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        std::vector<uint32_t> px = Read();
        for (const Probe& pr : probes)
            EXPECT_TRUE(Near(At(px, pr.x, pr.y), pr.want, pr.tol)) << "at (" << pr.x << ", " << pr.y << ")";
    }

    // A pre-transformed quad from (x0, y0) to (x1, y1), two triangles drawn as
    // a list in clockwise (front-facing) order.
    void RhwQuad(float x0, float y0, float x1, float y1, float z, uint32_t color) {
        RhwVertex v[6] = {{x0, y0, z, 1, color}, {x1, y0, z, 1, color}, {x1, y1, z, 1, color},
                          {x0, y0, z, 1, color}, {x1, y1, z, 1, color}, {x0, y1, z, 1, color}};
        dev->SetVertexShader(kRhwFvf);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(RhwVertex)), D3D_OK);
    }

    psys::HWND hwnd = nullptr;
    GfxInterface* d3d = nullptr;
    GfxDevice* dev = nullptr;
    D3DPRESENT_PARAMETERS params{};
    UINT width = 0;
};

inline uint32_t Rgb(double r, double g, double b) {
    auto q = [](double v) { return uint32_t(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0)); };
    return 0xFF000000u | (q(r) << 16) | (q(g) << 8) | q(b);
}

// Left-handed perspective with the device's depth range (0 at near, 1 at far).
inline D3DMATRIX Perspective(float zn, float zf) {
    D3DMATRIX m{};
    m.m[0][0] = 1.0f;
    m.m[1][1] = 1.0f;
    m.m[2][2] = zf / (zf - zn);
    m.m[2][3] = 1.0f;
    m.m[3][2] = -zn * zf / (zf - zn);
    return m;
}

inline D3DMATRIX Identity() {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

}  // namespace gfxtest
