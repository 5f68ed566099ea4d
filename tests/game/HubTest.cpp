// The game hub: start-up, the world entry and exit orders, the per-frame
// update with its gates and its cutscene branch, the overlays, the timed
// start-of-level events, the detail keys, music, the save block and the other
// hub services, all over recording managers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "ai/postacmgr.h"
#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "game/CMainGame.h"
#include "game/CMenu.h"
#include "game/CutsceneMgr.h"
#include "game/SaveMgr.h"
#include "player/CMulti.h"
#include "player/c_panel.h"
#include "player/itemmgr.h"
#include "tests/core/EEngineFakes.h"
#include "tests/game/HubRecorders.h"
#include "tests/support/TempDir.h"
#include "world/sky/lensflare.h"

using hubtest::Log;
using hubtest::g_log;

namespace {

// Stand-ins for a playing cutscene's scene and phase (only their addresses count).
int g_sceneTag, g_phaseTag;

// Fixture for the hub tests. MainGame, Engine, Menu, Multi and the managers' flags are globals
// that outlive a test, so the constructor puts the ones listed here back to a known state and
// installs the recording services. The destructor takes the services out again. A test that needs
// a different start changes the globals after creating the rig.
struct HubRig {
    HubRig() {
        g_Settings = GlobalSettings();
        g_log.clear();
        hubtest::g_setVars.clear();
        hubtest::g_hasPathFile = true;
        hubtest::g_knownDescription = true;
        level = strai();
        // Both pointers lead to the rig's own level block, so a test can edit r.level and the hub
        // sees the change. The destructor clears both before the block goes away.
        hubtest::g_level = &level;
        Gameai::m_pLevel = &level;
        Gameai::m_bStarted = 0;
        SetHubServices(&hub);
        Engine.SetServices(&engineServices);
        Engine.SetLifecycleServices(&lifecycle);
        Engine.SetGameServices(&game);
        Engine.m_bQuit = 0;
        Engine.m_bRenderingOn = 0;
        Engine.m_fFrameTime = 0.02f;
        // A neutral world name: it is neither of the two worlds that get a weapon in the timed
        // events, nor the village with its own preloads. Tests that need those overwrite it after
        // the rig is built.
        StrCopy(Engine.m_szWorldName, "worlds\\test.w");
        SaveMgr::m_bLoading = SaveMgr::m_bInputBlocked = SaveMgr::m_bRestored = 0;
        CutsceneMgr::m_pScene = nullptr;
        CutsceneMgr::m_pPhase = nullptr;
        Menu.m_bOpen = 0;
        Multi.m_iRole = 0;
        g_bInCutscene = 0;
        postacmgr::m_bEnabled = 0;
        itemmgr::m_bEnabled = 0;
        panel.m_fGrenadeCharge = 0;
        lensflare.m_bEnabled = 0;
        CMainGame& g = MainGame;
        // The rig starts as if Init had already run, because Update and Render do nothing while
        // this is 0.
        g.m_bStarted = 1;
        g.m_dwFrames = 0;
        g.m_bCharactersReady = 0;
        // With no music name and no looping sound handle, a music stop logs just the four rows of
        // kMusicStop. A handle left over from another test would add a StopSound row.
        g.m_szMusicName[0] = 0;
        g.m_iLoopingMusic = 0;
        g.m_bRaiseLatch = g.m_bLowerLatch = 0;
        g.m_fExplosionCountdown = 15.0f;
        g.m_Player.m_bMissionFailed = 0;
    }
    // The body runs before the members are destroyed, so the globals let go of hub, lifecycle,
    // engineServices, game and level while these still exist.
    ~HubRig() {
        // World objects go first, while the payload factory and the services they were made with
        // are still installed. A test's factory and object log must therefore be declared before
        // its rig.
        Engine.DeleteWorldObjects(true);
        Engine.SetPayloadFactory(nullptr);
        Engine.SetServices(nullptr);
        Engine.SetLifecycleServices(nullptr);
        Engine.SetGameServices(nullptr);
        SetHubServices(nullptr);
        hubtest::g_level = nullptr;
        Gameai::m_pLevel = nullptr;
        CutsceneMgr::m_pScene = nullptr;
        CutsceneMgr::m_pPhase = nullptr;
        Engine.m_bQuit = 0;
        g_Settings = GlobalSettings();
    }
    // Makes the hub take its cutscene branch. The tags are not real scenes or phases, so nothing
    // may read through these pointers.
    void PlayCutscene() {
        CutsceneMgr::m_pScene = reinterpret_cast<strscene*>(&g_sceneTag);
        CutsceneMgr::m_pPhase = reinterpret_cast<strphase*>(&g_phaseTag);
    }
    // The log without the timed events' per-frame rows.
    static Log WithoutTimedRows() {
        // Drops two exact strings and keeps the order of the rest. During the first frames the
        // timed events log these rows on each update, which would otherwise appear in every
        // comparison of manager order. Tests that must prove the timed events did not run compare
        // g_log itself.
        Log out;
        for (const std::string& e : g_log)
            if (e != "Console.AdvanceLoading 1" && e != "Gameai.Unset dive") out.push_back(e);
        return out;
    }

