#pragma once
// The engine object: the fixed table of 4096 world objects with its object
// interface, and the engine half of every frame.
//
// The implementation is split by topic: EEngine.cpp (the table: creation,
// deletion, look-up), EEngineObjects.cpp (per-kind setters and getters, state,
// physics pushes, sockets, motion and path settings), EEngineUpdate.cpp (the
// frame update, clock, engine keys, sky light, camera attachment),
// EEngineHooks.cpp (what the console does to the engine). Lifecycle, render,
// death handling and the save block add their own files; the frame steps they
// own are reached through EngineServices until then.
#include <cstdint>
#include <cstdio>

#include "core/engine/EWorldObject.h"
#include "core/engine/EngineServices.h"
#include "core/engine/GameServices.h"
#include "core/engine/ObjectDesc.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxTypes.h"

namespace pgfx {
class GfxDevice;
class GfxVertexBuffer;
}  // namespace pgfx

// The direction of the sky light, written by the frame update for the meshes
// and shadows.
extern D3DXVECTOR3 g_vMainLightDir;
// The main light of the mesh being drawn, written by EEngine::EnableLights:
// whether there is one, its position and its ambient colour.
extern uint8_t g_bMainLight;
extern D3DXVECTOR3 g_vMainLightPos;
extern pgfx::D3DCOLORVALUE g_MainLightAmbient;

// What the scene render (EEngineRender.cpp) draws through the subsystems that
// own the drawing, one pure interface per owner joined in `RenderServices`
// (see EngineServices.h); the owner of the world drawing installs the whole
// seam with EEngine::SetRenderServices.

// The world's mesh and texture passes (ETextureMgr, EMesh).
class RenderMeshServices {
public:
    virtual ~RenderMeshServices() = default;
    virtual void RenderMeshes() = 0;                                   // ETextureMgr::RenderMeshes
    // Each subset of the mesh: its texture on stage 0, then the subset (forced).
    virtual void DrawSkySubsets(MeshPayload* sky) = 0;
    // Each subset of the aurora mesh with the texture slot on stage 0.
    virtual void DrawAuroraSubsets(MeshPayload* aurora, int32_t textureSlot) = 0;
    virtual bool MeshHasGeometry(MeshPayload* mesh) = 0;
    virtual void SetTexture(int stage, int slot) = 0;                  // ETextureMgr::SetTexture (0 unsets)
    // Draws the mesh's shadow volume when one is ready; false when none is.
    virtual bool DrawShadowVolume(EWorldObject* mesh, int* triangles) = 0;
};

// Glass (EPaneCrash).
class RenderGlassServices {
public:
    virtual ~RenderGlassServices() = default;
    virtual void DrawPanes() = 0;  // every glass pane
};

// Projected character shadows and the tree shadow.
class RenderShadowServices {
public:
    virtual ~RenderShadowServices() = default;
    virtual void RenderCharacterShadows() = 0;  // ready projected shadows
    virtual void RenderTreeShadow() = 0;
};

// The skinned characters (CharactersMgr).
class RenderCharacterServices {
public:
    virtual ~RenderCharacterServices() = default;
    virtual void RenderAllCharacters() = 0;  // CharactersMgr::RenderAllCharacters
};

// Light rays.
class RenderLightRayServices {
public:
    virtual ~RenderLightRayServices() = default;
    virtual void DrawLightRay(EWorldObject* mesh) = 0;
};

// Grass and insects (PlantMgr).
class RenderPlantServices {
public:
    virtual ~RenderPlantServices() = default;
    virtual void RenderPlants() = 0;  // PlantMgr::Render
};

// The sprite manager (SpriteMgr).
class RenderSpriteServices {
public:
    virtual ~RenderSpriteServices() = default;
    virtual void RenderSprites() = 0;  // SpriteMgr::Render
    // Inside the mesh passes, before the transparent and additive meshes.
    virtual void RenderStainSprites() = 0;   // SpriteMgr::RenderStainSprites
    virtual void RenderSkyLitSprites() = 0;  // SpriteMgr::RenderSkyLitSprites
};

// The fonts (EFont).
class RenderFontServices {
public:
    virtual ~RenderFontServices() = default;
    virtual void FlushFonts() = 0;  // EFont::BeginRender + EndRender
};

