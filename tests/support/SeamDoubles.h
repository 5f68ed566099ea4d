#pragma once
// Inert doubles of the seams for tests that drive one subsystem alone: each
// answers as a program with nothing else running (focus held, no menu, no
// keys down, nothing drawn), the way the seams' owners answered before they
// were installed. Recording doubles derive from them and override what the
// test watches. InertSeams installs one for every seam that has none and
// takes them out again at the end of the test.
#include <cstdint>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/draw/EFont.h"
#include "core/draw/ERect.h"
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "platform/wave/WaveClock.h"

namespace testsupport {

// Several questions here, such as IsMenuOpen, IsSaveRestored and PlayerUpdateCount, are also asked
// through InertGameServices. The two classes answer independently, so a test that changes such an
// answer has to override it in each interface its code reads.
class InertEngineServices : public EngineServices {
public:
    bool HasFocus() override { return true; }
    // Console state is live: after OpenConsole this returns whatever Console itself reports, not a
    // fixed false.
    bool IsConsoleOpen() override { return Console::IsOpen(); }
    void OpenConsole() override { Console::Open(); }
    // Real time, so values differ between calls and runs; a test that needs exact times overrides
    // this.
    uint32_t Milliseconds() override { return pwave::TimeGetTime(); }
    bool IsKeyboardAcquired() override { return false; }
    bool IsActionDown(int) override { return false; }
    void InitKeyboard() override {}
    void ReleaseKeyboard() override {}
    void SaveKeyConfig() override {}
    bool IsMenuOpen() override { return false; }
    bool IsMenuStartSceneShown() override { return false; }
    void MenuKeyDown(int) override {}
    bool IsSaveRestored() override { return false; }
    int PlayerUpdateCount() override { return 0; }
    int HubFrameCounter() override { return 0; }
    void HubKeyDown(int) override {}
    void HubKeyUp(int) override {}
    void FadeFromBlack() override {}
    void FirstUpdate(EEngine&) override {}
    void SaveScreenshot() override {}
    void HandleObjectDeath(EWorldObject*) override {}
    void UpdateFallingMeshes() override {}
    // Stays 1.0 even after SetGamma(2.0), because the setter stores nothing.
    float GetGamma() override { return 1.0f; }
    void SetGamma(float) override {}
    // The output vector is not written here or in GetCameraViewDirection. The caller's variable
    // keeps its earlier contents, so it needs a value before the call unless a derived double
    // fills it.
    void GetCameraPosition(D3DXVECTOR3*) override {}
    void GetCameraViewDirection(D3DXVECTOR3*) override {}
    void SetCameraPosition(const D3DXVECTOR3&) override {}
    void SetCameraOrientation(const Orientation&) override {}
    void SetupCameraRender() override {}
    void UpdateListener() override {}
    void SetDeviceLight(int, const pgfx::D3DLIGHT8&) override {}
    void EnableDeviceLight(int, bool) override {}
    void RecalculateAllMeshLights() override {}
    void UpdateAllCharacters() override {}
    void UpdateBezierPaths() override {}
    BezierNode* FindBezierNode(const char*) override { return nullptr; }
    void UpdateTreeShadow() override {}
    void UpdatePlants() override {}
    void StopNonLoopingSounds() override {}
    void CacheWave(const char*) override {}
    void PlaySound3D(const char*, const D3DXVECTOR3&, float) override {}
    void AddEffect(const EffectDesc&) override {}
    // Both points stay as the caller passed them; only the false result carries an answer.
    bool TraceSegment(D3DXVECTOR3*, D3DXVECTOR3*, EWorldObject*) override { return false; }
    // With these table calls empty, objects added to the engine do not reach the collision tables
    // by this route. TableEngineServices in CollisionWorld.h overrides all eight of them, the two
    // rebuilds included, to feed the real tables.
    void CatchAddWorldObject(EWorldObject*) override {}
    void CatchRemoveWorldObject(EWorldObject*) override {}
    void CatchUpdateWorldObject(EWorldObject*) override {}
    void IntersectAddObject(EWorldObject*) override {}
    void IntersectRemoveObject(EWorldObject*) override {}
    void IntersectUpdateObject(EWorldObject*) override {}
    void CatchRebuildAll() override {}
    void IntersectRebuildAll() override {}
    void CacheTexture(const char*) override {}
};

class InertGameServices : public GameServices {
public:
    void Init() override {}
    void OnEngineInit() override {}
    void OnBeforeLoadWorld() override {}
    void OnEnterWorld() override {}
    void OnExitWorld() override {}
    void Update() override {}
    void Render() override {}
    void Release() override {}
    void OnKeyDown(int) override {}
    void OnKeyUp(int) override {}
    // Like the other counters here, this never advances, so code that compares it with a
    // remembered value sees no new frame.
    int FrameCounter() override { return 0; }
    void MultiOnEngineStart() override {}
    void MultiOnEngineShutdown() override {}
    void MultiOnEngineInitialized() override {}
    void MultiOnEngineTerm() override {}
    void MultiSay(const char*) override {}
    int MultiRole() override { return 0; }
    bool MultiLocalPlayerSpawned() override { return false; }
    bool IsSaveRestored() override { return false; }
    void ClearSaveRestored() override {}
    bool IsSaveLoading() override { return false; }
    bool IsInputBlocked() override { return false; }
    bool IsMenuOpen() override { return false; }
    bool IsMenuStartSceneShown() override { return false; }
    void MenuKeyDown(int) override {}
    // Returns false without touching the structure, so its fields mean nothing after this call.
    bool GetLevelLoadingInfo(LevelLoadingInfo*) override { return false; }
    // Read from the global settings on each call: a test switches the answer by setting
    // GameRunning, where any nonzero value counts as running. The value belongs to the settings,
    // not to this double, and lasts beyond it.
    bool IsGameRunning() override { return g_Settings.GameRunning != 0; }
    bool InCutscene() override { return false; }
    int PlayerUpdateCount() override { return 0; }
    int PlayerFrameCounter() override { return 0; }
    // Null is the answer for every player object below as well, while PlayerDead still says false.
    // Code under test therefore meets a living player without a body.
    EWorldObject* PlayerBodyObject() override { return nullptr; }
    EWorldObject* PlayerHitBoxObject() override { return nullptr; }
    EWorldObject* PlayerGroundObject() override { return nullptr; }
    EWorldObject* PlayerMountedGun() override { return nullptr; }
    void LeaveMountedGun() override {}
    EWorldObject* PlayerCarriedObject() override { return nullptr; }
    void DropCarriedObject() override {}
    bool PlayerDead() override { return false; }
    bool PlayerMoving() override { return false; }
    uint32_t PlayerJumpFlag() override { return 0; }
};

// The game side of actions: no variable is set, every other call is inert.
class InertActionServices : public ActionServices {
public:
    // Stays false even for a name just passed to SetVariable, as nothing is stored.
    bool CheckVariable(const char*) override { return false; }
    void SetVariable(const char*, EWorldObject*) override {}
    void UnsetVariable(const char*, EWorldObject*) override {}
    void RunAiAction(const char*) override {}
    void AddMark(const char*) override {}
    void RemoveMark(const char*) override {}
    void AddPrimaryObjective(const char*) override {}
    void RemoveObjective(const char*) override {}
    void ShowObjectiveHint(const char*) override {}
    // The origin on every call, whatever SetPlayerPosition was given before.
    D3DXVECTOR3 PlayerPosition() override { return D3DXVECTOR3(0, 0, 0); }
    void SetPlayerPosition(const D3DXVECTOR3&) override {}
    void ChangePlayerHealth(float) override {}
    void PlayerOnHit(const D3DXVECTOR3&, float) override {}
    void StartDriving(const char*) override {}
    void StopDriving(const char*) override {}
    void StartFlying(const char*) override {}
    void StopFlying(const char*) override {}
    void StartRockets(const char*) override {}
    void StopRockets(const char*) override {}
    void SetMouseYaw(float) override {}
    void AddEffect(const ActionEffect&) override {}
    void SpawnImpactDust(const D3DXVECTOR3&, const D3DXVECTOR3&, bool) override {}
    void SpawnSparks(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void SetFazaByName(const char*, const char*) override {}
    void StartMusic(const char*) override {}
    void PlaySound2D(const char*, float, float) override {}
};

// The variables the game side was asked to set, in order, with their setters.
class RecordingVarServices final : public InertActionServices {
public:
    // Runs parallel to setters: set[i] was requested by setters[i]. Repeats are kept, so setting
    // "a" from x and then from y gives {"a", "a"} and {x, y}.
    std::vector<std::string> set;
    // Borrowed pointers, possibly null; they do not keep the objects alive, so read through them
    // only while the engine still has the object.
    std::vector<EWorldObject*> setters;
    void SetVariable(const char* name, EWorldObject* setter) override {
        // The name is copied into a string, so the caller's buffer may be reused afterwards; it
        // must not be null. CheckVariable is not overridden and goes on answering false for
        // recorded names.
        set.emplace_back(name);
        setters.push_back(setter);
    }
};

// The player as collision and physics see it: its body and its jump flag.
class PlayerBodyGame final : public InertGameServices {
public:
    // Set by the test and not owned. It is read at each query, so a change takes effect at once
    // without installing the double again; reset it to null before the object is deleted.
    EWorldObject* body = nullptr;
    uint32_t jumping = 0;
    EWorldObject* PlayerBodyObject() override { return body; }
    uint32_t PlayerJumpFlag() override { return jumping; }
};

// Resource managers, shadows, plants and world loading are left out, but the far plane, the fonts
// and the loading block reach the real globals. Changes made through those calls outlast this
// object.
class InertLifecycleServices : public LifecycleServices {
public:
    void TextureMgrInit() override {}
    void TextureMgrShutdown() override {}
    void TextureMgrDeleteUnused() override {}
    int32_t GetTexture(const char*, bool) override { return 0; }
    void EffectMgrInit() override {}
    void EffectMgrRelease() override {}
    void EffectMgrLostDevice() override {}
    void EffectMgrResetDevice() override {}
    void MeshMgrDeleteAll() override {}
    void MeshMgrDeleteUnused() override {}
    void RecreateOptimisedMeshes() override {}
    void CacheMeshActionParams(EWorldObject*) override {}
    void SoundMgrInit(void*) override {}
    void SoundMgrShutdown() override {}
    void FreeWaveCache() override {}
    void StopAllSounds() override {}
    void MouseInit(void*) override {}
    void SetFarZ(float distance) override { Camera.SetFarZ(distance); }
    // Passes to the real font code, as does ReleaseFonts, so a test that goes through engine
    // start-up needs whatever EFont requires.
    void LoadFonts() override { EFont::LoadFonts(); }
    void ReleaseFonts() override { EFont::Release(); }
    // Reports failure for every name; a test that needs a world adds its objects itself or
    // overrides this.
    bool LoadWorld(const char*) override { return false; }
    void ShadowMapsCreate() override {}
    void ShadowMapsRelease() override {}
    void TreeShadowOnEnterWorld() override {}
    void TreeShadowOnExitWorld() override {}
    void TreeShadowReleaseDevice() override {}
    void TreeShadowRedraw() override {}
    void SpriteMgrInit() override {}
    void SpriteMgrDeleteAll() override {}
    void PlantMgrOnEnterWorld() override {}
    void PlantMgrOnExitWorld() override {}
    void BezierDeleteAll() override {}
    void VisBlockersClear() override {}
    // The four loading calls go to Console unchanged and in the caller's order; nothing here
    // checks that a begun block is also ended.
    void BeginLoadingBlock(const char* worldName) override { Console::BeginLoadingBlock(worldName); }
    void AdvanceLoading(int steps) override { Console::AdvanceLoading(steps); }
    void DrawLoadingScreen(int stage) override { Console::DrawLoadingScreen(stage); }
    void EndLoadingBlock() override { Console::EndLoadingBlock(); }
};

class InertRenderServices : public RenderServices {
public:
    void RenderMeshes() override {}
    void DrawSkySubsets(MeshPayload*) override {}
    void DrawAuroraSubsets(MeshPayload*, int32_t) override {}
    // Answered from the argument rather than fixed: false for a null payload, which is tested
    // first so that it is never dereferenced, and otherwise true only if the payload holds a mesh.
    bool MeshHasGeometry(MeshPayload* mesh) override { return mesh && mesh->GetD3DXMesh(); }
    void SetTexture(int, int) override {}
    // The integer behind the second argument is left unwritten.
    bool DrawShadowVolume(EWorldObject*, int*) override { return false; }
    void DrawPanes() override {}
    void RenderCharacterShadows() override {}
    void RenderTreeShadow() override {}
    void RenderAllCharacters() override {}
    void DrawLightRay(EWorldObject*) override {}
    void RenderPlants() override {}
    void RenderSprites() override {}
    void RenderStainSprites() override {}
    void RenderSkyLitSprites() override {}
    void FlushFonts() override {}
    bool ScopeViewWanted() override { return false; }
};

class InertCameraServices : public CameraServices {
public:
    // Returns false and leaves both mouse values as they were.
    bool FilterMouse(float*, float*) override { return false; }
    void PlaceListener(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    bool HeldWeaponHasNightVision() override { return false; }
    float PlayerViewDip() override { return 0.0f; }
};

// No texture manager: every look-up fails.
class InertScreenTextures : public ScreenTextures {
public:
    int GetTexture(const char*) override { return 0; }
    // Null for any number, including the 0 that GetTexture returns, so callers have to cope with
    // having no texture.
    pgfx::GfxBaseTexture* Texture(int) override { return nullptr; }
    void SetTexture(int, int) override {}
};

// Installs the inert double of every core seam of the global engine, camera
// and 2-D drawing that has no installation, and takes out again what it
// installed.
class InertSeams {
public:
    InertSeams() {
        // The comma keeps both actions under the one condition. As two statements, the flag would
        // be set even for a slot that was already filled, and the destructor would then remove
        // someone else's services.
        if (!Engine.HasServices()) Engine.SetServices(&m_engine), m_setEngine = true;
        if (!Engine.HasGameServices()) Engine.SetGameServices(&m_game), m_setGame = true;
        if (!Engine.HasLifecycleServices()) Engine.SetLifecycleServices(&m_lifecycle), m_setLifecycle = true;
        if (!Engine.HasRenderServices()) Engine.SetRenderServices(&m_render), m_setRender = true;
        if (!Camera.HasServices()) Camera.SetServices(&m_camera), m_setCamera = true;
        if (!HasScreenTextures()) SetScreenTextures(&m_textures), m_setTextures = true;
    }
    // Runs before the members are destroyed, so the slots are emptied while the doubles still
    // exist. Null is the right value to restore because a flagged slot was empty at construction.
    // With two nested instances the inner one finds all six slots filled, sets no flag and clears
    // nothing.
    ~InertSeams() {
        if (m_setEngine) Engine.SetServices(nullptr);
        if (m_setGame) Engine.SetGameServices(nullptr);
        if (m_setLifecycle) Engine.SetLifecycleServices(nullptr);
        if (m_setRender) Engine.SetRenderServices(nullptr);
        if (m_setCamera) Camera.SetServices(nullptr);
        if (m_setTextures) SetScreenTextures(nullptr);
    }
    // The global slots hold addresses of this object's members; a copy would carry the same flags
    // and clear the slots while the first object is still in use.
    InertSeams(const InertSeams&) = delete;
    InertSeams& operator=(const InertSeams&) = delete;

private:
    InertEngineServices m_engine;
    InertGameServices m_game;
    InertLifecycleServices m_lifecycle;
    InertRenderServices m_render;
    InertCameraServices m_camera;
    InertScreenTextures m_textures;
    // One flag per slot, since any mix of slots may have been filled beforehand.
    bool m_setEngine = false, m_setGame = false, m_setLifecycle = false, m_setRender = false;
    bool m_setCamera = false, m_setTextures = false;
};

}  // namespace testsupport
