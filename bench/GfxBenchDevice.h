/*
 * Opens a bare popup window, makes a graphics interface and then a device on it in the
 * constructor, and gives them back in reverse order in the destructor. A set-up that stops half
 * way keeps what it has made, and the destructor frees just those parts, so an owner only has to
 * test dev before drawing.
 */
#pragma once
// A square window and a windowed device on it (X8R8G8B8, D24S8 depth) for the
// graphics benchmarks. dev stays null when the window or device cannot be made.
#include "platform/gfx/GfxDevice.h"
#include "platform/sys/SysWindow.h"

namespace gfxbench {

inline psys::LRESULT BenchProc(psys::HWND h, psys::UINT m, psys::WPARAM w, psys::LPARAM l) {
    return psys::DefWindowProc(h, m, w, l);
}

struct BenchDevice {
    psys::HWND hwnd = nullptr;
    pgfx::GfxInterface* d3d = nullptr;
    pgfx::GfxDevice* dev = nullptr;

    BenchDevice(const char* className, const char* title, int size) {
        using namespace pgfx;
        psys::WindowClass wc;
        wc.proc = BenchProc;
        wc.name = className;
        psys::RegisterClass(wc);
        hwnd = psys::CreateWindow(className, title, 0, psys::WS_POPUP | psys::WS_VISIBLE, 0, 0, size, size);
        d3d = GfxCreateInterface(D3D_SDK_VERSION);
        // The interface may exist without a window, or the reverse; the destructor tests each one
        // by itself.
        if (!hwnd || !d3d) return;
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = UINT(size);
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev) != D3D_OK)
            dev = nullptr;
    }
    ~BenchDevice() {
        // The device goes before the interface that made it and the window it draws to.
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        if (hwnd) psys::DestroyWindow(hwnd);
    }
    // A copy would release the same device and destroy the same window twice.
    BenchDevice(const BenchDevice&) = delete;
    BenchDevice& operator=(const BenchDevice&) = delete;
};

}  // namespace gfxbench