// The weapons (weapmgr).
class RenderWeaponServices {
public:
    virtual ~RenderWeaponServices() = default;
    // The held weapon's item has a scope, it is aimed and the player's
    // toggle of key action 18 is off.
    virtual bool ScopeViewWanted() = 0;
};

class RenderServices : public virtual RenderMeshServices,
                       public virtual RenderGlassServices,
                       public virtual RenderShadowServices,
                       public virtual RenderCharacterServices,
                       public virtual RenderLightRayServices,
                       public virtual RenderPlantServices,
                       public virtual RenderSpriteServices,
                       public virtual RenderFontServices,
                       public virtual RenderWeaponServices {};

class EEngine {
public:
    static constexpr int kMaxObjects = 4096;
    static constexpr int kMaxLights = 512;
    static constexpr int kFirstLightIndex = 10;
    static constexpr int kMaxPanes = 256;
    static constexpr int kMaxAnimName = EWorldObject::kNameSize - 1;
    static constexpr float kMaxFrameTime = 0.5f;

    EEngine();
    virtual ~EEngine();
    EEngine(const EEngine&) = delete;
    EEngine& operator=(const EEngine&) = delete;

    // Where the engine reaches the rest of the program. The seams have no
    // default: the program installs every one at start-up (startup::
    // MissingSeam names one that is not), tests install their doubles. The
    // payload factory is the empty one when given null.
    void SetServices(EngineServices* services) { m_pServices = services; }
    EngineServices& Services() { return *m_pServices; }
    bool HasServices() const { return m_pServices != nullptr; }
    void SetPayloadFactory(PayloadFactory* factory);
    PayloadFactory& Payloads() { return *m_pPayloads; }

    // The game hub and the managers outside core. See core/engine/GameServices.h.
    void SetGameServices(GameServices* game) { m_pGame = game; }
    GameServices& Game() { return *m_pGame; }
    bool HasGameServices() const { return m_pGame != nullptr; }
    void SetLifecycleServices(LifecycleServices* lifecycle) { m_pLifecycle = lifecycle; }
    LifecycleServices& Lifecycle() { return *m_pLifecycle; }
    bool HasLifecycleServices() const { return m_pLifecycle != nullptr; }
    // The drawing owned by other subsystems.
    void SetRenderServices(RenderServices* render) { m_pRender = render; }
    RenderServices& Render3D() { return *m_pRender; }
    bool HasRenderServices() const { return m_pRender != nullptr; }

    // ---- lifecycle (EEngineLifecycle.cpp) ---------------------------------
    // The device the engine's own buffers are made on; set before Init.
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    void Init(void* window);
    void Release();
    void OnLostDevice();
    void OnResetDevice();
    // True when the world file was loaded and entered.
    bool StartWorld(const char* name);
    void OnExitWorld();
    void OnEnterWorld();
    void FirstUpdate();
    void CacheAllMeshActionParams();
    void CreateAurora();
    void DestroyAurora();
    void CreateSkyMesh(const char* fileName);
    void DeleteSkyMesh();
    void SetShadowColor(uint32_t argb);
    void SetDepthShadowColor(uint32_t argb);
    // The world the main loop starts after the current frame (bounded copy;
    // null or "" clears it).
    void SetPendingWorld(const char* name);
    bool HasPendingWorld() const { return m_szPendingWorld[0] != 0; }
    // The main loop's step after the frame's render: when a name is pending,
    // clears the save manager's restored flag and starts that world.
    void StartPendingWorld();
    // Wires the console's pending-world hook to this engine.
    void WireLifecycleHooks();
    static constexpr int kMaxWorldName = 128;

    // ---- scene render (EEngineRender.cpp) ------------------------------------
    void Render();
    void SaveScreenshot();
    // The screenshot name for number n (0..999): "d2_screen0000" with the
    // digits of n over its last digits, then ".bmp".
    static void ScreenshotName(int n, char* out, int size);
    void RenderSky();
    void RenderAurora();
    void RenderPanes();
    void RenderCharacterShadows();
    void SaveStencilStates();
    void RenderShadowVolumes();
    void DrawShadowQuad();
    void RestoreStencilStates();
    void DrawShadowVolumesDebug();
    void RenderLightRays();
    void SaveScopeLighting();
    void RestoreScopeLighting();

