#pragma once
// A placed mesh: one instance of a mesh shared through the mesh cache, with
// its transform and bounds, one material and texture slot per subset,
// world-space copies of its triangles for collision and physics, its
// parameter blocks and the state of its per-instance behaviours. The render
// passes read m_bVisible and m_bReplacedBySprite each frame; the per-frame
// update (EMeshUpdate.cpp) decides them.
//
// The behaviours whose owners live elsewhere (nearest lights, game
// variables, sounds, effects, noises, mesh actions, the respawn point, the
// tank turret, decorative firing, shadow volumes, light rays, named actions)
// are reached through MeshServices, which the program installs at start-up.
#include <cstdint>
#include <vector>

#include "core/engine/EEngine.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Orientation.h"
#include "core/engine/ParamBlocks.h"
#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxTypes.h"

struct EWorldObject;
struct strmesh;
struct strtexture;
struct EffectRecord;
struct strpostac;
struct stritemdsc;
class EMesh;
class ELightRay;

// A stencil shadow volume of a mesh (its owner builds and draws it).
class MeshShadowVolume {
public:
    virtual ~MeshShadowVolume() = default;
    virtual bool HasBuffer() const { return false; }
    virtual void CreateBuffer(EMesh& /*mesh*/, const D3DXVECTOR3& /*dir*/) {}
    virtual void CreatePointBuffer(EMesh& /*mesh*/, const D3DXVECTOR3& /*light*/, const D3DXMATRIX& /*world*/) {}
    virtual void BuildDirectional(EMesh& /*mesh*/, const D3DXVECTOR3& /*dir*/) {}
    virtual void BuildPoint(EMesh& /*mesh*/, const D3DXVECTOR3& /*light*/, const D3DXMATRIX& /*world*/,
                            float /*range*/) {}
    // Draws the volume; the triangle count when asked.
    virtual void Draw(int* /*triangles*/) {}
    // Drops the device buffer (a device reset); the next build makes it anew.
    virtual void ReleaseBuffer() {}
};

// What a mesh sprite emitter asks of the effects manager.
struct MeshSpriteEffect {
    int kind = 1;  // EFFECT_SPRITE
    float lifetime = 0;
    uint8_t flag = 1;
    const char* texture = "";
    D3DXVECTOR3 point{0, 0, 0};
    D3DXVECTOR3 velocity{0, 0, 0};
    float size = 64;
    uint8_t blendA = 0, blendB = 0;
    uint8_t fadeA = 0, fadeB = 0;
    float growth = 0;
    float damage = 1.0f;
    uint8_t damageFlag = 1;
};

// What a mesh asks of the rest, one pure interface per owner joined in
// `MeshServices` (see core/engine/EngineServices.h).

// The point lights (ELight): seven light-table indices, 0 = none.
class MeshLightServices {
public:
    virtual ~MeshLightServices() = default;
    virtual void FindNearestLights(const D3DXVECTOR3& pos, int32_t* lights) = 0;
    virtual void EnableLights(const int32_t* lights) = 0;
    virtual void DisableLights(const int32_t* lights) = 0;
    virtual bool IsLightOn(int index) = 0;
};

// The game variables (Gameai).
class MeshGameVarServices {
public:
    virtual ~MeshGameVarServices() = default;
    virtual bool IsGameVarSet(const char* name) = 0;
};

// The characters' hearing (the AI's noise list).
class MeshNoiseServices {
public:
    virtual ~MeshNoiseServices() = default;
    virtual void AddNoise(const D3DXVECTOR3& pos) = 0;
};

// The effects manager.
class MeshEffectServices {
public:
    virtual ~MeshEffectServices() = default;
    virtual void AddSpriteEffect(const MeshSpriteEffect& e) = 0;
    virtual void EmitBomb(const D3DXVECTOR3& pos, const D3DXVECTOR3& velocity) = 0;
};

// The engine's actions (EEngine::HandleAction).
class MeshActionServices {
public:
    virtual ~MeshActionServices() = default;
    virtual void HandleAction(EWorldObject* owner, int how) = 0;
};

