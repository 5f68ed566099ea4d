// The game hub: start-up and release, the fixed orders of entering and
// leaving a world, the per-frame update with its gates, the overlay pass, the
// key messages and the hub's save block.
#include "game/CMainGame.h"

#include <cstdio>
#include <string>

#include "ai/PathMgr.h"
#include "ai/postacmgr.h"
#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "game/CMenu.h"
#include "game/CutsceneMgr.h"
#include "game/Gameai.h"
#include "game/HubServices.h"
#include "game/SaveMgr.h"
#include "game/c_LevelAction.h"
#include "game/c_Objectives.h"
#include "player/CMulti.h"
#include "player/c_bronie.h"
#include "player/c_panel.h"
#include "player/itemmgr.h"
#include "player/weapmgr.h"
#include "world/weather/Snow.h"
#include "world/weather/SnowClouds.h"
#include "world/sky/lensflare.h"

CMainGame MainGame;

namespace {

// The snow clouds' ground: the weapons manager's trace, ignoring the player's
// body, skipping collision classes 2, 32 and 16 and refusing skinned hits.
bool TraceCloudGround(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float* hitY) {
    D3DXVECTOR3 a = from, b = to;
    // The trace gets copies because it moves its end points: after a hit, a holds the point that
    // was struck. On a miss hitY is left untouched.
    if (!weapmgr::TraceSegment(&a, &b, MainGame.m_Player.m_pBodyObject, false, nullptr, true, 0, false, true, true))
        return false;
    *hitY = a.y;
    return true;
}

// Key actions of the detail level.
constexpr int kActionDetailDown = 15;
constexpr int kActionDetailUp = 16;

// Appends "x, y, z" with two decimals each.
void AppendXyz(char (&line)[256], const D3DXVECTOR3& v) {
    StrAppendFloat2(line, v.x);
    StrAppend(line, ", ");
    StrAppendFloat2(line, v.y);
    StrAppend(line, ", ");
    StrAppendFloat2(line, v.z);
}

}  // namespace

CMainGame::CMainGame() {
    m_bStarted = 0;
    m_iLoopingMusic = 0;
    m_bWeaponsGiven = 0;
    m_szMusicName[0] = 0;
}

CMainGame::~CMainGame() = default;

// ---- start-up and release ----------------------------------------------------------------

void CMainGame::Init() {
    WriteTech("***");
    WriteTech("CMainGame::Init()");
    m_fExplosionCountdown = 15.0f;

    // The defaults go in before the file is read, so that the bindings from the file come on top
    // of them.
    WriteTech("CMainGame::Init() CmdMgr.SetDefaultConfig");
    Hub().SetDefaultConfig();
    WriteTech("CMainGame::Init() CmdMgr.LoadCfg");
    Hub().LoadCfg();

    WriteTech("Panel Init OK");
    // Update and Render return at once until this is set.
    m_bStarted = 1;

    Gameai::Init();
    WriteTech("gameai init OK");

    postacmgr::LoadDescriptions();
    WriteTech("character descriptions read");

    // Puts the listener an enormous distance below the origin until something moves it to a real
    // position.
    Hub().SetListenerPosition(D3DXVECTOR3(0.0f, -100000000.0f, 0.0f));
    WriteTech("Camera and listener set up, calling StartWorld");

    // Drawing stays off until UpdateTimedEvents reaches frame 100, or until OnEnterWorld ends when
    // a save is being loaded.
    Engine.m_bRenderingOn = 0;

    CutsceneMgr::Init();

    if (g_Settings.StartMenu) Menu.EnterMenuScene();
    else Engine.StartWorld(g_Settings.runworld);

    WriteTech("After StartWorld");
    WriteTech("exiting CMainGame::Init");
}

void CMainGame::OnEngineInit() { objective.LoadAll(); }

void CMainGame::OnBeforeLoadWorld() { Gameai::SelectLevel(Engine.m_szWorldName); }

