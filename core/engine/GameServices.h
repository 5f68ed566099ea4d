#pragma once
// What the engine's lifecycle, the main loop and the frame render call in the
// game layer and in the managers that live outside core.
//
// core must not link the game, the world reader or the world managers, so it
// reaches them through two interfaces that their owners install on the
// engine when the program starts (EEngine::SetGameServices and
// EEngine::SetLifecycleServices; game/GameStart.h installs both):
//
//   GameServices       the game hub (CMainGame) and the game-side state the
//                      engine reads: multiplayer hooks, save-manager flags,
//                      menu flags, the current level block, the player.
//   LifecycleServices  the managers the engine starts, stops and trims at
//                      init, world start and exit and release: textures,
//                      meshes, effects, sound, mouse, loading screen, fonts,
//                      sprites, shadow maps, plants, tree shadow, paths,
//                      blockers, camera far plane, and the world reader.
//
// Every operation of the base classes is the empty one (nothing happens and
// every query answers as a program with no game, no world data and no menu),
// except the steps that core itself owns, which go to their core managers:
// the far plane (Camera), the fonts (EFont) and the loading screen (Console).
// Tests derive recording doubles from them.
#include <cstdint>

#include "core/engine/EngineServices.h"

struct EWorldObject;

// The level block values that the loading screen and the lens flare read
// (a copy, filled by the game-variable module for the current level).
struct LevelLoadingInfo {
    static constexpr int kStages = 10;
    static constexpr int kHintLines = 8;
    static constexpr int kHintSize = 64;
    char pictures[kStages][128] = {};          // loading picture of each stage
    uint8_t intro = 0;                         // the intro texts replace the hints
    char lensflare[128] = {};                  // empty: the default lens-flare file
    float hintX[kStages] = {};                 // 1024-wide screen units
    float hintY[kStages] = {};
    char hints[kStages][kHintLines][kHintSize] = {};
};

class GameServices {
public:
    virtual ~GameServices() = default;

    // --- the game hub (CMainGame) -------------------------------------------
    virtual void Init() {}                 // once, after device, engine and focus manager
    virtual void OnEngineInit() {}         // first step of EEngine::Init
    virtual void OnBeforeLoadWorld() {}    // before the world file is read
    virtual void OnEnterWorld() {}         // after it was read
    virtual void OnExitWorld() {}          // before the world's objects are freed
    virtual void Update() {}               // after EEngine::Update returned true
    virtual void Render() {}               // overlays, inside the scene, before the console
    virtual void Release() {}              // shut-down, before EEngine::Release
    virtual void OnKeyDown(int /*key*/) {}
    virtual void OnKeyUp(int /*key*/) {}
    virtual int FrameCounter() { return 0; }   // frames since the world started

    // --- multiplayer (CMulti) -------------------------------------------------
    virtual void MultiOnEngineStart() {}
    virtual void MultiOnEngineShutdown() {}
    virtual void MultiOnEngineInitialized() {}
    virtual void MultiOnEngineTerm() {}
    virtual void MultiSay(const char* /*text*/) {}
    virtual int MultiRole() { return 0; }      // 0 none, 1 host, 2 client
    virtual bool MultiLocalPlayerSpawned() { return false; }

    // --- save manager (SaveMgr) ---------------------------------------------
    virtual bool IsSaveRestored() { return false; }
    virtual void ClearSaveRestored() {}        // the main loop, before a pending world
    virtual bool IsSaveLoading() { return false; }
    virtual bool IsInputBlocked() { return false; }

    // --- menu (CMenu) -----------------------------------------------------------
    virtual bool IsMenuOpen() { return false; }
    virtual bool IsMenuStartSceneShown() { return false; }
    virtual void MenuKeyDown(int /*key*/) {}

    // --- game variables (Gameai) ------------------------------------------------
    // Fills `out` from the current level block; false (out untouched) when
    // the world has none.
    virtual bool GetLevelLoadingInfo(LevelLoadingInfo* /*out*/) { return false; }

