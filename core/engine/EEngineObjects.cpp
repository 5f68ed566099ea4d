// The per-kind object interface of the engine: setters and getters that
// forward to the object of each kind, state and flag changes, physics pushes,
// socket links, carriers, straight motion and path settings.
#include <cmath>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/MemTracker.h"

namespace {

// One colour channel from a float in 0..1; values outside are clamped so
// that the conversion stays defined.
uint32_t Channel(float v) {
    // The fraction is cut off, not rounded: 0.5 gives 127.5 and so 127.
    float c = v * 255.0f;
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0.
    if (!(c > 0.0f)) return 0;
    // Values of 1.0 and above, infinity included, stop at 255 and cannot spill into the
    // neighbouring channel when shifted.
    if (c >= 255.0f) return 255;
    return static_cast<uint32_t>(c);
}

}  // namespace

// ---- placement ---------------------------------------------------------------

void EEngine::SetObjectPosition(EWorldObject* obj, const D3DXVECTOR3& pos) {
    if (!obj || !obj->m_pObject) return;
    MeshPayload* mesh = MeshOf(obj);
    LightPayload* light = LightOf(obj);
    SpritePayload* sprite = SpriteOf(obj);
    CharacterPayload* character = CharacterOf(obj);
    // An object of a kind without a position of its own leaves here, before the stored positions
    // are touched.
    if (!mesh && !light && !sprite && !character) return;
    obj->m_vPos = pos;
    // An explicit placement also moves the start position, so both agree until the object moves by
    // other means.
    obj->m_vStartPos = pos;
    if (mesh) mesh->SetPosition(pos);
    else if (light) light->SetPosition(pos);
    else if (sprite) sprite->SetPosition(pos);
    else character->SetPosition(pos);
}

// Asks the payload, not m_vPos, for the position. If an argument is null or the kind does not fit,
// *out keeps what the caller put there.
void EEngine::GetObjectPosition(EWorldObject* obj, D3DXVECTOR3* out) {
    if (!obj || !out || !obj->m_pObject) return;
    if (MeshPayload* mesh = MeshOf(obj)) {
        // For a mesh m_vPos is not refreshed, while the three other kinds copy the answer back
        // into it. Reading a position can thus change the object.
        mesh->GetPosition(out);
    } else if (LightPayload* light = LightOf(obj)) {
        light->GetPosition(out);
        obj->m_vPos = *out;
    } else if (SpritePayload* sprite = SpriteOf(obj)) {
        sprite->GetPosition(out);
        obj->m_vPos = *out;
    } else if (CharacterPayload* character = CharacterOf(obj)) {
        character->GetPosition(out);
        obj->m_vPos = *out;
    }
}

void EEngine::SetObjectOrientation(EWorldObject* obj, const Orientation& o) {
    // The helpers give null for an object of another kind, so the chain reaches the payload that
    // fits and does nothing when none does.
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetOrientation(o);
    else if (LightPayload* light = LightOf(obj)) light->SetOrientation(o);
    else if (SpritePayload* sprite = SpriteOf(obj)) sprite->SetOrientation(o);
    else if (CharacterPayload* character = CharacterOf(obj)) character->SetOrientation(o);
}

void EEngine::GetObjectOrientation(EWorldObject* obj, Orientation* out) {
    // When no kind fits, the caller's value survives; StartBezierPath relies on this by passing in
    // a default orientation.
    if (!out) return;
    if (MeshPayload* mesh = MeshOf(obj)) mesh->GetOrientation(out);
    else if (LightPayload* light = LightOf(obj)) light->GetOrientation(out);
    else if (SpritePayload* sprite = SpriteOf(obj)) sprite->GetOrientation(out);
    else if (CharacterPayload* character = CharacterOf(obj)) character->GetOrientation(out);
}

void EEngine::SetObjectScale(EWorldObject* obj, const D3DXVECTOR3& scale) {
    // Lights are left out: a call for one changes nothing.
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetScale(scale);
    else if (SpritePayload* sprite = SpriteOf(obj)) sprite->SetScale(scale);
    else if (CharacterPayload* character = CharacterOf(obj)) character->SetScale(scale);
}

