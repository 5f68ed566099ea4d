#pragma once
// One triangle tree per subset of a mesh's local geometry, shared by every
// placed mesh with the same geometry (all instances of one mesh-cache slot).
// Built once, when the first such mesh registers; queries only read it.
#include <cstdint>
#include <vector>

#include "core/queries/BoxTree.h"

struct MeshCollisionView;

class MeshTrees {
public:
    int SubsetCount() const { return int(m_Subsets.size()); }
    const BoxTree& Subset(int i) const { return m_Subsets[size_t(i)]; }

    // The trees of this geometry, built on first use; null for a view without
    // subsets. Triangles with an index past their subset's vertex count are
    // left out: they never hit.
    static const MeshTrees* For(const MeshCollisionView& view);
    // Frees every tree (the meshes that used them must be gone).
    static void FreeAll();

    std::vector<BoxTree> m_Subsets;
};

// A triangle of a subset whose three indices lie below its vertex count.
bool TriangleIndicesValid(const uint16_t* indices, int triangle, int vertexCount);