    // Declared first, so it is created before the other members and removed after them.
    testsupport::TempDataDir dir{"hub"};
    strai level;
    testsupport::InertSeams seams;
    testsupport::InertGameServices game;
    hubtest::RecordingHub hub;
    hubtest::RecordingLifecycle lifecycle;
    hubtest::RecordingEngineServices engineServices;
};

// Compares whole lines, so the text must match exactly, and looks through the entire scroll buffer
// because the position of the line does not matter.
bool ConsoleHas(const std::string& text) {
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (text == Console::Line(i)) return true;
    return false;
}

// Music stop as every StartMusic begins.
const Log kMusicStop = {"SoundMgr.StopMusic", "SoundMgr.DeleteMusic", "SoundMgr.SetMusicVolume",
                        "SoundMgr.SetMasterVolume"};

// Joins logs in the order given, which lets kMusicStop be placed in the middle of a longer
// expected sequence. An empty part adds nothing.
Log Concat(std::initializer_list<Log> parts) {
    Log out;
    for (const Log& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// Checks both ways out of Init: loading the world named in runworld, or entering the menu scene
// when StartMenu is set. The flags are first set to the opposite of what Init must leave behind,
// so the checks cannot pass on old values.
TEST(Hub, InitRunsItsOrderAndStartsTheWorldOrTheMenuScene) {
    HubRig r;
    g_Settings.raporttechs = 1;
    MainGame.m_bStarted = 0;
    StrCopy(g_Settings.runworld, "worlds\\a.w");
    Engine.m_bRenderingOn = 1;
    MainGame.Init();
    EXPECT_EQ(MainGame.m_bStarted, 1);
    EXPECT_FLOAT_EQ(MainGame.m_fExplosionCountdown, 15.0f);
    EXPECT_EQ(Engine.m_bRenderingOn, 0);
    // The listener row shows the y coordinate cast to an integer. -100000000 is exactly
    // representable as a float, so the text has no rounding in it.
    const Log want = {"CmdMgr.SetDefaultConfig", "CmdMgr.LoadCfg", "Gameai.Init", "postacmgr.LoadDescriptions",
                      "SoundMgr.SetListenerPosition -100000000", "CutsceneMgr.Init",
                      "WorldMgr.LoadWorld worlds\\a.w"};
    EXPECT_EQ(g_log, want);
    const std::string techs = r.dir.read("!techs.txt");
    const size_t a = techs.find("CMainGame::Init()");
    const size_t b = techs.find("gameai init OK");
    const size_t c = techs.find("exiting CMainGame::Init");
    // The npos checks are needed as well as the order: npos is the largest size_t, so a missing
    // last line would still satisfy b < c.
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b && b < c);

    Engine.StartWorld("");  // leave the world again
    g_log.clear();
    // The test leaves runworld as it was, so this also shows that StartMenu takes precedence over
    // a named world.
    g_Settings.StartMenu = 1;
    MainGame.Init();
    EXPECT_EQ(g_log.back(), "Menu.EnterMenuScene");
    // rfind with position 0 can match only at the start of the string, which makes it a prefix
    // test. It catches a load of any world, whatever its name.
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(),
                            [](const std::string& e) { return e.rfind("WorldMgr.LoadWorld", 0) == 0; }),
              0);
}

// A fresh entry with a level block. The winter flag accounts for the Snow.Init row and
// startCutscene for the CutsceneMgr.Start row; the next test has no level block and expects
// neither.
TEST(Hub, EnterWorldRunsItsOrder) {
    HubRig r;
    g_Settings.raporttechs = 1;
    r.level.winter = 1;
    StrCopy(r.level.startCutscene, "intro");
    MainGame.m_dwFrames = 42;
    MainGame.OnEnterWorld();
    // The order matters as well as the rows. The flare suffix appears on stage 9 and not on stage
    // 8, so the lens flare must be enabled between those two loading screens.
    const Log want = {
        "itemmgr.LoadItems",        "Multi.OnEnterWorld",       "Player.OnEnterWorld",
        "postacmgr.OnEnterWorld",   "panel.LoadTextures",       "SnowClouds.Init",
        "Menu.OnEnterWorld",        "LA.OnEnterWorld",          "Gameai.OnEnterWorld",
        "PathMgr.OnEnterWorld",     "lensflare.Init",           "CutsceneMgr.OnEnterWorld",
        "Console.DrawLoadingScreen 7", "itemmgr.ReadObjects",   "postacmgr.ReadObjects",
        "Console.DrawLoadingScreen 8", "Console.DrawLoadingScreen 9 (flare on)",
        "objective.Init",           "Snow.Init",                "CutsceneMgr.Start intro",
        "MouseFilter.SetSmoothing", "Player.RestoreInventory",
    };
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(MainGame.m_dwFrames, 0u);
    EXPECT_EQ(MainGame.m_bCharactersReady, 1);
    EXPECT_EQ(itemmgr::m_bEnabled, 1);
    EXPECT_EQ(postacmgr::m_bEnabled, 1);
    // After a fresh entry rendering and the scripts are still off. UpdateTimedEvents switches both
    // on at frame 100, as TimedEventsFireAtTheirFrames checks.
    EXPECT_EQ(Engine.m_bRenderingOn, 0);
    EXPECT_EQ(Gameai::m_bStarted, 0);
    const std::string techs = r.dir.read("!techs.txt");
    EXPECT_NE(techs.find("Cutscene \"intro\" launch"), std::string::npos);
    EXPECT_NE(techs.find("EEngine::CacheAllMeshActionParams()"), std::string::npos);
}