// Clearing m_bStarted first turns Update and Render into no-ops before the managers let go of
// their data. The save flags are reset so that none of them carries over into a later start.
void CMainGame::Release() {
    m_bStarted = 0;
    CutsceneMgr::Release();
    postacmgr::FreeDescriptions();
    SaveMgr::m_bLoading = 0;
    SaveMgr::m_bInputBlocked = 0;
    SaveMgr::m_bRestored = 0;
    Engine.m_bRenderingOn = 0;
}

// ---- entering and leaving a world -----------------------------------------------------------

void CMainGame::OnEnterWorld() {
    // May be null when the world has no level entry, so each use below tests it.
    const strai* level = Gameai::m_pLevel;
    WriteTech("CMainGame::OnEnterWorld");

    itemmgr::LoadItems();
    Multi.OnEnterWorld();
    m_Player.OnEnterWorld();
    WriteTech("m_Player init OK");

    // Restarts the count that UpdateTimedEvents runs on; its events at frames 60, 100, 150 and
    // later are relative to this point.
    m_dwFrames = 0;
    // Holds back postacmgr::Update in the frame until ReadObjects below has built the characters.
    m_bCharactersReady = 0;

    postacmgr::OnEnterWorld();
    panel.LoadTextures();
    SnowClouds.Init(TraceCloudGround);
    Menu.OnEnterWorld();
    LA.OnEnterWorld();
    Gameai::OnEnterWorld();
    PathMgr::OnEnterWorld();
    lensflare.Init();
    WriteTech("lensflare init OK");
    CutsceneMgr::OnEnterWorld();

    WriteTech("Licznik Item ReadObjects");
    Engine.Lifecycle().DrawLoadingScreen(7);
    itemmgr::m_bEnabled = 1;
    itemmgr::ReadObjects();

    WriteTech("Licznik postacmgr.ReadObjects()");
    postacmgr::ReadObjects();
    m_bCharactersReady = 1;
    Engine.Lifecycle().DrawLoadingScreen(8);

    WriteTech("Licznik lensflare allow update");
    lensflare.m_bEnabled = 1;
    // While a save is loading the characters are not enabled here; for a restored game
    // UpdateTimedEvents does it at frame 240.
    if (!SaveMgr::m_bLoading) postacmgr::m_bEnabled = 1;
    Engine.Lifecycle().DrawLoadingScreen(9);

    WriteTech("licznik CacheFiles");
    CacheFiles();

    WriteTech("licznik objective.Init");
    objective.Init();

    WriteTech("licznik Snow.Init");
    // Only winter levels set the snow up, yet Snow.Render and Snow.Release are called for every
    // world, so both must cope with a skipped Init.
    if (level && level->winter) Snow.Init();

    WriteTech("Przed ew. cutscenka");
    if (level && level->startCutscene[0]) {
        char line[200];
        // A long name is cut in the log line only; Start gets the full one.
        std::snprintf(line, sizeof line, "Cutscene \"%s\" launch", level->startCutscene);
        WriteTech(line);
        CutsceneMgr::Start(level->startCutscene);
    }

    WriteTech("Przed sprawdzeniem save");
    // A loaded save is shown and started right away, whereas a fresh world waits for frame 100
    // behind the loading screen.
    if (SaveMgr::m_bLoading) {
        Gameai::m_bStarted = 1;
        Engine.m_bRenderingOn = 1;
    } else {
        Engine.CacheAllMeshActionParams();
    }

    Hub().SetMouseSmoothing(g_Settings.MouseSmoothing);
    // Gives back what RememberInventory kept when the last world was left. It runs late, after the
    // items and the player have been set up.
    m_Player.RestoreInventory();
    WriteTech("exiting CMainGame::OnEnterWorld");
}

