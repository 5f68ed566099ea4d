#pragma once
// The adapter's mode list on a display.
//
// A full-screen device opens at any listed size: where the display has that
// size the display switches to it; else the window covers the desktop and
// Present scales the back buffer into it (platform/sys/BackBufferMap.h). So
// the list holds every size the display reports plus the usual game sizes
// that fit inside the desktop, none larger than the device's largest
// render target, each in both display formats (R5G6B5 and X8R8G8B8).
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace pgfx {

// A size the display itself offers (its refresh rate in Hz, 0 when unknown).
struct DisplaySize {
    UINT width = 0, height = 0, refresh = 0;
};

// The usual sizes: 4:3 and 5:4 ones, then 16:9 and 16:10 ones.
extern const DisplaySize kUsualSizes[13];

// The mode list: the display's sizes (duplicates dropped), then each usual
// size that fits inside the desktop and that the display does not offer in
// any refresh rate (listed at the desktop's rate). Sizes beyond `maxSize` in
// either direction are left out. Sorted 16-bit modes first, then by width,
// height and refresh rate.
std::vector<D3DDISPLAYMODE> BuildAdapterModes(const std::vector<DisplaySize>& display, const DisplaySize& desktop,
                                              UINT maxSize);

// True when the display offers exactly width x height (a real mode switch).
bool DisplayOffersSize(const std::vector<DisplaySize>& display, UINT width, UINT height);

}  // namespace pgfx