// The sound manager (SoundMgr): handles are 0 for none.
class MeshSoundServices {
public:
    virtual ~MeshSoundServices() = default;
    virtual int32_t CreateSound3D(const char* wave) = 0;
    virtual void PlaySound(int32_t handle, bool loop) = 0;
    virtual void StopSound(int32_t handle) = 0;
    virtual void DeleteSound(int32_t handle) = 0;
    virtual void SetSoundPlacement(int32_t handle, const D3DXVECTOR3& pos, float range) = 0;
    virtual void PlaySound3D(const char* wave, const D3DXVECTOR3& pos, float range) = 0;
};

// The respawn point's characters (postacmgr and the game hub's spawn).
class MeshBehaviourServices {
public:
    virtual ~MeshBehaviourServices() = default;
    virtual void PreSpawnRespawnCharacter(EMesh& mesh) = 0;
    virtual void RespawnCharacter(EMesh& mesh) = 0;
};

// What the tank turret's machine gun reads of its item description.
struct MeshGunDesc {
    stritemdsc* item = nullptr;  // handed back to ShootBullet
    char shotSound[128] = {};    // the first shot sound that is set
    float loudness = 0;          // `glosnosc`: the sound's range is 6 times it
    bool muzzleFlash = false;
    float flashSize = 0;         // 0 stands for 64
};

// The items, the held weapon's bullets and the player, as the tank turret
// asks for them.
class MeshWeaponServices {
public:
    virtual ~MeshWeaponServices() = default;
    virtual bool FindGun(const char* name, MeshGunDesc* out) = 0;  // itemmgr::FindDesc
    // One real bullet of the gun from `origin` along the aim's forward axis.
    virtual void ShootBullet(const MeshGunDesc& gun, const D3DXVECTOR3& origin, const Orientation& aim) = 0;
    virtual D3DXVECTOR3 PlayerPosition() = 0;
};

// Light rays.

// Stencil shadow volumes.
class MeshShadowServices {
public:
    virtual ~MeshShadowServices() = default;
    virtual MeshShadowVolume* NewShadowVolume() = 0;
};

// The visibility blockers (VisBlockers).
class MeshBlockerServices {
public:
    virtual ~MeshBlockerServices() = default;
    virtual bool IsMeshHidden(const D3DXVECTOR3& eye, EWorldObject* owner) = 0;
};

class MeshServices : public virtual MeshLightServices,
                     public virtual MeshGameVarServices,
                     public virtual MeshNoiseServices,
                     public virtual MeshEffectServices,
                     public virtual MeshActionServices,
                     public virtual MeshSoundServices,
                     public virtual MeshBehaviourServices,
                     public virtual MeshWeaponServices,
                     public virtual MeshShadowServices,
                     public virtual MeshBlockerServices {};

// The engine's actions (the touch trigger's run).
class EngineMeshActionServices : public virtual MeshActionServices {
public:
    void HandleAction(EWorldObject* owner, int how) override { Engine.HandleAction(owner, how); }
};

// The visibility blockers' answer, as the world installs it.
class BlockerMeshServices : public virtual MeshBlockerServices {
public:
    bool IsMeshHidden(const D3DXVECTOR3& eye, EWorldObject* owner) override;
};

class EMesh : public MeshPayload {
public:
    static constexpr int kMaxSubsets = 512;
    static constexpr int kPathSize = 256;

    EMesh();
    ~EMesh() override;
    EMesh(const EMesh&) = delete;
    EMesh& operator=(const EMesh&) = delete;

    // Where every mesh reaches the rest (installed at start-up; no default).
    static void SetServices(MeshServices* services);
    static MeshServices& Services();
    static bool HasServices();

    // ---- the payload's interface -------------------------------------------------
    bool Create(const char* fileName, bool centre) override {
        Create(fileName, 0, centre ? 1 : 0);
        return m_bCreated != 0;
    }
    void Create(const char* path, int reserved, uint8_t centre);
    void Destroy() override;
    void SetOwner(EWorldObject* owner) override {
        m_pOwner = owner;
        m_CollisionView.owner = owner;
    }
    EWorldObject* Owner() const { return m_pOwner; }
    void Update() override;
    bool HasReadyLightRay() const override { return m_bLightRayDrawn != 0; }

