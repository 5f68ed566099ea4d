// The adapter's mode list (see GfxModes.h).
#include "platform/gfx/GfxModes.h"

#include <algorithm>

namespace pgfx {

// Builds a display-mode list by passing the display's reported sizes and then the extra usual
// sizes through one local helper, which filters a size and adds it once per pixel format. A final
// sort sets the order, so the order in which sizes are added does not show in the result. No state
// is kept between calls.
const DisplaySize kUsualSizes[13] = {
    {640, 480, 0},   {800, 600, 0},   {1024, 768, 0},  {1152, 864, 0},  {1280, 960, 0},
    {1280, 1024, 0}, {1600, 1200, 0}, {1280, 720, 0},  {1366, 768, 0},  {1600, 900, 0},
    {1920, 1080, 0}, {1680, 1050, 0}, {1920, 1200, 0},
};

bool DisplayOffersSize(const std::vector<DisplaySize>& display, UINT width, UINT height) {
    return std::any_of(display.begin(), display.end(),
                       [&](const DisplaySize& d) { return d.width == width && d.height == height; });
}

std::vector<D3DDISPLAYMODE> BuildAdapterModes(const std::vector<DisplaySize>& display, const DisplaySize& desktop,
                                              UINT maxSize) {
    std::vector<D3DDISPLAYMODE> modes;
    auto add = [&](UINT w, UINT h, UINT hz) {
        if (w == 0 || h == 0 || w > maxSize || h > maxSize) return;
        for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
            const D3DDISPLAYMODE m{w, h, hz, f};
            const bool dup = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& e) {
                return e.Width == w && e.Height == h && e.RefreshRate == hz && e.Format == f;
            });
            if (!dup) modes.push_back(m);
        }
    };
    for (const DisplaySize& d : display) add(d.width, d.height, d.refresh);
    // The fit test needs both dimensions: on a 1366x768 desktop 1280x720 passes, while 1280x960 is
    // dropped for its height.
    for (const DisplaySize& u : kUsualSizes)
        if (u.width <= desktop.width && u.height <= desktop.height && !DisplayOffersSize(display, u.width, u.height))
            add(u.width, u.height, desktop.refresh);
    // No two entries are equal in all four fields after the duplicate check, so this comparison
    // gives one fixed order although std::sort is not stable.
    std::sort(modes.begin(), modes.end(), [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
        if (a.Format != b.Format) return a.Format > b.Format;  // R5G6B5 (23) before X8R8G8B8 (22)
        if (a.Width != b.Width) return a.Width < b.Width;
        if (a.Height != b.Height) return a.Height < b.Height;
        return a.RefreshRate < b.RefreshRate;
    });
    return modes;
}

}  // namespace pgfx
