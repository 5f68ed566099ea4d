// The per-character skeleton: building it from a model's frames, the named
// bones, physics records, the bindings into the shared frames, blending,
// world matrices, the rag-doll's reference vectors and pose, the save block.
#include "anim/skeleton/ZMojSzkielet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "anim/skin/CSkinMesh.h"
#include "anim/skin/SkinTags.h"
#include "anim/skin/SkinText.h"
#include "core/base/Base.h"
#include "core/engine/CharacterHit.h"
#include "core/math/Geometry.h"
#include "platform/fs/FileSystem.h"

namespace {

// Builds a private tree of bones over a model's shared frame tree and computes each bone's
// matrices from sampled animation, from a blend of two poses, or from rag-doll targets. Build
// makes the bones, the named-bone slots and the flat table; the Bind calls then point the shared
// frames at this skeleton's matrices, so sampling fills local or blendTarget and drawing reads
// world. Local matrices come first, and UpdateWorld then chains them from the root down. The
// rest-pose, rag-doll and animated passes all write the same world matrices, so the last one run
// decides what position queries, segment tests and saves see.
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Scales z by -1. Placed on the left of a product it acts first, because D3DX multiplies row
// vectors, so a translation to its right keeps its sign.
D3DXMATRIX Mirror() {
    D3DXMATRIX m;
    D3DXMatrixScaling(&m, 1, 1, -1);
    return m;
}

D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
    D3DXVECTOR3 r;
    D3DXVec3Normalize(&r, &v);
    return r;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    D3DXVECTOR3 r;
    D3DXVec3Cross(&r, &a, &b);
    return r;
}

D3DXVECTOR3 Point(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &p, &m);
    return r;
}

// q turned about the axis a by `degrees`.
D3DXVECTOR3 Turn(const D3DXVECTOR3& q, const D3DXVECTOR3& a, float degrees) {
    // The axis need not be unit length, since D3DXMatrixRotationAxis normalizes it.
    // TransformNormal leaves out translation, so q is treated as a direction from the origin.
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &a, degrees * 3.14159265358979f / 180.0f);
    D3DXVECTOR3 r;
    D3DXVec3TransformNormal(&r, &q, &m);
    return r;
}

// Rounding can push the dot product of two unit vectors just past 1, for example to 1.0000001,
// where acos returns NaN; the clamp turns that into an angle of 0.
float ClampedAcos(float c) { return std::acos(std::clamp(c, -1.0f, 1.0f)); }

// Visits a bone and then its children, each with its subtree.
void PreOrder(ZMojNodes* n, const std::function<void(ZMojNodes*)>& visit) {
    // An empty tree ends here, so passes started from a null m_pRoot do nothing. Parents are
    // visited before their children, which the world-matrix passes rely on, and the links are read
    // after the visit, so a visitor must not delete its node.
    if (!n) return;
    visit(n);
    for (ZMojNodes* c = n->firstChild; c; c = c->nextSibling) PreOrder(c, visit);
}

}  // namespace

// The order must match the Named enum, because Build fills m_pNamed by this index and other code
// reads it by enum value, such as m_pNamed[LThigh].
const char* const ZMojSzkielet::kBoneNames[kNamedBones] = {
    "Scene_Root",       "Bip01",           "Bip01_Footsteps", "Bip01_Pelvis",     "Bip01_Spine",
    "Bip01_Spine1",     "Bip01_Neck",      "Bip01_Head",      "Bip01_L_Clavicle", "Bip01_L_UpperArm",
    "Bip01_L_Forearm",  "Bip01_L_Hand",    "Bip01_L_Finger0", "Bip01_R_Clavicle", "Bip01_R_UpperArm",
    "Bip01_R_Forearm",  "Bip01_R_Hand",    "Bip01_R_Finger0", "Bip01_L_Thigh",    "Bip01_L_Calf",
    "Bip01_L_Foot",     "Bip01_L_Toe0",    "Bip01_R_Thigh",   "Bip01_R_Calf",     "Bip01_R_Foot",
    "Bip01_R_Toe0",     "mauser"};

ZMojNodes::ZMojNodes() {
    local = world = blendSource = blendTarget = targetWorld = Identity();
    skintags::Add("ZMojNodes");
}

