// A skinned character: creation from its model directory, the animation
// clock and blends, placement, bounds, drawing, segment tests, the rag-doll
// branches, sockets and the save block.
#include "anim/character/ZCharacterObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "anim/animation/SkinAnimation.h"
#include "anim/ragdoll/RagDoll.h"
#include "anim/skin/CSkinMesh.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "anim/skin/SkinTags.h"
#include "anim/skin/SkinText.h"
#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/CharacterHit.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/math/Geometry.h"
#include "platform/fs/FileSystem.h"
#include "world/mesh/EMesh.h"

namespace {

// Scales z by -1, turning the model's space into the world's opposite handedness. It sits between
// the animation's rotation and the world matrix wherever a root matrix is built.
D3DXMATRIX Mirror() {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 1, 1, -1);
    return m;
}

// Cuts at the last backslash, so "chars\guard\guard.x" gives "chars\guard". Forward slashes are
// not looked for, and a path without a backslash comes back whole.
std::string Directory(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash ? std::string(path, size_t(slash - path)) : std::string(path);
}

// A null owner counts as not enabled, so a character without an owner is not drawn.
bool OwnerEnabled(const EWorldObject* o) { return o && (o->m_dwState & STATE_ENABLED); }

// Little-endian field writer and reader of the save block.
struct Block {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    void Put(const void* p, size_t n) { bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }
    template <class T>
    void Put(const T& v) { Put(&v, sizeof v); }
    // Moves the cursor by n without checking the end, so the buffer must be filled to its full
    // size before the first Get.
    void Get(void* p, size_t n) {
        std::memcpy(p, bytes.data() + at, n);
        at += n;
    }
    template <class T>
    void Get(T& v) { Get(&v, sizeof v); }
};

// The bytes before the bone matrices: every field SaveGame puts, packed without padding, from the
// 64-byte world matrix to the 128-byte animation name. Adding or resizing a field there changes
// this sum and must be matched in LoadGame.
constexpr size_t kFixedBlock = 465;

}  // namespace

strSkinMeshSocket::strSkinMeshSocket() { skintags::Add("strSkinMeshSocket"); }
strSkinMeshSocket::~strSkinMeshSocket() { skintags::Remove("strSkinMeshSocket"); }

ZCharacterObject::ZCharacterObject() {
    D3DXMatrixIdentity(&m_WorldMatrix);
    skintags::Add("ZCharacterObject");
}

ZCharacterObject::~ZCharacterObject() {
    Destroy();
    skintags::Remove("ZCharacterObject");
}

// Expects an object that holds nothing yet, because the pointers are overwritten rather than
// freed. Only a null path or a missing model fails; the results of loading the physics, animation,
// socket and rag-doll data are not checked or are optional.
bool ZCharacterObject::Create(const char* modelPath, EWorldObject* owner) {
    if (!modelPath) return false;
    m_pModel = SkinMeshRegistry.Get(modelPath);
    if (!m_pModel) return false;
    const std::string dir = Directory(modelPath);
    m_pNext = nullptr;
    m_pSockets = nullptr;
    m_pAnimation = nullptr;
    m_pRagDoll = nullptr;
    m_pOwner = owner;
    m_iSwapFrom = m_iSwapTo = 0;
    CSkinMesh* model = m_pModel->root;
    // The model is shared by its characters, so the flag is cleared before picking and the result
    // is copied into this character's own swap fields. Render writes them back before each draw.
    model->m_bSubstitutePicked = 0;
    model->PickSubstitutes();
    if (model->m_bSubstitutePicked) SetTextureSwap(model->m_iSubstitutedTexture, model->m_iSubstituteTexture);
    m_pSkeleton = new ZMojSzkielet;
    m_pSkeleton->Build(this, model);
    LoadPhysics((dir + "\\physics.txt").c_str());
    LoadAnimationsDesc((dir + "\\animations\\animations_desc.txt").c_str());
    LoadSockets((dir + "\\sockets.txt").c_str());
    m_vBoxMin = m_vBoxMax = {0, 0, 0};
    m_vPosition = {0, 0, 0};
    m_vScale = {1, 1, 1};
    m_Orientation = Orientation();
    // Builds the world matrix from the defaults just set; the skeleton steps below come after it
    // so that they find a valid placement.
    RefreshPlacement(true);
    m_fStartTime = Engine.m_fWorldTime;
    m_bLoop = m_bFinished = 0;
    m_uBlendLength = 0;
    m_bRagDollActive = 0;
    m_fSpeed = 1.0f;
    m_pSkeleton->ComputeBodyAxes();
    m_pSkeleton->ComputeUpVectors();
    m_fReach = m_pSkeleton->GetReach();
    m_pSkeleton->BuildBoneTable();
    m_pSkeleton->BindAnimationTargets();
    m_pSkeleton->ComputeRestWorld();
    auto* ragdoll = new ragdoll::ECharacterRagDoll;
    // The rag-doll is optional. The tag is added only when loading succeeds, which matches Destroy
    // removing it only when m_pRagDoll is set.
    if (ragdoll->Load(this, (dir + "\\death").c_str())) {
        m_pRagDoll = ragdoll;
        skintags::Add("ECharacterRagDoll");
    } else {
        delete ragdoll;
    }
    // Comes after ComputeRestWorld because the box is built from the bones' world positions.
    UpdateBounds();
    return true;
}