void EEngine::GetObjectScale(EWorldObject* obj, D3DXVECTOR3* out) {
    if (!out) return;
    if (MeshPayload* mesh = MeshOf(obj)) mesh->GetScale(out);
    else if (SpritePayload* sprite = SpriteOf(obj)) sprite->GetScale(out);
    else if (CharacterPayload* character = CharacterOf(obj)) character->GetScale(out);
}

void EEngine::SetMeshScale(EWorldObject* obj, const D3DXVECTOR3& scale) {
    // Narrower than SetObjectScale: sprites and characters keep their scale.
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetScale(scale);
}

void EEngine::GetMeshScale(EWorldObject* obj, D3DXVECTOR3* out) {
    if (MeshPayload* mesh = MeshOf(obj); mesh && out) mesh->GetScale(out);
}

void EEngine::GetMeshHalfSize(EWorldObject* obj, D3DXVECTOR3* out) {
    MeshPayload* mesh = MeshOf(obj);
    if (!mesh || !out) return;
    // Both corners start at zero, so a box that is not filled in gives a half size of zero instead
    // of random values.
    D3DXVECTOR3 lo{0, 0, 0}, hi{0, 0, 0};
    // Half the distance between the corners on each axis: -1 and 3 give 2. The absolute value
    // makes the order of the corners unimportant.
    mesh->GetBoundingBox(&lo, &hi);
    *out = D3DXVECTOR3(std::fabs(hi.x - lo.x) * 0.5f, std::fabs(hi.y - lo.y) * 0.5f, std::fabs(hi.z - lo.z) * 0.5f);
}

void EEngine::GetMeshWorldMatrix(EWorldObject* obj, D3DXMATRIX* out) {
    if (MeshPayload* mesh = MeshOf(obj); mesh && out) mesh->GetWorldMatrix(out);
}

void* EEngine::GetMeshD3DXMesh(EWorldObject* obj) {
    MeshPayload* mesh = MeshOf(obj);
    // Null for an object that is not a mesh; the result is untyped, so the caller has to test and
    // cast it.
    return mesh ? mesh->GetD3DXMesh() : nullptr;
}

// ---- skinned objects ----------------------------------------------------------

bool EEngine::SetObjectAnimation(EWorldObject* obj, const char* name, bool loop, float blendSeconds) {
    CharacterPayload* character = CharacterOf(obj);
    if (!character || !name) return false;
    // A name that does not fit the slot's field is refused, so the field
    // never names another animation than the one playing.
    if (std::strlen(name) > static_cast<size_t>(kMaxAnimName)) {
        // Refused before the object or the character is changed, so the animation that is running
        // goes on.
        std::string line = "*** Animation name too long: ";
        line += name;
        Console::Print(line.c_str());
        return false;
    }
    StrCopy(obj->m_szAnimName, name);
    obj->m_bAnimLoop = loop ? 1 : 0;
    return character->SetAnimation(name, loop, blendSeconds);
}

bool EEngine::IsAnimationFinished(EWorldObject* obj) {
    // A missing object answers false, but an existing one that is no character answers true below,
    // so code that waits for the end of an animation is not held up by an object that has none.
    if (!obj) return false;
    CharacterPayload* character = CharacterOf(obj);
    return character ? character->IsAnimationFinished() : true;
}

bool EEngine::GetObjectSocket(EWorldObject* obj, const char* socket, D3DXVECTOR3* pos, Orientation* o) {
    CharacterPayload* character = CharacterOf(obj);
    // On this early return pos and o are not written, so the caller has to look at the result
    // before using them.
    if (!character || !socket) return false;
    return character->GetSocket(socket, pos, o);
}

// ---- mesh settings --------------------------------------------------------------

void EEngine::SetMeshShadowDistance(EWorldObject* obj, float d) {
    // Like the other mesh settings that follow, this is a request that an object of another kind
    // simply ignores.
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetShadowDistance(d);
}

float EEngine::GetMeshShadowDistance(EWorldObject* obj) {
    MeshPayload* mesh = MeshOf(obj);
    // A result of 0 can mean a mesh with that distance or an object that is not a mesh.
    return mesh ? mesh->GetShadowDistance() : 0.0f;
}

void EEngine::SetMeshSound(EWorldObject* obj, const char* wave, float range, const char* condition) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetSound(wave, range, condition);
}

