#pragma once
// The Verlet rag-doll of a character: up to 160 particles read from the
// model's "death" folder, joined by distance constraints (sticks) and
// maximum-distance (self-collision) constraints, posed from the skeleton when
// it starts and then stepped with a fixed step: timed impulses and random
// twitches, Verlet integration under gravity, relaxation passes over both
// constraint tables, sixteen groups of half-space rules that keep the joints
// from folding the wrong way, and the sticks pushed out of the world's
// triangles around the body.
//
// Every body rule addresses the particles through the fixed table of 122
// names (kParticleNames); a death folder that leaves one undefined is
// refused. It implements the character's rag-doll interface.
#include <cstdint>
#include <span>

#include "anim/collision/ECatchTriangles.h"
#include "anim/ragdoll/ECharacterRagDoll.h"
#include "anim/ragdoll/ParticleNames.h"
#include "platform/d3dx/math/D3DXMath.h"

class ZCharacterObject;
class ZMojNodes;
class ZMojSzkielet;

namespace ragdoll {

constexpr int kMaxParticles = 160;
constexpr int kNameSize = 64;          // 63 characters and the terminator
constexpr int kPathSize = 260;         // a file path must stay below this
constexpr int kLineLimit = 256;        // characters per line of the three files
constexpr int kMaxTriangles = 1000;
constexpr float kStep = 0.0215f;       // seconds per step
constexpr float kGravity = 0.10489729f;  // fall per step, not scaled by time
constexpr int kImpulseGroups = 12;

enum class Rule : uint8_t {
    Fold,         // wrong when (X - Y) . n < 0: collapse
    Box,          // wrong when (X - Y) . n > 0: collapse, then push by s
    MinDistance,  // X and Y kept at least 30 apart
};

// One plane of the half-space rules with the pairs it judges.
struct PlaneRow {
    uint8_t group;  // region, 1 to 16
    Rule rule;
    int8_t p1, p2, p3;  // the plane; unused by MinDistance
    int8_t pairCount;
    int8_t pairs[6][2];
    float scale, rescale;  // push s = n * scale * rescale; scale 0: none
};

// The sixteen groups of rules, plane by plane in the order they run.
std::span<const PlaneRow> HalfSpaceRules();

struct ZParticle {
    ZParticle();   // counts the "ZParticle" tag
    ~ZParticle();
    ZParticle(const ZParticle&) = delete;
    ZParticle& operator=(const ZParticle&) = delete;
    // Every field back to empty or zero.
    void Clear();

    char name[kNameSize];
    ZMojNodes* bone;
    uint8_t flag;
    float value;
    char secondName[kNameSize];
    D3DXVECTOR3 position;
    D3DXVECTOR3 previous;
    int32_t contacts;
    D3DXVECTOR3 settled;
    D3DXVECTOR3 stepStart;
    D3DXVECTOR3 blendSource;
    D3DXVECTOR3 blendTarget;
    ZParticle* next;
};

struct strDistanceConstraint {
    strDistanceConstraint();  // counts the "strDistanceConstraint" tag
    ~strDistanceConstraint();
    ZParticle* a = nullptr;
    ZParticle* b = nullptr;
    float rest = 0, restSq = 0;
    float value1 = 0, value2 = 0, value1Copy = 0, value2Copy = 0;
    uint8_t flag = 0;
    int32_t number = 0;
    float value3 = 0;
    char text[kNameSize] = {};
    strDistanceConstraint* next = nullptr;
};

struct strSelfCollisionConstraint {
    strSelfCollisionConstraint();  // counts the "strSelfCollisionConstraint" tag
    ~strSelfCollisionConstraint();
    ZParticle* a = nullptr;
    ZParticle* b = nullptr;
    float limit = 0, limitSq = 0;
    float value1 = 0, value2 = 0;
    ZParticle* c = nullptr;
    ZParticle* d = nullptr;
    float margin = 0;
    strSelfCollisionConstraint* next = nullptr;
};

// One entry of a solver table: the squared length and the two positions.
struct DistanceEntry {
    float lengthSq;
    D3DXVECTOR3* a;
    D3DXVECTOR3* b;
};

class ECharacterRagDoll : public ::ECharacterRagDoll {
public:
    ECharacterRagDoll();
    ~ECharacterRagDoll() override;
    ECharacterRagDoll(const ECharacterRagDoll&) = delete;
    ECharacterRagDoll& operator=(const ECharacterRagDoll&) = delete;

    // Reads "particles.txt" (required) and the two constraint files of the
    // death folder for the owner's skeleton; false, with a console and
    // "!error.txt" line for what is missing, when the doll cannot be used.
    bool Load(ZCharacterObject* owner, const char* deathFolder) override;
    ZParticle* FindParticle(const char* name) const;
    strDistanceConstraint* FindDistanceConstraint(const char* name1, const char* name2) const;
    strSelfCollisionConstraint* FindSelfCollisionConstraint(const char* name1, const char* name2) const;