// Pointers to the model, skeleton and rag-doll are nulled as they are released, so the destructor
// can run this again after an explicit call.
void ZCharacterObject::Destroy() {
    if (m_pModel) SkinMeshRegistry.Release(m_pModel);
    m_pModel = nullptr;
    delete m_pSkeleton;
    m_pSkeleton = nullptr;
    if (m_pRagDoll) {
        delete m_pRagDoll;
        m_pRagDoll = nullptr;
        skintags::Remove("ECharacterRagDoll");
    }
    RemoveAllSockets();
}

ZSkinMeshVoAnimation* ZCharacterObject::FindAnimation(const char* name) const {
    return m_pModel ? m_pModel->root->FindAnimation(name) : nullptr;
}

bool ZCharacterObject::LoadAnimationsDesc(const char* path) {
    return m_pModel && m_pModel->root->LoadAnimationsDesc(path);
}

// A queued animation still has to play and a looping one has no end, so both answer false whatever
// m_bFinished holds.
bool ZCharacterObject::IsAnimationFinished() const {
    if (m_bQueued || m_bLoop) return false;
    return m_bFinished != 0;
}

float ZCharacterObject::TicksPerSecond() const { return m_pAnimation ? m_pAnimation->ticksPerSecond : 4800.0f; }

// Row-vector order: the animation's rotation comes first, then the mirror, then the world matrix.
// Blends pass false because StartBlend has already put the rotation into the root's blend
// matrices; passing true there would apply it twice.
D3DXMATRIX ZCharacterObject::RootMatrix(bool withRotation) const {
    D3DXMATRIX m = Mirror(), r;
    if (withRotation && m_pAnimation) D3DXMatrixMultiply(&m, &m_pAnimation->rotation, &m);
    D3DXMatrixMultiply(&r, &m, &m_WorldMatrix);
    return r;
}

bool ZCharacterObject::SetAnimation(const char* name, bool loop, float blendSeconds) {
    ZSkinMeshVoAnimation* next = FindAnimation(name);
    if (!next) return false;
    // Must run before the fields below change, since it reads the outgoing m_pAnimation and the
    // old m_bBlending.
    StartBlend(next, blendSeconds);
    // Through 64 bits; a negative length counts as 0.
    const double length = double(next->ticksPerSecond) * double(blendSeconds);
    // The length is in ticks of the new animation: 4800 ticks per second and 0.25 seconds give
    // 1200. Playback speed is not part of it, so at speed 2 the same blend passes in half the
    // time.
    m_uBlendLength = length > 0 ? uint32_t(std::min<double>(length, 4294967295.0)) : 0;
    m_pAnimation = next;
    m_bBlending = 1;
    m_bLoop = loop;
    m_fStartTime = Engine.m_fWorldTime;
    m_bFinished = 0;
    m_bQueued = 0;
    return true;
}

