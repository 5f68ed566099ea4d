/*
 * Keeps an entry array and a box tree in step by deferring the costly work. A change that only
 * moves a box refits the tree at once; one that alters membership sets a dirty flag, and the next
 * query rebuilds from the entries below the count. Take only picks an index, so Fill must follow
 * before the entry counts as used.
 */
#include "core/queries/CatchTable.h"

#include <algorithm>

#include "core/engine/EWorldObject.h"

CatchTable::CatchTable() { m_Tree.Reserve(kCapacity); }

// With five entries, index 3 free and index 4 just cleared, the count falls to 3.
void CatchTable::Shrink() {
    while (m_iCount > 0 && !m_Entries[m_iCount - 1].used) --m_iCount;
}

void CatchTable::Touched(int index) {
    // A pending rebuild reads the entries afresh, so this change needs no work of its own.
    if (m_bDirty) return;
    const strCatchObject& e = m_Entries[index];
    const TreeBox box{e.boxMin, e.boxMax};
    // A used entry with a NaN box stays out of the tree, so gaining or losing NaN bounds also
    // changes membership.
    const bool wanted = e.used && !BoxHasNaN(box);
    if (wanted != m_Tree.Contains(index)) {
        m_bDirty = true;  // membership changed: rebuilt at the next query
        return;
    }
    if (wanted) m_Tree.Refit(index, box);
}

void CatchTable::Refresh() {
    if (!m_bDirty) return;
    for (int i = 0; i < m_iCount; ++i) {
        m_Boxes[i] = TreeBox{m_Entries[i].boxMin, m_Entries[i].boxMax};
        m_Include[i] = m_Entries[i].used;
    }
    m_Tree.Build(m_Boxes, m_iCount, m_Include, 1);
    m_bDirty = false;
}

void CatchTable::SortFound(int n) { std::sort(m_Found, m_Found + n); }

void CatchTable::Drop(EWorldObject* obj) {
    for (int i = 0; i < m_iCount; ++i)
        if (m_Entries[i].used && m_Entries[i].object == obj) {
            m_Entries[i].used = 0;
            Touched(i);
        }
    Shrink();
}

bool CatchTable::Holds(int index, const EWorldObject* obj) const {
    return index >= 0 && index < m_iCount && m_Entries[index].used && m_Entries[index].object == obj;
}

void CatchTable::RemoveAt(int index, const EWorldObject* obj) {
    if (!Holds(index, obj)) return;
    m_Entries[index].used = 0;
    Touched(index);
    Shrink();
}

int CatchTable::Take() {
    for (int i = 0; i < m_iCount; ++i)
        if (!m_Entries[i].used) return i;
    if (m_iCount >= kCapacity) return -1;
    m_bDirty = true;  // a new index the tree has not seen
    return m_iCount++;
}

void CatchTable::Fill(int index, EWorldObject* obj, const D3DXVECTOR3& centre, float radiusSq,
                      const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const MeshTrees* trees) {
    strCatchObject& e = m_Entries[index];
    e.used = 1;
    e.object = obj;
    e.centre = centre;
    e.radiusSq = radiusSq;
    e.boxMin = boxMin;
    e.boxMax = boxMax;
    e.state = obj->m_dwState;
    e.flags = obj->m_dwFlags;
    m_pTrees[index] = trees;
    // Must come last, since it reads the used mark and box just stored.
    Touched(index);
}

void CatchTable::Clear() {
    for (int i = 0; i < kCapacity; ++i) {
        m_Entries[i] = strCatchObject{};
        m_pTrees[i] = nullptr;
    }
    m_iCount = 0;
    m_bDirty = true;
}
