#pragma once
// The objects a world-object slot points to, as the engine sees them.
//
// The engine creates, moves and deletes meshes, lights, sprites, skinned
// characters, their projected shadows, rigid bodies and glass panes, but their
// code lives in the subsystems that own them (world/, anim/, ...), which the
// engine must not depend on. Each kind therefore has an interface here with
// the operations the engine calls; the owning subsystem derives its class from
// it (EMesh from MeshPayload, ELight from LightPayload, ...) and installs a
// PayloadFactory that makes them. The base classes are the empty
// implementations: every operation does nothing and every query answers
// "nothing there", so a kind whose subsystem is not installed behaves like an
// object that could not be created.
#include <cstdint>
#include <cstdio>

#include "core/math/Orientation.h"
#include "core/engine/ParamBlocks.h"
#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxTypes.h"

struct EWorldObject;
struct ObjectDesc;

// Common base: the slot owns its object through this pointer.
class WorldPayload {
public:
    virtual ~WorldPayload() = default;
};

// What collision and segment queries read of a placed mesh: pointers into
// the mesh's own state, valid while the mesh lives and its geometry is not
// rebuilt. Matrices, corners and world vertices follow every placement.
struct MeshSubsetView {
    uint32_t firstFace = 0;                         // of the shared mesh's attribute table
    uint32_t faceCount = 0;
    int32_t textureSlot = 1;                        // texture slot of the subset's attribute
    D3DXVECTOR3 localMin{0, 0, 0}, localMax{0, 0, 0};  // the subset's local box
    const D3DXVECTOR3* localVertices = nullptr;     // from the subset's first vertex on
    const D3DXVECTOR3* worldVertices = nullptr;
    int32_t vertexCount = 0;
    const uint16_t* indices = nullptr;              // triangle triples, counted from the first vertex
    int32_t triangleCount = 0;                      // triples present (0 when the range held none)
};

struct MeshCollisionView {
    EWorldObject* owner = nullptr;
    const D3DXMATRIX* world = nullptr;
    const D3DXMATRIX* invWorld = nullptr;
    const D3DXVECTOR3* corners = nullptr;           // eight, corner i + 4 opposite corner i
    const D3DXVECTOR3* centre = nullptr;            // world position
    const float* radiusSq = nullptr;                // squared world bounding radius
    const D3DXVECTOR3* boxMin = nullptr;            // world box
    const D3DXVECTOR3* boxMax = nullptr;
    const void* cacheSlot = nullptr;                // the shared mesh (one per mesh-cache slot)
    bool hasSubsetTable = false;
    int32_t subsetCount = 0;
    const MeshSubsetView* subsets = nullptr;
};

// A placed mesh (type 0).
class MeshPayload : public WorldPayload {
public:
    // The collision view, or null while the mesh has no geometry.
    virtual const MeshCollisionView* CollisionView() const { return nullptr; }
    // Seconds until the next per-frame update; the update sets the next one.
    float m_fUpdateCountdown = 0;

    virtual bool Create(const char* /*fileName*/, bool /*centre*/) { return false; }
    virtual void Destroy() {}
    virtual void SetOwner(EWorldObject* /*owner*/) {}
    virtual void Update() {}
    // The mesh has a light ray whose geometry is ready this frame.
    virtual bool HasReadyLightRay() const { return false; }

    virtual void SetPosition(const D3DXVECTOR3& /*pos*/) {}
    virtual void GetPosition(D3DXVECTOR3* /*out*/) const {}
    virtual void SetOrientation(const Orientation& /*o*/) {}
    virtual void GetOrientation(Orientation* /*out*/) const {}
    virtual void SetScale(const D3DXVECTOR3& /*scale*/) {}
    virtual void GetScale(D3DXVECTOR3* /*out*/) const {}
    virtual void GetBoundingBox(D3DXVECTOR3* /*min*/, D3DXVECTOR3* /*max*/) const {}
    virtual void GetWorldMatrix(D3DXMATRIX* /*out*/) const {}
    // The mesh's D3DX mesh object, or null (its type is the mesh layer's).
    virtual void* GetD3DXMesh() const { return nullptr; }

    virtual void SetShadowDistance(float /*d*/) {}
    virtual float GetShadowDistance() const { return 0; }
    virtual void SetSound(const char* /*wave*/, float /*range*/, const char* /*condition*/) {}
    virtual void GetSound(char* /*wave*/, int /*waveSize*/, float* /*range*/, char* /*condition*/,
                          int /*conditionSize*/) const {}
    virtual void SetBushSound(const char* /*wave*/, float /*interval*/) {}
    virtual void EmitBomb() {}
    virtual void SetMeshIntoSprite(bool /*enabled*/, float /*distanceFactor*/, const char* /*sprite*/) {}
    virtual void GetMeshIntoSprite(bool* /*enabled*/, float* /*distanceFactor*/, char* /*sprite*/,
                                   int /*spriteSize*/) const {}
    virtual void SetShootParams(bool /*enabled*/, float /*yawSpread*/, float /*pitchSpread*/, float /*burstBase*/,
                                float /*burstRandom*/, float /*pauseBase*/, float /*pauseRandom*/,
                                bool /*detailed*/, const char* /*sound*/, float /*offForward*/,
                                float /*offRight*/, float /*offUp*/) {}
    // The last five outputs may be null.
    virtual void GetShootParams(bool* /*enabled*/, float* /*yawSpread*/, float* /*pitchSpread*/,
                                float* /*burstBase*/, float* /*burstRandom*/, float* /*pauseBase*/,
                                float* /*pauseRandom*/, bool* /*detailed*/, char* /*sound*/, int /*soundSize*/,
                                float* /*offForward*/, float* /*offRight*/, float* /*offUp*/) const {}
    virtual void SetLightRayParams(bool /*enabled*/, float /*length*/, uint32_t /*colour*/, bool /*flag*/) {}

