#pragma once
// The bounds tables of registered world objects that the segment queries and
// the catch triangles keep: a fixed array of entries below a high-water
// count (entries below it are used or free for reuse; it only shrinks over
// free entries at its end), and a box tree over the used entries' world
// boxes that add, update and remove keep current.
#include <cstdint>

#include "core/queries/BoxTree.h"
#include "platform/d3dx/math/D3DXMath.h"

struct EWorldObject;
struct MeshCollisionView;
class MeshTrees;

struct strCatchObject {
    uint8_t used = 0;
    EWorldObject* object = nullptr;
    D3DXVECTOR3 centre{0, 0, 0};
    float radiusSq = 0;
    D3DXVECTOR3 boxMin{0, 0, 0}, boxMax{0, 0, 0};
    uint32_t state = 0;
    uint32_t flags = 0;
};

class CatchTable {
public:
    static constexpr int kCapacity = 4096;

    CatchTable();
    int Count() const { return m_iCount; }
    const strCatchObject& Entry(int i) const { return m_Entries[i]; }
    const MeshTrees* Trees(int i) const { return m_pTrees[i]; }

    // Clears every entry holding the object and shrinks the count.
    void Drop(EWorldObject* obj);
    // The stored index names a used entry of this object below the count.
    bool Holds(int index, const EWorldObject* obj) const;
    // Clears the entry at a valid index and shrinks the count.
    void RemoveAt(int index, const EWorldObject* obj);
    // The first free entry below the count, else the one at the count (the
    // count grows); -1 when the count is at the capacity.
    int Take();
    // Fills an entry with the object's bounds and flags.
    void Fill(int index, EWorldObject* obj, const D3DXVECTOR3& centre, float radiusSq, const D3DXVECTOR3& boxMin,
              const D3DXVECTOR3& boxMax, const MeshTrees* trees);
    void Clear();

    // Calls visit(index) for the used entries whose boxes the segment may
    // touch, in no particular order, with no allocation.
    template <class Visit>
    void ForSegment(const D3DXVECTOR3& a, const D3DXVECTOR3& b, Visit&& visit) {
        TreeProbe p;
        p.Set(a, b);
        Refresh();
        m_Tree.Query(p, visit);
    }
    // The entries whose boxes overlap a box, in table order.
    template <class Visit>
    void ForBox(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, Visit&& visit) {
        TreeProbe p;
        p.a = mn;
        p.b = mx;
        p.mn = mn;
        p.mx = mx;
        ForProbe(p, visit);
    }

private:
    template <class Visit>
    void ForProbe(const TreeProbe& p, Visit&& visit) {
        Refresh();
        int n = 0;
        m_Tree.Query(p, [&](int item) { m_Found[n++] = item; });
        SortFound(n);
        for (int i = 0; i < n; ++i) visit(m_Found[i]);
    }
    void Shrink();
    void Refresh();
    void SortFound(int n);
    void Touched(int index);

    int m_iCount = 0;
    strCatchObject m_Entries[kCapacity];
    const MeshTrees* m_pTrees[kCapacity] = {};
    BoxTree m_Tree;
    TreeBox m_Boxes[kCapacity];
    uint8_t m_Include[kCapacity] = {};
    bool m_bDirty = true;
    int m_Found[kCapacity] = {};
};
