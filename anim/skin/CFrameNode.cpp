// The tree nodes and the reading of frames, transforms and meshes from the
// file's data objects.
#include "anim/skin/CFrameNode.h"

#include <cstring>
#include <new>
#include <vector>

#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"
#include "anim/skin/SkinTags.h"
#include "core/base/Base.h"
#include "core/base/ZCException.h"
#include "core/console/Console.h"
#include "platform/xfile/XFileEnum.h"

using namespace pgfx;

// ---- ZCObject -------------------------------------------------------------------

ZCObject::ZCObject() { skintags::Add("ZCObject"); }

// Children are only detached, not deleted, so an owner must call DeleteChildren first, as
// ZCFrameNode does through Release. Unlinking from the parent keeps its list free of a dead node.
ZCObject::~ZCObject() {
    while (m_pFirstChild) RemoveChild(m_pFirstChild);
    if (m_pParent) m_pParent->RemoveChild(this);
    skintags::Remove("ZCObject");
}

// Appends at the end, so children keep file order. A node that already has a parent is moved, and
// adding it again to the same parent puts it last.
void ZCObject::AddChild(ZCObject* node) {
    if (!node || node == this) return;
    if (node->m_pParent) node->m_pParent->RemoveChild(node);
    node->m_pParent = this;
    node->m_pPrev = m_pLastChild;
    node->m_pNext = nullptr;
    if (m_pLastChild) m_pLastChild->m_pNext = node;
    else m_pFirstChild = node;
    m_pLastChild = node;
}

// Ignores nodes that belong elsewhere. A missing neighbour means the node was at an end of the
// list, so the parent's first or last pointer moves instead.
void ZCObject::RemoveChild(ZCObject* node) {
    if (!node || node->m_pParent != this) return;
    if (node->m_pPrev) node->m_pPrev->m_pNext = node->m_pNext;
    else m_pFirstChild = node->m_pNext;
    if (node->m_pNext) node->m_pNext->m_pPrev = node->m_pPrev;
    else m_pLastChild = node->m_pPrev;
    node->m_pParent = node->m_pPrev = node->m_pNext = nullptr;
}

void ZCObject::DeleteChildren() {
    // Rereads the first child every round, since RemoveChild has just advanced it; detaching
    // before the delete leaves the list valid throughout.
    while (ZCObject* c = m_pFirstChild) {
        c->DeleteChildren();
        RemoveChild(c);
        delete c;
    }
}

// ---- ZCFrameNode ----------------------------------------------------------------

namespace {

// A console line with the source prefix, then the exception the file loader catches.
[[noreturn]] void Throw(const char* message, HRESULT hr) {
    Console::Print2("CFrameNode.cpp:: ", message);
    throw ZCDXException(message, hr);
}

template <class T>
T* Create() {
    // Turns a null from the non-throwing new into the memory exception, so Load needs no null
    // checks.
    T* p = new (std::nothrow) T;
    if (!p) throw ZCMemoryException();
    return p;
}

bool IsType(const xfile::Guid& type, const char* name) { return type == xfile::StandardTemplateGuid(name); }

}  // namespace

ZCFrameNode::ZCFrameNode() {
    D3DXMatrixIdentity(&m_RestTransform);
    skintags::Add("ZCFrameNode");
}

ZCFrameNode::~ZCFrameNode() {
    Release();
    skintags::Remove("ZCFrameNode");
}

// Meshes hang in their own list apart from child frames, so both are emptied. A second call finds
// nothing left, which lets the destructor call it freely.
void ZCFrameNode::Release() {
    m_MeshList.DeleteChildren();
    DeleteChildren();
}

void ZCFrameNode::SetName(const char* name) { StrCopy(m_szName, name ? name : ""); }

const D3DXMATRIX& ZCFrameNode::World() const {
    static const D3DXMATRIX identity = [] {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }();
    // The pointer is set by a skeleton's BindDrawMatrices and followed at each call, so later pose
    // updates show without rebinding. Unbound frames use identity.
    return m_pWorldMatrix ? *m_pWorldMatrix : identity;
}