    void SetPosition(const D3DXVECTOR3& p) override;
    void GetPosition(D3DXVECTOR3* out) const override { if (out) *out = m_vPosition; }
    void SetOrientation(const Orientation& o) override { SetRotation(o); }
    void GetOrientation(Orientation* out) const override { GetRotation(out); }
    void SetRotation(const Orientation& o);
    void GetRotation(Orientation* out) const;
    void SetScale(const D3DXVECTOR3& s) override;
    void GetScale(D3DXVECTOR3* out) const override { if (out) *out = m_vScale; }
    void GetBoundingBox(D3DXVECTOR3* min, D3DXVECTOR3* max) const override {
        if (min) *min = m_vBoxMin;
        if (max) *max = m_vBoxMax;
    }
    void GetWorldMatrix(D3DXMATRIX* out) const override { if (out) *out = m_WorldMatrix; }
    void* GetD3DXMesh() const override { return m_pSourceMesh; }
    const MeshCollisionView* CollisionView() const override { return m_bCreated ? &m_CollisionView : nullptr; }
    bool ContainsPoint(const D3DXVECTOR3& p) const;

    void SetShadowDistance(float d) override { m_fShadowDistance = d; }
    float GetShadowDistance() const override { return m_fShadowDistance; }
    void SetSound(const char* wave, float range, const char* condition) override;
    void GetSound(char* wave, int waveSize, float* range, char* condition, int conditionSize) const override;
    void SetBushSound(const char* wave, float interval) override;
    void EmitBomb() override;
    void SetMeshIntoSprite(bool enabled, float distanceFactor, const char* sprite) override;
    void GetMeshIntoSprite(bool* enabled, float* distanceFactor, char* sprite, int spriteSize) const override;
    void SetShootParams(bool enabled, float yawSpread, float pitchSpread, float burstBase, float burstRandom,
                        float pauseBase, float pauseRandom, bool detailed, const char* sound, float offForward,
                        float offRight, float offUp) override;
    void GetShootParams(bool* enabled, float* yawSpread, float* pitchSpread, float* burstBase, float* burstRandom,
                        float* pauseBase, float* pauseRandom, bool* detailed, char* sound, int soundSize,
                        float* offForward, float* offRight, float* offUp) const override;
    void SetLightRayParams(bool enabled, float length, uint32_t colour, bool flag) override;

    void SetActionParams(const ActionParams& p) override { m_ActionParams = p; }
    void GetActionParams(ActionParams* out) const override { if (out) *out = m_ActionParams; }
    void SetRigidBodyParams(const RigidBodyParams& p) override { m_RigidBodyParams = p; }
    void GetRigidBodyParams(RigidBodyParams* out) const override { if (out) *out = m_RigidBodyParams; }
    void RepickLights() override { m_bLightsDirty = 1; }
    void SetLightControlParams(const LightControlParams& p) override {
        m_LightControlParams = p;
        m_bLightsDirty = 1;
    }
    void GetLightControlParams(LightControlParams* out) const override { if (out) *out = m_LightControlParams; }
    void SetPathGenerationParams(const PathGenerationParams& p) override { m_PathGenerationParams = p; }
    void GetPathGenerationParams(PathGenerationParams* out) const override { if (out) *out = m_PathGenerationParams; }
    void SetSpriteEmitterParams(const SpriteEmitterParams* e0, const SpriteEmitterParams* e1) override;
    void GetSpriteEmitterParams(SpriteEmitterParams* e0, SpriteEmitterParams* e1) const override;
    void SetPhysicsMode() override;
    void SetCarried(EWorldObject* obj, const D3DXVECTOR3& offset) override {
        m_pCarriedObject = obj;
        m_vCarryOffset = offset;
    }

    // ---- actions (EMeshAction.cpp) -------------------------------------------------------
    // Runs the action once: its guards, then its effects in order.
    void HandleAction(uint8_t byPlayer) override;
    // One frame of the action's motion and of a pending pass-on.
    void ActionMotionStep();

    void SetSpinAndGlide(bool active, float duration, float speed, float angularSpeedDegrees) override;
    // ---- save block (EMeshSave.cpp) -------------------------------------------------------
    bool SaveGame(FILE* file) const override;
    bool LoadGame(FILE* file) override;