// Covers two separate conditions in one entry: a null level pointer, which OnEnterWorld must
// survive, and a load in progress, which changes what is switched on at the end.
TEST(Hub, EnterWorldFromASaveOrWithoutALevelBlock) {
    HubRig r;
    g_Settings.raporttechs = 1;
    Gameai::m_pLevel = nullptr;  // no level block: no snow, no start cutscene
    SaveMgr::m_bLoading = 1;
    MainGame.OnEnterWorld();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Snow.Init"), 0);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(),
                            [](const std::string& e) { return e.rfind("CutsceneMgr.Start", 0) == 0; }),
              0);
    // While a save is loading, the scripts and rendering are on as soon as the entry returns,
    // instead of waiting for frame 100.
    EXPECT_EQ(Gameai::m_bStarted, 1);
    EXPECT_EQ(Engine.m_bRenderingOn, 1);
    EXPECT_EQ(postacmgr::m_bEnabled, 0);  // the load switches the characters on itself
    EXPECT_EQ(r.dir.read("!techs.txt").find("EEngine::CacheAllMeshActionParams()"), std::string::npos);
}

// The frame counter, the restored flag and the music name start with non-empty values, so the
// checks at the end prove that the exit resets them.
TEST(Hub, ExitWorldRunsItsOrder) {
    HubRig r;
    MainGame.m_dwFrames = 77;
    SaveMgr::m_bRestored = 1;
    StrCopy(MainGame.m_szMusicName, "music\\a.ogg");
    MainGame.OnExitWorld();
    // Lying items are deleted before itemmgr.Release, and the item descriptions are freed last of
    // all. The music stop has no StopSound row because the rig holds no looping sound.
    const Log want = Concat({
        {"panel.SetCenterMessage (null)", "Player.RememberInventory", "lensflare.Release", "SaveMgr.ReleaseThumbnail",
         "CutsceneMgr.OnExitWorld", "PathMgr.OnExitWorld", "Gameai.OnExitWorld", "LA.OnExitWorld"},
        kMusicStop,
        {"Menu.OnExitWorld", "SnowClouds.Release", "panel.Release", "Snow.Release", "bronie.Release",
         "postacmgr.OnExitWorld", "itemmgr.DeleteLying", "itemmgr.Release", "PathMgr.FreeAll", "weapmgr.ClearAll",
         "objective.Init", "Player.OnExitWorld", "Multi.OnExitWorld", "itemmgr.FreeDescriptions"},
    });
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(MainGame.m_dwFrames, 0u);
    EXPECT_EQ(SaveMgr::m_bRestored, 0);
    EXPECT_STREQ(MainGame.m_szMusicName, "");
}

// Each gate alone must stop the whole update: no manager is called and the frame counter stays at
// 0.
TEST(Hub, UpdateGates) {
    struct Case {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and receive the
        // rig as an argument.
        void (*set)(HubRig&);
    };
    const Case cases[] = {
        {"UpdateMainGame off", [](HubRig&) { g_Settings.UpdateMainGame = 0; }},
        {"no focus", [](HubRig& r) { r.engineServices.m_focus = false; }},
        {"not started", [](HubRig&) { MainGame.m_bStarted = 0; }},
        {"quit set", [](HubRig&) { hubtest::g_setVars.insert("quit"); }},
    };
    for (const Case& c : cases) {
        // A new rig for each case resets the settings and the set variables, so one closed gate
        // cannot hide whether the next one works.
        HubRig r;
        c.set(r);
        MainGame.Update();
        EXPECT_TRUE(g_log.empty()) << c.what;
        EXPECT_EQ(MainGame.m_dwFrames, 0u) << c.what;
        // The quit variable must also be passed on to the engine as m_bQuit. The other gates just
        // skip the frame and leave it at 0.
        EXPECT_EQ(Engine.m_bQuit, std::string(c.what) == "quit set" ? 1 : 0) << c.what;
    }
}

// Runs the normal branch three times: with everything on, with the individual switches off, and
// with GameRunning off.
TEST(Hub, UpdateRunsTheManagersInOrderUnderTheirGates) {
    HubRig r;
    // The rig leaves this at 0; in the program OnEnterWorld sets it.
    MainGame.m_bCharactersReady = 1;
    MainGame.Update();
    const Log all = {"Player.DispatchInput", "Camera.Update",    "Player.Update",     "Snow.Update",
                     "itemmgr.Update",       "Gameai.Update",    "postacmgr.Update",  "weapmgr.Update",
                     "lensflare.Update",     "SnowClouds.Update", "LA.Update",        "panel.Update",
                     "Multi.Update"};
    EXPECT_EQ(HubRig::WithoutTimedRows(), all);
    EXPECT_EQ(MainGame.m_dwFrames, 1u);
    // The value is the engine's frame time from the rig, which Update copies into the hub.
    EXPECT_FLOAT_EQ(MainGame.m_fFrameTime, 0.02f);

    g_log.clear();
    // Eight switches remove nine of the thirteen rows, because both input dispatch and the
    // player's update disappear. The camera, the snow clouds, the panel and multiplayer have no
    // switch among these.
    g_Settings.UpdatePlayer = g_Settings.drawsnow = g_Settings.UpdateItemMgr = g_Settings.UpdateAI = 0;
    g_Settings.UpdateModels = g_Settings.UpdateWeapMgr = g_Settings.UpdateLensFlare = g_Settings.UpdateLA = 0;
    MainGame.Update();
    EXPECT_EQ(HubRig::WithoutTimedRows(), (Log{"Camera.Update", "SnowClouds.Update", "panel.Update", "Multi.Update"}));

    // The game is not running (objectives screen): only the HUD and multiplayer.
    g_log.clear();
    // Resetting the whole block turns the eight switches back on, so the short log that follows is
    // due to GameRunning alone.
    g_Settings = GlobalSettings();
    g_Settings.GameRunning = 0;
    MainGame.Update();
    EXPECT_EQ(HubRig::WithoutTimedRows(), (Log{"Player.DispatchInput", "panel.Update", "Multi.Update"}));
}