// Takes the world down in a fixed order. Code that still needs weapons, items or characters has to
// run before the line that releases them, so check the whole sequence before moving a call.
void CMainGame::OnExitWorld() {
    WriteTech("CMainGame::OnExitWorld");
    panel.SetCenterMessage(nullptr);
    // Has to come before the weapons, the items and the player are released, as the inventory is
    // read from the live state.
    m_Player.RememberInventory();
    lensflare.Release();
    SaveMgr::ReleaseThumbnail();
    CutsceneMgr::OnExitWorld();
    PathMgr::OnExitWorld();
    Gameai::OnExitWorld();
    LA.OnExitWorld();
    // Null only stops the music. It also empties the stored name, so the hub's save block has no
    // track until a new one starts.
    StartMusic(nullptr);
    Menu.OnExitWorld();
    SnowClouds.Release();
    panel.Release();
    Snow.Release();
    bronie.Release();
    postacmgr::OnExitWorld();
    itemmgr::DeleteLying();
    itemmgr::Release();
    PathMgr::FreeAll();
    m_dwFrames = 0;
    weapmgr::ClearAll();
    objective.Init();
    m_Player.OnExitWorld();
    Multi.OnExitWorld();
    // The item descriptions go last, after the player and Multi have left the world; OnEnterWorld
    // loads the items first for the same reason.
    itemmgr::FreeDescriptions();
    // The next world then runs the timed events of a fresh start unless another save is restored.
    SaveMgr::m_bRestored = 0;
    WriteTech("exiting CMainGame::OnExitWorld");
}

// ---- the frame ----------------------------------------------------------------------------

void CMainGame::Update() {
    // Without focus nothing below runs, the frame count included, so the start-of-level events
    // pause as well.
    if (!Engine.Services().HasFocus() || !m_bStarted || !g_Settings.UpdateMainGame) return;

    if (Gameai::IsSet("quit", nullptr)) {
        Engine.RequestQuit();
        return;
    }

    WriteTech(" ");
    WriteTech("CMainGame::Update");
    m_fFrameTime = Engine.m_fFrameTime;

    // An open menu stops the frame count, so an event due at frame 100 waits until the menu
    // closes. A playing cutscene does not stop it.
    if (!Menu.m_bOpen) UpdateTimedEvents();

    WriteTech("Before ProcessInput");

    // The detail keys act once per press, in every state.
    EngineServices& keys = Engine.Services();
    // The latch makes a held key count once: from level 0, holding it for fifty frames gives level
    // 1, and the next step needs a release. The level stays within 0 to 2, and the configuration
    // is saved only when it changes.
    if (keys.IsActionDown(kActionDetailUp)) {
        if (!m_bRaiseLatch && g_Settings.DetailLevel < 2) {
            ++g_Settings.DetailLevel;
            keys.SaveKeyConfig();
        }
        m_bRaiseLatch = 1;
    } else {
        m_bRaiseLatch = 0;
    }
    // Runs after the raise test, so pressing both keys in one frame at level 1 goes to 2 and back
    // to 1.
    if (keys.IsActionDown(kActionDetailDown)) {
        if (!m_bLowerLatch && g_Settings.DetailLevel > 0) {
            --g_Settings.DetailLevel;
            keys.SaveKeyConfig();
        }
        m_bLowerLatch = 1;
    } else {
        m_bLowerLatch = 0;
    }

    // A cutscene gets its own short list of updates, without the settings switches. The return
    // keeps input, player, characters, menu and panel from being updated.
    if (CutsceneMgr::IsPlaying()) {
        Gameai::Update();
        CutsceneMgr::Update();
        Snow.Update();
        lensflare.Update();
        SnowClouds.Update();
        weapmgr::Update();
        return;
    }

    if (!g_bInCutscene && g_Settings.UpdatePlayer) ProcessInput();

    // The block below is skipped after a failed mission, so without this call the player would
    // stop being updated.
    if (m_Player.m_bMissionFailed) m_Player.Update();

    // The world stands still while the game is not running, the menu is open or the mission has
    // failed. The camera moves before the player and the managers that follow.
    if (c_panel::GameRunning() && !Menu.m_bOpen && !m_Player.m_bMissionFailed) {
        Hub().CameraUpdate();
        WriteTech("Before m_Player.Update");
        if (!g_bInCutscene && g_Settings.UpdatePlayer) m_Player.Update();
        WriteTech("Before Snow.Update");
        if (g_Settings.drawsnow) Snow.Update();
        WriteTech("Before itemmgr.Update");
        if (g_Settings.UpdateItemMgr) itemmgr::Update();
        WriteTech("Before Gameai.Update");
        if (g_Settings.UpdateAI) Gameai::Update();
        WriteTech("Before postacmgr.Update");
        if (m_bCharactersReady && g_Settings.UpdateModels) postacmgr::Update();
        WriteTech("Before weapmgr.Update");
        if (g_Settings.UpdateWeapMgr) weapmgr::Update();
        WriteTech("Before lensflare.Update");
        if (g_Settings.UpdateLensFlare) lensflare.Update();
        WriteTech("Before SnowClouds.Update");
        SnowClouds.Update();
        WriteTech("Before LA.Update");
        if (g_Settings.UpdateLA) LA.Update();
        const strai* level = Gameai::m_pLevel;
        // Frame 100 ends the loading, so the countdown to a distant explosion first moves at frame
        // 101.
        if (level && level->randomExplosions && m_dwFrames > 100) UpdateRandomExplosions();
    }

    // Tested again here because input handled earlier in this frame may have opened the menu.
    if (Menu.m_bOpen) {
        WriteTech("Before Menu.Update");
        Menu.Update();
    }
    WriteTech("Before panel.Update");
    panel.Update();
    WriteTech("Before Multi.Update");
    Multi.Update();
    WriteTech("exiting CMainGame::Update");
}