    // ---- creation and deletion ------------------------------------------
    EWorldObject* AddObject(const ObjectDesc* desc);
    EWorldObject* AddSimpleObject(int type, const char* fileName, uint32_t state, uint32_t flags,
                                  const D3DXVECTOR3* position, const D3DXVECTOR3* scale);
    void CacheFile(const char* fileName, int kind);
    void DeleteObject(EWorldObject* obj);
    void DeleteWorldObjects(bool all);

    // ---- look-up and naming ----------------------------------------------
    EWorldObject* FindObjectByName(const char* name, bool meshesAndPointLightsOnly = false);
    EWorldObject* FindObjectByHandle(const ObjectHandle& handle);
    void SetObjectName(EWorldObject* obj, const char* name);
    EWorldObject* Slot(int index) { return (index >= 0 && index < kMaxObjects) ? &m_Objects[index] : nullptr; }
    int ObjectCount() const { return m_iObjectCount; }

    // ---- per-kind setters and getters --------------------------------------
    void SetObjectPosition(EWorldObject* obj, const D3DXVECTOR3& pos);
    void GetObjectPosition(EWorldObject* obj, D3DXVECTOR3* out);
    void SetObjectOrientation(EWorldObject* obj, const Orientation& o);
    void GetObjectOrientation(EWorldObject* obj, Orientation* out);
    void SetObjectScale(EWorldObject* obj, const D3DXVECTOR3& scale);
    void GetObjectScale(EWorldObject* obj, D3DXVECTOR3* out);
    void SetMeshScale(EWorldObject* obj, const D3DXVECTOR3& scale);
    void GetMeshScale(EWorldObject* obj, D3DXVECTOR3* out);
    void GetMeshHalfSize(EWorldObject* obj, D3DXVECTOR3* out);
    void GetMeshWorldMatrix(EWorldObject* obj, D3DXMATRIX* out);
    void* GetMeshD3DXMesh(EWorldObject* obj);
    bool SetObjectAnimation(EWorldObject* obj, const char* name, bool loop, float blendSeconds);
    bool IsAnimationFinished(EWorldObject* obj);
    bool GetObjectSocket(EWorldObject* obj, const char* socket, D3DXVECTOR3* pos, Orientation* o);
    void SetMeshShadowDistance(EWorldObject* obj, float d);
    float GetMeshShadowDistance(EWorldObject* obj);
    void SetMeshSound(EWorldObject* obj, const char* wave, float range, const char* condition);
    void GetMeshSound(EWorldObject* obj, char* wave, int waveSize, float* range, char* condition, int conditionSize);
    void SetMeshBushSound(EWorldObject* obj, const char* wave, float interval);
    void EmitBomb(EWorldObject* obj);
    void SetMeshIntoSprite(EWorldObject* obj, bool enabled, float distanceFactor, const char* sprite);
    void GetMeshIntoSprite(EWorldObject* obj, bool* enabled, float* distanceFactor, char* sprite, int spriteSize);
    void SetShootParams(EWorldObject* obj, bool enabled, float yawSpread, float pitchSpread, float burstBase,
                        float burstRandom, float pauseBase, float pauseRandom, bool detailed, const char* sound,
                        float offForward, float offRight, float offUp);
    void GetShootParams(EWorldObject* obj, bool* enabled, float* yawSpread, float* pitchSpread, float* burstBase,
                        float* burstRandom, float* pauseBase, float* pauseRandom, bool* detailed, char* sound,
                        int soundSize, float* offForward, float* offRight, float* offUp);
    void SetLightRayParams(EWorldObject* obj, bool enabled, float length, uint32_t colour, bool flag);
    void SetMeshRigidBodyParams(EWorldObject* obj, const RigidBodyParams& p);
    void GetMeshRigidBodyParams(EWorldObject* obj, RigidBodyParams* out);
    void SetPathGenerationParams(EWorldObject* obj, const PathGenerationParams& p);
    void GetPathGenerationParams(EWorldObject* obj, PathGenerationParams* out);
    void SetLightControlParams(EWorldObject* obj, const LightControlParams& p);
    void GetLightControlParams(EWorldObject* obj, LightControlParams* out);
    void SetSpriteEmitterParams(EWorldObject* obj, const SpriteEmitterParams* e0, const SpriteEmitterParams* e1);
    void GetSpriteEmitterParams(EWorldObject* obj, SpriteEmitterParams* e0, SpriteEmitterParams* e1);
    void SetActionParams(EWorldObject* obj, const ActionParams& p);
    void GetActionParams(EWorldObject* obj, ActionParams* out);
    void SetDeathParams(EWorldObject* obj, const DeathParams& p);
    void GetDeathParams(EWorldObject* obj, DeathParams* out);
    void SetLightDiffuse(EWorldObject* obj, const pgfx::D3DCOLORVALUE& c);
    void SetLightAmbient(EWorldObject* obj, const pgfx::D3DCOLORVALUE& c);
    void SetLightSpecular(EWorldObject* obj, const pgfx::D3DCOLORVALUE& c);
    void SetLightRange(EWorldObject* obj, float range);
    void SetLightAttenuation(EWorldObject* obj, float a0, float a1, float a2);
    void GetLightDiffuse(EWorldObject* obj, pgfx::D3DCOLORVALUE* out);
    void GetLightAmbient(EWorldObject* obj, pgfx::D3DCOLORVALUE* out);
    void GetLightSpecular(EWorldObject* obj, pgfx::D3DCOLORVALUE* out);
    void SetSpriteColor(EWorldObject* obj, uint32_t argb);
    void SetSpriteColorF(EWorldObject* obj, float alpha, float red, float green, float blue);
    float GetObjectDisappearRange(EWorldObject* obj);
    void SetObjectDisappearRange(EWorldObject* obj, float range);
    uint32_t GetObjectState(EWorldObject* obj);
    uint32_t GetObjectFlags(EWorldObject* obj);

