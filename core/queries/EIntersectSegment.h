#pragma once
// Segment queries: what does the segment from A to B hit first? Two tables
// of the world's mesh objects (the Intersect table for ordinary queries, the
// CanSeeThru table for sight lines) are tested nearest oriented box first,
// then triangle by triangle; the skinned characters are tested through the
// character list. One global instance, main thread only; a filter callback
// must not start another query.
#include <cstdint>

#include "core/engine/CharacterHit.h"
#include "core/queries/CatchTable.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;
class MeshPayload;

// Accepts an object for a query (the second argument is the query's filterArg).
using SegmentFilter = bool (*)(EWorldObject* obj, void* arg);

bool FilterAcceptAll(EWorldObject* obj, void* arg);
bool FilterNotPlayer(EWorldObject* obj, void* arg);
bool FilterNotPlayerSolid(EWorldObject* obj, void* arg);
bool FilterNotPlayerNoSkin(EWorldObject* obj, void* arg);
bool FilterNotObject(EWorldObject* obj, void* arg);
bool FilterVisibleBodies(EWorldObject* obj, void* arg);
bool FilterShootable(EWorldObject* obj, void* arg);
bool FilterByClass(EWorldObject* obj, void* arg);

// Written by the effects manager's segment trace before each query that uses
// FilterByClass: two objects to ignore and three switches.
struct ClassFilterSettings {
    EWorldObject* ignore[2] = {nullptr, nullptr};
    uint8_t skipClass4 = 0;
    uint8_t skipClass2And32 = 0;
    uint8_t skipClass16 = 0;
};
extern ClassFilterSettings g_ClassFilter;

struct SegmentQuery {
    const D3DXVECTOR3* start = nullptr;
    const D3DXVECTOR3* end = nullptr;
    SegmentFilter filter = FilterAcceptAll;
    void* filterArg = nullptr;
    uint8_t useCanSeeThru = 0;
    uint8_t wholeBody = 0;
    float wholeBodyDistance = 0;
};

struct HitInfo {
    uint8_t hit = 0;
    D3DXVECTOR3 point{0, 0, 0};
    float distance = 0;
    D3DXVECTOR3 normal{0, 0, 0};
    EWorldObject* object = nullptr;
    MeshPayload* mesh = nullptr;
    uint32_t face = 0;
    int32_t texture = 0;
    uint8_t onCharacter = 0;
    int32_t bodyZone = 0;
    char boneName[128] = {};
    CharacterHit character;
    // Clears the result part: hit, object, point, distance, bone and
    // body-part names, normal.
    void ResetResult();
};

// Body zone of a body-part name: 1 head, 2 left arm, 3 right arm, 4 left
// leg, 5 right leg, 0 the torso and any other name.
int32_t BodyZone(const char* bodyPart);

// What the segment queries need of the character list.
class CharacterQueries {
public:
    virtual ~CharacterQueries() = default;
    // Clears out->hit, tests each character the filter accepts; on a hit
    // out->distance is in world units.
    virtual void IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, CharacterHit* out,
                                  SegmentFilter filter, void* filterArg, bool wholeBody,
                                  float wholeBodyDistance) = 0;
};
// The character list of a program that has none: nothing is ever hit.
class CharactersEmpty : public CharacterQueries {
public:
    void IntersectSegment(const D3DXVECTOR3&, const D3DXVECTOR3&, CharacterHit* out, SegmentFilter, void*, bool,
                          float) override {
        if (out) out->hit = 0;
    }
};

class EIntersectSegment {
public:
    static constexpr int MAX_INTERSECT_SEGMENT_OBJECTS = CatchTable::kCapacity;

    void AddObject(EWorldObject* obj);
    void UpdateObject(EWorldObject* obj);
    void RemoveObject(EWorldObject* obj);
    // Empties both tables and adds every active slot of the engine's table.
    void RebuildAll();
    bool Intersect(const SegmentQuery* query, HitInfo* hit);

    void SetCharacters(CharacterQueries* c);
    int MaxIntersect() const { return m_Intersect.Count(); }
    int MaxCanSeeThru() const { return m_CanSeeThru.Count(); }
    const CatchTable& IntersectTable() const { return m_Intersect; }
    const CatchTable& CanSeeThruTable() const { return m_CanSeeThru; }
    void Clear();

private:
    // The query itself, compiled once per instruction set (see Intersect).
    bool Query(const SegmentQuery* query, HitInfo* hit);
    struct Compiled;