    void SetDisappearTimer(bool active, float seconds) override {
        m_bDisappearActive = active ? 1 : 0;
        m_fDisappearTime = seconds;
    }

    // ---- firing, tank turret, respawn point (EMeshFiring.cpp, ETankTurret.cpp, EMeshRespawn.cpp)
    // One frame of the decorative firing: bursts of tracers with flashes and smoke; it harms nobody.
    void FiringStep();
    // One frame of a tank hull: the turret follows the camera, fires its machine gun and its cannon.
    void TankStep();
    void TankMachineGunBurst();
    void TankCannonShot();
    // Deletes the turret object and ends the tank.
    void RemoveTankTurret();
    // Pre-spawns the respawn character once per mesh, when the action names one.
    void CacheActionParams();

    // ---- drawing ----------------------------------------------------------------------
    void RenderOpaqueSubsets();
    void RenderAllSubsets();
    void DrawSubset(int index, bool force);
    void RenderEffect(int subset, EffectRecord* effect, strtexture* texture);

    // ---- steps (public for the render passes, the engine and tests) ---------------------
    void RebuildTransform();
    void ComputeRangeBounds();
    void BuildPhysicsArrays();
    void BuildCollisionView(const std::vector<D3DXATTRIBUTERANGE>& table);
    void FreePhysicsArrays();
    void VisibilityStep();
    void SpriteSubstituteStep();
    void NearestLightsStep();
    void ShadowVolumeStep();
    void CheckShadowVolume();
    void FreeShadowVolume();  // deletes the shadow volume, if any, and untracks it
    void RebuildShadowVolume();
    // The sky light as a vector from the mesh towards the sun, the camera's
    // far distance long, in the mesh's own space.
    D3DXVECTOR3 SunVectorInModelSpace() const;
    void LightRayStep();
    void CheckLightRay();
    void RebuildLightRay();
    void FreeLightRay();  // deletes the light ray, if any, and untracks it
    void RunSpriteEmitters();
    void SpinAndGlideStep();
    void GiveWorldPlaneTexCoords();
    void RemoveSubstitute();
    bool NeedsFrequentUpdates() const;
    int Slot() const { return m_iMeshSlot; }
    strmesh* Record() const { return m_pRecord; }

    // ---- fields, in the order of the record ---------------------------------------------
    float m_fSpriteFarDistance = 0;
    float m_fSpriteNearDistance = 0;
    float m_fEmitterClock = 0;
    pgfx::D3DMATERIAL8* m_pMeshMaterials = nullptr;
    ID3DXBuffer* m_pAdjacency = nullptr;  // shared
    ID3DXBuffer* m_pMaterialBuffer = nullptr;  // shared
    ID3DXMesh* m_pSourceMesh = nullptr;   // shared

    uint8_t m_bDynamic = 0;
    uint8_t m_bLightRayEnabled = 0;
    uint8_t m_bLightRayFlag = 1;
    float m_fLightRayLength = 256;
    uint32_t m_dwLightRayColour = 0x20202020u;

    uint8_t m_bSubstituteEnabled = 0;
    float m_fSubstituteFactor = 2200;
    char m_szSubstituteSprite[256] = {};
    EWorldObject* m_pSubstitute = nullptr;

    uint8_t m_bFiringEnabled = 0;
    float m_fYawSpread = 0, m_fPitchSpread = 0;
    int32_t m_iBurstBase = 2, m_iBurstRandom = 3;
    float m_fPauseBase = 3.0f, m_fPauseRandom = 1.0f;
    uint8_t m_bFiringDetailed = 0;
    char m_szFiringSound[256] = {};
    float m_fMuzzleForward = 0, m_fMuzzleRight = 0, m_fMuzzleUp = 0;
    int32_t m_iShotsFired = 0, m_iBurstLength = 0;
    uint8_t m_bPausing = 0;
    float m_fShotTimer = 0, m_fPauseLength = 0;

    ActionParams m_ActionParams;
    uint8_t m_bActionRunning = 0;
    uint8_t m_bActionToggled = 0;
    PathGenerationParams m_PathGenerationParams;
    uint8_t m_bCameraHeldByAction = 0;
    D3DXVECTOR3 m_vActionOffset{0, 0, 0};
    float m_fDistanceTravelled = 0;
    float m_fActionTurns[3] = {};
    uint8_t m_bPassOnPending = 0;
    float m_fPassOnTimer = 0;