ZMojNodes::~ZMojNodes() { skintags::Remove("ZMojNodes"); }

// Reads the translation row of the shared frame's rest transform, so the result does not follow
// animation. A bone without a frame gives zero.
D3DXVECTOR3 ZMojNodes::RestOffset() const {
    if (!frame) return {0, 0, 0};
    return {frame->m_RestTransform._41, frame->m_RestTransform._42, frame->m_RestTransform._43};
}

ZMojSzkielet::ZMojSzkielet() { skintags::Add("ZMojSzkielet"); }

ZMojSzkielet::~ZMojSzkielet() {
    Destroy();
    skintags::Remove("ZMojSzkielet");
}

// Any earlier tree is destroyed first, and the owner is stored even when a null model leaves the
// skeleton empty. The bones keep pointers to the model's frames without owning them, so the model
// must outlive their use.
void ZMojSzkielet::Build(void* owner, CSkinMesh* model) {
    Destroy();
    m_pOwner = owner;
    if (!model) return;
    std::function<ZMojNodes*(ZCFrameNode*, ZMojNodes*)> make = [&](ZCFrameNode* f, ZMojNodes* parent) {
        auto* n = new ZMojNodes;
        n->frame = f;
        n->skeleton = this;
        n->parent = parent;
        ZMojNodes* last = nullptr;
        for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) {
            // The cast holds because a frame's child list takes only frames during loading; meshes
            // go into the separate m_MeshList.
            ZMojNodes* child = make(static_cast<ZCFrameNode*>(c), n);
            (last ? last->nextSibling : n->firstChild) = child;
            last = child;
            ++n->childCount;
        }
        return n;
    };
    m_pRoot = make(model, nullptr);
    // A model lacking one of these names leaves a null slot, so users of m_pNamed must check it,
    // as ComputeBodyAxes does.
    for (int i = 0; i < kNamedBones; ++i) m_pNamed[i] = FindBone(kBoneNames[i]);
    BuildBoneTable();
}

ZMojNodes* ZMojSzkielet::FindBone(const char* name) const {
    if (!name || !*name) return nullptr;
    ZMojNodes* found = nullptr;
    // The walk does not stop at a match; the found test keeps the first one in pre-order when
    // names repeat.
    PreOrder(m_pRoot, [&](ZMojNodes* n) {
        if (!found && n->frame && CompareNames(n->frame->m_szName, name) == 0) found = n;
    });
    return found;
}

void ZMojSzkielet::BuildBoneTable() {
    // The tag is held only while the table has entries, so it is removed before a rebuild and
    // added back once bones are listed. Destroy follows the same rule.
    if (!m_tNodes.empty()) skintags::Remove("m_tNodes");
    m_tNodes.clear();
    PreOrder(m_pRoot, [&](ZMojNodes* n) { m_tNodes.push_back(n); });
    m_uBoneCount = uint32_t(m_tNodes.size());
    if (!m_tNodes.empty()) skintags::Add("m_tNodes");
}

// Besides copying the record, this resets the rag-doll fields to their starting values, so
// reference points and axis selectors from ComputeBodyAxes are lost if physics is loaded after it.
void ZMojSzkielet::SetBonePhysics(const char* boneName, const BonePhysics& r) {
    ZMojNodes* n = FindBone(boneName);
    if (!n) return;
    n->hasSphere = r.sphere;
    n->radius = r.radius;
    StrCopy(n->bodyPart, r.bodyPart);
    n->referencePoint = n->storedOffset = {0, 50, 0};
    n->axisSelector = 0;
    n->targetPosition = n->direction = {0, 0, 0};
}

bool ZMojSzkielet::LoadPhysics(const char* path) {
    FILE* f = path ? pfs::Open(path, "rt") : nullptr;
    if (!f) return false;
    char line[257];
    for (;;) {
        const int n = ReadLine(f, line, 256);
        // The end is noted right after the read but acted on after parsing, so a last line without
        // a newline still counts. Empty lines are skipped.
        const bool atEnd = std::feof(f) != 0;
        if (n > 0) {
            char bone[128];
            StrCopy(bone, NthWord(line, 0));
            BonePhysics r;
            // The words of a line are bone name, sphere flag, radius and body part; a flag that
            // does not parse as a number gives 0, hence no sphere.
            r.sphere = std::atoi(NthWord(line, 1)) != 0;
            r.radius = skintext::CFloat(NthWord(line, 2));
            StrCopy(r.bodyPart, NthWord(line, 3));  // cut to the field
            SetBonePhysics(bone, r);
        }
        if (atEnd) break;
    }
    std::fclose(f);
    return true;
}

