#pragma once
// The Verlet rigid body of a physics mesh or a piece of debris.
//
// The body is a cloud of particles built from the mesh: its welded vertices
// (plus a centre particle), or a box, an 8-sided cylinder or a 6-segment
// sphere fitted to its bounding box. A stick between every pair of particles
// holds the shape; Verlet integration with gravity moves it at a fixed step,
// and the world's collision triangles gathered around it keep it out of
// walls and floors. After each update the body writes its centre and
// orientation back into its world object, so the mesh follows. It falls
// asleep when its time runs out or when it has come to rest, and can fire
// its mesh's action once it touches the target mesh that action names.
//
// Main thread only.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "anim/collision/ECatchTriangles.h"
#include "core/engine/ObjectPayloads.h"
#include "core/engine/RigidBodyBlock.h"

struct EWorldObject;

class ERigidBodyVerlet : public RigidBodyPayload {
public:
    static constexpr int kMaxTriangles = 1000;  // both triangle buffers
    static constexpr int kMaxContacts = 92;     // crossing points of a sweep
    static constexpr int kMaxSteps = 2;         // per update, whatever the frame time
    static constexpr int kCylinderSegments = 8;
    static constexpr int kSphereSegments = 6;

    // The spare word of a gathered triangle: its marks.
    static constexpr uint32_t kSelected = 0x1;
    static constexpr uint32_t kTouched = 0x2;

    ERigidBodyVerlet();
    ~ERigidBodyVerlet() override;
    ERigidBodyVerlet(const ERigidBodyVerlet&) = delete;
    ERigidBodyVerlet& operator=(const ERigidBodyVerlet&) = delete;

    // Builds the body from the owner's mesh, releasing a previous build. An
    // owner without a mesh, a shape whose points cannot be made or a welding
    // error leaves the body unbuilt.
    void Create(EWorldObject* owner) override;
    // Frees the tables; the body is unbuilt. The triangle buffers stay.
    void Release() override;
    // One frame: up to two steps, the write-back, the sleep tests and the
    // contact trigger. Nothing while the engine skips time or the body is
    // unbuilt or asleep.
    void Update() override;
    void Wake(float seconds, bool sleepWhenStill) override;
    void SetParams(const RigidBodyParams& p) override { m_Params = p; }
    void GetParams(RigidBodyParams* out) const override {
        if (out) *out = m_Params;
    }
    // Adds v times the impulse scale to every particle (explosions); the
    // next steps turn it into velocity.
    void PushAll(const D3DXVECTOR3& v) override;
    // Pushes the third of the particles nearest the shot line along it.
    void Shoot(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float strength) override;

    // The body's save block (core/engine/RigidBodyBlock.h). LoadGame reads a
    // block by its own counts; one whose tables do not fit the body rebuilt
    // from the same object is dropped (a console line; the body keeps its
    // rebuilt state) and the load goes on. False for a block that ended early
    // or holds a count the file cannot.
    bool SaveGame(FILE* file) const override;
    bool LoadGame(FILE* file) override { return LoadGame(file, m_pOwner); }
    bool LoadGame(FILE* file, EWorldObject* owner);

    // One simulation step (Update runs up to two per frame).
    void Step();
    // Gathers the world's triangles around the body for `steps` steps.
    void GatherTriangles(int steps);
    // The contact trigger: fires the owner's action once the body touches
    // the mesh that the action names as its target.
    void RunContactTrigger();

    // ---- state, in the order of the body's record ----
    uint8_t m_bBuilt = 0;
    uint8_t m_bAwake = 0;
    float m_fAwakeSeconds = 0;          // left before the body sleeps
    uint8_t m_bSleepWhenStill = 0;
    float m_fAccumulator = 0;           // seconds not yet stepped
    int32_t m_iShape = 0;               // 0 welded mesh, 1 box, 2 cylinder, 3 sphere
    int32_t m_iUpdateCount = 0;         // updates that stepped since the last wake
    std::vector<int32_t> m_pVeldTable;  // per point welded: the particle it became
    std::vector<RigidParticle> m_pParticles;
    std::vector<RigidStick> m_pSticks;
    std::vector<RigidFace> m_pFaces;
    std::vector<uint8_t> m_bHitUsed;    // scratch of the nearest-particle choices
    std::vector<float> m_fHitDist;
    EWorldObject* m_pOwner = nullptr;
    D3DXVECTOR3 m_vExtentMin{0, 0, 0}, m_vExtentMax{0, 0, 0};  // around the centre
    float m_fBodySize = 0;
    RigidBodyParams m_Params;
    D3DXVECTOR3 m_vCentre{0, 0, 0};
    D3DXVECTOR3 m_vRestA{0, 0, 0}, m_vRestB{0, 0, 0};  // the centre at the last two updates
    D3DXQUATERNION m_qInitial{0, 0, 0, 1};             // the object's when the body was built
    int32_t m_iRef[2] = {0, 1};                        // particles that give the orientation
    D3DXVECTOR3 m_vGatherMin{0, 0, 0}, m_vGatherMax{0, 0, 0};
    int32_t m_iNumTrojkaty = 0;
    std::unique_ptr<strCollisionTriangle[]> m_pTrojkaty;
    int32_t m_iNumSelected = 0;
    int32_t m_iNumSubTrojkaty = 0;
    std::unique_ptr<strCollisionTriangle[]> m_pSubTrojkaty;
    D3DXVECTOR3 m_vContacts[kMaxContacts] = {};
    int32_t m_iNumContacts = 0;
    D3DXVECTOR3 m_vFaceStart[3] = {}, m_vFaceEnd[3] = {};  // a face's vertices before and after a move

private:
    bool BuildPoints(EWorldObject* owner, std::vector<D3DXVECTOR3>& points, std::vector<RigidFace>& faces);
    bool Weld(const std::vector<D3DXVECTOR3>& points, const std::vector<RigidFace>& faces);
    void ChooseReferencePair(const char* path);
    void UpdateCentreAndOrientation();
    // Marks the gathered triangles whose boxes touch the box; their count.
    int SelectTriangles(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx);
    // The selected triangles near a face, copied into m_pSubTrojkaty.
    int CollectSubTriangles(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
    bool FaceCrossesSub(const D3DXVECTOR3* face) const;
    void MoveToContact(D3DXVECTOR3* start, const D3DXVECTOR3* target, const bool* moving) const;
    void CollideFaces();
    void ResolveContacts();
    void Sweep();
    // Moves the `n` particles nearest to the points in m_fHitDist by `push`.
    void PushNearest(int n, const D3DXVECTOR3& push);
    void FreeTables();
};
