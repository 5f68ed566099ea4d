// The present area and the window-to-back-buffer mapping.
#include "platform/sys/BackBufferMap.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "platform/sys/SdlWindow.h"

namespace psys {

namespace {

// Back-buffer sizes by window; handles are never reused, so a stale entry
// of a destroyed window is never looked up again.
std::map<HWND, std::pair<int, int>> g_backBuffers;

}  // namespace

PresentArea FitPresentArea(int bbWidth, int bbHeight, int windowWidth, int windowHeight) {
    PresentArea a;
    if (bbWidth <= 0 || bbHeight <= 0 || windowWidth <= 0 || windowHeight <= 0) return a;
    const int64_t bw = bbWidth, bh = bbHeight, ww = windowWidth, wh = windowHeight;
    if (ww * bh <= wh * bw) {
        // The width is the limit: full width, bars above and below.
        a.width = windowWidth;
        a.height = int(std::clamp<int64_t>((bh * ww + bw / 2) / bw, 1, wh));
    } else {
        a.height = windowHeight;
        a.width = int(std::clamp<int64_t>((bw * wh + bh / 2) / bh, 1, ww));
    }
    a.x = (windowWidth - a.width) / 2;
    a.y = (windowHeight - a.height) / 2;
    return a;
}

bool WindowToBackBuffer(int bbWidth, int bbHeight, int windowWidth, int windowHeight, int wx, int wy, int* bx,
                        int* by) {
    const PresentArea a = FitPresentArea(bbWidth, bbHeight, windowWidth, windowHeight);
    if (a.width <= 0 || wx < a.x || wy < a.y || wx >= a.x + a.width || wy >= a.y + a.height) return false;
    // The pixel whose scaled footprint holds the centre of the window pixel.
    const int64_t x = ((2 * int64_t(wx - a.x) + 1) * bbWidth) / (2 * int64_t(a.width));
    const int64_t y = ((2 * int64_t(wy - a.y) + 1) * bbHeight) / (2 * int64_t(a.height));
    if (bx) *bx = int(std::min<int64_t>(x, bbWidth - 1));
    if (by) *by = int(std::min<int64_t>(y, bbHeight - 1));
    return true;
}

void SetWindowBackBufferSize(HWND hwnd, int width, int height) {
    if (width <= 0 || height <= 0)
        g_backBuffers.erase(hwnd);
    else
        g_backBuffers[hwnd] = {width, height};
}

bool WindowPointToBackBuffer(HWND hwnd, int wx, int wy, int* bx, int* by) {
    SDL_Window* window = GetSdlWindow(hwnd);
    if (!window) return false;
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    auto it = g_backBuffers.find(hwnd);
    const int bw = it != g_backBuffers.end() ? it->second.first : ww;
    const int bh = it != g_backBuffers.end() ? it->second.second : wh;
    return WindowToBackBuffer(bw, bh, ww, wh, wx, wy, bx, by);
}

bool GetCursorBackBufferPos(HWND hwnd, int* bx, int* by) {
    SDL_Window* window = GetSdlWindow(hwnd);
    if (!window || SDL_GetMouseFocus() != window) return false;
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return WindowPointToBackBuffer(hwnd, x, y, bx, by);
}

}  // namespace psys