void ZCharacterObject::StartBlend(ZSkinMeshVoAnimation* next, float blendSeconds) {
    ZMojSzkielet& s = *m_pSkeleton;
    CSkinMesh* model = m_pModel->root;
    bool end = true;
    // The rag-doll supplies the starting pose. Only the first frame of the new animation is
    // sampled, its world matrices are worked out, and the rag-doll is told to move towards them.
    // m_bRagDollActive stays set until UpdateCharacter sees the blend end.
    if (m_bRagDollActive && m_pRagDoll) {
        m_bBlendFromRagDoll = 1;
        s.BindBlendTargets();
        model->SampleAnimation(0, next, false, end);
        D3DXMATRIX m = Mirror(), root;
        D3DXMatrixMultiply(&m, &next->rotation, &m);
        D3DXMatrixMultiply(&root, &m, &m_WorldMatrix);
        s.UpdateTargetWorld(root);
        m_pRagDoll->StartBlendBack(blendSeconds);
        return;
    }
    m_bBlendFromRagDoll = 0;
    // Taken before the new animation is sampled, so the blend starts from the pose now shown.
    s.SnapshotPose();
    s.BindBlendTargets();
    model->SampleAnimation(0, next, false, end);
    ZMojNodes* root = s.m_pRoot;
    if (!root) return;
    // The blended pose is drawn without the animation's rotation, so each end of the blend must
    // carry its own. When a blend is interrupted, the current root already contains rotation from
    // the earlier blend, and only the target needs it.
    if (!m_bBlending) {
        if (m_pAnimation) D3DXMatrixMultiply(&root->blendSource, &root->blendSource, &m_pAnimation->rotation);
        D3DXMatrixMultiply(&root->blendTarget, &root->blendTarget, &next->rotation);
        // With no earlier animation there is nothing to blend from at the root, so both ends are
        // made equal and the root holds still during the blend.
        if (!m_pAnimation) root->blendSource = root->blendTarget;
        s.BlendPose(0);
    } else {
        D3DXMatrixMultiply(&root->blendTarget, &root->blendTarget, &next->rotation);
    }
}

// Rebuilds the world matrix as scale, then rotation, then translation. Every placement setter ends
// here. The light search depends on position, which is why SetOrientation skips it.
void ZCharacterObject::RefreshPlacement(bool lights) {
    D3DXQUATERNION q;
    m_Orientation.GetQuaternion(&q);
    D3DXMatrixTransformation(&m_WorldMatrix, nullptr, nullptr, &m_vScale, nullptr, &q, &m_vPosition);
    // The lights come from the program's mesh services (none installed: none).
    if (lights && EMesh::HasServices()) EMesh::Services().FindNearestLights(m_vPosition, m_iLights);
    // Lets the collision table follow the move; an owner is needed because the table is keyed by
    // world object.
    if (m_pOwner) Engine.Services().CatchUpdateWorldObject(m_pOwner);
}

void ZCharacterObject::SetPosition(const D3DXVECTOR3& p) {
    m_vPosition = p;
    RefreshPlacement(true);
}
void ZCharacterObject::GetPosition(D3DXVECTOR3* out) const {
    if (out) *out = m_vPosition;
}
void ZCharacterObject::SetOrientation(const Orientation& o) {
    m_Orientation = o;
    RefreshPlacement(false);
}
void ZCharacterObject::GetOrientation(Orientation* out) const {
    if (out) *out = m_Orientation;
}
void ZCharacterObject::SetScale(const D3DXVECTOR3& s) {
    m_vScale = s;
    RefreshPlacement(true);
}
void ZCharacterObject::GetScale(D3DXVECTOR3* out) const {
    if (out) *out = m_vScale;
}

// A falling rag-doll leaves m_vPosition behind, so the middle of the bone box stands in for it.
// That value is as fresh as the last UpdateBounds.
void ZCharacterObject::GetBodyPosition(D3DXVECTOR3* out) const {
    if (!out) return;
    *out = m_bRagDollActive ? (m_vBoxMin + m_vBoxMax) * 0.5f : m_vPosition;
}

// Joins the boxes around the bone spheres, then takes half the diagonal as the radius. One sphere
// at (0,10,0) with radius 2 gives a box from (-2,8,-2) to (2,12,2) and a radius of sqrt(12), about
// 3.46. The bones' world matrices must be up to date first.
void ZCharacterObject::UpdateBounds() {
    bool any = false;
    if (m_pSkeleton)
        for (const ZMojNodes* n : m_pSkeleton->m_tNodes) {
            if (!n->hasSphere) continue;
            const D3DXVECTOR3 c = n->WorldPosition(), r(n->radius, n->radius, n->radius);
            const D3DXVECTOR3 lo = c - r, hi = c + r;
            // The first sphere replaces last frame's box; without this the box could only grow.
            if (!any) m_vBoxMin = lo, m_vBoxMax = hi, any = true;
            D3DXVec3Minimize(&m_vBoxMin, &m_vBoxMin, &lo);
            D3DXVec3Maximize(&m_vBoxMax, &m_vBoxMax, &hi);
        }
    // Without any sphere the box shrinks to the position and the radius becomes 0.
    if (!any) m_vBoxMin = m_vBoxMax = m_vPosition;
    m_vCentre = (m_vBoxMin + m_vBoxMax) * 0.5f;
    const D3DXVECTOR3 d = m_vBoxMax - m_vCentre;
    m_fRadiusSq = D3DXVec3LengthSq(&d);
    m_fRadius = std::sqrt(m_fRadiusSq);
}

