#pragma once
// The launcher's eight screen modes and the rewrite of "vo.cfg".

namespace launcher {

struct ScreenMode {
    const char* text;
    int width, height, bits;
};
inline constexpr int kModeCount = 8;
inline constexpr ScreenMode kModes[kModeCount] = {
    {"640x480x16", 640, 480, 16},   {"800x600x16", 800, 600, 16},  {"1024x768x16", 1024, 768, 16},
    {"1280x960x16", 1280, 960, 16}, {"640x480x32", 640, 480, 32},  {"800x600x32", 800, 600, 32},
    {"1024x768x32", 1024, 768, 32}, {"1280x960x32", 1280, 960, 32},
};

// The first mode matching the settings' screenheight, screenwidth and
// bitdepth, else 0.
int CurrentModeIndex();

}  // namespace launcher

// Rewrites "vo.cfg" through "vo.bak": the ScreenWidth, ScreenHeight and
// BitDepth lines get the current mode and the six switch lines their
// settings; every other line is copied byte for byte. Keys the file lacks are
// not added. A missing "vo.cfg" (or a failed copy) writes nothing; a "vo.cfg"
// that will not open for writing is restored from "vo.bak". Each failure puts
// one line in "!error.txt".
void RewriteVideoSettings();