    void Start(float startValue, bool precise) override;
    void Stop() override { m_bRunning = 0; }
    void Hit(const char* bodyPart, const D3DXVECTOR3& direction) override;
    void Push(const D3DXVECTOR3& direction) override;
    void Shove(const D3DXVECTOR3& v) override;
    void PushBone(const char* bone, const D3DXVECTOR3& offset) override;
    void SetPinned(bool pinned) override { m_bPinned = pinned ? 1 : 0; }
    bool IsPinned() const override { return m_bPinned != 0; }
    void DragTo(const D3DXVECTOR3& point) override;
    bool IsLyingFlat() const;

    // One frame of the engine's frame time.
    void Update() override;
    bool SteppedThisFrame() const override { return m_bStepped != 0; }

    // The steps of Update.
    void ApplyImpulses();
    void Integrate();
    void SatisfyDistanceConstraints();
    void SatisfySelfCollisionConstraints();
    void SatisfyHalfSpaceRules();  // the sixteen groups in order
    void SatisfyHalfSpaceRow(const PlaneRow& row);
    void GatherTriangles();
    void CollideSticks();
    // Hands the particles to the skeleton's bones: a target position for
    // every bone and a direction for the bones the body drives.
    void WriteBackToSkeleton();
    // Moves the particles, over `seconds`, from where they are to the pose
    // of the skeleton's target world matrices (matrix set 1).
    void StartBlendBack(float seconds) override;

    // The save block: a fixed head, then the particles, the distance and the
    // self-collision constraints, each record naming its particles.
    bool SaveGame(FILE* f) const override;
    // Reads a whole block before it changes anything; records are matched by
    // name. False, with a console line and the doll as it was, for a block
    // that ends early or whose counts the file cannot hold.
    bool LoadGame(FILE* f) override;
    void RefreshDistanceTable();
    void RefreshSelfCollisionTable();

    // Places the named particles around the bones of the skeleton's current
    // pose (matrix set 0) and puts the body at rest.
    void PoseFromSkeleton();
    // The thirteen pose steps in order, on matrix set 0 or 1.
    void PoseAll(int set);
    void PosePelvis(int set);
    void PoseTorso(int set);
    void PoseHead(int set);
    void PoseLeftLeg(int set);
    void PoseRightLeg(int set);
    void PoseLeftArm(int set);
    void PoseRightArm(int set);
    void PoseLeftElbow();
    void PoseRightElbow();
    void PoseLeftHip();
    void PoseRightHip();
    void PoseLeftKnee();
    void PoseRightKnee();

    // The position of a bone of the skeleton in matrix set 0 (world) or 1
    // (target world).
    D3DXVECTOR3 B(int named, int set) const;
    D3DXVECTOR3 HeadTop(int set) const;
    D3DXVECTOR3& P(int named) { return *m_pNamedPositions[named]; }
    const D3DXVECTOR3& P(int named) const { return *m_pNamedPositions[named]; }

    // --- state, in the order of the record ---------------------------------
    ZCharacterObject* m_pOwner = nullptr;
    ZMojSzkielet* m_pSkeleton = nullptr;
    uint8_t m_bRunning = 0;
    float m_fStartValue = 0;
    float m_fStartFactor = 0;
    float m_fAccumulator = 0;
    uint8_t m_bBlendingBack = 0;
    float m_fBlendLength = 0;
    float m_fBlendElapsed = 0;
    uint8_t m_bPrecise = 1;
    float m_fStepLength = 0;
    float m_fSimulatedTime = 0;
    uint8_t m_bStepped = 0;
    ZParticle* m_pFirstParticle = nullptr;
    int32_t m_iParticleCount = 0;
    ZParticle m_Particles[kMaxParticles];
    strDistanceConstraint* m_pDistance = nullptr;
    int32_t m_iDistanceCount = 0;
    DistanceEntry* m_SDCTable = nullptr;
    strSelfCollisionConstraint* m_pSelfCollision = nullptr;
    int32_t m_iSelfCollisionCount = 0;
    DistanceEntry* m_SSCDCTable = nullptr;
    uint32_t m_uTriangleCount = 0;
    strCollisionTriangle* m_pCharacterCollisionTrojkaty = nullptr;
    int32_t m_iStickSerial = 0;
    ZParticle* m_pNamed[kNamed] = {};
    D3DXVECTOR3* m_pNamedPositions[kNamed] = {};
    D3DXVECTOR3 m_vImpulse[kImpulseGroups] = {};
    float m_fImpulseTimer[kImpulseGroups] = {};
    uint8_t m_bPinned = 0;
    D3DXVECTOR3 m_vPinPoint{0, 0, 0};
    uint8_t m_bLyingFlat = 0;

private:
    bool ReadParticles(const char* path);
    void ReadDistanceConstraints(const char* path);
    void ReadSelfCollisionConstraints(const char* path);
    void Refuse(const char* problem, const char* what) const;
    // A joint step (elbow, hip or knee), by its row of the joint table.
    void PoseJoint(int joint);
    char m_szFolder[kPathSize] = {};
};

}  // namespace ragdoll