// Three states that replace the normal update, each in its own scope so that its rig is destroyed
// before the next is built.
TEST(Hub, CutscenesMenuAndMissionFailure) {
    {
        HubRig r;
        r.PlayCutscene();
        g_Settings.UpdateAI = g_Settings.UpdateWeapMgr = 0;  // the cutscene branch ignores these
        MainGame.Update();
        // The cutscene branch has its own order: scripts come first and the weapon manager last.
        // Input, camera, player, panel and multiplayer are left out.
        EXPECT_EQ(HubRig::WithoutTimedRows(), (Log{"Gameai.Update", "CutsceneMgr.Update", "Snow.Update",
                                                  "lensflare.Update", "SnowClouds.Update", "weapmgr.Update"}));
        EXPECT_EQ(MainGame.m_dwFrames, 1u);  // cutscenes do not stop the counter
    }
    {
        HubRig r;
        Menu.m_bOpen = 1;
        MainGame.Update();
        // This compares the raw log on purpose. With the timed rows not filtered out, it also
        // proves that no timed event ran behind the menu.
        EXPECT_EQ(g_log, (Log{"Player.DispatchInput", "Menu.Update", "panel.Update", "Multi.Update"}));
        EXPECT_EQ(MainGame.m_dwFrames, 0u);  // the menu holds the start-of-level events
    }
    {
        HubRig r;
        MainGame.m_Player.m_bMissionFailed = 1;
        g_bInCutscene = 1;  // no input during a scripted sequence
        MainGame.Update();
        // A failed mission stops the world's managers, but the player, the panel and multiplayer
        // go on updating. The missing DispatchInput row comes from g_bInCutscene.
        EXPECT_EQ(HubRig::WithoutTimedRows(), (Log{"Player.Update", "panel.Update", "Multi.Update"}));
        EXPECT_EQ(MainGame.m_dwFrames, 1u);
    }
}

// Drives UpdateTimedEvents directly for 320 calls, past the latest expected event at 300, and
// notes the call at which each log entry first appears. Nothing else in the loop touches the frame
// counter, so call n is frame n. The upper-case world name shows that the comparison ignores case.
TEST(Hub, TimedEventsFireAtTheirFrames) {
    struct Case {
        const char* world;
        bool restored;
        int weaponFrame;      // 0: never
        int charactersFrame;  // the characters manager switched on
        bool jumps;
    };
    for (const Case& c : {Case{"worlds\\wioska.w", false, 100, 152, true}, Case{"WORLDS\\TRENCHES.W", false, 300, 152, true},
                          Case{"worlds\\other.w", false, 0, 152, true}, Case{"worlds\\wioska.w", true, 0, 240, false}}) {
        HubRig r;
        // Must follow the rig, whose constructor writes its own world name.
        StrCopy(Engine.m_szWorldName, c.world);
        SaveMgr::m_bRestored = c.restored ? 1 : 0;
        std::map<std::string, int> first;
        std::map<std::string, int> count;
        int renderFrame = 0, scriptsFrame = 0, charactersFrame = 0;
        for (int n = 1; n <= 320; ++n) {
            // Emptied before each call, so whatever is in the log afterwards belongs to frame n.
            g_log.clear();
            MainGame.UpdateTimedEvents();
            for (const std::string& e : g_log) {
                if (!first.count(e)) first[e] = n;
                ++count[e];
            }
            // These three changes are flags and not log rows, so they are sampled after each call.
            // The zero test keeps the first frame at which the flag was seen.
            if (Engine.m_bRenderingOn && !renderFrame) renderFrame = n;
            if (Gameai::m_bStarted && !scriptsFrame) scriptsFrame = n;
            if (postacmgr::m_bEnabled && !charactersFrame) charactersFrame = n;
        }
        EXPECT_EQ(first["PathMgr.Load"], 60) << c.world;
        // 99 fits one step on each frame from 1 to 99, with the loading block ended on frame 100.
        EXPECT_EQ(count["Console.AdvanceLoading 1"], 99) << c.world;
        EXPECT_EQ(first["Console.EndLoadingBlock"], 100) << c.world;
        EXPECT_EQ(renderFrame, 100) << c.world;
        EXPECT_EQ(scriptsFrame, 100) << c.world;
        // 149 fits one row on each frame before 150, the frame of the jump. The count is the same
        // for a restored game, which does not jump.
        EXPECT_EQ(count["Gameai.Unset dive"], 149) << c.world;
        // Indexing a map with a missing key inserts 0, which is why 0 in the table stands for an
        // event that never came.
        EXPECT_EQ(first["bronie.SelectSlot 1"], c.weaponFrame) << c.world;
        EXPECT_EQ(count["Player.Jump"], c.jumps ? 1 : 0) << c.world;
        if (c.jumps) {
            EXPECT_EQ(first["Player.Jump"], 150);
        }
        // A restored game gets its characters at frame 240 instead of 152, and has no weapon
        // selection, no jump and no centre message reset.
        EXPECT_EQ(charactersFrame, c.charactersFrame) << c.world;
        EXPECT_EQ(count["panel.SetCenterMessage (null)"], c.restored ? 0 : 1) << c.world;
    }
}

