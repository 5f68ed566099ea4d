// The sample yard's gun emplacement in the real program: the game runs
// headless in this process on a copy of the sample data, its effect
// requests watched on their way to the effects manager. The copy moves the
// emplacement 1600 nearer, within hearing of the default camera. Once the
// hub has passed frame 100 it fires bursts of two to four tracers from its
// muzzle northwards, each with the near, detailed flashes and smoke, and its
// shot is played through the sound manager (OpenAL's null device).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "core/sound/SoundMgr.h"
#include "game/GameStart.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TempDir.h"


namespace {

namespace fs = std::filesystem;
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

struct Shot {
    float at;     // seconds of frames since frame 100
    float frame;  // the length of the frame that fired it
    D3DXVECTOR3 position, velocity;
    int detailedFlashes = 0, crossedFlashes = 0, smoke = 0;
};

struct Seen {
    std::vector<Shot> shots;
    bool done = false;
    bool waveCached = false;
    int oneShotsPlaying = 0;  // most at once, counted each frame
    EWorldObject* emplacement = nullptr;
    D3DXVECTOR3 emplacementPos{0, 0, 0};
};

Seen g_seen;
float g_clock = 0;

// The program's own engine seam, watching the effect requests on their way.
class WatchingEngine final : public ProgramEngineServices {
public:
    void AddEffect(const EffectDesc& e) override {
        if (EWorldObject* gun = g_seen.emplacement) {
            // A shot's flashes and smoke come before its tracer.
            if (e.kind == EFFECT_SPRITE && e.file) {
                if (e.lifetime == 0.3f && std::strncmp(e.file, "spr_strzal", 10) == 0) ++pending.detailedFlashes;
                if (std::strcmp(e.file, "spr_wylot.tga") == 0) ++pending.crossedFlashes;
                if (std::strcmp(e.file, "spr_dymek_1.tga") == 0) ++pending.smoke;
            }
            if (e.kind == EFFECT_TRACER && e.source == gun) {
                pending.at = g_clock;
                pending.frame = Engine.m_fFrameTime;
                pending.position = e.position;
                pending.velocity = e.velocity;
                g_seen.shots.push_back(pending);
                pending = Shot{};
            }
        }
        ProgramEngineServices::AddEffect(e);
    }
    Shot pending;
};

class FiringLife : public ProgramLifeServices {
public:
    int updates = 0;
    void HubUpdate() override {
        ProgramLifeServices::HubUpdate();
        if (++updates > 20000) RequestQuit();
        if (!g_seen.emplacement) {
            g_seen.emplacement = Engine.FindObjectByName("emplacement");
            if (g_seen.emplacement) g_seen.emplacementPos = g_seen.emplacement->m_vPos;
        }
        if (Engine.Game().FrameCounter() > 100) g_clock += Engine.m_fFrameTime;
        int playing = 0;
        for (ZVoSoundStruct* h = SoundMgr.Sounds(); h; h = h->next)
            if (h->oneShot && SoundMgr.IsSoundPlaying(h)) ++playing;
        if (playing > g_seen.oneShotsPlaying) g_seen.oneShotsPlaying = playing;
        // Two bursts: a pause of 3 s or more between shots, then one more.
        const std::vector<Shot>& s = g_seen.shots;
        for (size_t i = 1; i + 1 < s.size(); ++i)
            if (s[i].at - s[i - 1].at > 2.5f) {
                for (int k = 0; k < SoundMgr::kCacheEntries; ++k) {
                    const WaveCacheEntry& c = SoundMgr.CacheEntry(k);
                    if (c.used && std::strstr(c.fileName, "mg.wav")) g_seen.waveCached = true;
                }
                g_seen.done = true;
                RequestQuit();
                return;
            }
    }
};

std::string g_why;

void RunOnce() {
    static bool started = false;
    if (started) return;
    started = true;
    testsupport::TempDataDir dir("firing-run");
    testsupport::CopySampleData(kData, dir.path());
    {
        const fs::path world = dir.path() / "worlds" / "courtyard.w";
        std::ifstream in(world, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        const std::string far = "name emplacement\nxpos 400\nypos 0\nzpos -6900\n";
        if (size_t at = text.find(far); at != std::string::npos)
            text.replace(at, far.size(), "name emplacement\nxpos 400\nypos 0\nzpos -5300\n");
        else
            g_why = "the sample world has no emplacement at z -6900";
        std::ofstream(world, std::ios::binary) << text;
        std::ofstream cfg(dir.path() / "vo.cfg", std::ios::app);
        cfg << "\nScreenWidth 320\nScreenHeight 240\nrunworld worlds\\courtyard.w\nStartMenu 0\n"
               "AutoScreenshotTime 0\nSystemDebug 0\nDrawStencilShadows 0\n";
    }
    unsetenv("DRAVIK_INPUT_SCRIPT");
    GameStart();
    WatchingEngine engine;
    Engine.SetServices(&engine);
    FiringLife life;
    SetLifeServices(&life);
    const int code = GameMain(0, nullptr);
    SetLifeServices(nullptr);
    if (!g_why.empty()) return;
    if (code != 0 || !g_seen.done)
        g_why = "the program ended with " + std::to_string(code) + " after " + std::to_string(life.updates) +
                " hub updates and " + std::to_string(g_seen.shots.size()) + " shots";
}

}  // namespace

TEST(FiringRun, TheEmplacementFiresBurstsNorthwardsAndIsHeard) {
    if (!fs::exists(kData / "models" / "courtyard" / "emplacement.x")) GTEST_SKIP() << "no sample data";
    RunOnce();
    ASSERT_TRUE(g_why.empty()) << g_why;
    const std::vector<Shot>& s = g_seen.shots;

    // Bursts: shots 0.08 s apart (detailed), bursts parted by the pause
    // of 3 to 4 seconds; the first burst comes after the first pause.
    std::vector<int> bursts{1};
    EXPECT_GE(s[0].at, 3.0f - 0.01f);
    for (size_t i = 1; i < s.size(); ++i) {
        const float gap = s[i].at - s[i - 1].at;
        // A shot is due within the frame that passes its time (the clock
        // here may run a frame apart from the mesh's).
        const float late = s[i].frame + s[i - 1].frame + 0.01f;
        if (gap > 2.5f) {
            EXPECT_GE(gap, 3.0f - 0.01f);
            EXPECT_LE(gap, 4.0f + late);
            bursts.push_back(1);
        } else {
            EXPECT_LE(gap, 0.08f + late);
            ++bursts.back();
        }
    }
    bursts.pop_back();  // the run ends at the next burst's first shot
    ASSERT_GE(bursts.size(), 1u);
    for (int b : bursts) {
        EXPECT_GE(b, 2);
        EXPECT_LE(b, 4);
    }

    // From the muzzle, 60 ahead (north, -z) and 40 up of the emplacement,
    // within half the spread (10 and 5 degrees) of north.
    const D3DXVECTOR3 muzzle = g_seen.emplacementPos + D3DXVECTOR3(0, 40, -60);
    for (const Shot& shot : s) {
        EXPECT_NEAR(shot.position.x, muzzle.x, 0.05f);
        EXPECT_NEAR(shot.position.y, muzzle.y, 0.05f);
        EXPECT_NEAR(shot.position.z, muzzle.z, 0.05f);
        const D3DXVECTOR3 d = shot.velocity / 9000.0f;
        EXPECT_LT(d.z, -0.99f);
        EXPECT_LE(std::fabs(d.x), std::sin(5.05f * 3.14159265f / 180));
        EXPECT_LE(std::fabs(d.y), std::sin(2.55f * 3.14159265f / 180));
        // The camera stands within 8000: the detailed flashes and smoke.
        EXPECT_EQ(shot.detailedFlashes, 4);
        EXPECT_EQ(shot.crossedFlashes, 2);
        EXPECT_EQ(shot.smoke, 1);
    }

    // Within 6000 of the camera: the shot is played from the wave cache.
    EXPECT_TRUE(g_seen.waveCached);
    EXPECT_GE(g_seen.oneShotsPlaying, 1);
}