void EEngine::GetMeshSound(EWorldObject* obj, char* wave, int waveSize, float* range, char* condition,
                           int conditionSize) {
    // The buffer sizes travel with the buffers so that the mesh can limit what it writes. For
    // another kind the outputs stay as they were.
    if (MeshPayload* mesh = MeshOf(obj)) mesh->GetSound(wave, waveSize, range, condition, conditionSize);
}

void EEngine::SetMeshBushSound(EWorldObject* obj, const char* wave, float interval) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetBushSound(wave, interval);
}

void EEngine::EmitBomb(EWorldObject* obj) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->EmitBomb();
}

void EEngine::SetMeshIntoSprite(EWorldObject* obj, bool enabled, float distanceFactor, const char* sprite) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetMeshIntoSprite(enabled, distanceFactor, sprite);
}

void EEngine::GetMeshIntoSprite(EWorldObject* obj, bool* enabled, float* distanceFactor, char* sprite,
                                int spriteSize) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->GetMeshIntoSprite(enabled, distanceFactor, sprite, spriteSize);
}

void EEngine::SetShootParams(EWorldObject* obj, bool enabled, float yawSpread, float pitchSpread, float burstBase,
                             float burstRandom, float pauseBase, float pauseRandom, bool detailed, const char* sound,
                             float offForward, float offRight, float offUp) {
    if (MeshPayload* mesh = MeshOf(obj))
        mesh->SetShootParams(enabled, yawSpread, pitchSpread, burstBase, burstRandom, pauseBase, pauseRandom,
                             detailed, sound, offForward, offRight, offUp);
}

void EEngine::GetShootParams(EWorldObject* obj, bool* enabled, float* yawSpread, float* pitchSpread, float* burstBase,
                             float* burstRandom, float* pauseBase, float* pauseRandom, bool* detailed, char* sound,
                             int soundSize, float* offForward, float* offRight, float* offUp) {
    // None of the outputs is touched unless obj is a mesh, so callers should set defaults first.
    // The sound name is bounded by soundSize.
    if (MeshPayload* mesh = MeshOf(obj))
        mesh->GetShootParams(enabled, yawSpread, pitchSpread, burstBase, burstRandom, pauseBase, pauseRandom, detailed,
                             sound, soundSize, offForward, offRight, offUp);
}

void EEngine::SetLightRayParams(EWorldObject* obj, bool enabled, float length, uint32_t colour, bool flag) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetLightRayParams(enabled, length, colour, flag);
}

void EEngine::SetMeshRigidBodyParams(EWorldObject* obj, const RigidBodyParams& p) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetRigidBodyParams(p);
}

void EEngine::GetMeshRigidBodyParams(EWorldObject* obj, RigidBodyParams* out) {
    // Both the kind and the target are tested here, before the mesh is asked to fill the
    // structure.
    if (MeshPayload* mesh = MeshOf(obj); mesh && out) mesh->GetRigidBodyParams(out);
}

void EEngine::SetPathGenerationParams(EWorldObject* obj, const PathGenerationParams& p) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetPathGenerationParams(p);
}

void EEngine::GetPathGenerationParams(EWorldObject* obj, PathGenerationParams* out) {
    if (MeshPayload* mesh = MeshOf(obj); mesh && out) mesh->GetPathGenerationParams(out);
}

void EEngine::SetLightControlParams(EWorldObject* obj, const LightControlParams& p) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetLightControlParams(p);
}

void EEngine::GetLightControlParams(EWorldObject* obj, LightControlParams* out) {
    if (MeshPayload* mesh = MeshOf(obj); mesh && out) mesh->GetLightControlParams(out);
}

void EEngine::SetSpriteEmitterParams(EWorldObject* obj, const SpriteEmitterParams* e0, const SpriteEmitterParams* e1) {
    // The two emitters are handed on as separate pointers, without a null test at this level.
    if (MeshPayload* mesh = MeshOf(obj)) mesh->SetSpriteEmitterParams(e0, e1);
}

void EEngine::GetSpriteEmitterParams(EWorldObject* obj, SpriteEmitterParams* e0, SpriteEmitterParams* e1) {
    if (MeshPayload* mesh = MeshOf(obj)) mesh->GetSpriteEmitterParams(e0, e1);
}

