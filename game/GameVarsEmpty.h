#pragma once
// What a mesh asks of the game variables before they are built: none is set.
#include "world/mesh/EMesh.h"

class MeshGameVarEmpty : public virtual MeshGameVarServices {
public:
    bool IsGameVarSet(const char*) override { return false; }  // Gameai::IsVarSet
};