// Each local starts from the rest transform, so bones that no animation drives stay in their rest
// pose. A frame holds just one target pointer, so binding another skeleton to the same model
// replaces this one.
void ZMojSzkielet::BindAnimationTargets() {
    PreOrder(m_pRoot, [](ZMojNodes* n) {
        n->local = n->frame->m_RestTransform;
        n->frame->m_pAnimTarget = &n->local;
    });
}

// Sends sampling into blendTarget instead of local, so the current pose stays intact while the
// next one is sampled for BlendPose.
void ZMojSzkielet::BindBlendTargets() {
    PreOrder(m_pRoot, [](ZMojNodes* n) {
        n->blendTarget = n->frame->m_RestTransform;
        n->frame->m_pAnimTarget = &n->blendTarget;
    });
}

void ZMojSzkielet::BindDrawMatrices() {
    PreOrder(m_pRoot, [](ZMojNodes* n) { n->frame->m_pWorldMatrix = &n->world; });
}

// Must run before BlendPose starts overwriting local, because the blend needs a fixed starting
// pose throughout.
void ZMojSzkielet::SnapshotPose() {
    PreOrder(m_pRoot, [](ZMojNodes* n) { n->blendSource = n->local; });
}

// At f = 0 the result is the snapshot and at f = 1 the target. Rotations are slerped as
// quaternions and offsets mixed linearly: from 2 to 6 at f = 0.25 gives 2 + 4 * 0.25 = 3. Only
// local changes, so UpdateWorld must follow, and any scale in the inputs is not carried over.
void ZMojSzkielet::BlendPose(float f) {
    PreOrder(m_pRoot, [f](ZMojNodes* n) {
        const D3DXMATRIX& s = n->blendSource;
        const D3DXMATRIX& t = n->blendTarget;
        D3DXMATRIX rs = s, rt = t;
        rs._41 = rs._42 = rs._43 = rt._41 = rt._42 = rt._43 = 0;
        D3DXQUATERNION qs, qt, q;
        D3DXQuaternionRotationMatrix(&qs, &rs);
        D3DXQuaternionRotationMatrix(&qt, &rt);
        D3DXQuaternionSlerp(&q, &qs, &qt, f);
        D3DXMatrixRotationQuaternion(&n->local, &q);
        n->local._41 = s._41 + (t._41 - s._41) * f;
        n->local._42 = s._42 + (t._42 - s._42) * f;
        n->local._43 = s._43 + (t._43 - s._43) * f;
    });
}

void ZMojSzkielet::UpdateWorld(const D3DXMATRIX& rootMatrix) {
    PreOrder(m_pRoot, [&](ZMojNodes* n) {
        // The parent's world is already new here thanks to the pre-order walk; the root alone
        // takes the matrix passed in.
        D3DXMatrixMultiply(&n->world, &n->local, n->parent ? &n->parent->world : &rootMatrix);
    });
}

// Chains the blend targets in matrices of their own, so the target pose can be examined without
// disturbing world.
void ZMojSzkielet::UpdateTargetWorld(const D3DXMATRIX& rootMatrix) {
    PreOrder(m_pRoot, [&](ZMojNodes* n) {
        D3DXMatrixMultiply(&n->targetWorld, &n->blendTarget, n->parent ? &n->parent->targetWorld : &rootMatrix);
    });
}

// Uses the frames' rest transforms rather than local, and overwrites world; an animated pose needs
// UpdateWorld again afterwards.
void ZMojSzkielet::ComputeRestWorld() {
    const D3DXMATRIX mirror = Mirror();
    PreOrder(m_pRoot, [&](ZMojNodes* n) {
        if (n->parent) D3DXMatrixMultiply(&n->world, &n->frame->m_RestTransform, &n->parent->world);
        else D3DXMatrixMultiply(&n->world, &mirror, &n->frame->m_RestTransform);
    });
}