void EEngine::SetActionParams(EWorldObject* obj, const ActionParams& p) {
    if (MeshPayload* mesh = MeshOf(obj)) {
        // Action parameters exist on meshes and on point lights. A light payload is not enough:
        // the object's type is checked too, so other light types are passed over.
        mesh->SetActionParams(p);
    } else if (LightPayload* light = LightOf(obj); light && obj->m_iType == OBJ_POINT_LIGHT) {
        light->SetActionParams(p);
    }
}

void EEngine::GetActionParams(EWorldObject* obj, ActionParams* out) {
    if (!out) return;
    if (MeshPayload* mesh = MeshOf(obj)) {
        mesh->GetActionParams(out);
    } else if (LightPayload* light = LightOf(obj); light && obj->m_iType == OBJ_POINT_LIGHT) {
        light->GetActionParams(out);
    }
}

void EEngine::SetDeathParams(EWorldObject* obj, const DeathParams& p) {
    if (!obj) return;
    // Kept on the object itself and not on a payload, so this works for any kind.
    obj->m_DeathParams = p;
    // Setting the parameters also refills the current health: an object down to 20 that is given
    // parameters with 100 has 100 again.
    obj->m_fHealth = p.m_fHealth;
}

void EEngine::GetDeathParams(EWorldObject* obj, DeathParams* out) {
    // Returns the configured values. The m_fHealth in them is the starting health, not what the
    // object has left.
    if (obj && out) *out = obj->m_DeathParams;
}

// ---- lights and sprites -----------------------------------------------------------

void EEngine::SetLightDiffuse(EWorldObject* obj, const pgfx::D3DCOLORVALUE& c) {
    // The change is made in the stored light description, and Apply then puts it into effect. The
    // setters below follow the same two steps.
    if (LightPayload* light = LightOf(obj)) { light->m_Light.Diffuse = c; light->Apply(); }
}

void EEngine::SetLightAmbient(EWorldObject* obj, const pgfx::D3DCOLORVALUE& c) {
    if (LightPayload* light = LightOf(obj)) { light->m_Light.Ambient = c; light->Apply(); }
}

void EEngine::SetLightSpecular(EWorldObject* obj, const pgfx::D3DCOLORVALUE& c) {
    if (LightPayload* light = LightOf(obj)) { light->m_Light.Specular = c; light->Apply(); }
}

void EEngine::SetLightRange(EWorldObject* obj, float range) {
    if (LightPayload* light = LightOf(obj)) { light->m_Light.Range = range; light->Apply(); }
}

void EEngine::SetLightAttenuation(EWorldObject* obj, float a0, float a1, float a2) {
    if (LightPayload* light = LightOf(obj)) {
        // Direct3D divides the light by a0 + a1 * d + a2 * d * d. With 1, 0.5 and 0, a point at
        // distance 4 gets 1 / 3 of it. The three factors are written before the single Apply, so
        // no mixture of old and new ones is applied.
        light->m_Light.Attenuation0 = a0;
        light->m_Light.Attenuation1 = a1;
        light->m_Light.Attenuation2 = a2;
        light->Apply();
    }
}

void EEngine::GetLightDiffuse(EWorldObject* obj, pgfx::D3DCOLORVALUE* out) {
    // Read from the stored description, so it returns what was last set without asking the device.
    if (LightPayload* light = LightOf(obj); light && out) *out = light->m_Light.Diffuse;
}

void EEngine::GetLightAmbient(EWorldObject* obj, pgfx::D3DCOLORVALUE* out) {
    if (LightPayload* light = LightOf(obj); light && out) *out = light->m_Light.Ambient;
}

void EEngine::GetLightSpecular(EWorldObject* obj, pgfx::D3DCOLORVALUE* out) {
    if (LightPayload* light = LightOf(obj); light && out) *out = light->m_Light.Specular;
}

void EEngine::SetSpriteColor(EWorldObject* obj, uint32_t argb) {
    if (SpritePayload* sprite = SpriteOf(obj)) sprite->SetColor(argb);
}

