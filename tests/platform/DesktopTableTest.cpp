// The adapter's mode list on a display and the way from a window point back
// to a back-buffer pixel, as tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gfx/GfxModes.h"
#include "platform/sys/BackBufferMap.h"

namespace {

using pgfx::D3DDISPLAYMODE;
using pgfx::DisplaySize;

// "WxH@Hz" of each mode of one format, in list order.
std::string Sizes(const std::vector<D3DDISPLAYMODE>& modes, pgfx::D3DFORMAT format) {
    // Modes of another format are skipped, and a space goes in before an entry once the string
    // holds something. No blank trails, so the result can be compared whole with a table string
    // such as "640x480@0 800x600@0".
    std::string out;
    for (const D3DDISPLAYMODE& m : modes) {
        if (m.Format != format) continue;
        if (!out.empty()) out += ' ';
        out += std::to_string(m.Width) + "x" + std::to_string(m.Height) + "@" + std::to_string(m.RefreshRate);
    }
    return out;
}

// BuildAdapterModes merges the display's own modes with a stock of usual sizes and returns them
// per format, ordered by width, then height, then rate. A stock size is added when both its width
// and its height fit the desktop and the size limit.
TEST(DesktopModes, DisplayModesPlusTheUsualSizesThatFitTheDesktop) {
    struct Case {
        const char* what;
        std::vector<DisplaySize> display;
        DisplaySize desktop;
        pgfx::UINT maxSize;
        const char* sizes;  // of each format, sorted
    };
    // An added size takes the desktop's refresh rate, while one the display reports keeps its own:
    // with a 75 Hz desktop, 640x480 comes out at 75 but 800x600 stays at 85. In the last case
    // 1280x720 is left out because 1280 exceeds the width of 1200, although 720 is far below 1920.
    const Case cases[] = {
        {"a virtual screen with one mode",
         {{1280, 1024, 0}},
         {1280, 1024, 0},
         4096,
         "640x480@0 800x600@0 1024x768@0 1152x864@0 1280x720@0 1280x960@0 1280x1024@0"},
        {"a panel with its native size only: 16:9 sizes fit, 1920x1200 and 1600x1200 do not",
         {{1920, 1080, 60}},
         {1920, 1080, 60},
         4096,
         "640x480@60 800x600@60 1024x768@60 1152x864@60 1280x720@60 1280x960@60 1280x1024@60 "
         "1366x768@60 1600x900@60 1680x1050@60 1920x1080@60"},
        {"a usual size the display offers keeps the display's rates; a duplicate is dropped",
         {{1024, 768, 75}, {1024, 768, 60}, {800, 600, 85}, {1024, 768, 75}},
         {1024, 768, 75},
         4096,
         "640x480@75 800x600@85 1024x768@60 1024x768@75"},
        {"an odd display size is listed; nothing beyond the largest render target",
         {{5120, 2880, 60}, {1000, 700, 60}},
         {5120, 2880, 60},
         4096,
         "640x480@60 800x600@60 1000x700@60 1024x768@60 1152x864@60 1280x720@60 1280x960@60 1280x1024@60 "
         "1366x768@60 1600x900@60 1600x1200@60 1680x1050@60 1920x1080@60 1920x1200@60"},
        {"a small limit leaves out sizes in either direction",
         {{1280, 1024, 0}},
         {1280, 1024, 0},
         1024,
         "640x480@0 800x600@0 1024x768@0"},
        {"a desktop narrower than a size but taller leaves it out",
         {{1200, 1920, 60}},
         {1200, 1920, 60},
         4096,
         "640x480@60 800x600@60 1024x768@60 1152x864@60 1200x1920@60"},
    };
    for (const Case& c : cases) {
        const std::vector<D3DDISPLAYMODE> modes = pgfx::BuildAdapterModes(c.display, c.desktop, c.maxSize);
        // Both formats are held to the same string, so a size or rate listed for one and missing
        // from the other fails here.
        EXPECT_EQ(Sizes(modes, pgfx::D3DFMT_X8R8G8B8), c.sizes) << c.what;
        EXPECT_EQ(Sizes(modes, pgfx::D3DFMT_R5G6B5), c.sizes) << c.what;
        // Both formats, 16-bit first.
        ASSERT_FALSE(modes.empty()) << c.what;
        // Equal lists for two formats make an even count. Sizes skips formats it is not asked for,
        // so a single stray entry in a third one would show up here and not in the strings above.
        EXPECT_EQ(modes.size() % 2, 0u) << c.what;
        EXPECT_EQ(modes.front().Format, pgfx::D3DFMT_R5G6B5) << c.what;
        EXPECT_EQ(modes.back().Format, pgfx::D3DFMT_X8R8G8B8) << c.what;
    }
}

TEST(DesktopModes, OnlyTheDisplaysOwnSizesSwitchTheDisplay) {
    // The match is exact in width and height. 1024x768 would fit on a 1280x1024 display and
    // appears in its mode list, yet the display does not offer it; 600x800 fails because the sides
    // are not interchangeable, and an empty list offers nothing.
    const std::vector<DisplaySize> display = {{1280, 1024, 0}, {800, 600, 60}};
    EXPECT_TRUE(pgfx::DisplayOffersSize(display, 1280, 1024));
    EXPECT_TRUE(pgfx::DisplayOffersSize(display, 800, 600));
    EXPECT_FALSE(pgfx::DisplayOffersSize(display, 1024, 768));
    EXPECT_FALSE(pgfx::DisplayOffersSize(display, 600, 800));
    EXPECT_FALSE(pgfx::DisplayOffersSize({}, 800, 600));
}

TEST(DesktopMapping, PresentAreaKeepsTheAspectRatioCentred) {
    struct Case {
        int bw, bh, ww, wh;
        psys::PresentArea area;
    };
    // The tighter direction fills the window and the other is scaled and centred. For 1024x768 in
    // 1280x1024 the full width gives 1280 * 768 / 1024 = 960 rows, and the 64 left over put y at
    // 32. An odd remainder leaves the extra row below, and a zero dimension on either side yields
    // an area of zeros, so nothing is divided by it.
    const Case cases[] = {
        {1024, 768, 1280, 1024, {0, 32, 1280, 960}},     // 4:3 on 5:4: bars above and below
        {1024, 768, 1920, 1080, {240, 0, 1440, 1080}},   // 4:3 on 16:9: bars at the sides
        {800, 600, 1024, 768, {0, 0, 1024, 768}},        // same aspect: the whole window
        {640, 480, 640, 480, {0, 0, 640, 480}},          // one to one
        {1280, 1024, 1024, 768, {32, 0, 960, 768}},      // scaled down
        {1366, 768, 1280, 1024, {0, 152, 1280, 720}},    // 1366 * 1280 / 768 rounds to 720 rows
        {1024, 768, 1281, 1024, {0, 31, 1281, 961}},     // 960.75 rounds up: 31 bar rows above, 32 below
        {0, 768, 1280, 1024, {0, 0, 0, 0}},
        {1024, 768, 1280, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const psys::PresentArea a = psys::FitPresentArea(c.bw, c.bh, c.ww, c.wh);
        const std::string at = std::to_string(c.bw) + "x" + std::to_string(c.bh) + " in " + std::to_string(c.ww) +
                               "x" + std::to_string(c.wh);
        EXPECT_EQ(a.x, c.area.x) << at;
        EXPECT_EQ(a.y, c.area.y) << at;
        EXPECT_EQ(a.width, c.area.width) << at;
        EXPECT_EQ(a.height, c.area.height) << at;
    }
}

TEST(DesktopMapping, WindowPointsMapToBackBufferPixelsBarsExcluded) {
    struct Case {
        // Back-buffer size, window size, then the window point to map.
        int bw, bh, ww, wh, wx, wy;
        bool inside;
        int bx, by;
    };
    // The bar offset is taken off before scaling: (100, 300) gives 100 * 1024 / 1280 = 80 and (300
    // - 32) * 768 / 960 = 214.4, hence 214. Plain truncation is not enough: row 333 on the
    // 1080-row window gives 236.8 and must land on 237. The corner rows check that the last shown
    // pixel still maps inside the buffer, to 1023 and 767, not one past it.
    const Case cases[] = {
        // 1024x768 on 1280x1024: rows 0-31 and 992-1023 are bars.
        {1024, 768, 1280, 1024, 0, 31, false, 0, 0},
        {1024, 768, 1280, 1024, 0, 32, true, 0, 0},
        {1024, 768, 1280, 1024, 1279, 991, true, 1023, 767},
        {1024, 768, 1280, 1024, 700, 992, false, 0, 0},
        {1024, 768, 1280, 1024, 100, 300, true, 80, 214},
        {1024, 768, 1280, 1024, 1280, 500, false, 0, 0},
        {1024, 768, 1280, 1024, -1, 500, false, 0, 0},
        // 1024x768 on 1920x1080: columns 0-239 and 1680-1919 are bars.
        {1024, 768, 1920, 1080, 239, 10, false, 0, 0},
        {1024, 768, 1920, 1080, 240, 10, true, 0, 7},
        {1024, 768, 1920, 1080, 1679, 1079, true, 1023, 767},
        {1024, 768, 1920, 1080, 1680, 500, false, 0, 0},
        {1024, 768, 1920, 1080, 960, 333, true, 512, 237},
        // One to one and scaled down.
        {640, 480, 640, 480, 17, 400, true, 17, 400},
        {640, 480, 640, 480, 639, 479, true, 639, 479},
        {1280, 1024, 1024, 768, 31, 100, false, 0, 0},
        {1280, 1024, 1024, 768, 32, 767, true, 0, 1023},
        {1280, 1024, 1024, 768, 991, 0, true, 1279, 0},
    };
    for (const Case& c : cases) {
        // A negative start value differs from each expected pixel, so the test can tell an output
        // that was left untouched from one set to 0.
        int bx = -7, by = -7;
        const bool inside = psys::WindowToBackBuffer(c.bw, c.bh, c.ww, c.wh, c.wx, c.wy, &bx, &by);
        const std::string at = std::to_string(c.bw) + "x" + std::to_string(c.bh) + " in " + std::to_string(c.ww) +
                               "x" + std::to_string(c.wh) + " at " + std::to_string(c.wx) + "," +
                               std::to_string(c.wy);
        EXPECT_EQ(inside, c.inside) << at;
        if (c.inside) {
            EXPECT_EQ(bx, c.bx) << at;
            EXPECT_EQ(by, c.by) << at;
        } else {
            // Callers may rely on this: when the result is false, the two outputs keep what they
            // held before the call.
            EXPECT_EQ(bx, -7) << at << ": a bar leaves the point alone";
            EXPECT_EQ(by, -7) << at;
        }
    }
}

}  // namespace