void ZCharacterObject::Render() {
    if (!OwnerEnabled(m_pOwner) || !m_pModel) return;
    m_pSkeleton->BindDrawMatrices();
    const bool lights = EMesh::HasServices();
    if (lights) {
        EMesh::Services().FindNearestLights(m_vPosition, m_iLights);
        EMesh::Services().EnableLights(m_iLights);
    }
    CSkinMesh* model = m_pModel->root;
    // These three ids are written before every draw because the last character drawn with this
    // shared model left its own values there.
    model->m_iHiddenTexture = m_iHiddenTexture;
    model->m_iSwapFrom = m_iSwapFrom;
    model->m_iSwapTo = m_iSwapTo;
    model->Render(Engine.m_pDevice);
    if (lights) EMesh::Services().DisableLights(m_iLights);
}

// Puts the two remembered positions 1000 and 2000 units away, so the stillness test cannot pass on
// stale data. Two checks replace them with real positions, and the third is the earliest that can
// put the rag-doll to sleep.
void ZCharacterObject::ResetRestPoints() {
    D3DXVECTOR3 body;
    GetBodyPosition(&body);
    m_vRestA = body + D3DXVECTOR3(1000, 0, 0);
    m_vRestB = body + D3DXVECTOR3(2000, 0, 0);
}

