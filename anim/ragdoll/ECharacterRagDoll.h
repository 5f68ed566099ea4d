#pragma once
// The rag-doll of a character, as the character object drives it. The
// Verlet doll (ragdoll::ECharacterRagDoll, anim/ragdoll/RagDoll.h) implements
// these operations; this base loads nothing (Load fails).
#include <cstdio>

#include "platform/d3dx/math/D3DXMath.h"

class ZCharacterObject;

class ECharacterRagDoll {
public:
    static constexpr float kStepSeconds = 0.0215f;

    virtual ~ECharacterRagDoll() = default;
    // Reads the model directory's "death" folder; false when it cannot.
    virtual bool Load(ZCharacterObject* /*owner*/, const char* /*deathFolder*/) { return false; }
    virtual void Start(float /*startValue*/, bool /*precise*/) {}
    virtual void Stop() {}
    virtual void Update() {}
    virtual bool SteppedThisFrame() const { return false; }
    virtual void StartBlendBack(float /*seconds*/) {}
    virtual void SetPinned(bool /*pinned*/) {}
    virtual bool IsPinned() const { return false; }
    virtual void DragTo(const D3DXVECTOR3& /*point*/) {}
    virtual void PushBone(const char* /*bone*/, const D3DXVECTOR3& /*offset*/) {}
    virtual void Hit(const char* /*bodyPart*/, const D3DXVECTOR3& /*direction*/) {}
    virtual void Shove(const D3DXVECTOR3& /*v*/) {}
    virtual void Push(const D3DXVECTOR3& /*direction*/) {}
    virtual bool SaveGame(FILE* /*f*/) const { return true; }
    virtual bool LoadGame(FILE* /*f*/) { return true; }
};
