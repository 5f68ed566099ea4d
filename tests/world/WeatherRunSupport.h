#pragma once
// The grass and winter runs: the real program in this process, headless, on
// a copy of the sample data, taking screenshots of one view, each after the
// test has switched something off, so that a probe can compare what a pass
// drew with what lies under it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "game/GameStart.h"
#include "platform/d3dx/ImageDecode.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"

namespace weatherrun {

namespace fs = std::filesystem;

inline const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// One screenshot of a run: `before` when its turn comes (to switch something
// off), `capture` three frames later, just before the screenshot is asked
// for, in the frame it shows.
struct Step {
    std::function<void()> before, capture;
};
// `start` runs on the first drawn frame, `frame` on every drawn frame; the
// steps from frame `firstShotFrame` on, each once the screenshot before it
// is written.
struct Hooks {
    std::function<void()> start, frame;
    std::vector<Step> steps;
    int firstShotFrame = 150;
};

class ShotsLife : public ProgramLifeServices {
public:
    explicit ShotsLife(Hooks h) : hooks(std::move(h)) {}
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 6000) RequestQuit();
        if (!IsRenderingOn()) return;
        ++frames;
        if (frames == 1 && hooks.start) hooks.start();
        if (hooks.frame) hooks.frame();
        if (frames < hooks.firstShotFrame || Engine.m_bScreenshotRequest) return;
        if (step >= hooks.steps.size()) {
            RequestQuit();
            return;
        }
        Step& s = hooks.steps[step];
        if (wait < 0) {
            if (s.before) s.before();
            wait = 3;
        } else if (--wait == 0) {
            if (s.capture) s.capture();
            view = Camera.view;
            projection = Camera.projection;
            Engine.m_bScreenshotRequest = 1;
            ++step;
            wait = -1;
        }
    }
    Hooks hooks;
    int updates = 0, frames = 0, wait = -1;
    size_t step = 0;
    D3DXMATRIX view, projection;
};

struct Shots {
    bool ran = false;
    std::vector<d3dximg::ImageLevel> images;  // one a step
    D3DXMATRIX view, projection;              // at the last one
    std::string errorLog;
};

inline std::string ShotName(size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "d2_screen%04u.bmp", unsigned(i));
    return name;
}

// Runs the program on a copy of the sample data in `dir` with the world and
// extra "vo.cfg" lines given.
inline Shots RunShots(testsupport::TempDataDir& dir, const char* world, const std::string& cfgLines, Hooks hooks) {
    Shots out;
    if (!fs::exists(kData / "worlds" / "courtyard.w")) return out;
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld " << world
            << "\nStartMenu 0\nAutoScreenshotTime 0\nSystemDebug 0\n" << cfgLines;
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    const size_t steps = hooks.steps.size();
    GameStart();
    ShotsLife life(std::move(hooks));
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (code != 0 || life.step < steps) return out;
    out.images.resize(steps);
    for (size_t i = 0; i < steps; ++i)
        if (!testsupport::DecodeImageFile((dir.path() / ShotName(i)).string(), out.images[i])) return out;
    if (dir.exists("!error.txt")) out.errorLog = dir.read("!error.txt");
    // WEATHER_RUN_KEEP=<folder> keeps the screenshots, for a look.
    if (const char* keep = std::getenv("WEATHER_RUN_KEEP"))
        for (size_t i = 0; i < steps; ++i)
            fs::copy_file(dir.path() / ShotName(i), fs::path(keep) / (dir.path().filename().string() + "-" + ShotName(i)),
                          fs::copy_options::overwrite_existing);
    out.view = life.view;
    out.projection = life.projection;
    out.ran = true;
    return out;
}

// The screenshot pixel of a world point (false off screen).
inline bool Pixel(const Shots& s, const D3DXVECTOR3& p, int* x, int* y) {
    return rendertest::Project(p, s.view, s.projection, int(s.images[0].width), int(s.images[0].height), x, y);
}

}  // namespace weatherrun