    virtual void SetActionParams(const ActionParams& /*p*/) {}
    virtual void GetActionParams(ActionParams* /*out*/) const {}
    virtual void SetRigidBodyParams(const RigidBodyParams& /*p*/) {}
    virtual void GetRigidBodyParams(RigidBodyParams* /*out*/) const {}
    virtual void SetLightControlParams(const LightControlParams& /*p*/) {}
    virtual void GetLightControlParams(LightControlParams* /*out*/) const {}
    virtual void SetPathGenerationParams(const PathGenerationParams& /*p*/) {}
    virtual void GetPathGenerationParams(PathGenerationParams* /*out*/) const {}
    // Either block may be null.
    virtual void SetSpriteEmitterParams(const SpriteEmitterParams* /*e0*/, const SpriteEmitterParams* /*e1*/) {}
    virtual void GetSpriteEmitterParams(SpriteEmitterParams* /*e0*/, SpriteEmitterParams* /*e1*/) const {}

    // Passes the physics mode of the owner's flags to its rigid body.
    virtual void SetPhysicsMode() {}
    // The object this mesh carries along and its offset (carrier - object).
    virtual void SetCarried(EWorldObject* /*obj*/, const D3DXVECTOR3& /*offset*/) {}
    // Runs the mesh's action once; byPlayer is 1 for the player's triggers.
    virtual void HandleAction(uint8_t /*byPlayer*/) {}
    // A replacement that spins about its vertical axis while it glides along
    // its forward axis for the given seconds (speed in units per second).
    virtual void SetSpinAndGlide(bool /*active*/, float /*duration*/, float /*speed*/,
                                 float /*angularSpeedDegrees*/) {}
    // The mesh deletes itself once the seconds have run out.
    virtual void SetDisappearTimer(bool /*active*/, float /*seconds*/) {}
    // The mesh picks its nearest lights again at its next update.
    virtual void RepickLights() {}
    // The mesh's block of a save game (with its rigid body's block when it
    // has one). LoadGame answers false for a block that ended early or was
    // refused. The empty mesh writes and reads none.
    virtual bool SaveGame(FILE* /*file*/) const { return true; }
    virtual bool LoadGame(FILE* /*file*/) { return true; }
};

// A point, spot or directional light (types 2, 3, 4).
class LightPayload : public WorldPayload {
public:
    int32_t m_iIndex = 0;          // device light index, 10 and up
    float m_fUpdateCountdown = 0;  // point lights: seconds until the next update
    pgfx::D3DLIGHT8 m_Light{};     // the light record

    virtual void SetOwner(EWorldObject* /*owner*/) {}
    virtual void Create(const pgfx::D3DLIGHT8& light) { m_Light = light; }
    virtual void Destroy() {}
    virtual void Update() {}
    virtual void Apply() {}                  // re-applies m_Light to the device
    virtual void Enable(bool /*on*/) {}      // switches the device light
    virtual bool IsOn() const { return true; }  // takes part in the meshes' selection
    virtual void SetPosition(const D3DXVECTOR3& p) { m_Light.Position = p; }
    virtual void GetPosition(D3DXVECTOR3* out) const {
        if (out) *out = D3DXVECTOR3(m_Light.Position.x, m_Light.Position.y, m_Light.Position.z);
    }
    virtual void SetOrientation(const Orientation& /*o*/) {}
    virtual void GetOrientation(Orientation* /*out*/) const {}
    virtual void SetActionParams(const ActionParams& /*p*/) {}
    virtual void GetActionParams(ActionParams* /*out*/) const {}
    // Runs the light's action once; byPlayer is 1 for the player's triggers.
    virtual void HandleAction(uint8_t /*byPlayer*/) {}
    // The light's block of a save game. LoadGame answers false for a block
    // that ended early or was refused. The empty light writes and reads none.
    virtual bool SaveGame(FILE* /*file*/) const { return true; }
    virtual bool LoadGame(FILE* /*file*/) { return true; }
};

