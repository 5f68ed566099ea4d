#pragma once
// The per-character skeleton: a tree of bones that mirrors a model's shared
// frame tree one to one and holds each bone's own pose (local and world
// matrices), an animation blend (source, target and target world), the
// collision sphere from the model's "physics.txt" and the reference vectors
// and targets by which a rag-doll drives the bones. Before a character's
// model is sampled or drawn, the character binds its bones into the shared
// frames, so that one loaded tree serves every character in its own pose.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/d3dx/math/D3DXMath.h"

class CSkinMesh;
struct CharacterHit;
class ZCFrameNode;
class ZMojSzkielet;

class ZMojNodes {
public:
    static constexpr int kBodyPartSize = 132;  // 131 characters and the terminator
    ZMojNodes();
    ~ZMojNodes();
    ZMojNodes(const ZMojNodes&) = delete;
    ZMojNodes& operator=(const ZMojNodes&) = delete;

    // The translation of the frame's rest transform: the bone's offset from
    // its parent.
    D3DXVECTOR3 RestOffset() const;
    D3DXVECTOR3 WorldPosition() const { return {world._41, world._42, world._43}; }

    ZCFrameNode* frame = nullptr;
    ZMojSzkielet* skeleton = nullptr;
    ZMojNodes* parent = nullptr;
    ZMojNodes* firstChild = nullptr;
    ZMojNodes* nextSibling = nullptr;
    int32_t childCount = 0;
    D3DXMATRIX local, world, blendSource, blendTarget, targetWorld;
    uint8_t hasSphere = 0;
    float radius = 0;
    char bodyPart[kBodyPartSize] = {};
    D3DXVECTOR3 referencePoint{0, 50, 0};
    int32_t axisSelector = 0;
    D3DXVECTOR3 targetPosition{0, 0, 0};
    D3DXVECTOR3 direction{0, 0, 0};
    D3DXVECTOR3 storedOffset{0, 50, 0};
    D3DXVECTOR3 upVector{0, 1, 0};
};

// One line of "physics.txt".
struct BonePhysics {
    uint8_t sphere = 0;
    float radius = 0;
    char bodyPart[ZMojNodes::kBodyPartSize] = {};
};

class ZMojSzkielet {
public:
    static constexpr int kNamedBones = 27;
    // The named bones, in the order of m_pNamed.
    static const char* const kBoneNames[kNamedBones];
    enum Named {
        SceneRoot, Bip01, Footsteps, Pelvis, Spine, Spine1, Neck, Head, LClavicle, LUpperArm, LForearm, LHand,
        LFinger0, RClavicle, RUpperArm, RForearm, RHand, RFinger0, LThigh, LCalf, LFoot, LToe0, RThigh, RCalf,
        RFoot, RToe0, Mauser
    };

    ZMojSzkielet();
    ~ZMojSzkielet();  // Destroy
    ZMojSzkielet(const ZMojSzkielet&) = delete;
    ZMojSzkielet& operator=(const ZMojSzkielet&) = delete;

    // One bone per frame of the model's tree (children in frame order), then
    // the 27 named bones and the pre-order table.
    void Build(void* owner, CSkinMesh* model);
    ZMojNodes* FindBone(const char* name) const;
    void BuildBoneTable();
    // A "physics.txt" record for the named bone (none when no bone has the name).
    void SetBonePhysics(const char* boneName, const BonePhysics& record);
    // Reads "physics.txt" (a game path); false when the path is null or the
    // file cannot be opened.
    bool LoadPhysics(const char* path);

    void BindAnimationTargets();
    void BindBlendTargets();
    void BindDrawMatrices();
    void SnapshotPose();
    void BlendPose(float f);
    void UpdateWorld(const D3DXMATRIX& rootMatrix);
    void UpdateTargetWorld(const D3DXMATRIX& rootMatrix);
    void ComputeRestWorld();
    bool ComputeBodyAxes();
    void ComputeUpVectors();
    void PoseFromTargets();
    void StoreTargetOffsets(const D3DXVECTOR3& v);
    void MoveTargets(const D3DXVECTOR3& v);
    float GetReach() const;
    // The segment against every bone sphere, and against the sphere midway
    // between a bone and its parent (mean radius) when both have one: the
    // nearest crossing (or the first, while `hit` holds none) resets the hit
    // and writes the flag, the fraction into `distance`, the point, the
    // bone's body part (cut to the record's field) and frame name. True when
    // any crossing was taken.
    bool IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, CharacterHit& hit) const;
    // Each bone in pre-order: its local, then its world, 16 floats each.
    bool SaveGame(FILE* f) const;
    // Reads every bone's matrices before it changes any: false (with nothing
    // changed) when the block is short.
    bool LoadGame(FILE* f);
    void Destroy();

    ZMojNodes* m_pRoot = nullptr;
    void* m_pOwner = nullptr;
    ZMojNodes* m_pNamed[kNamedBones] = {};
    uint32_t m_uBoneCount = 0;
    std::vector<ZMojNodes*> m_tNodes;
};