// Action 16 raises the detail level and action 15 lowers it, within 0 to 2. Latches make a held
// key count once, and the configuration is saved only when the level really changes.
TEST(Hub, DetailKeysActOncePerPress) {
    HubRig r;
    g_Settings.DetailLevel = 1;
    r.engineServices.m_keys[16] = true;
    for (int i = 0; i < 3; ++i) MainGame.Update();  // held: one step
    EXPECT_EQ(g_Settings.DetailLevel, 2);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "CmdMgr.SaveCfg"), 1);

    r.engineServices.m_keys[16] = false;
    // The hub has to see one update with the key up, or the latch stays set and the next press is
    // ignored.
    MainGame.Update();
    r.engineServices.m_keys[16] = true;
    g_log.clear();
    MainGame.Update();  // a fresh press at the top: no change, no save
    EXPECT_EQ(g_Settings.DetailLevel, 2);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "CmdMgr.SaveCfg"), 0);

    r.engineServices.m_keys[16] = false;
    r.engineServices.m_keys[15] = true;
    Menu.m_bOpen = 1;  // the keys work with the menu open too
    for (int i = 0; i < 3; ++i) MainGame.Update();
    EXPECT_EQ(g_Settings.DetailLevel, 1);
    // The log was last cleared before the press at the top, which saved nothing, so this single
    // save belongs to the step from 2 to 1.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "CmdMgr.SaveCfg"), 1);

    // Down to 0, and a fresh press at the bottom changes nothing.
    for (int press = 0; press < 2; ++press) {
        // Release, update, press, update makes one fresh press. The first takes the level from 1
        // to 0 and saves; the second finds it at 0 and does neither.
        r.engineServices.m_keys[15] = false;
        MainGame.Update();
        r.engineServices.m_keys[15] = true;
        g_log.clear();
        MainGame.Update();
        EXPECT_EQ(g_Settings.DetailLevel, 0) << "press " << press;
        EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "CmdMgr.SaveCfg"), press == 0 ? 1 : 0) << "press " << press;
    }
}

// Every StartMusic call first stops what was playing. The ending then decides: .wav becomes a
// looping sound, .ogg is streamed. Names under four characters play nothing and are not stored.
TEST(Hub, StartMusicStreamsLoopsOrStops) {
    struct Case {
        const char* name;
        // With music off, a .wav is not even created, while an .ogg is started and then paused.
        // The name is stored in both cases, and SaveGame writes that name.
        bool musicOn;
        Log plays;            // after the stop
        const char* stored;   // the music name afterwards
    };
    const Case cases[] = {
        {nullptr, true, {}, ""},
        {"abc", true, {}, ""},  // too short: its trace line only
        {".ogg", true, {"SoundMgr.PlayMusic .ogg repeat", "SoundMgr.SetMusicVolume"}, ".ogg"},  // the shortest taken
        {"music\\w1\\theme.WAV", true,
         {"SoundMgr.CreateSound music\\w1\\theme.WAV", "SoundMgr.PlaySound 7 loop"}, "music\\w1\\theme.WAV"},
        {"music\\w1\\theme.ogg", true, {"SoundMgr.PlayMusic music\\w1\\theme.ogg repeat", "SoundMgr.SetMusicVolume"},
         "music\\w1\\theme.ogg"},
        {"music\\w1\\theme.wav", false, {}, "music\\w1\\theme.wav"},
        {"music\\w1\\theme.ogg", false,
         {"SoundMgr.PlayMusic music\\w1\\theme.ogg repeat", "SoundMgr.SetMusicVolume", "SoundMgr.PauseMusic"},
         "music\\w1\\theme.ogg"},
    };
    for (const Case& c : cases) {
        HubRig r;
        g_Settings.MusicOn = c.musicOn ? 1 : 0;
        MainGame.StartMusic(c.name);
        EXPECT_EQ(g_log, Concat({kMusicStop, c.plays})) << (c.name ? c.name : "null");
        EXPECT_STREQ(MainGame.m_szMusicName, c.stored);
    }
    HubRig r;
    g_Settings.raporttechs = 1;
    MainGame.StartMusic("abc");
    EXPECT_NE(r.dir.read("!techs.txt").find("Starting music abc"), std::string::npos);
    // The recorder's CreateSound returns 7, so the hub now holds handle 7 as its looping music.
    MainGame.StartMusic("a.wav");
    g_log.clear();
    MainGame.StartMusic(nullptr);  // the looping sound is stopped and forgotten
    // StopSound falls between DeleteMusic and the volume rows, so kMusicStop cannot be reused
    // here.
    EXPECT_EQ(g_log, (Log{"SoundMgr.StopMusic", "SoundMgr.DeleteMusic", "SoundMgr.StopSound 7",
                          "SoundMgr.SetMusicVolume", "SoundMgr.SetMasterVolume"}));
    EXPECT_EQ(MainGame.m_iLoopingMusic, 0);
}