    // --- HUD (c_panel) and the player (m_Player) ----------------------------------
    virtual bool IsGameRunning();              // the HUD's game-running flag
    virtual bool InCutscene() { return false; }
    virtual int PlayerUpdateCount() { return 0; }
    virtual int PlayerFrameCounter() { return 0; }
    virtual EWorldObject* PlayerBodyObject() { return nullptr; }
    virtual EWorldObject* PlayerHitBoxObject() { return nullptr; }
    virtual EWorldObject* PlayerGroundObject() { return nullptr; }
    virtual EWorldObject* PlayerMountedGun() { return nullptr; }
    virtual bool PlayerDead() { return false; }
    virtual bool PlayerMoving() { return false; }
};

class LifecycleServices {
public:
    virtual ~LifecycleServices() = default;

    // --- start-up and shut-down of the managers (EEngine::Init / Release) ----------
    virtual void TextureMgrInit() {}
    virtual void TextureMgrShutdown() {}
    virtual void EffectMgrInit() {}
    virtual void EffectMgrRelease() {}
    virtual void EffectMgrLostDevice() {}
    virtual void EffectMgrResetDevice() {}
    virtual void MeshMgrDeleteAll() {}
    virtual void SoundMgrInit(void* /*window*/) {}
    virtual void SoundMgrShutdown() {}
    virtual void MouseInit(void* window);         // Mouse::Init; also starts the 2 ms input timer
    virtual void SetFarZ(float distance);         // Camera::SetFarZ

    // --- between worlds ------------------------------------------------------------
    virtual void MeshMgrDeleteUnused() {}
    virtual void TextureMgrDeleteUnused() {}
    virtual void FreeWaveCache() {}
    virtual void StopAllSounds() {}
    virtual void LoadFonts();                     // EFont::LoadFonts
    virtual void ReleaseFonts();                  // EFont::Release
    // EWorldMgr::LoadWorld: reads the world file and creates its objects.
    virtual bool LoadWorld(const char* /*name*/) { return false; }
    virtual void ShadowMapsCreate() {}
    virtual void ShadowMapsRelease() {}
    virtual void SpriteMgrInit() {}
    virtual void SpriteMgrDeleteAll() {}
    virtual void PlantMgrOnEnterWorld() {}
    virtual void PlantMgrOnExitWorld() {}
    virtual void TreeShadowOnEnterWorld() {}
    virtual void TreeShadowOnExitWorld() {}
    virtual void TreeShadowReleaseDevice() {}     // before a device reset
    virtual void TreeShadowRedraw() {}            // the depth shadow colour changed
    virtual void BezierDeleteAll() {}
    virtual void VisBlockersClear() {}
    virtual void RecreateOptimisedMeshes() {}     // after a device reset
    virtual void CacheMeshActionParams(EWorldObject* /*mesh*/) {}  // EMesh::CacheActionParams
    // ETextureMgr::GetTexture with the given third flag; texture slot or 0.
    virtual int32_t GetTexture(const char* /*fileName*/, bool /*flag3*/) { return 0; }

    // --- the loading screen (the console's) -------------------------------------------
    virtual void BeginLoadingBlock(const char* worldName);
    virtual void AdvanceLoading(int steps);
    virtual void DrawLoadingScreen(int stage);
    virtual void EndLoadingBlock();
};

// The services of a program where nothing else is installed.
GameServices& EmptyGameServices();
LifecycleServices& EmptyLifecycleServices();

// A base for the program's EngineServices: the queries and calls that belong
// to the game (menu, save manager, player, hub keys, frame counter) forward
// to the engine's GameServices, and the first frame of a world runs
// EEngine::FirstUpdate. The rest stays as in EngineServices for the
// assembler of the services to override.
class EngineServicesWithGame : public EngineServices {
public:
    bool HasFocus() override;  // the focus manager's on-focus byte
    bool IsMenuOpen() override;
    bool IsMenuStartSceneShown() override;
    bool IsSaveRestored() override;
    int PlayerUpdateCount() override;
    int HubFrameCounter() override;
    void MenuKeyDown(int key) override;
    void HubKeyDown(int key) override;
    void HubKeyUp(int key) override;
    void FirstUpdate(EEngine& engine) override;
    // The key manager (CmdMgr): its keyboard, actions and key file.
    bool IsKeyboardAcquired() override;
    bool IsActionDown(int action) override;
    void InitKeyboard() override;   // for the engine's window
    void ReleaseKeyboard() override;
    void SaveKeyConfig() override;
};
