// The mesh's block of a save game: its action, behaviour and placement
// state, then its rigid body's block when it has one.
#include <cstdio>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/engine/ParamBlocks.h"
#include "core/engine/RigidBodyBlock.h"
#include "world/mesh/EMesh.h"

namespace {

// Writes or reads one field after another; after the first failure every
// later field is left alone and `ok` stays false.
struct BlockWriter {
    FILE* f;
    bool ok = true;
    void Byte(uint8_t& v) { ok = ok && WriteBool(f, v); }
    void Int(int32_t& v) { ok = ok && WriteInt(f, v); }
    void Float(float& v) { ok = ok && WriteFloat(f, v); }
    void Floats(float* v, int n) {
        for (int i = 0; i < n; ++i) Float(v[i]);
    }
    void Text(char* text, int /*size*/) { ok = ok && WriteString(f, text); }
    void Action(ActionParams& p) { ok = ok && WriteActionParams(f, p); }
    void Emitter(SpriteEmitterParams& p) { ok = ok && WriteSpriteEmitterParams(f, p); }
};

struct BlockReader {
    FILE* f;
    bool ok = true;
    void Byte(uint8_t& v) {
        uint8_t c = 0;
        ok = ok && ReadBytes(f, &c, 1) == 1;
        if (ok) v = c ? 1 : 0;
    }
    void Int(int32_t& v) { ok = ok && ReadInt(f, &v); }
    void Float(float& v) { ok = ok && ReadFloat(f, &v); }
    void Floats(float* v, int n) {
        for (int i = 0; i < n; ++i) Float(v[i]);
    }
    void Text(char* text, int size) { ok = ok && ReadString(f, text, size); }
    void Action(ActionParams& p) { ok = ok && ReadActionParams(f, p); }
    void Emitter(SpriteEmitterParams& p) { ok = ok && ReadSpriteEmitterParams(f, p); }
};

// What the block stores that is not read straight into the mesh: the
// looped sound (set again through SetSound), the path (the mesh keeps the
// geometry it was made from), the respawn cache and the body's presence.
struct BlockExtras {
    char path[EMesh::kPathSize] = {};
    char wave[256] = {};
    float range = 0;
    uint8_t respawnCached = 0;
    int32_t hasBody = 0;
};

template <class IO> void MeshFields(IO& io, EMesh& m, BlockExtras& x) {
    uint8_t reserved = 0;
    io.Action(m.m_ActionParams);
    io.Byte(m.m_bActionRunning);
    io.Byte(m.m_bActionToggled);
    io.Byte(m.m_bSubstituteExists);
    io.Byte(m.m_bLightRayDrawn);
    io.Byte(m.m_bThrown);
    io.Byte(m.m_bFiringEnabled);
    io.Byte(m.m_bCameraHeldByAction);
    io.Byte(m.m_bLightsDirty);
    io.Byte(reserved);
    io.Byte(m.m_bLightRayFlag);
    io.Byte(m.m_bVisible);
    io.Byte(reserved = 0);
    io.Byte(m.m_bShadowInRange);
    io.Byte(reserved = 0);
    io.Byte(reserved = 0);
    io.Byte(m.m_bPausing);
    io.Byte(m.m_bPassOnPending);
    io.Byte(m.m_bActionDoneOnce);

    io.Int(m.m_iShotsFired);
    io.Float(m.m_fPauseLength);
    io.Float(m.m_fCameraDistance);
    io.Float(m.m_fDistanceTravelled);
    io.Floats(m.m_fActionTurns, 3);
    io.Float(m.m_fPassOnTimer);
    io.Float(m.m_fPauseBase);
    io.Float(m.m_fPauseRandom);
    io.Float(m.m_fYawSpread);
    io.Float(m.m_fPitchSpread);
    io.Float(m.m_fShotTimer);
    io.Floats(m.m_fEmitterTimers, 2);
    io.Float(x.range);
    io.Int(m.m_iBurstLength);

    io.Floats(&m.m_qBaseRotation.x, 4);
    io.Floats(&m.m_qRotation.x, 4);
    io.Int(m.m_iBurstBase);
    io.Int(m.m_iBurstRandom);
    io.Text(x.path, static_cast<int>(sizeof x.path));
    io.Text(x.wave, static_cast<int>(sizeof x.wave));
    io.Emitter(m.m_Emitters[0]);
    io.Emitter(m.m_Emitters[1]);
    io.Text(m.m_szSubstituteSprite, static_cast<int>(sizeof m.m_szSubstituteSprite));
    io.Floats(&m.m_vActionOffset.x, 3);
    io.Floats(&m.m_vThrownVelocity.x, 3);
    io.Floats(&m.m_vBasePosition.x, 3);
    io.Floats(&m.m_vPosition.x, 3);
    io.Floats(&m.m_vScale.x, 3);
    io.Floats(&m.m_vCarryOffset.x, 3);
    io.Float(m.m_fEmitterClock);
    io.Byte(m.m_bSpinActive);
    io.Float(m.m_fSpinDuration);
    io.Float(m.m_fSpinElapsed);
    io.Float(m.m_fSpinAngularSpeed);
    io.Float(m.m_fSpinSpeed);
    io.Byte(m.m_bDisappearActive);
    io.Float(m.m_fDisappearTime);
    io.Byte(x.respawnCached);
    io.Int(x.hasBody);
}

}  // namespace

