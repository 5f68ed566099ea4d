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
// Both are pure and grouped by the owner that answers each call, one
// interface per owner joined as virtual bases (see EngineServices.h): the
// program assembles each seam from one implementation per owner, the owners
// not built yet giving their explicit `*Empty` one. Tests install recording
// doubles that implement the whole seam.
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

// The game hub (CMainGame).
class GameHubServices {
public:
    virtual ~GameHubServices() = default;
    virtual void Init() = 0;               // once, after device, engine and focus manager
    virtual void OnEngineInit() = 0;       // first step of EEngine::Init
    virtual void OnBeforeLoadWorld() = 0;  // before the world file is read
    virtual void OnEnterWorld() = 0;       // after it was read
    virtual void OnExitWorld() = 0;        // before the world's objects are freed
    virtual void Update() = 0;             // after EEngine::Update returned true
    virtual void Render() = 0;             // overlays, inside the scene, before the console
    virtual void Release() = 0;            // shut-down, before EEngine::Release
    virtual void OnKeyDown(int key) = 0;
    virtual void OnKeyUp(int key) = 0;
    virtual int FrameCounter() = 0;        // frames since the world started
};

// Multiplayer (CMulti).
class GameMultiServices {
public:
    virtual ~GameMultiServices() = default;
    virtual void MultiOnEngineStart() = 0;
    virtual void MultiOnEngineShutdown() = 0;
    virtual void MultiOnEngineInitialized() = 0;
    virtual void MultiOnEngineTerm() = 0;
    virtual void MultiSay(const char* text) = 0;
    virtual int MultiRole() = 0;           // 0 none, 1 host, 2 client
    virtual bool MultiLocalPlayerSpawned() = 0;
};

// The save manager (SaveMgr).
class GameSaveServices {
public:
    virtual ~GameSaveServices() = default;
    virtual bool IsSaveRestored() = 0;
    virtual void ClearSaveRestored() = 0;  // the main loop, before a pending world
    virtual bool IsSaveLoading() = 0;
    virtual bool IsInputBlocked() = 0;
};

// The menu (CMenu).
class GameMenuServices {
public:
    virtual ~GameMenuServices() = default;
    virtual bool IsMenuOpen() = 0;
    virtual bool IsMenuStartSceneShown() = 0;
    virtual void MenuKeyDown(int key) = 0;
};

// The game variables (Gameai).
class GameLevelServices {
public:
    virtual ~GameLevelServices() = default;
    // Fills `out` from the current level block; false (out untouched) when
    // the world has none.
    virtual bool GetLevelLoadingInfo(LevelLoadingInfo* out) = 0;
};

// The HUD (c_panel) and the cutscenes (CutsceneMgr).
class GameHudServices {
public:
    virtual ~GameHudServices() = default;
    virtual bool IsGameRunning() = 0;      // the HUD's game-running flag
    virtual bool InCutscene() = 0;
};

// The player (m_Player).
class GamePlayerServices {
public:
    virtual ~GamePlayerServices() = default;
    virtual int PlayerUpdateCount() = 0;
    virtual int PlayerFrameCounter() = 0;
    virtual EWorldObject* PlayerBodyObject() = 0;
    virtual EWorldObject* PlayerHitBoxObject() = 0;
    virtual EWorldObject* PlayerGroundObject() = 0;
    virtual EWorldObject* PlayerMountedGun() = 0;
    virtual void LeaveMountedGun() = 0;             // Player::LeaveMountedGun
    virtual EWorldObject* PlayerCarriedObject() = 0;
    virtual void DropCarriedObject() = 0;           // Player::DropCarriedObject
    virtual bool PlayerDead() = 0;
    virtual bool PlayerMoving() = 0;
    // Non-zero from a jump until the vertical speed stops being positive.
    virtual uint32_t PlayerJumpFlag() = 0;
};

class GameServices : public virtual GameHubServices,
                     public virtual GameMultiServices,
                     public virtual GameSaveServices,
                     public virtual GameMenuServices,
                     public virtual GameLevelServices,
                     public virtual GameHudServices,
                     public virtual GamePlayerServices {};

// ---- the lifecycle seam --------------------------------------------------------------