// Takes one of three paths each frame: the free rag-doll, a blend into the current animation, or
// normal playback. Each refreshes the bounds before returning.
void ZCharacterObject::UpdateCharacter() {
    if (!m_pSkeleton || !m_pModel) return;
    ZMojSzkielet& s = *m_pSkeleton;
    const float frame = Engine.m_fFrameTime;
    if (m_bRagDollActive && m_pRagDoll && !m_bBlending) {
        // An inactive simulation keeps its last pose; the countdown also stands still here.
        if (!m_bAwake || Engine.m_bTimeSkip) {
            UpdateBounds();
            return;
        }
        m_pRagDoll->Update();
        s.PoseFromTargets();
        const float m = std::min(frame, ECharacterRagDoll::kStepSeconds);
        if (m_bSleepWhenStill && m_pRagDoll->SteppedThisFrame()) {
            D3DXVECTOR3 p;
            GetBodyPosition(&p);
            // The limit is the distance covered at 5.85 units per second: a step of 0.02 seconds
            // allows 0.117. Both of the last two moves must be shorter before the rag-doll sleeps.
            const float limit = m * 5.85f;
            const D3DXVECTOR3 ap = m_vRestA - p, ba = m_vRestB - m_vRestA;
            if (D3DXVec3Length(&ap) < limit && D3DXVec3Length(&ba) < limit) m_bAwake = 0;
            m_vRestB = m_vRestA;
            m_vRestA = p;
        }
        m_fRagDollSeconds -= frame;
        if (m_fRagDollSeconds <= 0) {
            m_bAwake = 0;
            // The rag-doll is still active, so SetAnimation starts a blend out of it, using half
            // of the queued blend time.
            if (m_bQueued) {
                m_bQueued = 0;
                char name[kNameSize];
                StrCopy(name, m_szQueuedName);
                SetAnimation(name, m_bQueuedLoop != 0, m_fQueuedBlend * 0.5f);
            }
        }
        UpdateBounds();
        return;
    }
    // Through 64 bits; a clock before the start counts as tick 0.
    const double t = double(Engine.m_fWorldTime - m_fStartTime) * double(m_fSpeed) * double(TicksPerSecond());
    const int64_t wide = t > 0 ? int64_t(std::min(t, 4294967295.0)) : 0;
    const uint32_t ticks = uint32_t(wide);
    // The first m_uBlendLength ticks belong to the blend and the animation proper starts after
    // them. At 4800 ticks per second with a 1200-tick blend, 0.1 seconds is tick 480 and weight
    // 0.4, while 0.3 seconds is tick 1440 and samples the animation at 240. A zero length skips
    // the blend.
    if (ticks < m_uBlendLength) {
        m_bBlending = 1;
        // Here the rag-doll itself carries the blend started by StartBlendBack, so no weight is
        // computed.
        if (m_bBlendFromRagDoll && m_pRagDoll) {
            m_pRagDoll->Update();
            s.PoseFromTargets();
            UpdateBounds();
            return;
        }
        s.BlendPose(float(ticks) / float(m_uBlendLength));
        s.UpdateWorld(RootMatrix(false));
        UpdateBounds();
        return;
    }
    // Reached on the first frame after a blend out of the rag-doll; from now on the animation
    // alone sets the pose.
    if (m_bRagDollActive) {
        m_bRagDollActive = 0;
        if (m_pRagDoll) m_pRagDoll->Stop();
    }
    m_bBlending = 0;
    // StartBlend pointed sampling at the blend targets, so it must be turned back to the bones
    // before the next sample.
    s.BindAnimationTargets();
    bool end = true;
    m_pModel->root->SampleAnimation(ticks - m_uBlendLength, m_pAnimation, m_bLoop != 0, end);
    if (!m_bLoop) m_bFinished = end;
    // Turns at most 0.5 radians per second and stops exactly at the target: a 0.1-second frame
    // adds up to 0.05. It has to come after sampling, which sets the local matrix, and before
    // UpdateWorld, which passes the twist down to the child bones.
    if (ZMojNodes* spine1 = s.m_pNamed[ZMojSzkielet::Spine1]) {
        const float step = frame * 0.5f;
        if (m_fTwist < m_fTwistTarget) m_fTwist = std::min(m_fTwistTarget, m_fTwist + step);
        else if (m_fTwist > m_fTwistTarget) m_fTwist = std::max(m_fTwistTarget, m_fTwist - step);
        D3DXMATRIX twist;
        D3DXMatrixRotationZ(&twist, m_fTwist);
        D3DXMatrixMultiply(&spine1->local, &spine1->local, &twist);
    }
    s.UpdateWorld(RootMatrix(true));
    UpdateBounds();
}

// Runs the cheap rejections first: owner state, the caller's filter, the bounding sphere and then
// the box. Bones are tested only when all of these pass. The bounds come from the last
// UpdateBounds.
bool ZCharacterObject::IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, CharacterHit& hit,
                                        HitFilter filter, void* user, bool wholeBody, float wholeBodyDistance) {
    if (!m_pSkeleton) return false;
    if (m_pOwner && (m_pOwner->m_dwState & 0x80)) return false;
    if (filter && !filter(m_pOwner, user)) return false;
    if (!SegmentNearSphere(start, end, m_vCentre, m_fRadius)) return false;
    if (!SegmentIntersectsBox(start, end, m_vBoxMin, m_vBoxMax)) return false;
    const D3DXVECTOR3 toCentre = m_vCentre - start, seg = end - start;
    const float d = D3DXVec3Length(&toCentre), length = D3DXVec3Length(&seg);
    // Beyond the given distance the box test is enough, and the hit is placed at the body's
    // centre.
    if (wholeBody && d >= wholeBodyDistance) {
        hit.Reset();
        hit.object = m_pOwner;
        hit.point = EVector(m_vCentre);
        hit.hit = 1;
        // Stored as a fraction of the segment: a centre 30 units away on a 100-unit segment gives
        // 0.3. A zero-length segment gives 0 instead of dividing by zero.
        hit.distance = length > 0 ? d / length : 0.0f;
        StrCopy(hit.boneName, "Bip01_Spine1");
        StrCopy(hit.bodyPart, "tulow");
        return true;
    }
    if (!m_pSkeleton->IntersectSegment(start, end, hit)) return false;
    hit.object = m_pOwner;
    return true;
}

// ---- rag-doll branches ----------------------------------------------------------------

