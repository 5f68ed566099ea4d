#pragma once
// What a mesh asks of the effects manager before it is built.
#include "world/mesh/EMesh.h"

class MeshEffectEmpty : public virtual MeshEffectServices {
public:
    void AddSpriteEffect(const MeshSpriteEffect&) override {}                // EffectsMgr::AddEffect
    void EmitBomb(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}         // EffectsMgr: a bomb
};