    // ---- state changes ---------------------------------------------------
    void SetObjectState(EWorldObject* obj, uint32_t value, uint32_t mask);
    void SetObjectFlags(EWorldObject* obj, uint32_t value, uint32_t mask);
    void SetObjectCollisionClass(EWorldObject* obj, uint32_t value, uint32_t mask);
    void UpdateObjectRigidBody(EWorldObject* obj);

    // ---- physics pushes (meshes with a rigid body) ---------------------------
    void PushObject(EWorldObject* obj, const D3DXVECTOR3& v);
    void PushObjectAt(EWorldObject* obj, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float strength,
                      float wakeSeconds, int flag, int int1, int int2);

    // ---- sockets and carriers ----------------------------------------------
    void LinkObjectBySocket(EWorldObject* obj, bool enable, const char* targetName, const char* socket);
    void LinkToCarrier(EWorldObject* obj, EWorldObject* carrier);

    // ---- straight motion and path settings ----------------------------------
    void SetStraightMoving(EWorldObject* obj, bool enable, const D3DXVECTOR3& velocity, float limit, bool stopAtEnd);
    void SetBezierParams(EWorldObject* obj, bool active, const char* startNode, uint32_t lapLimit, float value,
                         bool loopMode, float lapPeriod, bool startAtOnce, bool playerDriven, bool passBlockers,
                         float lookAhead);
    void GetBezierParams(EWorldObject* obj, bool* active, char* startNode, int startNodeSize, uint32_t* lapLimit,
                         float* value, bool* loopMode, float* lapPeriod, bool* startAtOnce, bool* playerDriven,
                         bool* passBlockers, float* lookAhead);
    void StartBezierPath(EWorldObject* obj);
    void StopBezierPath(EWorldObject* obj);
    int GetBezierMotionState(EWorldObject* obj);
    void SlowDownOnPath(EWorldObject* obj, float seconds);
    void SpeedUpOnPath(EWorldObject* obj, float seconds);
    void SetPassingThroughBlockers(EWorldObject* obj, bool on);
    void ForceUpdateAll();

    // ---- damage, death and falling (EEngineDeath.cpp) ------------------------
    // A hit of kind 0 (bullets) or 1 (melee) at `point` along `direction`;
    // true when it killed the object (its death has run).
    bool ApplyDamage(EWorldObject* obj, const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount,
                     int kind);
    // A blast: pushes physics objects within 640 units and damages those the
    // blast reaches; their deaths follow on their death timers.
    void ApplyExplosion(const D3DXVECTOR3& centre);
    // Runs the object's death block, and the deaths it passes on with no
    // pause; the hit point and direction may be null.
    void HandleObjectDeath(EWorldObject* obj, const D3DXVECTOR3* point, const D3DXVECTOR3* direction);
    // One frame of the objects that fly away from their death.
    void UpdateFallingMeshes();
    // The player lets go of a mesh: rigid-body physics on, pushed along the view.
    void ThrowObject(EWorldObject* obj);
    // Deaths nested deeper than this (through actions) wait for the next frame.
    static constexpr int kMaxDeathDepth = 32;