void EEngine::SetSpriteColorF(EWorldObject* obj, float alpha, float red, float green, float blue) {
    // Alpha comes first among the arguments and lands in the top byte: (1, 0.5, 0, 0) becomes
    // 0xff7f0000. Since Channel keeps each part within 8 bits, the parts cannot overlap.
    SetSpriteColor(obj, (Channel(alpha) << 24) | (Channel(red) << 16) | (Channel(green) << 8) | Channel(blue));
}

float EEngine::GetObjectDisappearRange(EWorldObject* obj) { return obj ? obj->m_fDisappearRange : 0.0f; }

void EEngine::SetObjectDisappearRange(EWorldObject* obj, float range) {
    if (obj) obj->m_fDisappearRange = range;
}

// A null object reads as no bits set, the same answer as an object whose state is empty.
uint32_t EEngine::GetObjectState(EWorldObject* obj) { return obj ? obj->m_dwState : 0; }
uint32_t EEngine::GetObjectFlags(EWorldObject* obj) { return obj ? obj->m_dwFlags : 0; }

// ---- state changes -------------------------------------------------------------------

void EEngine::ReRegister(EWorldObject* obj) {
    // The catch and intersection services are told of the object again after its state or flags
    // change, so what they hold about it matches the new bits.
    m_pServices->CatchUpdateWorldObject(obj);
    m_pServices->IntersectUpdateObject(obj);
}

void EEngine::SetObjectState(EWorldObject* obj, uint32_t value, uint32_t mask) {
    if (!obj) return;
    // Bits outside the mask are kept and bits inside it come from value: state 1100 with value
    // 0001 and mask 0101 gives 1001. A value of 0 clears the masked bits.
    obj->m_dwState = (obj->m_dwState & ~mask) | (value & mask);
    // The sprite receives the whole merged word, not just the bits that changed.
    if (SpritePayload* sprite = SpriteOf(obj)) sprite->SetFlags(obj->m_dwState);
    // The light follows STATE_ENABLED of the merged word, so a call that does not touch that bit
    // sends the present setting once more.
    if (LightPayload* light = LightOf(obj); light && obj->m_iType == OBJ_POINT_LIGHT)
        light->Enable((obj->m_dwState & STATE_ENABLED) != 0);
    ReRegister(obj);
}

void EEngine::SetObjectFlags(EWorldObject* obj, uint32_t value, uint32_t mask) {
    if (!obj) return;
    obj->m_dwFlags = (obj->m_dwFlags & ~mask) | (value & mask);
    // A sprite takes the flags apart from the state: SetFlags2 here, SetFlags in SetObjectState.
    if (SpritePayload* sprite = SpriteOf(obj)) sprite->SetFlags2(obj->m_dwFlags);
    // The change may have set or cleared FLAG_RIGID_BODY. The call does nothing when the flag and
    // the body already agree.
    if (obj->m_iType == OBJ_MESH) UpdateObjectRigidBody(obj);
    ReRegister(obj);
}

void EEngine::SetObjectCollisionClass(EWorldObject* obj, uint32_t value, uint32_t mask) {
    if (!obj) return;
    // The same masked write as for state and flags: bits outside the mask stay.
    obj->m_dwCollisionClass = (obj->m_dwCollisionClass & ~mask) | (value & mask);
}

void EEngine::UpdateObjectRigidBody(EWorldObject* obj) {
    // Brings the body in line with the flag: flag without body makes one, body without flag
    // deletes it, and the two other cases change nothing, so repeated calls do no harm.
    MeshPayload* mesh = MeshOf(obj);
    if (!mesh) return;
    if ((obj->m_dwFlags & FLAG_RIGID_BODY) && !obj->m_pRigidBody) {
        obj->m_pRigidBody = m_pPayloads->NewRigidBody();
        // The flag stays set without a body, so the next change of flags tries again.
        if (!obj->m_pRigidBody) return;
        // The tracker entry and the counter are paired with those in the deleting branch; a new
        // way to make or delete a body has to keep both in step.
        MemTracker::Add("ERigidBodyVerlet");
        ++g_iLiveDirectA;
        mesh->SetPhysicsMode();
        // Before the world's first frame the body is built by that frame.
        if (m_bWorldStarted) obj->m_pRigidBody->Create(obj);
    } else if (!(obj->m_dwFlags & FLAG_RIGID_BODY) && obj->m_pRigidBody) {
        obj->m_pRigidBody->Release();
        delete obj->m_pRigidBody;
        // PushObject, PushObjectAt and FirstUpdate take a null pointer to mean that there is no
        // body.
        obj->m_pRigidBody = nullptr;
        MemTracker::Remove("ERigidBodyVerlet");
        --g_iLiveDirectA;
    }
}