// Builds body axes from the shoulders and hips, then gives each first child a reference point that
// fixes the roll of its parent in PoseFromTargets. World is left in the rest pose even when a
// missing limb makes it return false.
bool ZMojSzkielet::ComputeBodyAxes() {
    ComputeRestWorld();
    ZMojNodes *la = m_pNamed[LUpperArm], *ra = m_pNamed[RUpperArm], *lt = m_pNamed[LThigh], *rt = m_pNamed[RThigh];
    if (!la || !ra || !lt || !rt) return false;
    const D3DXVECTOR3 shoulder = (la->WorldPosition() + ra->WorldPosition()) * 0.5f;
    const D3DXVECTOR3 hip = (lt->WorldPosition() + rt->WorldPosition()) * 0.5f;
    const D3DXVECTOR3 up = shoulder - hip, side = ra->WorldPosition() - la->WorldPosition();
    const D3DXVECTOR3 a0 = Cross(side, up);
    // The first axis is perpendicular to both side and up; crossing up with it yields the part of
    // side at right angles to up, so the three are mutually perpendicular even if the shoulders
    // are tilted.
    const D3DXVECTOR3 axes[3] = {Unit(a0), Unit(up), Unit(Cross(up, a0))};
    PreOrder(m_pRoot, [&](ZMojNodes* n) {
        ZMojNodes* c = n->firstChild;
        if (!c) return;
        const D3DXVECTOR3 a = c->RestOffset();
        // A child sitting on its parent gives no bone direction, so it takes over the parent's
        // reference point and axis.
        if (a.x == 0 && a.y == 0 && a.z == 0) {
            c->referencePoint = n->referencePoint;
            c->axisSelector = n->axisSelector;
            return;
        }
        const D3DXVECTOR3 d = Unit(c->WorldPosition() - n->WorldPosition());
        int pick = 0;
        float best = 1e30f;
        for (int i = 0; i < 3; ++i) {
            // Picks the body axis least in line with the bone, which gives the steadiest roll
            // reference. A bone exactly along up scores 0, 1, 0 and ends with axis 2.
            const float v = std::fabs(D3DXVec3Dot(&d, &axes[i]));
            if (v <= best) best = v, pick = i;  // a tie goes to the later axis
        }
        c->axisSelector = pick;
        D3DXVECTOR3 q;
        PerpendicularVector(&q, a);
        float nearest = 1e30f;
        for (int i = 0; i < 360; ++i) {
            // Tries a full circle around the bone in one-degree steps, centred on the child in the
            // parent's space, and keeps the point whose world direction from the child is nearest
            // the chosen axis.
            const D3DXVECTOR3 p = Turn(q, a, float(i)) + a;
            const D3DXVECTOR3 w = Unit(Point(p, n->world) - c->WorldPosition()) - axes[pick];
            const float len = D3DXVec3Length(&w);
            if (len < nearest) nearest = len, c->referencePoint = p;
        }
    });
    return true;
}