// A sprite of the sprite manager (type 5).
class SpritePayload : public WorldPayload {
public:
    virtual void SetPosition(const D3DXVECTOR3& /*pos*/) {}
    virtual void GetPosition(D3DXVECTOR3* /*out*/) const {}
    virtual void SetOrientation(const Orientation& /*o*/) {}
    virtual void GetOrientation(Orientation* /*out*/) const {}
    virtual void SetScale(const D3DXVECTOR3& /*scale*/) {}
    virtual void GetScale(D3DXVECTOR3* /*out*/) const {}
    virtual void SetColor(uint32_t /*argb*/) {}
    virtual void SetFlags(uint32_t /*state*/) {}
    virtual void SetFlags2(uint32_t /*flags*/) {}
};

// A skinned character (type 6).
class CharacterPayload : public WorldPayload {
public:
    virtual void SetPosition(const D3DXVECTOR3& /*pos*/) {}
    virtual void GetPosition(D3DXVECTOR3* /*out*/) const {}
    virtual void SetOrientation(const Orientation& /*o*/) {}
    virtual void GetOrientation(Orientation* /*out*/) const {}
    virtual void SetScale(const D3DXVECTOR3& /*scale*/) {}
    virtual void GetScale(D3DXVECTOR3* /*out*/) const {}
    virtual bool SetAnimation(const char* /*name*/, bool /*loop*/, float /*blendSeconds*/) { return false; }
    virtual bool IsAnimationFinished() const { return true; }
    // Places the skeleton's sockets first, so it is not const.
    virtual bool GetSocket(const char* /*name*/, D3DXVECTOR3* /*pos*/, Orientation* /*o*/) { return false; }
    // The body's centre in world space (what a projected shadow aims at).
    virtual void GetBodyPosition(D3DXVECTOR3* /*out*/) const {}
    virtual void Render() {}
};

// The projected shadow of a skinned character.
class ShadowPayload {
public:
    virtual ~ShadowPayload() = default;
    float m_fUpdateCountdown = 0;
    virtual void Update() {}
    virtual void RebuildReceivers() {}
};

// The Verlet body of a physics mesh.
class RigidBodyPayload {
public:
    virtual ~RigidBodyPayload() = default;
    virtual void Create(EWorldObject* /*mesh*/) {}
    virtual void Release() {}
    virtual void Update() {}
    virtual void GetParams(RigidBodyParams* /*out*/) const {}
    virtual void SetParams(const RigidBodyParams& /*p*/) {}
    virtual void Wake(float /*seconds*/, bool /*sleepWhenStill*/) {}
    virtual void PushAll(const D3DXVECTOR3& /*v*/) {}
    virtual void Shoot(const D3DXVECTOR3& /*from*/, const D3DXVECTOR3& /*to*/, float /*strength*/) {}
    // The body's block of a save game (after the mesh block's field that says
    // a body follows). LoadGame answers false for a block that ended early or
    // was refused. The empty body writes and reads none.
    virtual bool SaveGame(FILE* /*file*/) const { return true; }
    virtual bool LoadGame(FILE* /*file*/) { return true; }
};

// A breaking glass pane.
class PanePayload {
public:
    virtual ~PanePayload() = default;
    virtual void Update() {}
    virtual void Render() {}
    virtual void Destroy() {}
    // The pane's block of a save game. LoadGame answers false for a block
    // that ended early or was refused. The empty pane writes and reads none.
    virtual bool SaveGame(FILE* /*file*/) const { return true; }
    virtual bool LoadGame(FILE* /*file*/) { return true; }
};

// Makes the objects of each kind. The base class makes none.
class PayloadFactory {
public:
    virtual ~PayloadFactory() = default;
    virtual MeshPayload* NewMesh() { return nullptr; }
    virtual LightPayload* NewLight() { return nullptr; }
    // Adds the sprite of `desc` for the slot; returns it and its sprite
    // manager handle (non-zero), or null.
    virtual SpritePayload* AddSprite(EWorldObject* /*obj*/, const ObjectDesc& /*desc*/, int32_t* spriteSlot) {
        if (spriteSlot) *spriteSlot = 0;
        return nullptr;
    }
    virtual void RemoveSprite(EWorldObject* /*obj*/, SpritePayload* sprite) { delete sprite; }
    // The character list makes and frees characters; `owner` is the slot the
    // character belongs to.
    virtual CharacterPayload* NewCharacter(const char* /*fileName*/, EWorldObject* /*owner*/) { return nullptr; }
    virtual void FreeCharacter(CharacterPayload* c) { delete c; }
    virtual ShadowPayload* NewShadowProjected(EWorldObject* /*owner*/) { return nullptr; }
    virtual RigidBodyPayload* NewRigidBody() { return nullptr; }
    // A glass pane that breaks the mesh of `obj` at `point`, along `direction`;
    // null when none could be made.
    virtual PanePayload* NewPane(EWorldObject* /*obj*/, const D3DXVECTOR3& /*point*/,
                                 const D3DXVECTOR3& /*direction*/) {
        return nullptr;
    }
    // An empty pane that a saved pane's block fills (PanePayload::LoadGame);
    // null when none could be made.
    virtual PanePayload* NewPaneForLoad() { return nullptr; }
};

// The factory that makes nothing: what the engine uses until the subsystems
// install theirs.
PayloadFactory& EmptyPayloadFactory();