    // ---- save block (EEngineSave.cpp) ------------------------------------------
    // The engine's block of a save game: one entry per live level object in
    // slot order (a byte 1, its slot record, orientation and scale, then a
    // mesh's or point light's own block), a byte 0, then the glass panes.
    // Saving changes nothing; it is false when the file took fewer bytes.
    // Loading matches the entries to the live objects by handle, makes the
    // missing ones again and deletes the level objects the save lacks; it is
    // false, with a console line, when the block ended early or was refused.
    bool SaveGame(FILE* file);
    bool LoadGame(FILE* file);
    // The pane block: the count of panes in use, then each one's lifetime
    // and own block. Loading replaces every pane.
    bool SavePanes(FILE* file);
    bool LoadPanes(FILE* file);
    void DestroyPanes();

    // ---- nearest lights (core/lights/LightSelection.cpp) -----------------------
    static constexpr int kNearestLights = 7;
    // The seven lights nearest to `point` by distance over range, best
    // first, 0 for none: lights of range 10 and up that are on.
    void FindNearestLights(const D3DXVECTOR3& point, int32_t* list);
    // Switches on the first `numlights` of a list; the first live one is
    // the main light. DisableLights switches off all seven.
    void EnableLights(const int32_t* list);
    void DisableLights(const int32_t* list);
    // Makes every mesh pick its lights again, at most once a second (a
    // request within the second waits and the frame update retries it).
    void RecalculateAllMeshLights();

    // ---- frame update ------------------------------------------------------
    bool Update();
    bool CountTimes();
    void HandleInput();
    void UpdateSkyLight();
    void SetSkyLightColor(uint32_t argb) { m_dwSkyLightColor = argb; }
    void GetSkyLightColor(uint32_t* out) const { if (out) *out = m_dwSkyLightColor; }
    void SetSkyLightR(float v);
    void SetSkyLightG(float v);
    void SetSkyLightB(float v);
    void GetSkyLightR(float* out) const;
    void GetSkyLightG(float* out) const;
    void GetSkyLightB(float* out) const;
    void SetSkyLightDirection(const D3DXVECTOR3& dir) { m_vSkyLightDir = dir; }
    void SetSkyShadowsDirection(const D3DXVECTOR3& dir) { m_vSkyShadowsDir = dir; }
    void GetSkyShadowsDirection(D3DXVECTOR3* out) const { if (out) *out = m_vSkyShadowsDir; }
    void UpdateMovingMeshes();
    void UpdateMovingMeshesOnBezier();
    void UpdatePanes();
    void AttachCamera(EWorldObject* object, EWorldObject* target);
    // The target of the last AttachCamera (null when released).
    EWorldObject* CameraRequester() const { return m_pCameraTarget; }
    // Runs an object's action: a mesh's or a point light's own; other kinds
    // and null do nothing.
    void HandleAction(EWorldObject* obj, int byPlayer);
    // The action of the mesh or point light of that name; always false.
    bool RunAction(const char* name, int byPlayer);
    void Prerender();
    void OnKeyDown(int key);
    void OnKeyUp(int key);
    void AcquireKeyboard();
    void ReleaseKeyboard();
    void RequestQuit() { m_bQuit = 1; }
    // Wires the console's hooks of the operations above (quit, keyboard,
    // screenshot, sky light channels and directions) to this engine.
    void WireConsoleHooks();

    // The clock reading of the last frame, seconds from program start.
    double LastTime() const { return m_dLastTime; }
    // Only for tests and the engine's start: the clock source (Timer(4) when null).
    void SetClock(double (*clock)()) { m_pClock = clock; }

    // ---- members ---------------------------------------------------------
    // world-object table
    EWorldObject m_Objects[kMaxObjects];
    int m_iObjectCount = 0;
    LightPayload* m_pLights[kMaxLights] = {};

    // frame clock (the last reading is a double: the clock counts from
    // program start and a float would lose the frame times after a day)
    double m_dLastTime = 0;
    float m_fFrameTime = 0;
    float m_fFpsTime = 0;
    int m_iFpsFrames = 0;
    float m_fFps = 0;
    float m_fWorldTime = 0;

