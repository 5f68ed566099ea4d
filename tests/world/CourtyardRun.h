#pragma once
// One run of the real program in this process, headless, on a copy of the
// sample data: the courtyard at 640 x 480 with no start menu, no automatic
// screenshot and no stencil shadows, the test's life services standing in
// for the program's so that it can act between frames and take screenshots.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "game/GameStart.h"
#include "tests/support/ImageFile.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/world/RenderRunSupport.h"

namespace rendertest {

// Runs the program with `life`; `done`, `updates` and `step` are the life's
// own record, read once the program has ended. Decodes the first `count`
// screenshots into `shots`. `settings` are further "vo.cfg" lines. Answers
// why the run cannot be checked, or "".
inline std::string RunCourtyard(const char* tag, ProgramLifeServices& life, const bool& done, const int& updates,
                                const int& step, d3dximg::ImageLevel* shots, int count,
                                const char* settings = "") {
    namespace fs = std::filesystem;
    testsupport::TempDataDir dir(tag);
    testsupport::CopySampleData(fs::path(GAME_BINARY_DIR) / "data", dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 640\nScreenHeight 480\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\n"
            << settings;
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (code != 0 || !done)
        return "the program ended with " + std::to_string(code) + " after " + std::to_string(updates) +
               " hub updates, in step " + std::to_string(step);
    for (int i = 0; i < count; ++i) {
        const fs::path file = dir.path() / ("d2_screen000" + std::to_string(i) + ".bmp");
        if (!testsupport::DecodeImageFile(file.string(), shots[i])) return "no screenshot " + file.string();
    }
    return "";
}

// What a run leaves for the checks: the life's record, two screenshots and
// why the run cannot be checked ("" when it can).
template <class Seen>
struct CourtyardResult {
    Seen seen;
    d3dximg::ImageLevel shot[2];
    std::string why;
};

// The one run of `Life` (whose `seen` has `done`, beside its `updates` and
// `phase`) for all the checks of a test program.
template <class Life>
const auto& RunCourtyardOnce(const char* tag, const char* settings = "") {
    static CourtyardResult<decltype(Life::seen)> run;
    static bool started = false;
    if (!started) {
        started = true;
        Life life;
        run.why = RunCourtyard(tag, life, life.seen.done, life.updates, life.phase, run.shot, 2, settings);
        run.seen = life.seen;
    }
    return run;
}

// A life that takes the run's two screenshots: `seen` keeps the view and
// projection each was taken with (and `done`), beside the life's `updates`
// and `phase`.
template <class Seen>
class CourtyardLife : public ProgramLifeServices {
public:
    Seen seen;
    int updates = 0, phase = 0;
    float elapsed = 0;

protected:
    // Asks for screenshot `index` at the end of this frame.
    void Shoot(int index) {
        Engine.m_bScreenshotRequest = 1;
        seen.view[index] = Camera.view;
        seen.projection[index] = Camera.projection;
    }
    // The last step: once the screenshot asked for is written, the run is done.
    void FinishOnceShot() {
        if (Engine.m_bScreenshotRequest) return;
        seen.done = true;
        RequestQuit();
    }
};

// The mean colour round a world point in screenshot `shot` of a run.
template <class Seen>
uint32_t ProbeRun(const CourtyardResult<Seen>& r, int shot, const D3DXVECTOR3& p, bool* seen) {
    return ProbeShot(r.shot[shot], r.seen.view[shot], r.seen.projection[shot], p, seen);
}

}  // namespace rendertest