    SpriteEmitterParams m_Emitters[2];
    float m_fEmitterTimers[2] = {};
    uint8_t m_bFirstUpdateDone = 0;

    D3DXVECTOR3 m_vShadowLightPos{0, 0, 0};
    D3DXVECTOR3 m_vShadowMeshPos{0, 0, 0};
    D3DXVECTOR3 m_vRaySkyDir{0, 0, 0};
    Orientation m_ShadowRotation;
    Orientation m_RayRotation;
    float m_fShadowCountdown = 0;
    float m_fFrameTime = 0;
    float m_fDisappearRange = 0;
    float m_fShadowDistance = 320;

    int32_t m_hLoopSound = 0;
    uint8_t m_bSoundPlaying = 0;
    char m_szSoundWave[256] = {};
    float m_fSoundRange = 0;
    char m_szSoundCondition[32] = {};
    char m_szBushWave[256] = {};
    float m_fBushInterval = 2.0f;
    float m_fBushTimer = 0;

    RigidBodyParams m_RigidBodyParams;
    LightControlParams m_LightControlParams;

    uint8_t m_bSpinActive = 0;
    float m_fSpinDuration = 0, m_fSpinElapsed = 0, m_fSpinAngularSpeed = 0, m_fSpinSpeed = 0;
    uint8_t m_bDisappearActive = 0;
    float m_fDisappearTime = 0;

    uint8_t m_bCreated = 0;
    uint8_t m_SubsetInBlendedPass[kMaxSubsets] = {};
    char m_szPath[kPathSize] = {};
    EWorldObject* m_pOwner = nullptr;
    int32_t m_iMeshSlot = -1;
    int32_t m_iTextureSlots[kMaxSubsets] = {};
    D3DXMATRIX m_WorldMatrix;
    uint8_t m_bLightRayDrawn = 0;
    uint32_t m_dwStateCopy = 0;
    uint32_t m_dwFlagsCopy = 0;
    D3DXVECTOR3 m_vBoxMin{0, 0, 0}, m_vBoxMax{0, 0, 0}, m_vBoxCentre{0, 0, 0};
    float m_fRadius = 0;
    float m_fSize = 0;
    float m_fUnscaledRadius = 0;
    D3DXVECTOR3 m_vWorldCorners[8] = {};
    D3DXVECTOR3 m_vWorldBoxMin{0, 0, 0}, m_vWorldBoxMax{0, 0, 0};
    D3DXMATRIX m_InvWorldMatrix;

    int32_t m_PhysicsNumIndices[kMaxSubsets] = {};
    uint16_t* m_PhysicsIndices[kMaxSubsets] = {};
    int32_t m_PhysicsNumVertices[kMaxSubsets] = {};
    D3DXVECTOR3* m_PhysicsLocalSpaceVertices[kMaxSubsets] = {};
    D3DXVECTOR3* m_PhysicsWorldSpaceVertices[kMaxSubsets] = {};
    // What the segment queries and catch triangles read (filled with the
    // physics arrays; points into them and into the transform).
    MeshSubsetView m_CollisionSubsets[kMaxSubsets] = {};
    MeshCollisionView m_CollisionView;

    float m_fMaxVertexDistSq = 0;
    float m_fMaxVertexDist = 0;
    float m_fScaledRadiusSq = 0;
    D3DXVECTOR3 m_vRangeBoxMin[kMaxSubsets] = {};
    D3DXVECTOR3 m_vRangeBoxMax[kMaxSubsets] = {};

