// The key-binding file loader on arbitrary bytes: every binding it leaves is
// a code the key state can hold, every option a finite number, the detail
// level in range; the action queries never read outside the key state.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/console/GlobalSettings.h"
#include "core/input/CmdMgr.h"
#include "fuzz/FuzzBaseSupport.h"

namespace {

std::string SaveDir() { return fuzzbase::PrivateDir() + "/save"; }
std::string CfgPath() { return SaveDir() + "/keys.cfg"; }

void RemoveSaveDir() {
    unlink(CfgPath().c_str());
    rmdir(SaveDir().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        ready = true;
        fuzzbase::UsePrivateDataRoot();
        mkdir(SaveDir().c_str(), 0700);
        std::atexit(RemoveSaveDir);  // runs before the data root is removed
    }
    FILE* f = std::fopen(CfgPath().c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);

    g_Settings = GlobalSettings{};
    CmdMgr.SetDefaultConfig();
    CmdMgr.LoadCfg();
    for (int a = 0; a < CmdMgr::kActions; ++a)
        for (int s = 0; s < 2; ++s)
            if (CmdMgr.bindings[a][s] < 0 || CmdMgr.bindings[a][s] >= CmdMgr::kCodes) std::abort();
    const GlobalSettings& g = g_Settings;
    if (!std::isfinite(g.MouseSensitivity) || !std::isfinite(g.MouseSmoothing) || !std::isfinite(g.MusicVolume) ||
        !std::isfinite(g.SoundVolume))
        std::abort();
    if (g.DetailLevel < 0 || g.DetailLevel > 2) std::abort();
    int down = 0;
    for (int a = -2; a < CmdMgr::kActions + 2; ++a)
        for (int offset : {-300, -1, 0, 9, 300}) down += CmdMgr.IsActionDown(a, offset);
    (void)down;
    fuzzbase::RemoveLogs();
    return 0;
}