void ZCharacterObject::StartRagDoll(float seconds, float startValue, bool precise, bool sleepWhenStill) {
    if (!m_pRagDoll) return;
    // The bones may still hold a pose from the previous fall, so they are set to the first frame
    // of the current animation before the simulation starts again.
    if (m_bQueued || (m_bBlendFromRagDoll && m_bBlending)) {
        m_bQueued = 0;
        m_pSkeleton->BindAnimationTargets();
        bool end = true;
        m_pModel->root->SampleAnimation(0, m_pAnimation, false, end);
        m_pSkeleton->UpdateWorld(RootMatrix(true));
    }
    m_bRagDollActive = 1;
    m_bAwake = 1;
    // UpdateCharacter takes the rag-doll path only while no blend is running.
    m_bBlending = 0;
    m_fRagDollSeconds = seconds;
    m_fWakeTime = Engine.m_fWorldTime;
    m_bSleepWhenStill = sleepWhenStill;
    m_pRagDoll->Start(startValue, precise);
    // Needs m_bRagDollActive already set, because GetBodyPosition picks the box centre or the
    // position by it.
    ResetRestPoints();
}

// Restarts the countdown of a rag-doll that is already active; it does not start one.
void ZCharacterObject::WakeRagDoll(float seconds) {
    if (!m_pRagDoll || !m_bRagDollActive) return;
    m_bAwake = 1;
    m_fRagDollSeconds = seconds;
    m_fWakeTime = Engine.m_fWorldTime;
    ResetRestPoints();
}

void ZCharacterObject::SetRagDollPinned(bool pinned) {
    if (m_pRagDoll && m_bRagDollActive) m_pRagDoll->SetPinned(pinned);
}

bool ZCharacterObject::IsRagDollPinned() const { return m_pRagDoll && m_bRagDollActive && m_pRagDoll->IsPinned(); }

// Each drag wakes the rag-doll and gives it a fresh 10 seconds, so it keeps simulating while it is
// being pulled.
void ZCharacterObject::DragRagDoll(const D3DXVECTOR3& point) {
    if (!m_pRagDoll || !m_bRagDollActive) return;
    m_pRagDoll->DragTo(point);
    m_bAwake = 1;
    m_fWakeTime = Engine.m_fWorldTime;
    m_fRagDollSeconds = 10.0f;
    ResetRestPoints();
}

// Like the three methods below, this forwards the push without setting m_bAwake. UpdateCharacter
// does not step a sleeping rag-doll, so WakeRagDoll is what makes the movement run.
void ZCharacterObject::PushRagDollBone(const char* bone, const D3DXVECTOR3& offset) {
    if (m_pRagDoll) m_pRagDoll->PushBone(bone, offset);
}
void ZCharacterObject::HitRagDoll(const CharacterHit& hit, const D3DXVECTOR3& direction) {
    if (m_pRagDoll) m_pRagDoll->Hit(hit.bodyPart, direction);
}
void ZCharacterObject::ShoveRagDoll(const D3DXVECTOR3& v) {
    if (m_pRagDoll) m_pRagDoll->Shove(v);
}
void ZCharacterObject::PushRagDoll(const D3DXVECTOR3& direction) {
    if (m_pRagDoll) m_pRagDoll->Push(direction);
}

// ---- sockets and physics --------------------------------------------------------------

bool ZCharacterObject::LoadPhysics(const char* path) { return m_pSkeleton && m_pSkeleton->LoadPhysics(path); }

// Each line holds a socket name, a bone name, three offsets, then pitch, yaw and roll. "hand Bip01
// 0 1.5 0 0 90 0" sets an offset of (0, 1.5, 0) and a yaw of 90 degrees. Lines without a word are
// skipped.
bool ZCharacterObject::LoadSockets(const char* path) {
    FILE* f = path ? pfs::Open(path, "rt") : nullptr;
    if (!f) return false;
    char line[257];
    for (;;) {
        const int n = ReadLine(f, line, 256);
        // Read before the line is used but acted on after it, so a last line without a line break
        // still counts.
        const bool atEnd = std::feof(f) != 0;
        if (n > 0 && *NthWord(line, 0)) {
            strSkinMeshSocket r;
            StrCopy(r.name, NthWord(line, 0));  // cut to the fields
            StrCopy(r.boneName, NthWord(line, 1));
            for (int i = 0; i < 3; ++i) r.offset[i] = skintext::CFloat(NthWord(line, 2 + i));
            r.pitch = skintext::CFloat(NthWord(line, 5));
            r.yaw = skintext::CFloat(NthWord(line, 6));
            r.roll = skintext::CFloat(NthWord(line, 7));
            AddSocket(r);
        }
        if (atEnd) break;
    }
    std::fclose(f);
    return true;
}