// Handles one data object by its type and attaches the result to parent; other types are ignored.
// New nodes join the tree before their contents are read, so an exception midway leaves them owned
// by it.
void ZCFrameNode::Load(ZCFrameNode* parent, xfile::IDirectXFileData* object, GfxDevice* device, CSkinMesh* root) {
    const xfile::Guid* type = nullptr;
    HRESULT hr = object->GetType(&type);
    if (DxFailed(hr) || !type) Throw("Couldn't get x file data object's type", hr);

    if (IsType(*type, "Mesh")) {
        ZCMeshNode* mesh = Create<ZCMeshNode>();
        parent->m_MeshList.AddChild(mesh);
        mesh->Load(object, device);
    } else if (IsType(*type, "FrameTransformMatrix")) {
        DWORD size = 0;
        void* data = nullptr;
        hr = object->GetData(nullptr, &size, &data);
        // A successful call can still deliver too little data for the copy of a whole matrix, so
        // that case throws with a bad-value code instead of a success code.
        if (DxFailed(hr) || size < sizeof(D3DXMATRIX) || !data)
            Throw("Couldn't read frame transformation matrix from an x file", DxFailed(hr) ? hr : DXFILEERR_BADVALUE);
        std::memcpy(&parent->m_RestTransform, data, sizeof(D3DXMATRIX));
    } else if (IsType(*type, "AnimationSet")) {
        // Animations go to the root's animation tree, however deep in the frames they appear.
        root->LoadAnimationSet(root->m_pAnimationRoot, object);
    } else if (IsType(*type, "Animation")) {
        root->LoadAnimation(root->m_pAnimationRoot, object, nullptr);
    } else if (IsType(*type, "Frame")) {
        ZCFrameNode* frame = Create<ZCFrameNode>();
        parent->AddChild(frame);
        DWORD length = 0;
        hr = object->GetName(nullptr, &length);
        if (DxFailed(hr)) Throw("Couldn't get the name of the D3DRM frame", hr);
        // The length counts the terminator, so 1 means an empty name and the frame keeps its
        // default.
        if (length > 1) {
            std::vector<char> name(length);
            hr = object->GetName(name.data(), &length);
            if (DxFailed(hr)) Throw("Couldn't get frame name from x file", hr);
            frame->SetName(name.data());
        }
        for (;;) {
            xfile::IDirectXFileObject* next = nullptr;
            if (DxFailed(object->GetNextObject(&next)) || !next) break;
            skintags::Held<xfile::IDirectXFileObject> child(next, "pxofchildobj");
            // Only objects nested in place are loaded; references to objects defined elsewhere are
            // passed over.
            if (child->IsReference()) continue;
            xfile::IDirectXFileData* data = child->AsData();
            data->AddRef();
            skintags::Held<xfile::IDirectXFileData> held(data, "pxofchilddataobj");
            // The new frame becomes the parent, so a nested matrix sets its rest transform and
            // nested meshes join its list.
            Load(frame, data, device, root);
        }
    }
}

// Checks itself, then each subtree in order, so the first match in pre-order wins, as in
// ZMojSzkielet::FindBone.
ZCFrameNode* ZCFrameNode::FindFrame(const char* name) {
    if (CompareNames(m_szName, name) == 0) return this;
    for (ZCObject* c = m_pFirstChild; c; c = c->m_pNext)
        if (ZCFrameNode* f = static_cast<ZCFrameNode*>(c)->FindFrame(name)) return f;
    return nullptr;
}

// Null means success. The first non-null result ends the walk and is passed up; meshes visited
// before it have already been through BindBones.
const char* ZCFrameNode::BindMeshes(CSkinMesh* root) {
    for (ZCObject* m = m_MeshList.m_pFirstChild; m; m = m->m_pNext)
        if (const char* missing = static_cast<ZCMeshNode*>(m)->BindBones(root)) return missing;
    for (ZCObject* c = m_pFirstChild; c; c = c->m_pNext)
        if (const char* missing = static_cast<ZCFrameNode*>(c)->BindMeshes(root)) return missing;
    return nullptr;
}

void ZCFrameNode::PickSubstitutes() {
    for (ZCObject* m = m_MeshList.m_pFirstChild; m; m = m->m_pNext) static_cast<ZCMeshNode*>(m)->PickSubstitute();
    for (ZCObject* c = m_pFirstChild; c; c = c->m_pNext) static_cast<ZCFrameNode*>(c)->PickSubstitutes();
}

void ZCFrameNode::Render(GfxDevice* device) {
    if (m_MeshList.m_pFirstChild) {
        // World matrices are already complete, with parents chained in by the skeleton, so nothing
        // is multiplied here. Frames without meshes skip the device call but still pass drawing on
        // to their children.
        device->SetTransform(D3DTS_WORLD, &World());
        for (ZCObject* m = m_MeshList.m_pFirstChild; m; m = m->m_pNext) static_cast<ZCMeshNode*>(m)->Render(device);
    }
    for (ZCObject* c = m_pFirstChild; c; c = c->m_pNext) static_cast<ZCFrameNode*>(c)->Render(device);
}