// The texture manager (ETextureMgr).
class LifecycleTextureServices {
public:
    virtual ~LifecycleTextureServices() = default;
    virtual void TextureMgrInit() = 0;
    virtual void TextureMgrShutdown() = 0;
    virtual void TextureMgrDeleteUnused() = 0;
    // ETextureMgr::GetTexture with the given third flag; texture slot or 0.
    virtual int32_t GetTexture(const char* fileName, bool flag3) = 0;
};

// The effect files (EffectMgr).
class LifecycleEffectServices {
public:
    virtual ~LifecycleEffectServices() = default;
    virtual void EffectMgrInit() = 0;
    virtual void EffectMgrRelease() = 0;
    virtual void EffectMgrLostDevice() = 0;
    virtual void EffectMgrResetDevice() = 0;
};

// The mesh cache (EMeshMgr).
class LifecycleMeshServices {
public:
    virtual ~LifecycleMeshServices() = default;
    virtual void MeshMgrDeleteAll() = 0;
    virtual void MeshMgrDeleteUnused() = 0;
    virtual void RecreateOptimisedMeshes() = 0;  // after a device reset
};

// The mesh actions (EMesh's action block).
class LifecycleMeshActionServices {
public:
    virtual ~LifecycleMeshActionServices() = default;
    virtual void CacheMeshActionParams(EWorldObject* mesh) = 0;  // EMesh::CacheActionParams
};

// The sound manager (SoundMgr).
class LifecycleSoundServices {
public:
    virtual ~LifecycleSoundServices() = default;
    virtual void SoundMgrInit(void* window) = 0;
    virtual void SoundMgrShutdown() = 0;
    virtual void FreeWaveCache() = 0;
    virtual void StopAllSounds() = 0;
};

// The mouse (the input layer).
class LifecycleInputServices {
public:
    virtual ~LifecycleInputServices() = default;
    virtual void MouseInit(void* window) = 0;  // also starts the 2 ms input timer
};

// The camera (Camera).
class LifecycleCameraServices {
public:
    virtual ~LifecycleCameraServices() = default;
    virtual void SetFarZ(float distance) = 0;  // Camera::SetFarZ
};

// The fonts (EFont).
class LifecycleFontServices {
public:
    virtual ~LifecycleFontServices() = default;
    virtual void LoadFonts() = 0;     // EFont::LoadFonts
    virtual void ReleaseFonts() = 0;  // EFont::Release
};

// The world reader (EWorldMgr).
class LifecycleWorldServices {
public:
    virtual ~LifecycleWorldServices() = default;
    // EWorldMgr::LoadWorld: reads the world file and creates its objects.
    virtual bool LoadWorld(const char* name) = 0;
};

// Shadow maps and the tree shadow.
class LifecycleShadowServices {
public:
    virtual ~LifecycleShadowServices() = default;
    virtual void ShadowMapsCreate() = 0;
    virtual void ShadowMapsRelease() = 0;
    virtual void TreeShadowOnEnterWorld() = 0;
    virtual void TreeShadowOnExitWorld() = 0;
    virtual void TreeShadowReleaseDevice() = 0;  // before a device reset
    virtual void TreeShadowRedraw() = 0;         // the depth shadow colour changed
};

// The sprite manager (SpriteMgr).
class LifecycleSpriteServices {
public:
    virtual ~LifecycleSpriteServices() = default;
    virtual void SpriteMgrInit() = 0;
    virtual void SpriteMgrDeleteAll() = 0;
};

// Grass and insects (PlantMgr).
class LifecyclePlantServices {
public:
    virtual ~LifecyclePlantServices() = default;
    virtual void PlantMgrOnEnterWorld() = 0;
    virtual void PlantMgrOnExitWorld() = 0;
};

// The Bezier paths (BezierMgr) and the visibility blockers (VisBlockers).
class LifecyclePathServices {
public:
    virtual ~LifecyclePathServices() = default;
    virtual void BezierDeleteAll() = 0;
    virtual void VisBlockersClear() = 0;
};

// The loading screen (the console's).
class LifecycleLoadingServices {
public:
    virtual ~LifecycleLoadingServices() = default;
    virtual void BeginLoadingBlock(const char* worldName) = 0;
    virtual void AdvanceLoading(int steps) = 0;
    virtual void DrawLoadingScreen(int stage) = 0;
    virtual void EndLoadingBlock() = 0;
};