// Copies the record field by field, since the type cannot be copied, and pushes it at the front.
// Of two sockets with the same name, the one added later is found first.
void ZCharacterObject::AddSocket(const strSkinMeshSocket& record) {
    auto* s = new strSkinMeshSocket;
    StrCopy(s->name, record.name);
    StrCopy(s->boneName, record.boneName);
    std::memcpy(s->offset, record.offset, sizeof s->offset);
    s->pitch = record.pitch, s->yaw = record.yaw, s->roll = record.roll;
    s->bone = m_pSkeleton ? m_pSkeleton->FindBone(s->boneName) : nullptr;
    s->next = m_pSockets;
    m_pSockets = s;
}

bool ZCharacterObject::GetSocket(const char* name, D3DXVECTOR3* position, Orientation* orientation) {
    strSkinMeshSocket* s = m_pSockets;
    while (s && (!name || CompareNames(s->name, name) != 0)) s = s->next;
    if (!s) return false;
    // The bone may not have been found when the socket was added, so the lookup is tried again
    // here and the result kept.
    if (!s->bone && m_pSkeleton) s->bone = m_pSkeleton->FindBone(s->boneName);
    if (!s->bone) return false;
    const D3DXMATRIX& w = s->bone->world;
    const D3DXVECTOR3 offset(s->offset[0], s->offset[1], s->offset[2]);
    D3DXVECTOR3 p;
    // The position follows the bone's current world matrix, so it is only as recent as the last
    // pose update.
    D3DXVec3TransformCoord(&p, &offset, &w);
    if (position) *position = p;
    if (orientation) {
        // Both directions are transformed as points, and subtracting the bone's position removes
        // the translation, leaving the bone's forward and up in the world.
        const D3DXVECTOR3 bonePos = s->bone->WorldPosition(), rest = s->bone->RestOffset(), up = s->bone->upVector;
        D3DXVECTOR3 f, u;
        D3DXVec3TransformCoord(&f, &rest, &w);
        D3DXVec3TransformCoord(&u, &up, &w);
        Orientation base;
        base.SetFromVectors(EVector(f - bonePos), EVector(u - bonePos));
        const float k = 3.14159265358979f / 180.0f;
        D3DXQUATERNION q, b, out;
        D3DXQuaternionRotationYawPitchRoll(&q, s->yaw * k, s->pitch * k, s->roll * k);
        base.GetQuaternion(&b);
        // D3DX applies the left quaternion first: the socket's own angles, then the bone's
        // orientation.
        D3DXQuaternionMultiply(&out, &q, &b);
        orientation->SetQuaternion(out);
    }
    return true;
}

// Walks the links themselves, so the head needs no special case. Only the first match goes; an
// older socket with the same name becomes visible again. A null name removes nothing.
void ZCharacterObject::RemoveSocket(const char* name) {
    for (strSkinMeshSocket** p = &m_pSockets; *p; p = &(*p)->next)
        if (name && CompareNames((*p)->name, name) == 0) {
            strSkinMeshSocket* dead = *p;
            *p = dead->next;
            delete dead;
            return;
        }
}

void ZCharacterObject::RemoveAllSockets() {
    while (strSkinMeshSocket* s = m_pSockets) {
        m_pSockets = s->next;
        delete s;
    }
}

// ---- save block ---------------------------------------------------------------------

