// The animation-set tree of a skinned-model file: frame references and key
// blocks of each Animation, and the binding of animations to frames.
#include "anim/animation/ZCAnimationNode.h"

#include <cstring>
#include <new>
#include <vector>

#include "anim/skin/SkinTags.h"
#include "core/base/ZCException.h"
#include "platform/xfile/XFileEnum.h"

using pgfx::DWORD;

namespace {

bool IsType(const xfile::Guid& type, const char* name) { return type == xfile::StandardTemplateGuid(name); }

// Sequential reads of a key block's packed data.
class Packed {
public:
    // Keeps a pointer into the caller's buffer without owning it, so that buffer must outlive the
    // reader.
    Packed(const void* data, DWORD size) : m_p(static_cast<const uint8_t*>(data)), m_left(size) {}
    // Throws rather than reading past the block, so a truncated key ends the load. Copying the
    // bytes also avoids any alignment demand on the packed data.
    uint32_t U32() {
        if (m_left < 4) throw ZCDXException("Couldn't retrieve data", DXFILEERR_BADVALUE);
        uint32_t v;
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        m_left -= 4;
        return v;
    }
    // Reinterprets the four bytes as a float; no numeric conversion takes place.
    float F32() {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    DWORD Left() const { return m_left; }

private:
    const uint8_t* m_p;
    DWORD m_left;
};

// The tag is added only after the assignment succeeds, so a failed allocation leaves no tag for
// FreeKeys to remove.
template <class V>
void Allocate(V& v, size_t n, const char* tag) {
    try {
        v.assign(n, typename V::value_type{});
    } catch (const std::bad_alloc&) {
        throw ZCMemoryException();
    }
    skintags::Add(tag);
}

}  // namespace

ZCAnimationNode::ZCAnimationNode() { skintags::Add("ZCAnimationNode"); }

ZCAnimationNode::~ZCAnimationNode() {
    Release();
    skintags::Remove("ZCAnimationNode");
}

// Goes by the m_bKeys flags rather than the counts, because a block with zero keys has also added
// its tag. Clearing the flags makes a second call harmless, as when the destructor follows an
// explicit Release.
void ZCAnimationNode::FreeKeys() {
    static const char* const kTags[4] = {"aRotationKey", "aScaleKey", "aPositionKey", "aMatrixKey"};
    for (int b = 0; b < 4; ++b)
        if (m_bKeys[b]) {
            m_bKeys[b] = false;
            skintags::Remove(kTags[b]);
        }
    aRotationKey = {};
    aScaleKey = {};
    aPositionKey = {};
    aMatrixKey = {};
    m_cRotationKeys = m_cScaleKeys = m_cPositionKeys = m_cMatrixKeys = 0;
}

void ZCAnimationNode::Release() {
    FreeKeys();
    DeleteChildren();
}

// A reference can only supply the name of the driven frame, while an embedded object can only
// supply keys. Order does not matter, but each kind of key block and the frame reference may occur
// just once per node.
void ZCAnimationNode::AddChildObject(xfile::IDirectXFileObject* child) {
    if (child->IsReference()) {
        auto* ref = static_cast<xfile::IDirectXFileDataReference*>(child);
        xfile::IDirectXFileData* target = nullptr;
        HRESULT hr = ref->Resolve(&target);
        if (DxFailed(hr) || !target) throw ZCDXException("Couldn't retrieve object type while loading animation", hr);
        skintags::Held<xfile::IDirectXFileData> held(target, "pxofrefobj");
        const xfile::Guid* type = nullptr;
        hr = target->GetType(&type);
        if (DxFailed(hr) || !type) throw ZCDXException("Couldn't retrieve object type while loading animation", hr);
        // References to anything but a Frame are ignored before the duplicate check, so they do
        // not use up the single allowed reference.
        if (!IsType(*type, "Frame")) return;
        if (m_bHasFrameRef) throw ZCCustomException("Animation frame name reference duplicated");
        DWORD length = 0;
        hr = target->GetName(nullptr, &length);
        if (DxFailed(hr)) throw ZCDXException("Couldn't retrieve frame's name while loading animation", hr);
        // At least one zero byte is allocated so that name[0] can be read even for a zero length;
        // the test below then rejects the unnamed frame.
        std::vector<char> name(length ? length : 1, '\0');
        if (length) {
            hr = target->GetName(name.data(), &length);
            if (DxFailed(hr)) throw ZCDXException("Couldn't retrieve frame's name while loading animation", hr);
        }
        if (!name[0]) throw ZCCustomException("No name found for an animation frame");
        // Only the name is stored. The frame pointer is filled in later by BindFrames.
        m_FrameName = name.data();
        m_bHasFrameRef = true;
        return;
    }
    xfile::IDirectXFileData* data = child->AsData();
    if (!data) return;
    const xfile::Guid* type = nullptr;
    HRESULT hr = data->GetType(&type);
    if (DxFailed(hr) || !type) throw ZCDXException("Couldn't retrieve object type", hr);
    if (!IsType(*type, "AnimationKey")) return;
    DWORD size = 0;
    void* bytes = nullptr;
    hr = data->GetData(nullptr, &size, &bytes);
    if (DxFailed(hr)) throw ZCDXException("Couldn't retrieve data", hr);
    Packed in(bytes, size);
    // The block starts with the key type and then the count; declarators are evaluated left to
    // right, so this order holds. The size check before any array is allocated stops a corrupt
    // count from asking for huge memory: 100 keys need at least 800 bytes left.
    const uint32_t keyType = in.U32(), count = in.U32();
    // Every key holds at least a time and a value count.
    if (uint64_t(count) * 8 > in.Left()) throw ZCDXException("Couldn't retrieve data", DXFILEERR_BADVALUE);
    // A key must hold the values its type needs.
    auto values = [&](uint32_t need, float* out) {
        // Surplus values are read and dropped so that the next key starts at the right place: with
        // n = 6 and need = 4, the last two floats are consumed but not stored.
        const uint32_t n = in.U32();
        if (n < need) throw ZCDXException("Couldn't retrieve data", DXFILEERR_BADVALUE);
        for (uint32_t i = 0; i < n; ++i) {
            const float f = in.F32();
            if (i < need) out[i] = f;
        }
    };
    switch (keyType) {
    case 0: {
        if (m_bKeys[0]) throw ZCCustomException("Rotation key duplicated");
        // Keys are read into a local array and moved in at the end, so a throw halfway leaves the
        // node's array, flag and count as they were.
        std::vector<ZCQuaternionKey> keys(count);
        for (ZCQuaternionKey& k : keys) {
            k.time = in.U32();
            float wxyz[4];
            values(4, wxyz);
            // Moves w from the front, where the file has it, to the end: 1, 0, 0, 0 in the file
            // becomes x = y = z = 0 and w = 1.
            k.x = wxyz[1], k.y = wxyz[2], k.z = wxyz[3], k.w = wxyz[0];
        }
        // Called with zero elements, this just empties the array and registers the tag; the real
        // keys arrive by the move below.
        Allocate(aRotationKey, 0, "aRotationKey");
        m_bKeys[0] = true;
        aRotationKey = std::move(keys);
        m_cRotationKeys = count;
        break;
    }
    case 1:
    case 2: {
        // Scale and position blocks share one layout, a time and three floats, and differ only in
        // the array, flag and tag they use.
        const bool scale = keyType == 1;
        if (m_bKeys[scale ? 1 : 2])
            throw ZCCustomException(scale ? "Scale key duplicated" : "Position key duplicated");
        std::vector<ZCVectorKey> keys(count);
        for (ZCVectorKey& k : keys) {
            k.time = in.U32();
            float xyz[3];
            values(3, xyz);
            k.x = xyz[0], k.y = xyz[1], k.z = xyz[2];
        }
        if (scale) {
            Allocate(aScaleKey, 0, "aScaleKey");
            m_bKeys[1] = true;
            aScaleKey = std::move(keys);
            m_cScaleKeys = count;
        } else {
            Allocate(aPositionKey, 0, "aPositionKey");
            m_bKeys[2] = true;
            aPositionKey = std::move(keys);
            m_cPositionKeys = count;
        }
        break;
    }
    case 4: {
        if (m_bKeys[3]) throw ZCCustomException("Matrix key duplicated");
        std::vector<ZCMatrixKey> keys(count);
        for (ZCMatrixKey& k : keys) {
            k.time = in.U32();
            values(16, k.m);
        }
        Allocate(aMatrixKey, 0, "aMatrixKey");
        m_bKeys[3] = true;
        aMatrixKey = std::move(keys);
        m_cMatrixKeys = count;
        break;
    }
    default:
        // Unlike unknown child objects, which are skipped, an unknown key type fails the load.
        throw ZCCustomException("Unexpected animation key type");
    }
}

// A node without a frame name, such as a set, leaves its own m_pFrame alone but still passes root
// down. The cast relies on every child being a ZCAnimationNode.
void ZCAnimationNode::BindFrames(ZCFrameNode* root) {
    if (!m_FrameName.empty()) m_pFrame = root->FindFrame(m_FrameName.c_str());
    for (ZCObject* c = m_pFirstChild; c; c = c->m_pNext) static_cast<ZCAnimationNode*>(c)->BindFrames(root);
}