    uint8_t m_bKeyboardAcquired = 0;
    uint8_t m_bScreenshotKey = 0;
    uint8_t m_bConsoleKey = 0;
    void* m_hWnd = nullptr;

    // sky light
    uint32_t m_dwSkyLightColor = 0;
    D3DXVECTOR3 m_vSkyLightDir{-1.0f, -0.5f, 0.5f};
    D3DXVECTOR3 m_vSkyShadowsDir{-1.0f, -0.5f, 0.5f};
    pgfx::D3DLIGHT8 m_SkyLight{};

    // camera attachment
    EWorldObject* m_pCameraObject = nullptr;
    EWorldObject* m_pCameraTarget = nullptr;
    uint32_t m_dwCameraSavedState = 0;
    uint8_t m_bCameraAttached = 0;
    uint8_t m_bTimeSkip = 0;
    uint8_t m_bStopSoundsPending = 0;
    EWorldObject* m_pCrosshair = nullptr;

    float m_fAutoScreenshotTimer = 0;
    uint8_t m_bScreenshotRequest = 0;
    float m_fLightRecalcTimer = 0;
    uint8_t m_bLightRecalcPending = 0;
    int m_iLightRayCount = 0;

    // aurora
    uint8_t m_bAurora = 0;
    MeshPayload* m_pAuroraMesh = nullptr;
    int32_t m_iAuroraTex[32] = {};
    float m_fAuroraFrameTimer = 0;
    float m_fAuroraPause = 0;
    int32_t m_iAuroraFrame = 0;

    // lifecycle
    uint8_t m_bInitialised = 0;
    uint8_t m_bWorldLoaded = 0;
    uint8_t m_bWorldStarted = 0;
    char m_szPendingWorld[256] = {};
    char m_szWorldName[256] = {};
    uint8_t m_bQuit = 0;
    uint8_t m_bRenderingOn = 0;
    uint8_t m_bPathsJustLoaded = 0;

    // device objects of the lifecycle
    pgfx::GfxDevice* m_pDevice = nullptr;
    pgfx::GfxVertexBuffer* m_pShadowQuadVB = nullptr;  // full-screen shadow quad, 4 x 20 bytes
    uint32_t m_dwShadowColor = 0x6f000000u;
    uint32_t m_dwDepthShadowColor = 0;
    MeshPayload* m_hSkyMesh = nullptr;

    // scene render
    uint8_t m_bShadowVolumesDrawn = 0;  // a shadow volume was drawn this frame
    uint8_t m_bScopeView = 0;           // the scope lighting is on this frame
    uint8_t m_bMeshMaterialSet = 0;     // a mesh draw set the shared material this frame
    uint32_t m_dwSavedStencilStates[22] = {};
    float m_fScopeSaved[12] = {};       // ambient rgb, fog rgb, fog near, far, sky rgb, draweffects
    uint32_t m_dwScopeSavedBackground = 0;

    // deaths running now, one inside another
    int m_iDeathDepth = 0;

    // breaking glass panes and their lifetimes
    PanePayload* m_pPanes[kMaxPanes] = {};
    float m_fPaneLife[kMaxPanes] = {};

private:
    MeshPayload* MeshOf(EWorldObject* obj);
    LightPayload* LightOf(EWorldObject* obj);
    SpritePayload* SpriteOf(EWorldObject* obj);
    CharacterPayload* CharacterOf(EWorldObject* obj);
    int ChooseLightIndex(const EWorldObject* self) const;
    void ReRegister(EWorldObject* obj);
    void UpdateSlots();
    void UpdateMenuScene();
    void UpdateAurora();
    void CreateDeathReplacement(EWorldObject* dead, const DeathParams& dp);
    EWorldObject* RestoreSavedObject(const EWorldObject& image, const Orientation& o, const D3DXVECTOR3& scale);
    bool LoadKindBlock(FILE* file, EWorldObject* obj, int savedType);
    bool LoadEntries(FILE* file);

    GameServices* m_pGame = nullptr;
    LifecycleServices* m_pLifecycle = nullptr;
    RenderServices* m_pRender = nullptr;
    EngineServices* m_pServices = nullptr;
    PayloadFactory* m_pPayloads;
    double (*m_pClock)() = nullptr;
};

// The one engine.
extern EEngine Engine;