bool ZCharacterObject::SaveGame(FILE* f) const {
    if (!f || !m_pSkeleton) return false;
    // Fields are gathered in memory and written at once. Their order and sizes are the file
    // format, and LoadGame reads them back in the same sequence.
    Block b;
    b.Put(m_WorldMatrix);
    b.Put(m_vPosition);
    b.Put(m_vScale);
    D3DXQUATERNION q;
    m_Orientation.GetQuaternion(&q);
    b.Put(q);
    b.Put(m_bRagDollActive);
    b.Put(m_fRagDollSeconds);
    b.Put(m_bAwake);
    b.Put(m_fWakeTime);
    b.Put(m_vRestA);
    b.Put(m_vRestB);
    b.Put(m_bSleepWhenStill);
    b.Put(m_bQueued);
    char name[kNameSize];
    std::memcpy(name, m_szQueuedName, kNameSize);
    name[kNameSize - 1] = 0;
    b.Put(name, kNameSize);
    b.Put(m_bQueuedLoop);
    b.Put(m_fQueuedBlend);
    b.Put(m_vBoxMin);
    b.Put(m_vBoxMax);
    b.Put(m_vCentre);
    b.Put(m_fRadius);
    b.Put(m_fRadiusSq);
    b.Put(m_fReach);
    b.Put(m_iReserved);
    b.Put(m_fStartTime);
    b.Put(m_uBlendLength);
    b.Put(m_bBlending);
    b.Put(m_bBlendFromRagDoll);
    b.Put(m_bLoop);
    b.Put(m_bFinished);
    std::memset(name, 0, kNameSize);
    // The animation is saved by name, since a pointer would mean nothing in a later run; all zeros
    // stands for no animation.
    if (m_pAnimation) std::memcpy(name, m_pAnimation->name, kNameSize);
    name[kNameSize - 1] = 0;
    b.Put(name, kNameSize);
    if (std::fwrite(b.bytes.data(), 1, b.bytes.size(), f) != b.bytes.size()) return false;
    // LoadGame expects this to write 128 bytes for each bone: the local matrix, then the world
    // matrix.
    if (!m_pSkeleton->SaveGame(f)) return false;
    const int32_t hasRagDoll = m_pRagDoll ? 1 : 0;
    if (std::fwrite(&hasRagDoll, 4, 1, f) != 1) return false;
    return !m_pRagDoll || m_pRagDoll->SaveGame(f);
}

bool ZCharacterObject::LoadGame(FILE* f) {
    if (!f || !m_pSkeleton) return false;
    Block b;
    // Fixed fields, two 64-byte matrices per bone, and the 4-byte rag-doll flag: 60 bones need 465
    // + 7680 + 4 = 8149 bytes. The character must therefore have the same skeleton as the one
    // saved.
    b.bytes.resize(kFixedBlock + size_t(m_pSkeleton->m_uBoneCount) * 128 + 4);
    if (std::fread(b.bytes.data(), 1, b.bytes.size(), f) != b.bytes.size()) {
        Console::Print("ZCharacterObject:: Saved character block is short");
        return false;
    }
    b.Get(m_WorldMatrix);
    b.Get(m_vPosition);
    b.Get(m_vScale);
    D3DXQUATERNION q;
    b.Get(q);
    m_Orientation.SetQuaternion(q);
    b.Get(m_bRagDollActive);
    b.Get(m_fRagDollSeconds);
    b.Get(m_bAwake);
    b.Get(m_fWakeTime);
    b.Get(m_vRestA);
    b.Get(m_vRestB);
    b.Get(m_bSleepWhenStill);
    b.Get(m_bQueued);
    b.Get(m_szQueuedName, kNameSize);
    m_szQueuedName[kNameSize - 1] = 0;
    b.Get(m_bQueuedLoop);
    b.Get(m_fQueuedBlend);
    b.Get(m_vBoxMin);
    b.Get(m_vBoxMax);
    b.Get(m_vCentre);
    b.Get(m_fRadius);
    b.Get(m_fRadiusSq);
    b.Get(m_fReach);
    b.Get(m_iReserved);
    b.Get(m_fStartTime);
    b.Get(m_uBlendLength);
    b.Get(m_bBlending);
    b.Get(m_bBlendFromRagDoll);
    b.Get(m_bLoop);
    b.Get(m_bFinished);
    char name[kNameSize];
    b.Get(name, kNameSize);
    name[kNameSize - 1] = 0;
    // A name the model does not know leaves no current animation.
    m_pAnimation = name[0] ? FindAnimation(name) : nullptr;
    // Takes one pair of matrices per entry of m_tNodes, so their number must agree with the
    // m_uBoneCount used for the buffer size.
    for (ZMojNodes* n : m_pSkeleton->m_tNodes) {
        b.Get(n->local);
        b.Get(n->world);
    }
    int32_t hasRagDoll = 0;
    b.Get(hasRagDoll);
    // The rag-doll's own data follows the block and is read only when both the save and this
    // character have one.
    if (hasRagDoll == 1 && m_pRagDoll && !m_pRagDoll->LoadGame(f)) return false;
    // Replaces the saved wake time with the current world time.
    m_fWakeTime = Engine.m_fWorldTime;
    return true;
}