// Works like the search in ComputeBodyAxes, but against the world axes, around the bone's own rest
// offset and in its own space. It also leaves world in the rest pose.
void ZMojSzkielet::ComputeUpVectors() {
    ComputeRestWorld();
    const D3DXVECTOR3 axes[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    PreOrder(m_pRoot, [&](ZMojNodes* n) {
        const D3DXVECTOR3 a = n->RestOffset();
        const D3DXVECTOR3 d = Unit(Point(a, n->world) - n->WorldPosition());
        // Listed as z, y, x to match axes above. A direction of (1, 0, 0) gives 0, 0, 1, so the
        // tie settles on y.
        const float comp[3] = {std::fabs(d.z), std::fabs(d.y), std::fabs(d.x)};
        int pick = 0;
        float best = 1e30f;
        for (int i = 0; i < 3; ++i)
            if (comp[i] <= best) best = comp[i], pick = i;
        D3DXVECTOR3 q;
        PerpendicularVector(&q, a);
        float nearest = 1e30f;
        for (int i = 0; i < 360; ++i) {
            const D3DXVECTOR3 p = Turn(q, a, float(i));
            const D3DXVECTOR3 v = Unit(Point(p, n->world) - n->WorldPosition()) - axes[pick];
            const float len = D3DXVec3Length(&v);
            if (len < nearest) nearest = len, n->upVector = p;
        }
    });
}

// Walks from the root down, placing each bone by its target distance and turning it towards its
// only child's target. Targets must be set beforehand, for example by MoveTargets.
void ZMojSzkielet::PoseFromTargets() {
    const D3DXMATRIX mirror = Mirror();
    PreOrder(m_pRoot, [&](ZMojNodes* n) {
        ZMojNodes* p = n->parent;
        if (!p) {
            D3DXMATRIX t;
            D3DXMatrixTranslation(&t, n->targetPosition.x, n->targetPosition.y, n->targetPosition.z);
            // The mirror before the move, as in the rest and animated poses:
            // the root stands on its target, not on the target mirrored in z.
            D3DXMatrixMultiply(&n->local, &mirror, &t);
            n->world = n->local;
            return;
        }
        D3DXMATRIX r = n->frame->m_RestTransform;
        D3DXVECTOR3 rest(r._41, r._42, r._43);
        const D3DXVECTOR3 toTarget = n->targetPosition - p->WorldPosition();
        const float length = D3DXVec3Length(&toTarget);
        const D3DXVECTOR3 dir = D3DXVec3Length(&rest) > 0 ? Unit(rest) : D3DXVECTOR3(1, 0, 0);
        // Keeps the rest direction but stretches the offset to the target distance: a rest offset
        // of (0, 10, 0) with a target 12 away becomes (0, 12, 0). The parent's rotation, already
        // solved, supplies the aim.
        r._41 = dir.x * length, r._42 = dir.y * length, r._43 = dir.z * length;
        if (n->childCount == 1) {
            ZMojNodes* c = n->firstChild;
            D3DXMATRIX w, inv;
            D3DXMatrixMultiply(&w, &r, &p->world);
            D3DXMatrixInverse(&inv, nullptr, &w);
            // Brings the child's target into this bone's unrotated space, where it can be compared
            // with the child's rest offset; rot is then the turn from a to b.
            const D3DXVECTOR3 b = Point(c->targetPosition, inv), a = c->RestOffset();
            D3DXVECTOR3 axis = Cross(a, b);
            const float cross = D3DXVec3Length(&axis);
            const D3DXVECTOR3 ua = Unit(a), ub = Unit(b);
            const float angle = ClampedAcos(D3DXVec3Dot(&ua, &ub));
            // Nearly parallel or opposite vectors have no usable cross product, so a perpendicular
            // stands in; a half turn still needs a valid axis.
            if (cross <= 0.01f) PerpendicularVector(&axis, a);
            D3DXMATRIX rot;
            D3DXMatrixRotationAxis(&rot, &axis, angle);
            if (cross > 0) {
                const D3DXVECTOR3 e = Point(c->targetPosition + c->direction, inv);
                const D3DXVECTOR3 f = Point(c->referencePoint, rot);
                // u and v are normals of the planes through b and the reference and wanted points.
                // Both are perpendicular to b, so their cross product lies along b and the second
                // turn changes only roll, not aim.
                const D3DXVECTOR3 u = Cross(f - b, b), v = Cross(e - b, b);
                const D3DXVECTOR3 uv = Cross(u, v);
                if (uv.x != 0 || uv.y != 0 || uv.z != 0) {
                    const D3DXVECTOR3 nu = Unit(u), nv = Unit(v);
                    D3DXMATRIX rot2;
                    D3DXMatrixRotationAxis(&rot2, &uv, ClampedAcos(D3DXVec3Dot(&nu, &nv)));
                    D3DXMatrixMultiply(&rot, &rot, &rot2);
                }
            }
            D3DXMatrixMultiply(&n->local, &rot, &r);
        } else {
            // Leaf bones and bones with several children have no single target to aim at, so they
            // keep their rest rotation.
            n->local = r;
        }
        D3DXMatrixMultiply(&n->world, &n->local, &p->world);
    });
}

// Needs current world matrices. With MoveTargets it carries the pose along rigidly: a bone at x =
// 5 stored against 3 keeps 2, and moving to 10 puts its target at 12.
void ZMojSzkielet::StoreTargetOffsets(const D3DXVECTOR3& v) {
    PreOrder(m_pRoot, [&](ZMojNodes* n) { n->storedOffset = n->WorldPosition() - v; });
}

void ZMojSzkielet::MoveTargets(const D3DXVECTOR3& v) {
    PreOrder(m_pRoot, [&](ZMojNodes* n) { n->targetPosition = n->storedOffset + v; });
}

// Sums rest offset lengths along the longest chain, the root's own offset included: a root of 1
// with leaf children of 4 and 6 gives 7. An empty skeleton gives 0.
float ZMojSzkielet::GetReach() const {
    std::function<float(const ZMojNodes*)> reach = [&](const ZMojNodes* n) {
        const D3DXVECTOR3 a = n->RestOffset();
        float most = 0;
        for (const ZMojNodes* c = n->firstChild; c; c = c->nextSibling) most = std::max(most, reach(c));
        return D3DXVec3Length(&a) + most;
    };
    return m_pRoot ? reach(m_pRoot) : 0.0f;
}

bool ZMojSzkielet::IntersectSegment(const D3DXVECTOR3& start, const D3DXVECTOR3& end, CharacterHit& hit) const {
    bool taken = false;
    auto test = [&](const ZMojNodes* n, const D3DXVECTOR3& centre, float radius) {
        if (!SegmentNearSphere(start, end, centre, radius)) return;
        float fraction = 0;
        if (!IntersectSegmentSphere(start, end, centre, radius, &fraction)) return;
        // The comparison also covers a hit brought in by the caller, so one record can be passed
        // through several skeletons for the same segment. Equal fractions keep the earlier hit.
        if (hit.hit && !(fraction < hit.distance)) return;
        hit.Reset();
        hit.hit = 1;
        hit.distance = fraction;
        hit.point = EVector(start + (end - start) * fraction);
        StrCopy(hit.bodyPart, n->bodyPart);
        StrCopy(hit.boneName, n->frame ? n->frame->m_szName : "");
        taken = true;
    };
    for (const ZMojNodes* n : m_tNodes) {
        if (!n->hasSphere) continue;
        test(n, n->WorldPosition(), n->radius);
        // Fills the gap along the limb and reports the child bone: radii 4 and 6 give a sphere of
        // radius 5 halfway.
        if (n->parent && n->parent->hasSphere)
            test(n, (n->WorldPosition() + n->parent->WorldPosition()) * 0.5f, (n->radius + n->parent->radius) * 0.5f);
    }
    return taken;
}

// No bone count is written, so LoadGame must run on a skeleton with the same bones in the same
// order.
bool ZMojSzkielet::SaveGame(FILE* f) const {
    for (const ZMojNodes* n : m_tNodes)
        for (const D3DXMATRIX* m : {&n->local, &n->world})
            for (int i = 0; i < 16; ++i)
                if (!WriteFloat(f, (&m->_11)[i])) return false;
    return true;
}

bool ZMojSzkielet::LoadGame(FILE* f) {
    // Two matrices of 16 floats make 32 values per bone.
    std::vector<float> values(m_tNodes.size() * 32);
    for (float& v : values)
        if (!ReadFloat(f, &v)) return false;
    size_t at = 0;
    for (ZMojNodes* n : m_tNodes)
        for (D3DXMATRIX* m : {&n->local, &n->world})
            for (int i = 0; i < 16; ++i) (&m->_11)[i] = values[at++];
    return true;
}

void ZMojSzkielet::Destroy() {
    std::function<void(ZMojNodes*)> kill = [&](ZMojNodes* n) {
        for (ZMojNodes* c = n->firstChild; c;) {
            // The sibling link is read before the child is deleted, which is why this does not use
            // PreOrder.
            ZMojNodes* next = c->nextSibling;
            kill(c);
            c = next;
        }
        delete n;
    };
    if (m_pRoot) kill(m_pRoot);
    m_pRoot = nullptr;
    std::fill(std::begin(m_pNamed), std::end(m_pNamed), nullptr);
    if (!m_tNodes.empty()) skintags::Remove("m_tNodes");
    m_tNodes.clear();
    m_uBoneCount = 0;
}