    MeshShadowVolume* m_pShadowVolume = nullptr;
    uint8_t m_bVisible = 0;
    int32_t m_iShadowLight = 0;  // light-table index of the last shadow build, 0 none
    uint8_t m_bShadowInRange = 0;
    uint8_t m_bShadowVolumeExists = 0;
    uint8_t m_bLightRayExists = 0;
    ELightRay* m_pLightRay = nullptr;
    D3DXVECTOR3 m_vLightRaySkyDir{0, 0, 0};       // sky light direction at the last build
    D3DXQUATERNION m_qLightRayRotation{0, 0, 0, 1};  // rotation at the last build
    uint32_t m_uSubsetCount = 0;
    float m_fCameraDistance = 0;
    D3DXVECTOR3 m_vBasePosition{0, 0, 0};
    D3DXVECTOR3 m_vPosition{0, 0, 0};
    D3DXVECTOR3 m_vScale{1, 1, 1};
    D3DXQUATERNION m_qBaseRotation{0, 0, 0, 1};
    D3DXQUATERNION m_qRotation{0, 0, 0, 1};
    uint8_t m_bLightsDirty = 1;
    int32_t m_NearestLights[7] = {};
    strmesh* m_pRecord = nullptr;
    uint8_t m_bSubstituteExists = 0;
    uint8_t m_bReplacedBySprite = 0;
    uint8_t m_bThrown = 0;
    D3DXVECTOR3 m_vThrownVelocity{0, 0, 0};
    strpostac* m_pRespawnCharacter = nullptr;  // pre-spawned, hidden, until the action brings it back
    uint32_t m_dwRespawnSavedState = 0;
    uint8_t m_bRespawnAttempted = 0;
    float m_fActionTime = 0;
    EWorldObject* m_pCarriedObject = nullptr;
    D3DXVECTOR3 m_vCarryOffset{0, 0, 0};
    ID3DXMesh* m_pOptimisedMesh = nullptr;  // shared
    uint8_t m_bActionDoneOnce = 0;
    struct TankTurret {
        uint8_t active = 0;  // the mesh is a tank hull
        uint8_t turretCreated = 0;
        EWorldObject* turret = nullptr;
        ObjectHandle turretHandle;  // the turret's while it is the object in that slot
        float mgTimer = 0, cannonTimer = 0;
        EWorldObject* hull = nullptr;
        float yaw = 0;  // relative to the hull, within -pi .. pi
        Orientation hullOrientation;
        D3DXVECTOR3 hullPosition{0, 0, 0};
        D3DXVECTOR3 up{0, 0, 0}, forward{0, 0, 0}, right{0, 0, 0};
        float frameTime = 0;
        float side = 0;  // the turret's right axis dotted with the level direction to the camera
        float cameraDistance = 0;
        uint8_t cameraInFront = 0;
    } m_Tank;
};

// Installs the world's mesh objects on the engine: the payload factory that
// makes EMesh, the mesh cache's slot query and the camera's console hooks.
// The program calls it once when it assembles its services.
void InstallWorldRender();

// The world's mesh and texture passes of the engine's scene render.
class WorldMeshRenderServices : public virtual RenderMeshServices {
public:
    void RenderMeshes() override;
    void DrawSkySubsets(MeshPayload* sky) override;
    void DrawAuroraSubsets(MeshPayload* aurora, int32_t textureSlot) override;
    bool MeshHasGeometry(MeshPayload* mesh) override;
    void SetTexture(int stage, int slot) override;
    bool DrawShadowVolume(EWorldObject* mesh, int* triangles) override;
};

// The engine's texture preloads: the texture manager loads the file
// (ETextureMgr::GetTexture) so that it is in its table before it is drawn.
class WorldTextureEngineServices : public virtual EngineTextureServices {
public:
    void CacheTexture(const char* fileName) override;
};

// The payload factory that makes EMesh objects (others derive from it to add
// their kinds).
class WorldPayloadFactory : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new EMesh(); }
    LightPayload* NewLight() override;
    // Sprites are slots of the sprite manager's groups (world/sprites).
    SpritePayload* AddSprite(EWorldObject* obj, const ObjectDesc& desc, int32_t* spriteSlot) override;
    void RemoveSprite(EWorldObject* obj, SpritePayload* sprite) override;
    // The projected shadow of a skinned object (world/shadows).
    ShadowPayload* NewShadowProjected(EWorldObject* owner) override;
    // The breaking glass of a glass mesh's death (world/glass); with no
    // object, an empty pane that a saved game fills.
    PanePayload* NewPane(EWorldObject* obj, const D3DXVECTOR3& point, const D3DXVECTOR3& direction) override;
    // An empty pane for a saved pane's block (world/glass).
    PanePayload* NewPaneForLoad() override;
};
