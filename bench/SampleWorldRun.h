#pragma once
// The real program run headless in this process on a copy of the sample data
// (the build's data folder), in a temporary folder, with `life` answering its
// life services; `cfgLines` are added to "vo.cfg" after the screen and world
// settings. False when the sample data is missing.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/GameStart.h"
#include "tests/support/TempDir.h"

namespace benchrun {

inline bool RunSampleWorld(const char* tag, const char* world, const std::string& cfgLines,
                           ProgramLifeServices& life) {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(GAME_BINARY_DIR) / "data";
    if (!fs::exists(data / "worlds" / "courtyard.w")) return false;
    testsupport::TempDataDir dir(tag);
    fs::copy(data, dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 1024\nScreenHeight 768\nrunworld " << world
            << "\nStartMenu 0\nAutoScreenshotTime 0\nSystemDebug 0\n" << cfgLines;
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    SetLifeServices(&life);
    GameMain(0, nullptr);
    SetLifeServices(nullptr);
    return true;
}

}  // namespace benchrun