bool EMesh::SaveGame(FILE* file) const {
    if (!file) return false;
    BlockExtras x;
    StrCopy(x.path, m_szPath);
    StrCopy(x.wave, m_szSoundWave);
    x.range = m_fSoundRange;
    x.respawnCached = m_pRespawnCharacter ? 1 : 0;
    RigidBodyPayload* body = m_pOwner ? m_pOwner->m_pRigidBody : nullptr;
    x.hasBody = body ? 1 : 0;
    BlockWriter w{file};
    // The writer only reads the fields it is given.
    MeshFields(w, const_cast<EMesh&>(*this), x);
    return w.ok && (!body || body->SaveGame(file));
}

bool EMesh::LoadGame(FILE* file) {
    if (!file) return false;
    RemoveSubstitute();
    m_pCarriedObject = nullptr;

    BlockExtras x;
    BlockReader r{file};
    MeshFields(r, *this, x);
    if (!r.ok) {
        Console::Print("*** Saved game: a mesh's block ends early");
        return false;
    }
    if (x.hasBody != 0 && x.hasBody != 1) {
        Console::Print("*** Saved game: a mesh's block is damaged");
        return false;
    }
    // A mesh without an owner only reads a block that nothing can take.
    EWorldObject* owner = m_pOwner;
    if (owner) {
        SetSound(x.wave, x.range, nullptr);
        if (x.respawnCached) Services().PreSpawnRespawnCharacter(*this);
        RebuildTransform();
        Engine.UpdateObjectRigidBody(owner);
    }

    bool ok = true;
    if (x.hasBody) {
        if (owner && !owner->m_pRigidBody) {
            Engine.SetObjectFlags(owner, FLAG_RIGID_BODY, FLAG_RIGID_BODY);
            Engine.UpdateObjectRigidBody(owner);
        }
        if (owner && owner->m_pRigidBody) {
            owner->m_pRigidBody->Create(owner);
            ok = owner->m_pRigidBody->LoadGame(file);
        } else {
            // No body to take the block: it is passed over by its own counts,
            // so the rest of the save reads right.
            if (owner) Console::Print("FATAL: object has no physics, but save tries to read it!");
            ok = SkipRigidBodyBlock(file);
        }
    }

    m_bSubstituteExists = 0;
    m_fCameraDistance = 1.0f;
    m_fUpdateCountdown = 0.001f;
    if (owner) RebuildTransform();
    return ok;
}
