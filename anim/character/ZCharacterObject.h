#pragma once
// A skinned character: the shared model from the registry, its own
// skeleton, an optional rag-doll, the playing animation with its clock and
// blend, its placement, the bounds of its bone spheres, its sockets and its
// texture overrides. The clock is the engine's world time and frame time.
#include <cstdint>
#include <cstdio>

#include "anim/skeleton/ZMojSzkielet.h"
#include "core/engine/ObjectPayloads.h"
#include "core/math/Orientation.h"
#include "platform/d3dx/math/D3DXMath.h"

class ECharacterRagDoll;
struct CharacterHit;
struct EWorldObject;
struct ZSkinMeshVoAnimation;
struct ZVoSkinMesh;

// A named point on a bone (from "sockets.txt"): offset in the bone's space,
// angles in degrees.
struct strSkinMeshSocket {
    static constexpr int kNameSize = 64;
    static constexpr int kBoneSize = 128;
    strSkinMeshSocket();
    ~strSkinMeshSocket();
    strSkinMeshSocket(const strSkinMeshSocket&) = delete;
    strSkinMeshSocket& operator=(const strSkinMeshSocket&) = delete;
    char name[kNameSize] = {};
    char boneName[kBoneSize] = {};
    ZMojNodes* bone = nullptr;
    float offset[3] = {};
    float pitch = 0, yaw = 0, roll = 0;
    strSkinMeshSocket* next = nullptr;
};

// Decides whether a segment may hit an object (false: skip it).
using HitFilter = bool (*)(EWorldObject* object, void* user);

class ZCharacterObject : public CharacterPayload {
public:
    static constexpr int kNameSize = 128;
    static constexpr int kLights = 7;

    ZCharacterObject();
    ~ZCharacterObject() override;
    ZCharacterObject(const ZCharacterObject&) = delete;
    ZCharacterObject& operator=(const ZCharacterObject&) = delete;

    bool Create(const char* modelPath, EWorldObject* owner);
    void Destroy();

    bool SetAnimation(const char* name, bool loop, float blendSeconds) override;
    ZSkinMeshVoAnimation* FindAnimation(const char* name) const;
    bool HasAnimation(const char* name) const { return FindAnimation(name) != nullptr; }
    bool LoadAnimationsDesc(const char* path);
    bool IsAnimationFinished() const override;
    void SetAnimationSpeed(float rate) { m_fSpeed = rate; }

    void SetPosition(const D3DXVECTOR3& p) override;
    void GetPosition(D3DXVECTOR3* out) const override;
    void SetOrientation(const Orientation& o) override;
    void GetOrientation(Orientation* out) const override;
    void SetScale(const D3DXVECTOR3& s) override;
    void GetScale(D3DXVECTOR3* out) const override;
    void SetHiddenTexture(int32_t id) { m_iHiddenTexture = id; }
    void SetTextureSwap(int32_t from, int32_t to) { m_iSwapFrom = from, m_iSwapTo = to; }
    void GetBodyPosition(D3DXVECTOR3* out) const override;
    bool IsRagDollAwake() const { return m_bRagDollActive && m_bAwake; }

    bool IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, CharacterHit& hit, HitFilter filter,
                          void* user, bool wholeBody, float wholeBodyDistance);

    void StartRagDoll(float seconds, float startValue, bool precise, bool sleepWhenStill);
    void WakeRagDoll(float seconds);
    void SetRagDollPinned(bool pinned);
    bool IsRagDollPinned() const;
    void DragRagDoll(const D3DXVECTOR3& point);
    void PushRagDollBone(const char* bone, const D3DXVECTOR3& offset);
    void HitRagDoll(const CharacterHit& hit, const D3DXVECTOR3& direction);
    void ShoveRagDoll(const D3DXVECTOR3& v);
    void PushRagDoll(const D3DXVECTOR3& direction);

    void SetSpineTwist(float angle) { m_fTwistTarget = angle; }
    void UpdateBounds();
    void Render() override;
    void UpdateCharacter();

    bool SaveGame(FILE* f) const;
    // Reads the whole block before it changes anything: a short block
    // returns false with a console line and leaves the character as it was.
    bool LoadGame(FILE* f);

    // Sockets and physics.
    bool LoadSockets(const char* path);
    void AddSocket(const strSkinMeshSocket& record);
    bool GetSocket(const char* name, D3DXVECTOR3* position, Orientation* orientation) override;
    void RemoveSocket(const char* name);
    void RemoveAllSockets();
    bool LoadPhysics(const char* path);

    // --- state, in the order of the record ---------------------------------
    ZVoSkinMesh* m_pModel = nullptr;
    ZMojSzkielet* m_pSkeleton = nullptr;
    ECharacterRagDoll* m_pRagDoll = nullptr;
    ZSkinMeshVoAnimation* m_pAnimation = nullptr;
    int32_t m_iReserved = 0;
    float m_fStartTime = 0;
    uint32_t m_uBlendLength = 0;
    uint8_t m_bBlending = 0, m_bBlendFromRagDoll = 0, m_bLoop = 0, m_bFinished = 0;
    float m_fSpeed = 1.0f;
    strSkinMeshSocket* m_pSockets = nullptr;
    D3DXMATRIX m_WorldMatrix;
    D3DXVECTOR3 m_vPosition{0, 0, 0}, m_vScale{1, 1, 1};
    Orientation m_Orientation;
    D3DXVECTOR3 m_vBoxMin{0, 0, 0}, m_vBoxMax{0, 0, 0};
    float m_fReach = 0;
    D3DXVECTOR3 m_vCentre{0, 0, 0};
    float m_fRadius = 0, m_fRadiusSq = 0;
    uint8_t m_bRagDollActive = 0;
    float m_fRagDollSeconds = 0;
    uint8_t m_bAwake = 0;
    float m_fWakeTime = 0;
    D3DXVECTOR3 m_vRestA{0, 0, 0}, m_vRestB{0, 0, 0};
    uint8_t m_bSleepWhenStill = 0;
    uint8_t m_bQueued = 0;
    char m_szQueuedName[kNameSize] = {};
    uint8_t m_bQueuedLoop = 0;
    float m_fQueuedBlend = 0;
    float m_fTwist = 0, m_fTwistTarget = 0;
    int32_t m_iLights[kLights] = {};
    EWorldObject* m_pOwner = nullptr;
    int32_t m_iHiddenTexture = -1, m_iSwapFrom = 0, m_iSwapTo = 0;
    ZCharacterObject* m_pNext = nullptr;

private:
    void StartBlend(ZSkinMeshVoAnimation* next, float blendSeconds);
    void RefreshPlacement(bool lights);
    D3DXMATRIX RootMatrix(bool withRotation) const;
    float TicksPerSecond() const;
    void ResetRestPoints();
};