// ---- physics pushes ------------------------------------------------------------------

void EEngine::PushObject(EWorldObject* obj, const D3DXVECTOR3& v) {
    // The mesh test comes first because m_pRigidBody may be read only after obj is known to exist.
    // Without a body the push is dropped.
    if (!MeshOf(obj) || !obj->m_pRigidBody) return;
    RigidBodyPayload* body = obj->m_pRigidBody;
    RigidBodyParams p;
    // The present settings are read first, so the ones not changed below go back as they were. The
    // changed ones stay on the body after the push.
    body->GetParams(&p);
    p.m_fGravity = 1.25f;
    p.m_iValue3 = 3;
    p.m_iValue5 = 5;
    p.m_bCollideWithPlayer = 0;
    body->SetParams(p);
    // The body is woken for 10 seconds, the argument that PushObjectAt calls wakeSeconds, and then
    // pushed.
    body->Wake(10.0f, true);
    body->PushAll(v);
}

void EEngine::PushObjectAt(EWorldObject* obj, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float strength,
                           float wakeSeconds, int flag, int int1, int int2) {
    if (!MeshOf(obj) || !obj->m_pRigidBody) return;
    RigidBodyPayload* body = obj->m_pRigidBody;
    RigidBodyParams p;
    body->GetParams(&p);
    // Unlike PushObject, this sets a gravity of 3.25 and takes both integer settings from the
    // caller.
    p.m_fGravity = 3.25f;
    p.m_iValue3 = int1;
    p.m_iValue5 = int2;
    // The flag works the other way round: 0 lets the body collide with the player, and other
    // values prevent it.
    p.m_bCollideWithPlayer = flag == 0 ? 1 : 0;
    body->SetParams(p);
    body->Wake(wakeSeconds, true);
    // The body gets the two points and the strength, where PushObject gives it a single vector.
    body->Shoot(from, to, strength);
}

// ---- sockets and carriers ------------------------------------------------------------

void EEngine::LinkObjectBySocket(EWorldObject* obj, bool enable, const char* targetName, const char* socket) {
    if (!obj || !targetName || !socket) return;
    // Looked up before enable is tested, so unlinking also needs the name of an existing object;
    // an unknown name leaves the link as it is.
    EWorldObject* target = FindObjectByName(targetName);
    if (!target) return;
    if (!enable) {
        // Clears the flag alone. The names and the target pointer keep their old values, so the
        // flag has to be tested before they are used.
        obj->m_bSocketLink = 0;
        return;
    }
    D3DXVECTOR3 pos{0, 0, 0};
    Orientation o;
    // A trial query whose position and orientation are thrown away: it proves that the target is a
    // character with this socket. If it fails, an earlier link is kept.
    if (!GetObjectSocket(target, socket, &pos, &o)) return;
    obj->m_bSocketLink = 1;
    StrCopy(obj->m_szSocketName, socket);
    StrCopy(obj->m_szSocketObjectName, targetName);
    obj->m_pSocketTarget = target;
}

void EEngine::LinkToCarrier(EWorldObject* obj, EWorldObject* carrier) {
    MeshPayload* carrierMesh = MeshOf(carrier);
    // The carrier has to be a mesh, while the carried object may be of another kind as long as it
    // is active and has a payload.
    if (!carrierMesh || !obj || !obj->m_bActive || !obj->m_pObject) return;
    D3DXVECTOR3 carrierPos{0, 0, 0}, objPos{0, 0, 0};
    GetObjectPosition(carrier, &carrierPos);
    GetObjectPosition(obj, &objPos);
    // The offset runs from the object to the carrier: a carrier at (10, 0, 0) and an object at (7,
    // 0, 2) give (3, 0, -2). The object's place is the carrier's position minus this offset, not
    // plus.
    carrierMesh->SetCarried(obj, carrierPos - objPos);
}

// ---- straight motion and path settings ---------------------------------------------