void CMainGame::ProcessInput() { m_Player.DispatchInput(); }

void CMainGame::Render() {
    if (!m_bStarted) return;

    Snow.Render();
    if (CutsceneMgr::IsPlaying()) CutsceneMgr::Render();
    postacmgr::DebugDraw();
    PathMgr::DebugDraw();
    panel.Render();

    if (g_Settings.drawfps) {
        char text[32];
        // The cast drops the fraction: 59.0 times 1.02 is 60.18 and shows as 60.
        std::snprintf(text, sizeof text, "%i", static_cast<int>(Engine.m_fFps * 1.02f));
        Hub().DrawText(text, static_cast<float>(g_Settings.screenwidth) - 64.0f * g_Settings.uiScale, 2.0f,
                       0xFFFFFF00u, 2, 1.0f);
    }
    if (g_Settings.SystemDebug) Hub().DrawMemCounters();

    // The menu takes precedence, so Multi's overlay is not drawn while it is open.
    if (Menu.m_bOpen) Menu.Render();
    else if (Multi.m_iRole != 0) Multi.Render();

    if (g_Settings.DrawCameraCoordinates) {
        D3DXVECTOR3 pos{0, 0, 0}, dir{0, 0, 0};
        Hub().GetCameraPosition(&pos);
        Hub().GetCameraDirection(&dir);
        // The point one direction vector ahead of the camera: position (10, 5, 0) with direction
        // (0, 0, 1) prints a look-at of 10.00, 5.00, 1.00.
        const D3DXVECTOR3 at = pos + dir;
        char line[256] = "Pos: (";
        AppendXyz(line, pos);
        StrAppend(line, "); look at: (");
        AppendXyz(line, at);
        StrAppend(line, ")");
        Console::Print(line);
    }
}

// Gameplay reads keys by polling the key bindings; key messages are not used.
void CMainGame::OnKeyDown(int /*key*/) {}
void CMainGame::OnKeyUp(int /*key*/) {}

// ---- save block -------------------------------------------------------------------------------

bool CMainGame::SaveGame(FILE* f) { return WriteString(f, m_szMusicName); }

bool CMainGame::LoadGame(FILE* f) {
    // Read into a local buffer because StartMusic empties m_szMusicName before it looks at its
    // argument. If the read fails, the current music plays on. An empty saved name is valid and
    // only stops the music.
    char name[kMusicNameSize] = {};
    if (!ReadString(f, name)) return false;
    panel.m_fGrenadeCharge = 0;
    StartMusic(name);
    return true;
}