// The block is a four-byte length, low byte first, followed by the characters of the music name
// without a terminator. Loading it also restarts the music and clears the grenade charge.
TEST(Hub, SaveBlockRoundTrip) {
    HubRig r;
    StrCopy(MainGame.m_szMusicName, "music\\w1\\theme.ogg");
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(MainGame.SaveGame(f));
    // The name music\w1\theme.ogg has 18 characters, so the block takes 22 bytes; a stored
    // terminator would make it 23.
    EXPECT_EQ(std::ftell(f), 4 + 18);
    std::rewind(f);
    unsigned char len[4];
    ASSERT_EQ(std::fread(len, 1, 4, f), 4u);
    EXPECT_EQ(len[0], 18);
    EXPECT_EQ(len[1] | len[2] | len[3], 0);

    std::rewind(f);
    // Both values are changed so that the checks after the load can only pass if LoadGame set
    // them.
    MainGame.m_szMusicName[0] = 0;
    panel.m_fGrenadeCharge = 3;
    g_log.clear();
    ASSERT_TRUE(MainGame.LoadGame(f));
    EXPECT_STREQ(MainGame.m_szMusicName, "music\\w1\\theme.ogg");
    EXPECT_EQ(panel.m_fGrenadeCharge, 0.0f);
    EXPECT_NE(std::find(g_log.begin(), g_log.end(), "SoundMgr.PlayMusic music\\w1\\theme.ogg repeat"), g_log.end());
    std::fclose(f);

    // A damaged block (negative length) is refused and changes nothing.
    f = std::tmpfile();
    // Four 0xFF bytes read as a signed 32-bit length give -1.
    const unsigned char bad[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    std::fwrite(bad, 1, 4, f);
    std::rewind(f);
    EXPECT_FALSE(MainGame.LoadGame(f));
    EXPECT_STREQ(MainGame.m_szMusicName, "music\\w1\\theme.ogg");
    std::fclose(f);
}

namespace {

// A mesh whose path-generation block can be switched on.
class PathMesh : public enginetest::FakeMesh {
public:
    using FakeMesh::FakeMesh;
    // Keeps what Engine.SetPathGenerationParams passes down and returns it on request, so the hub
    // can find the mesh whose block is switched on.
    void SetPathGenerationParams(const PathGenerationParams& p) override { m_path = p; }
    void GetPathGenerationParams(PathGenerationParams* out) const override { *out = m_path; }
    PathGenerationParams m_path;
};

class PathFactory : public enginetest::FakeFactory {
public:
    using FakeFactory::FakeFactory;
    MeshPayload* NewMesh() override { return new PathMesh(m_log, true); }
};

// Adds a mesh object and names it, since GeneratePaths and DeleteSelfDeleteObjects pick objects by
// name. Returns null if the engine could not add it, which callers should check.
EWorldObject* AddMesh(const char* name) {
    ObjectDesc d;
    d.type = OBJ_MESH;
    StrCopy(d.fileName, "models\\box.x");
    EWorldObject* o = Engine.AddObject(&d);
    if (o) Engine.SetObjectName(o, name);
    return o;
}

}  // namespace

// An existing path file is loaded; without one the graph is generated and then saved. The marker
// is deleted either way, but the mesh with the enabled block goes only after generating.
TEST(Hub, PathGraphAndMarkerObjects) {
    for (bool hasFile : {true, false}) {
        enginetest::Log objects;  // outlives the rig, which frees the objects
        // Also declared before the rig, because the rig's destructor deletes the objects and only
        // then removes the factory from the engine.
        PathFactory factory(objects);
        HubRig r;
        Engine.SetPayloadFactory(&factory);
        hubtest::g_hasPathFile = hasFile;
        EWorldObject* keep = AddMesh("wall");
        EWorldObject* marker = AddMesh("Generator_Sciezek_01");
        EWorldObject* seed = AddMesh("seed");
        ASSERT_TRUE(keep && marker && seed);
        PathGenerationParams p;
        p.m_bEnabled = 1;
        Engine.SetPathGenerationParams(seed, p);

        MainGame.GeneratePaths();
        EXPECT_TRUE(keep->m_bActive);
        EXPECT_FALSE(marker->m_bActive) << hasFile;  // markers go in both cases
        if (hasFile) {
            EXPECT_EQ(g_log, (Log{"PathMgr.Load"}));
            EXPECT_TRUE(seed->m_bActive);
        } else {
            EXPECT_EQ(g_log, (Log{"PathMgr.Generate", "PathMgr.Save"}));
            EXPECT_FALSE(seed->m_bActive);
            EXPECT_TRUE(ConsoleHas("Nie ma sciezek!"));
        }
    }
    enginetest::Log objects;
    PathFactory factory(objects);
    HubRig r;
    Engine.SetPayloadFactory(&factory);
    EWorldObject* a = AddMesh("self_delete");
    EWorldObject* b = AddMesh("self_delete");
    EWorldObject* c = AddMesh("wall");
    // Two objects share the name, so the deletion must not stop at the first match.
    MainGame.DeleteSelfDeleteObjects();
    EXPECT_FALSE(a->m_bActive);
    EXPECT_FALSE(b->m_bActive);
    EXPECT_TRUE(c->m_bActive);
}

// An unknown description ends the spawn after the failed add. Otherwise the character already has
// its name by FirstUpdate and gets its phase after that, and it must still face the way the caller
// asked.
TEST(Hub, SpawnCharacterKeepsTheGivenFacing) {
    HubRig r;
    Orientation o;
    o.FromYawPitchRoll(0.5f, 0, 0);
    hubtest::g_knownDescription = false;
    MainGame.SpawnCharacter("nobody", D3DXVECTOR3(0, 0, 0), o, "stoi", "x");
    EXPECT_EQ(g_log, (Log{"postacmgr.AddPostac nobody"}));

    g_log.clear();
    hubtest::g_knownDescription = true;
    MainGame.SpawnCharacter("soldier", D3DXVECTOR3(1, 2, 3), o, "patrol", "hans");
    EXPECT_EQ(g_log, (Log{"postacmgr.AddPostac soldier", "postacmgr.FirstUpdate hans", "postacmgr.SetFaza hans patrol"}));
    strpostac* c = postacmgr::m_pLastAdded;
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->facing.q.y, o.q.y);
    EXPECT_FLOAT_EQ(c->wantedFacing.q.w, o.q.w);
    const D3DXVECTOR3 v = c->wantedFacingVector;
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1.0f, 1e-5f);
    // A yaw of 0.5 turns the forward vector (0, 0, 1) to about (0.479, 0, 0.878), so x is the sine
    // of the angle.
    EXPECT_NEAR(v.x, std::sin(0.5f), 1e-4f);
}