void EEngine::SetStraightMoving(EWorldObject* obj, bool enable, const D3DXVECTOR3& velocity, float limit,
                                bool stopAtEnd) {
    if (!MeshOf(obj)) return;
    obj->m_bStraightMoving = enable ? 1 : 0;
    obj->m_vStraightVelocity = velocity;
    obj->m_fStraightMax = limit;
    obj->m_bStraightStopAtEnd = stopAtEnd ? 1 : 0;
    // The clock and the end mark are reset by each accepted call, so repeating a call with the
    // same values starts the motion over.
    obj->m_fStraightTime = 0;
    obj->m_bStraightAtEnd = 0;
}

void EEngine::SetBezierParams(EWorldObject* obj, bool active, const char* startNode, uint32_t lapLimit, float value,
                              bool loopMode, float lapPeriod, bool startAtOnce, bool playerDriven, bool passBlockers,
                              float lookAhead) {
    if (!obj) return;
    // Only settings are written. A motion under way keeps its running state, and a new one begins
    // with StartBezierPath.
    BezierMotion& b = obj->m_Bezier;
    b.m_bActive = active ? 1 : 0;
    // A null name is stored as an empty one, so the field is a proper string in both cases.
    StrCopy(b.m_szStartNode, startNode ? startNode : "");
    b.m_uLapLimit = lapLimit;
    // Kept so that GetBezierParams can return it; the path methods below just carry it along.
    b.m_fSpare = value;
    b.m_bLoopMode = loopMode ? 1 : 0;
    b.m_fLapPeriod = lapPeriod;
    b.m_bStartAtOnce = startAtOnce ? 1 : 0;
    b.m_bPlayerDriven = playerDriven ? 1 : 0;
    b.m_bPassBlockers = passBlockers ? 1 : 0;
    b.m_fLookAhead = lookAhead;
}

void EEngine::GetBezierParams(EWorldObject* obj, bool* active, char* startNode, int startNodeSize, uint32_t* lapLimit,
                              float* value, bool* loopMode, float* lapPeriod, bool* startAtOnce, bool* playerDriven,
                              bool* passBlockers, float* lookAhead) {
    if (!obj) return;
    const BezierMotion& b = obj->m_Bezier;
    // Each output is optional: a null pointer means that the caller does not want that value.
    if (active) *active = b.m_bActive != 0;
    // The size is tested before the cast, because a negative int would turn into a huge size_t.
    if (startNode && startNodeSize > 0) StrCopy(startNode, static_cast<size_t>(startNodeSize), b.m_szStartNode);
    if (lapLimit) *lapLimit = b.m_uLapLimit;
    if (value) *value = b.m_fSpare;
    if (loopMode) *loopMode = b.m_bLoopMode != 0;
    if (lapPeriod) *lapPeriod = b.m_fLapPeriod;
    if (startAtOnce) *startAtOnce = b.m_bStartAtOnce != 0;
    if (playerDriven) *playerDriven = b.m_bPlayerDriven != 0;
    if (passBlockers) *passBlockers = b.m_bPassBlockers != 0;
    if (lookAhead) *lookAhead = b.m_fLookAhead;
}

namespace {

// Zeroes the running state of a path motion and keeps its settings.
void ClearRunningState(BezierMotion& b) {
    // Starts from a default motion and copies back the ten values that SetBezierParams stores. A
    // setting added to BezierMotion has to be copied here as well, or it is lost at the next start
    // or stop; a new running value needs nothing.
    BezierMotion fresh;
    fresh.m_bActive = b.m_bActive;
    fresh.m_bStartAtOnce = b.m_bStartAtOnce;
    fresh.m_bPlayerDriven = b.m_bPlayerDriven;
    fresh.m_bPassBlockers = b.m_bPassBlockers;
    std::memcpy(fresh.m_szStartNode, b.m_szStartNode, sizeof fresh.m_szStartNode);
    fresh.m_uLapLimit = b.m_uLapLimit;
    fresh.m_fSpare = b.m_fSpare;
    fresh.m_bLoopMode = b.m_bLoopMode;
    fresh.m_fLapPeriod = b.m_fLapPeriod;
    fresh.m_fLookAhead = b.m_fLookAhead;
    b = fresh;
}

// Starts a speed ramp of `seconds`. A ramp that turns one running the other
// way round keeps the speed reached: the same share of the new ramp.
void StartRamp(BezierMotion& b, float seconds, bool turning) {
    // A ramp of 4 seconds that stands at 1 is a quarter; turned into one of 2 seconds it begins at
    // 2 * 1 / 4 = 0.5, again a quarter. An old duration of 0 has no share, so the ramp begins at 0
    // without a division by zero.
    if (turning)
        b.m_fRamp = b.m_fRampDuration > 0 ? seconds * b.m_fRamp / b.m_fRampDuration : 0.0f;
    else
        b.m_fRamp = seconds;
    // Written last, because the share above is worked out with the old duration.
    b.m_fRampDuration = seconds;
}

}  // namespace

