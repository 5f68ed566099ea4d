#pragma once
// Catch triangles: the world's triangles inside an axis-aligned box, written
// as world-space records into a buffer the caller owns, so that a moving
// body works on a short list instead of whole meshes. Meshes give their real
// triangles or the twelve of their oriented box, as the query kind and the
// object's state decide; skinned characters give the twelve of the box
// around their bone spheres (kind 0 only). Main thread only.
#include <cstdint>

#include "core/queries/CatchTable.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;
struct MeshCollisionView;

struct strCollisionTriangle {
    D3DXVECTOR3 vertices[3];
    D3DXVECTOR3 normal;        // unit (v1 - v0) x (v2 - v0)
    D3DXVECTOR3 boxMin, boxMax;
    uint32_t spare;            // the buffer user's own mark; gathering leaves it alone
    EWorldObject* owner;
};

// What the catch triangles need of a skinned character: its position, its
// bounding radius squared and the box around its bone collision spheres.
class CharacterBounds {
public:
    virtual ~CharacterBounds() = default;
    // False when the object has no character (it is then not registered).
    virtual bool GetBounds(EWorldObject* obj, D3DXVECTOR3* centre, float* radiusSq, D3DXVECTOR3* boxMin,
                           D3DXVECTOR3* boxMax) = 0;
};
// The character list of a program that has none.
class CharacterBoundsEmpty : public CharacterBounds {
public:
    bool GetBounds(EWorldObject*, D3DXVECTOR3*, float*, D3DXVECTOR3*, D3DXVECTOR3*) override { return false; }
};

class ECatchTriangles {
public:
    static constexpr int MAX_CATCH_TRIANGLES_OBJECTS = CatchTable::kCapacity;

    bool Collect(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, int* count, strCollisionTriangle* buffer,
                 int capacity, int kind);

    void AddObject(EWorldObject* obj);
    void UpdateObject(EWorldObject* obj);
    void RemoveObject(EWorldObject* obj);
    void AddSkinMesh(EWorldObject* obj);
    void UpdateSkinMesh(EWorldObject* obj);
    void RemoveSkinMesh(EWorldObject* obj);
    void AddWorldObject(EWorldObject* obj);
    void UpdateWorldObject(EWorldObject* obj);
    void RemoveWorldObject(EWorldObject* obj);
    // Empties the mesh table and adds every active slot again.
    void RebuildAll();

    void SetCharacters(CharacterBounds* c) { m_pCharacters = c; }
    int MaxObjects() const { return m_Meshes.Count(); }
    int MaxSkinMeshes() const { return m_Skins.Count(); }
    const CatchTable& MeshTable() const { return m_Meshes; }
    const CatchTable& SkinTable() const { return m_Skins; }
    void Clear();

    // A mesh's real triangles that touch the box, from *count on.
    static void GatherMeshTriangles(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const MeshCollisionView& mesh,
                                    int* count, strCollisionTriangle* buffer, int capacity, bool* any);
    // The twelve face triangles of a box given by its corners; nothing when
    // twelve more records would not leave one free.
    static void GatherBoxTriangles(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXVECTOR3 corners[8],
                                   int* count, strCollisionTriangle* buffer, int capacity, bool* any);
    // Writes one triangle when its box touches the query box.
    static bool EmitTriangle(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, strCollisionTriangle* record,
                             const D3DXVECTOR3& t0, const D3DXVECTOR3& t1, const D3DXVECTOR3& t2);

private:
    bool Qualifies(const EWorldObject* obj, int type) const;
    bool Bounds(EWorldObject* obj, int type, D3DXVECTOR3* c, float* r, D3DXVECTOR3* mn, D3DXVECTOR3* mx);
    void Add(CatchTable& t, EWorldObject* obj, int type, const char* fullMessage);
    void Update(CatchTable& t, EWorldObject* obj, int type, const char* fullMessage);
    void Remove(CatchTable& t, EWorldObject* obj);

    CatchTable m_Meshes;
    CatchTable m_Skins;
    CharacterBounds* m_pCharacters = nullptr;
};

// The single instance.
extern ECatchTriangles CatchTriangles;