// Explosions need the level's flag, an expired countdown and a frame number above 100. The point
// comes from the intersection test, and the effect does no damage.
TEST(Hub, RandomDistantExplosions) {
    HubRig r;
    r.level.randomExplosions = 1;
    // Less than one frame of 0.02 s, so the countdown cannot be what holds back the explosion on
    // frame 100.
    MainGame.m_fExplosionCountdown = 0.01f;
    MainGame.m_dwFrames = 99;  // frame 100 after this update: not yet
    MainGame.Update();
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Intersect"), 0);

    g_log.clear();
    MainGame.Update();  // frame 101
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Intersect"), 1);
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "weapmgr.AddEffect 8 damage 0"), 1);
    // Firing sets a new random delay of at least 2 and below 10.
    EXPECT_GE(MainGame.m_fExplosionCountdown, 2.0f);
    EXPECT_LT(MainGame.m_fExplosionCountdown, 10.0f);

    g_log.clear();
    r.hub.m_hits = false;  // a miss wastes the turn
    MainGame.m_fExplosionCountdown = 0;
    MainGame.Update();
    // Exactly one test even on a miss: the hub does not look for another point in the same frame.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Intersect"), 1);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(),
                            [](const std::string& e) { return e.rfind("weapmgr.AddEffect", 0) == 0; }),
              0);
}

// Before the start nothing is drawn. After it, the overlays come in a fixed order, with the menu
// replacing multiplayer while it is open.
TEST(Hub, RenderDrawsTheOverlaysInOrder) {
    HubRig r;
    MainGame.m_bStarted = 0;
    MainGame.Render();
    EXPECT_TRUE(g_log.empty());

    MainGame.m_bStarted = 1;
    r.PlayCutscene();
    Engine.m_fFps = 50.0f;
    g_Settings.SystemDebug = 1;
    g_Settings.DrawCameraCoordinates = 1;
    Multi.m_iRole = 1;
    MainGame.Render();
    // An m_fFps of 50 is drawn as 51, and the expected text depends on that.
    EXPECT_EQ(g_log, (Log{"Snow.Render", "CutsceneMgr.Render", "postacmgr.DebugDraw", "PathMgr.DebugDraw",
                          "panel.Render", "EFont.DrawText 51", "MemTracker.DrawCounters", "Multi.Render"}));
    // The second point is the position plus the direction: (1, 2, 3) + (0, 0, 1) = (1, 2, 4).
    EXPECT_TRUE(ConsoleHas("Pos: (1.00, 2.00, 3.00); look at: (1.00, 2.00, 4.00)"));

    g_log.clear();
    Menu.m_bOpen = 1;  // the menu hides the multiplayer overlay
    g_Settings.drawfps = 0;
    MainGame.Render();
    EXPECT_EQ(g_log.back(), "Menu.Render");
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), "Multi.Render"), 0);
}