void EEngine::StartBezierPath(EWorldObject* obj) {
    // The path has to be switched on with SetBezierParams first.
    if (!obj || !obj->m_Bezier.m_bActive) return;
    BezierNode* node = m_pServices->FindBezierNode(obj->m_Bezier.m_szStartNode);
    // An unknown start node ends the call before anything is cleared, so a motion under way goes
    // on.
    if (!node) return;
    Orientation o;
    GetObjectOrientation(obj, &o);
    // Has to come before the fields below are filled, as it would set them back to their defaults.
    ClearRunningState(obj->m_Bezier);
    // The orientation at the start is kept as x, y, z, w, in that order.
    obj->m_Bezier.m_qBaseRotation[0] = o.q.x;
    obj->m_Bezier.m_qBaseRotation[1] = o.q.y;
    obj->m_Bezier.m_qBaseRotation[2] = o.q.z;
    obj->m_Bezier.m_qBaseRotation[3] = o.q.w;
    obj->m_Bezier.m_bMoving = 1;
    obj->m_Bezier.m_pStartNode = node;
}

void EEngine::StopBezierPath(EWorldObject* obj) {
    // Settings survive, m_bActive among them, so StartBezierPath can run the same path again from
    // its start node.
    if (obj) ClearRunningState(obj->m_Bezier);
}

int EEngine::GetBezierMotionState(EWorldObject* obj) { return obj ? obj->m_Bezier.m_iMotionState : 0; }

void EEngine::SlowDownOnPath(EWorldObject* obj, float seconds) {
    if (!obj) return;
    BezierMotion& b = obj->m_Bezier;
    // A second call while slowing is ignored, so calling this repeatedly does not stretch the
    // ramp.
    if (b.m_bSlowing) return;
    // m_bSpeeding is read here before it is cleared below; with the order reversed, a turning ramp
    // would begin at full length.
    StartRamp(b, seconds, b.m_bSpeeding != 0);
    b.m_bSpeeding = 0;
    b.m_bSlowing = 1;
}

void EEngine::SpeedUpOnPath(EWorldObject* obj, float seconds) {
    if (!obj) return;
    BezierMotion& b = obj->m_Bezier;
    // A held motion can speed up again only if it may pass blockers; otherwise the request is
    // dropped and the hold stays.
    if (b.m_bHeld && !b.m_bPassBlockers) return;
    // The hold is lifted even when the motion is already speeding up and the next line returns.
    b.m_bHeld = 0;
    if (b.m_bSpeeding) return;
    StartRamp(b, seconds, b.m_bSlowing != 0);
    // Slowing and speeding exclude each other: both methods clear the other flag before setting
    // their own.
    b.m_bSlowing = 0;
    b.m_bSpeeding = 1;
}

void EEngine::SetPassingThroughBlockers(EWorldObject* obj, bool on) {
    // Does not lift a hold by itself; with the setting on, the next SpeedUpOnPath does.
    if (obj) obj->m_Bezier.m_bPassBlockers = on ? 1 : 0;
}

void EEngine::ForceUpdateAll() {
    for (EWorldObject& o : m_Objects) {
        // Leaves almost nothing of the countdown, so the object's update falls due nearly at once
        // instead of after its usual wait. Lights other than point lights are passed over.
        if (MeshPayload* mesh = MeshOf(&o)) mesh->m_fUpdateCountdown = 0.001f;
        else if (LightPayload* light = LightOf(&o); light && o.m_iType == OBJ_POINT_LIGHT)
            light->m_fUpdateCountdown = 0.001f;
    }
}
