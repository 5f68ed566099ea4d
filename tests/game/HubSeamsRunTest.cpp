// The real program, headless on the sample data, through the seams GameStart
// installs: a texture that only the hub's preload list names is in the
// texture manager's table once the world runs; with `Debug` set the
// frame-150 line shows the device's texture memory against the figure at
// device creation; the gamma key actions, given through the engine's action
// query, move the camera's gamma and the device's ramp to the clamp bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "game/CMainGame.h"
#include "game/GameStart.h"
#include "platform/gfx/GfxDevice.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "world/texture/ETextureMgr.h"

int GameMain(int argc, char** argv);

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// Named by CMainGame::CacheFiles and by nothing in the sample world.
constexpr const char* kPreloadOnly = "spr_krew_podloga3.tga";
// The figure the test gives as the memory at device creation: away from the
// device's own, so that the line's difference shows which two it subtracts.
constexpr int kCreationMB = 700;

constexpr int kActionGammaUp = 22;
constexpr int kActionGammaDown = 23;

// The program's engine services with the gamma keys held by the test.
class GammaKeys final : public ProgramEngineServices {
public:
    bool IsKeyboardAcquired() override { return true; }
    bool IsActionDown(int action) override {
        if (action == kActionGammaUp) return up;
        if (action == kActionGammaDown) return down;
        return ProgramEngineServices::IsActionDown(action);
    }
    bool up = false, down = false;
};

bool TextureLoaded(const char* name) {
    for (int slot = 1; slot < ETextureMgr::kSlots; ++slot)
        if (const strtexture* r = TextureMgr.Record(slot))
            if (std::strcmp(r->name, name) == 0) return true;
    return false;
}

std::string MemoryLine() {
    for (int i = Console::kScrollLines - 1; i >= 0; --i)
        if (std::strncmp(Console::Line(i), "Vid Memory resource usage: ", 27) == 0) return Console::Line(i);
    return "";
}

struct Ramp {
    float gamma = 0;
    pgfx::D3DGAMMARAMP device{};
};

class SeamsLife final : public ProgramLifeServices {
public:
    explicit SeamsLife(GammaKeys& keys) : m_keys(keys) {}
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 8000) RequestQuit();  // the world never ran long enough
        const uint32_t frames = MainGame.m_dwFrames;
        if (frames == 0) return;
        if (frames < 150) {
            g_Settings.g_iTextureMemoryMB = kCreationMB;
            preloadSeen = preloadSeen || TextureLoaded(kPreloadOnly);
            return;
        }
        if (line.empty()) {
            line = MemoryLine();
            stored = MainGame.m_iTextureMemoryMB;
            if (Engine.m_pDevice) deviceMB = int(Engine.m_pDevice->GetAvailableTextureMem() >> 20);
        }
        if (frames < 160) return;
        if (phase == 0) {
            m_keys.up = true;
            if (Camera.GetGamma() >= 3.0f || frames > 3000) Take(top), m_keys.up = false, m_keys.down = true, phase = 1;
        } else if (phase == 1) {
            if (Camera.GetGamma() <= 0.2f || frames > 6000) Take(bottom), m_keys.down = false, phase = 2;
        } else {
            RequestQuit();
        }
    }
    void Take(Ramp& r) {
        r.gamma = Camera.GetGamma();
        if (Engine.m_pDevice) Engine.m_pDevice->GetGammaRamp(&r.device);
    }

    int updates = 0, phase = 0;
    bool preloadSeen = false;
    std::string line;
    int stored = -1, deviceMB = -1;
    Ramp top, bottom;

private:
    GammaKeys& m_keys;
};

// The ramp entry for an index at a gamma, as a calibrated curve x^(1/g).
int RampAt(int index, double gamma) { return int(std::pow(index / 255.0, 1.0 / gamma) * 65535.0); }

TEST(HubSeamsRun, PreloadsMemoryLineAndGammaKeysReachTheirOwners) {
    if (!fs::exists(kData / "worlds" / "courtyard.w")) GTEST_SKIP() << "needs the sample data in " << kData;
    testsupport::TempDataDir dir("hub-seams");
    testsupport::CopySampleData(kData, dir.path());
    {
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nrunworld worlds\\courtyard.w\nStartMenu 0\nAutoScreenshotTime 0\nDebug 1\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");

    GameStart();
    GammaKeys keys;
    Engine.SetServices(&keys);
    SeamsLife life(keys);
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    Engine.SetServices(nullptr);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(life.phase, 2) << "the world did not run through the gamma steps";

    EXPECT_TRUE(life.preloadSeen) << kPreloadOnly << " was not loaded by the hub's preloads";

    ASSERT_GT(life.deviceMB, 0);
    EXPECT_EQ(life.stored, life.deviceMB) << "frame 150 stores the device's available texture memory";
    EXPECT_EQ(life.line, "Vid Memory resource usage: " + std::to_string(kCreationMB - life.deviceMB));

    EXPECT_EQ(life.top.gamma, 3.0f);
    EXPECT_EQ(life.bottom.gamma, 0.2f);
    // Probes away from both ends of the ramp, where the two curves differ most.
    for (int i : {40, 128, 200}) {
        EXPECT_NEAR(life.top.device.green[i], RampAt(i, 3.0), 1) << "index " << i;
        EXPECT_NEAR(life.bottom.device.red[i], RampAt(i, 0.2), 1) << "index " << i;
        EXPECT_NEAR(life.bottom.device.blue[i], RampAt(i, 0.2), 1) << "index " << i;
    }
}

}  // namespace