TEST(Hub, ReleaseClearsTheFlags) {
    HubRig r;
    SaveMgr::m_bLoading = SaveMgr::m_bInputBlocked = SaveMgr::m_bRestored = 1;
    Engine.m_bRenderingOn = 1;
    MainGame.Release();
    EXPECT_EQ(g_log, (Log{"CutsceneMgr.Release", "postacmgr.FreeDescriptions"}));
    EXPECT_EQ(MainGame.m_bStarted, 0);
    // The OR is 0 only when all three flags are 0.
    EXPECT_EQ(SaveMgr::m_bLoading | SaveMgr::m_bInputBlocked | SaveMgr::m_bRestored, 0);
    EXPECT_EQ(Engine.m_bRenderingOn, 0);
    g_log.clear();
    MainGame.Update();  // nothing runs once released
    MainGame.Render();
    EXPECT_TRUE(g_log.empty());
}

namespace {

// Records what the world-entry preload asks for, by kind and file.
class CacheRecordingServices : public hubtest::RecordingEngineServices {
public:
    // The number in front of the file name marks the kind of request: 1 for a texture, 16 for a
    // wave, 4 for a mesh and 32 for a character.
    void CacheTexture(const char* f) override { m_cached.push_back(std::string("1 ") + f); }
    void CacheWave(const char* f) override { m_cached.push_back(std::string("16 ") + f); }
    std::vector<std::string> m_cached;
};

// Meshes and characters are preloaded by creating objects, not through the engine services. The
// factory therefore writes to the same list as CacheRecordingServices, which keeps one order
// across all kinds.
class CacheFactory : public enginetest::FakeFactory {
public:
    class Mesh : public enginetest::FakeMesh {
    public:
        Mesh(enginetest::Log& log, std::vector<std::string>& cached) : FakeMesh(log, true), m_cached(cached) {}
        // Records the request and reports success without calling the base class. The suffix makes
        // an unexpected centre flag fail the list comparison.
        bool Create(const char* file, bool centre) override {
            m_cached.push_back(std::string("4 ") + file + (centre ? "" : " (no centre)"));
            return true;
        }
        std::vector<std::string>& m_cached;
    };
    CacheFactory(enginetest::Log& log, std::vector<std::string>& cached) : FakeFactory(log), m_cached(cached) {}
    MeshPayload* NewMesh() override { return new Mesh(m_log, m_cached); }
    CharacterPayload* NewCharacter(const char* file, EWorldObject* owner) override {
        m_cached.push_back(std::string("32 ") + file);
        return FakeFactory::NewCharacter(file, owner);
    }
    std::vector<std::string>& m_cached;
};

}  // namespace

// Runs the preload for an ordinary world and for the village, whose files follow the shared ones.
// The lists are compared whole, so order and repeats count too.
TEST(Hub, CacheFilesPreloadsTheSharedFilesAndTheVillagesOwn) {
    const std::vector<std::string> shared = {
        "4 prefabs\\special\\luska.x", "4 prefabs\\bronie\\panzerfaust_granat.x", "1 spr_krew3_05.tga",
        "1 spr_smuga.tga", "1 spr_strzal0.tga", "1 spr_strzal1.tga", "1 spr_strzal2.tga", "1 spr_bryzg_maly0.tga",
        "1 spr_bryzg_maly1.tga", "1 spr_bryzg_maly2.tga", "1 spr_krew_podloga1.tga", "1 spr_krew_podloga2.tga",
        "1 spr_krew_podloga3.tga", "1 spr_krew_podloga4.tga", "1 spr_krew1.tga", "1 spr_krew2.tga", "1 spr_krew3.tga",
        "1 spr_krew4.tga", "1 spr_krew5.tga", "1 spr_krew6.tga", "1 spr_krew7.tga", "1 spr_krew8.tga",
        "1 spr_krew9.tga", "1 spr_krew10.tga", "1 spr_krew11.tga",
    };
    const std::vector<std::string> village = {
        "16 music\\w1\\na ratunek.wav", "16 music\\w1\\motory.wav", "16 music\\w1\\mg34.wav",
        "16 music\\w1\\cmentarz.wav", "16 sounds\\weapons\\raca.wav", "1 spr_rakietnica01.tga",
        "1 spr_halo_rakietnicy.tga", "32 models\\postacie\\kierowca\\kierowca.x",
        "32 models\\postacie\\topielec\\topielec.x",
    };
    for (const char* world : {"worlds\\test.w", "Worlds\\Wioska.w"}) {
        SCOPED_TRACE(world);
        CacheRecordingServices services;
        enginetest::Log objects;
        CacheFactory factory(objects, services.m_cached);
        HubRig r;
        // Replaces the services the rig has just installed, so it has to come after the rig.
        Engine.SetServices(&services);
        Engine.SetPayloadFactory(&factory);
        StrCopy(Engine.m_szWorldName, world);
        MainGame.CacheFiles();
        std::vector<std::string> want = shared;
        // Index 7 is the first letter after the seven characters of the folder part: t for test.w,
        // W for Wioska.w. The capitals also show that the village is recognised regardless of
        // case.
        if (world[7] == 'W') want.insert(want.end(), village.begin(), village.end());
        EXPECT_EQ(services.m_cached, want);
        int live = 0;
        for (int i = 0; i < EEngine::kMaxObjects; ++i) live += Engine.Slot(i)->m_bActive;
        EXPECT_EQ(live, 0) << "the objects made for the preload are deleted at once";
    }
}
