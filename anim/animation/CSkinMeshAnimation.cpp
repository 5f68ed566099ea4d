// A model's animations: the animation sets of its .x file, the binary
// animation files, "animations_desc.txt" and the sampler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "anim/animation/SkinAnimation.h"
#include "anim/animation/ZCAnimationNode.h"
#include "anim/skin/CSkinMesh.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "anim/skin/SkinTags.h"
#include "anim/skin/SkinText.h"
#include "core/base/Base.h"
#include "core/base/ZCException.h"
#include "core/console/Console.h"
#include "platform/fs/FileSystem.h"
#include "platform/xfile/XFileEnum.h"

using pgfx::DWORD;

namespace {

[[noreturn]] void Throw(const char* line, const char* message, HRESULT hr) {
    Console::Print(line);
    throw ZCDXException(message, hr);
}

// Turns a failed allocation into the ZCMemoryException used by the loader, so callers never see
// null.
template <class T>
T* Create() {
    T* p = new (std::nothrow) T;
    if (!p) throw ZCMemoryException();
    return p;
}

bool IsType(const xfile::Guid& type, const char* name) { return type == xfile::StandardTemplateGuid(name); }

// Appends to out without clearing it. An empty file still returns true; only a failed open returns
// false.
bool ReadWhole(const char* path, std::vector<uint8_t>& out) {
    FILE* f = pfs::Open(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

}  // namespace

// ---- records ---------------------------------------------------------------------

ZSkinMeshNodeAnimation::ZSkinMeshNodeAnimation() { skintags::Add("ZSkinMeshNodeAnimation"); }

// The two key tags are removed only for a nonzero keyCount, because LoadBinAnimation adds them
// only then. Changing one side alone would unbalance the tag list.
ZSkinMeshNodeAnimation::~ZSkinMeshNodeAnimation() {
    if (keyCount) {
        skintags::Remove("hNewNodeAnim->dwTime");
        skintags::Remove("hNewNodeAnim->Mat");
    }
    skintags::Remove("ZSkinMeshNodeAnimation");
}

ZSkinMeshVoAnimation::ZSkinMeshVoAnimation() {
    // Identity means no extra turn, which is what an animation keeps if the description file has
    // no line for it.
    D3DXMatrixIdentity(&rotation);
    skintags::Add("ZSkinMeshVoAnimation");
}

ZSkinMeshVoAnimation::~ZSkinMeshVoAnimation() {
    while (ZSkinMeshNodeAnimation* t = tracks) {
        tracks = t->next;
        delete t;
    }
    skintags::Remove("ZSkinMeshVoAnimation");
}

// ---- the .x animation sets ----------------------------------------------------------

void CSkinMesh::LoadAnimationSet(ZCAnimationNode* root, xfile::IDirectXFileData* object) {
    ZCAnimationNode* set = Create<ZCAnimationNode>();
    // The set joins the tree before anything below can throw, so a failed load leaves it owned by
    // root.
    root->AddChild(set);
    DWORD length = 0;
    // The name is fetched in two calls: the first, with a null buffer, yields only the length. A
    // length of zero leaves the set unnamed.
    HRESULT hr = object->GetName(nullptr, &length);
    if (DxFailed(hr))
        Throw("CSkinMesh.cpp:: Couldn't get animation set name 1", "Couldn't get animation set name", hr);
    if (length) {
        std::vector<char> name(length);
        hr = object->GetName(name.data(), &length);
        if (DxFailed(hr))
            Throw("CSkinMesh.cpp:: Couldn't get animation set name 2", "Couldn't get animation set name", hr);
        set->m_Name = name.data();
    }
    for (;;) {
        xfile::IDirectXFileObject* next = nullptr;
        if (DxFailed(object->GetNextObject(&next)) || !next) break;
        skintags::Held<xfile::IDirectXFileObject> child(next, "pxofchildobj");
        // References directly under a set are skipped. Those inside an Animation matter, and
        // AddChildObject handles them.
        if (child->IsReference()) continue;
        xfile::IDirectXFileData* data = child->AsData();
        const xfile::Guid* type = nullptr;
        hr = data->GetType(&type);
        if (DxFailed(hr) || !type)
            Throw("CSkinMesh.cpp:: Couldn't get object type while loading animation set",
                  "Couldn't get object type while loading animation set", hr);
        if (IsType(*type, "Animation")) LoadAnimation(root, data, set);
    }
}

// Hangs the new node under parent, or under root when parent is null, then passes every child
// object to AddChildObject, which decides what to keep and throws on malformed data.
void CSkinMesh::LoadAnimation(ZCAnimationNode* root, xfile::IDirectXFileData* object, ZCAnimationNode* parent) {
    ZCAnimationNode* node = Create<ZCAnimationNode>();
    (parent ? parent : root)->AddChild(node);
    for (;;) {
        xfile::IDirectXFileObject* next = nullptr;
        if (DxFailed(object->GetNextObject(&next)) || !next) break;
        skintags::Held<xfile::IDirectXFileObject> child(next, "pxofchildobj");
        node->AddChildObject(next);
    }
}

// ---- binary animations ----------------------------------------------------------------

bool CSkinMesh::LoadBinAnimation(const char* path) {
    std::vector<uint8_t> bytes;
    // False means only a null path or a file that would not open. A malformed track further down
    // ends the reading but still returns true, with the tracks before it kept.
    if (!path || !ReadWhole(path, bytes)) return false;
    auto* anim = new ZSkinMeshVoAnimation;
    // Linked at the head before parsing, so the newest animation comes first and FindAnimation
    // returns it when two share a name.
    anim->next = m_pAnimations;
    m_pAnimations = anim;
    const size_t size = bytes.size();
    // The copy is cut to the file size for short files, and the forced terminator covers a name
    // that fills all 128 bytes.
    if (size) std::memcpy(anim->name, bytes.data(), std::min<size_t>(size, 128));
    anim->name[127] = 0;
    size_t at = 128;
    while (at + 128 <= size) {
        char name[128];
        std::memcpy(name, bytes.data() + at, 128);
        name[127] = 0;
        at += 128;
        // Starting at -1 lets the test below also reject a file that ends right after a frame
        // name. The key size is computed in 64 bits so that a huge count cannot wrap: 10 keys need
        // 680 bytes after the count.
        int32_t count = -1;
        if (at + 4 <= size) std::memcpy(&count, bytes.data() + at, 4);
        // Each key takes 4 bytes of time and 64 of matrix.
        if (count < 0 || uint64_t(count) * 68 > size - std::min(size, at + 4)) {
            char line[Console::kPrintBuffer];
            std::snprintf(line, sizeof line, "Bad animation track %s in %s", name, path);
            Console::Print(line);
            WriteLog(line);
            break;
        }
        at += 4;
        auto* track = new ZSkinMeshNodeAnimation;
        std::memcpy(track->name, name, 128);
        // Prepending reverses the file order. If two tracks drive the same frame, the one earlier
        // in the file is sampled last and its pose stands.
        track->next = anim->tracks;
        anim->tracks = track;
        // Only slot 0 is bound here. The other targets stay null, and SampleAnimation skips tracks
        // whose target is null.
        track->targets[0] = FindFrame(track->name);
        track->keyCount = uint32_t(count);
        track->dwTime.resize(size_t(count));
        track->Mat.resize(size_t(count));
        track->rotations.resize(size_t(count));
        // An empty track stays in the list but adds no key tags, matching the destructor; the
        // sampler passes over it.
        if (!count) continue;
        skintags::Add("hNewNodeAnim->dwTime");
        skintags::Add("hNewNodeAnim->Mat");
        std::memcpy(track->dwTime.data(), bytes.data() + at, size_t(count) * 4);
        at += size_t(count) * 4;
        std::memcpy(static_cast<void*>(track->Mat.data()), bytes.data() + at, size_t(count) * 64);
        at += size_t(count) * 64;
        for (size_t k = 0; k < size_t(count); ++k) {
            // Works on a copy, since SampleTrack still needs the translation held in Mat.
            D3DXMATRIX m = track->Mat[k];
            m._41 = m._42 = m._43 = 0;
            D3DXQuaternionRotationMatrix(&track->rotations[k], &m);
        }
    }
    return true;
}

void SampleTrack(const ZSkinMeshNodeAnimation& tr, uint32_t t, D3DXMATRIX* out) {
    // At least one key is required: with none, n - 1 below would wrap round. SampleAnimation
    // filters out empty tracks first.
    const uint32_t n = tr.keyCount;
    const uint32_t* times = tr.dwTime.data();
    // The first key later than t; past the last key (times not ascending)
    // the last key is held.
    uint32_t next = uint32_t(std::upper_bound(times, times + n, t) - times);
    // The binary search is valid only for ascending times, so unordered ones are searched again
    // from the front.
    if (!std::is_sorted(times, times + n)) {
        next = 0;
        while (next < n && times[next] <= t) ++next;
    }
    uint32_t prev;
    // With key times 0, 100 and 200, t = 150 gives prev 1, next 2 and f = 0.5. At t = 250 both
    // become 2 and the last key is held.
    if (next >= n) prev = next = n - 1;
    else prev = next ? next - 1 : 0;
    // Equal times would divide by zero, so f is 0 then. Otherwise times[prev] is at most t, which
    // keeps the unsigned subtraction from wrapping.
    const float f = times[next] == times[prev] ? 0.0f : float(t - times[prev]) / float(times[next] - times[prev]);
    const D3DXMATRIX& a = tr.Mat[prev];
    const D3DXMATRIX& b = tr.Mat[next];
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &tr.rotations[prev], &tr.rotations[next], f);
    // This writes the whole matrix with no translation, so the position has to be filled in
    // afterwards.
    D3DXMatrixRotationQuaternion(out, &q);
    out->_41 = a._41 + (b._41 - a._41) * f;
    out->_42 = a._42 + (b._42 - a._42) * f;
    out->_43 = a._43 + (b._43 - a._43) * f;
}

// Poses every track's target frame for the given time. endReached is only ever cleared, so the
// caller sets it to true beforehand; it stays true if no track is still short of its last key.
// Looping leaves it untouched.
void CSkinMesh::SampleAnimation(uint32_t ticks, const ZSkinMeshVoAnimation* animation, bool loop, bool& endReached) {
    if (!animation) return;
    const int slot = Slot();
    for (const ZSkinMeshNodeAnimation* tr = animation->tracks; tr; tr = tr->next) {
        if (!tr->keyCount) continue;
        const uint32_t last = tr->dwTime[tr->keyCount - 1];
        uint32_t t = 0;
        if (last == 0) {
            t = 0;  // no length to play: the first key is held
        } else if (loop) {
            // The last key's time wraps to the start: with last = 4800, tick 5000 samples 200 and
            // tick 4800 samples 0.
            t = ticks % last;
        } else if (ticks >= last) {
            // Holds one tick before the end, so last = 4800 samples 4799. The zero case above
            // keeps this from wrapping.
            t = last - 1;
        } else {
            t = ticks;
            endReached = false;
        }
        D3DXMATRIX pose;
        SampleTrack(*tr, t, &pose);
        ZCFrameNode* target = tr->targets[slot];
        if (target && target->m_pAnimTarget) *target->m_pAnimTarget = pose;
    }
}

void CSkinMesh::FreeBinAnimations() {
    while (ZSkinMeshVoAnimation* a = m_pAnimations) {
        m_pAnimations = a->next;
        delete a;
    }
}

ZSkinMeshVoAnimation* CSkinMesh::FindAnimation(const char* name) const {
    if (!name) return nullptr;
    for (ZSkinMeshVoAnimation* a = m_pAnimations; a; a = a->next)
        if (CompareNames(a->name, name) == 0) return a;
    return nullptr;
}

bool CSkinMesh::LoadAnimationsDesc(const char* path) {
    FILE* f = path ? pfs::Open(path, "rt") : nullptr;
    if (!f) return false;
    char line[257];
    for (;;) {
        const int n = ReadLine(f, line, 256);
        // End of file is noted before the line is handled, so a last line without a newline still
        // counts.
        const bool atEnd = std::feof(f) != 0;
        if (n > 0) {
            char name[128];
            StrCopy(name, NthWord(line, 0));
            // Lines naming an animation that is not loaded are ignored, so the binary files must
            // be loaded before this runs.
            if (ZSkinMeshVoAnimation* a = FindAnimation(name)) {
                a->pitch = skintext::CFloat(NthWord(line, 1));
                a->yaw = skintext::CFloat(NthWord(line, 2));
                a->roll = skintext::CFloat(NthWord(line, 3));
                a->ticksPerSecond = skintext::CFloat(NthWord(line, 4));
                // The fields keep degrees and only the matrix takes radians: a yaw of 90 goes in
                // as about 1.5708.
                const float k = 3.14159265358979f / 180.0f;
                D3DXMatrixRotationYawPitchRoll(&a->rotation, a->yaw * k, a->pitch * k, a->roll * k);
            }
        }
        if (atEnd) break;
    }
    std::fclose(f);
    return true;
}

// This mesh's index in the shared set list, or 0 when there is no list or it is not in it.
// SampleAnimation uses it to index targets, so kSlots must not exceed kTargets.
int CSkinMesh::Slot() const {
    if (!m_pSharedSets) return 0;
    for (int i = 0; i < strSkinMeshVoAnimationSet::kSlots; ++i)
        if (m_pSharedSets->slots[i] == this) return i;
    return 0;
}
