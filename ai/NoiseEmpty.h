#pragma once
// What a mesh asks of the characters' hearing before it is built.
#include "world/mesh/EMesh.h"

class MeshNoiseEmpty : public virtual MeshNoiseServices {
public:
    void AddNoise(const D3DXVECTOR3&) override {}  // the AI's noise list
};