    // What one mesh's own test found: it depends on the segment alone, not
    // on the hit held so far.
    struct MeshResult {
        uint8_t hit = 0;
        uint8_t noSubsets = 0;  // the mesh has no subset table (its test says so when run)
        uint32_t face = 0;
        float fraction = 0;
        D3DXVECTOR3 point{0, 0, 0}, normal{0, 0, 0};  // local
    };
    struct Candidate {
        float fraction = 0;
        MeshPayload* mesh = nullptr;
        const D3DXVECTOR3* corners = nullptr;  // its mesh's world corners
        int entry = 0;
        uint8_t done = 0;
        MeshResult result;  // when tested ahead
    };
    static bool NearerFirst(const Candidate& l, const Candidate& r);
    bool IntersectBox(const D3DXVECTOR3 corners[8], float* fraction) const;
    // The mesh's test in its own space.
    MeshResult TestMesh(const MeshCollisionView& v, const MeshTrees* trees) const;
    // Applies a mesh's result to the hit held: an equal distance replaces.
    void ApplyMesh(const MeshCollisionView& v, MeshPayload* mesh, const MeshResult& r, HitInfo* hit) const;
    void IntersectMesh(MeshPayload* mesh, const MeshTrees* trees, HitInfo* hit);
    // The entries the table's tree finds for the segment that pass the
    // bounds tests, the hidden byte and the filter, in table order.
    int Survivors(CatchTable& table, const SegmentQuery* q);
    // The candidates in the order of the walk: every entry's box tested,
    // each mesh tested when its turn comes (any input).
    void WalkEveryCandidate(CatchTable& table, int kept, HitInfo* hit);
    // The same answer from the meshes that are hit: each kept entry's mesh is
    // tested first, and only one that is hit has its box tested. False (and
    // nothing held) when a box fraction is NaN, where only the walk above
    // gives the answer.
    bool WalkHitCandidates(CatchTable& table, int kept, HitInfo* hit);
    bool IntersectMeshLocal(const struct MeshCollisionView& v, const MeshTrees* trees, const D3DXVECTOR3& a,
                            const D3DXVECTOR3& b, uint32_t* face, D3DXVECTOR3* point, float* fraction,
                            D3DXVECTOR3* normal) const;
    void Register(CatchTable& table, int32_t& index, EWorldObject* obj, const MeshCollisionView& v);
    bool Refresh(CatchTable& table, int32_t& index, EWorldObject* obj);

    CatchTable m_Intersect;
    CatchTable m_CanSeeThru;
    Candidate m_Candidates[MAX_INTERSECT_SEGMENT_OBJECTS];
    int m_Survivors[MAX_INTERSECT_SEGMENT_OBJECTS] = {};  // entries still in the running, in table order
    int m_iCandidates = 0;
    D3DXVECTOR3 m_vStart{0, 0, 0}, m_vEnd{0, 0, 0}, m_vDir{0, 0, 0};
    float m_fLength = 0;
    D3DXVECTOR3 m_vMin{0, 0, 0}, m_vMax{0, 0, 0};
    CharacterQueries* m_pCharacters = nullptr;
};

// The single instance.
extern EIntersectSegment IntersectSegment;

// The collision view of a registered mesh object (type 0 with a payload), or null.
const MeshCollisionView* MeshViewOf(const EWorldObject* obj);
// Squared distance from a point to the nearest point of a segment; a
// zero-length segment is its start.
float SegmentPointDistanceSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& p);
// Where the segment enters an oriented box given by its eight corners
// (corner i + 4 opposite corner i), as a fraction of the segment: false when
// it misses; 0 when it starts inside, and also when both ends lie outside and
// it meets at most two face triangles within a thousandth of each other (a
// graze of an edge or a corner).
bool OrientedBoxEntry(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3 corners[8],
                      float* fraction);
// Whether OrientedBoxEntry finds an entry, without its fraction.
bool OrientedBoxReached(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3 corners[8]);
// Makes a normal unit length; a zero-length one becomes (0, 1, 0).
void NormaliseOrUp(D3DXVECTOR3* n);