class LifecycleServices : public virtual LifecycleTextureServices,
                          public virtual LifecycleEffectServices,
                          public virtual LifecycleMeshServices,
                          public virtual LifecycleMeshActionServices,
                          public virtual LifecycleSoundServices,
                          public virtual LifecycleInputServices,
                          public virtual LifecycleCameraServices,
                          public virtual LifecycleFontServices,
                          public virtual LifecycleWorldServices,
                          public virtual LifecycleShadowServices,
                          public virtual LifecycleSpriteServices,
                          public virtual LifecyclePlantServices,
                          public virtual LifecyclePathServices,
                          public virtual LifecycleLoadingServices {};

// ---- the action seam ---------------------------------------------------------------
// What a mesh's or a light's action asks of the game side: one pure interface
// per owner, joined in `ActionServices`, installed once at start-up
// (SetActionServices, core/engine/ActionServices.h).

// An effect request of an action (the effects manager's record, the fields an
// action fills; the rest keep the manager's defaults).
struct ActionEffect {
    int32_t kind = 8;            // EFFECT_EXPLOSION_SMALL
    D3DXVECTOR3 position{0, 0, 0};
    float lifetime = 5.0f;
    uint8_t flag = 0;
    const char* texture = "";
    D3DXVECTOR3 velocity{0, 0, 0};
    int32_t gravityClass = 1;
    D3DXVECTOR3 scale{1, 1, 1};
    D3DXVECTOR3 colour{1, 1, 1};
    float damageFactor = 1.0f;
    uint8_t damage = 1;
};

// The game variables, marks and AI actions (Gameai).
class ActionVarServices {
public:
    virtual ~ActionVarServices() = default;
    virtual bool CheckVariable(const char* name) = 0;
    virtual void SetVariable(const char* name, EWorldObject* setter) = 0;
    virtual void UnsetVariable(const char* name, EWorldObject* unsetter) = 0;
    virtual void RunAiAction(const char* name) = 0;
    virtual void AddMark(const char* text) = 0;
    virtual void RemoveMark(const char* objectName) = 0;
};

// The objectives (c_Objectives) and the HUD's objective card (c_panel).
class ActionObjectiveServices {
public:
    virtual ~ActionObjectiveServices() = default;
    virtual void AddPrimaryObjective(const char* name) = 0;
    virtual void RemoveObjective(const char* name) = 0;
    virtual void ShowObjectiveHint(const char* name) = 0;
};

// The player (m_Player) and the mouse look's yaw.
class ActionPlayerServices {
public:
    virtual ~ActionPlayerServices() = default;
    virtual D3DXVECTOR3 PlayerPosition() = 0;
    virtual void SetPlayerPosition(const D3DXVECTOR3& pos) = 0;
    virtual void ChangePlayerHealth(float amount) = 0;
    virtual void PlayerOnHit(const D3DXVECTOR3& direction, float damage) = 0;
    virtual void StartDriving(const char* objectName) = 0;
    virtual void StopDriving(const char* objectName) = 0;
    virtual void StartFlying(const char* objectName) = 0;
    virtual void StopFlying(const char* objectName) = 0;
    virtual void StartRockets(const char* objectName) = 0;
    virtual void StopRockets(const char* objectName) = 0;
    virtual void SetMouseYaw(float yaw) = 0;  // both yaw values of the mouse look
};

// The effects manager (weapmgr) and the held weapon's impact effects (c_bronie).
class ActionEffectServices {
public:
    virtual ~ActionEffectServices() = default;
    virtual void AddEffect(const ActionEffect& e) = 0;
    virtual void SpawnImpactDust(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir, bool big) = 0;
    virtual void SpawnSparks(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir) = 0;
};

// The characters (postacmgr).
class ActionCharacterServices {
public:
    virtual ~ActionCharacterServices() = default;
    virtual void SetFazaByName(const char* character, const char* phase) = 0;
};

// The game hub's music (CMainGame) and the sound manager's 2-D sounds.
class ActionSoundServices {
public:
    virtual ~ActionSoundServices() = default;
    virtual void StartMusic(const char* name) = 0;
    virtual void PlaySound2D(const char* wave, float volume, float pan) = 0;
};

class ActionServices : public virtual ActionVarServices,
                       public virtual ActionObjectiveServices,
                       public virtual ActionPlayerServices,
                       public virtual ActionEffectServices,
                       public virtual ActionCharacterServices,
                       public virtual ActionSoundServices {};
