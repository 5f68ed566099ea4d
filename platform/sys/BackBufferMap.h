#pragma once
// Where the back buffer lands in its window, and the way back from a window
// point to a back-buffer pixel.
//
// A full-screen window can be larger than the back buffer (a desktop that
// cannot switch to the asked size keeps its own): Present then scales the
// picture to the largest area of the same aspect ratio that fits, centred,
// with black bars on the two other sides. The mouse and the cursor report
// window points; everything the game draws or hit-tests is in back-buffer
// pixels, so window points pass through WindowToBackBuffer first.
#include "platform/sys/SysWindow.h"

namespace psys {

// A rectangle in window (or drawable) pixels, origin at the top left.
struct PresentArea {
    int x = 0, y = 0, width = 0, height = 0;
};

// The area a back buffer of bbWidth x bbHeight fills in a window of
// windowWidth x windowHeight: the whole window when the aspect ratios agree,
// else full width or full height, centred. Empty for an empty size.
PresentArea FitPresentArea(int bbWidth, int bbHeight, int windowWidth, int windowHeight);

// The back-buffer pixel under window pixel (wx, wy). False (and *bx, *by
// untouched) when the point is on a bar or outside the window.
bool WindowToBackBuffer(int bbWidth, int bbHeight, int windowWidth, int windowHeight, int wx, int wy, int* bx,
                        int* by);

// The graphics device records the back-buffer size of the window it presents
// to (0 x 0: nothing is presented there, window points are back-buffer points).
void SetWindowBackBufferSize(HWND hwnd, int width, int height);

// Window point (in SDL's window coordinates, as mouse events carry them) of
// `hwnd` to its back-buffer pixel, with the window's present size.
bool WindowPointToBackBuffer(HWND hwnd, int wx, int wy, int* bx, int* by);

// The cursor position over `hwnd` in back-buffer pixels. False when the
// cursor is not over the picture (a bar, another window) or the window is unknown.
bool GetCursorBackBufferPos(HWND hwnd, int* bx, int* by);

}  // namespace psys
