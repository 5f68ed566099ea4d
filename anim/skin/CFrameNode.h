#pragma once
// The nodes of a loaded skinned model: ZCObject, the linked tree node every
// node derives from, and ZCFrameNode, a named frame with its rest transform,
// its meshes and its child frames.
//
// A frame's two matrix pointers belong to the character being drawn: its
// skeleton points them at its own bones before the tree is sampled or drawn,
// so one loaded tree draws every character that shares it in its own pose.
#include <cstdint>

#include "platform/d3dx/math/D3DXMath.h"
#include "platform/gfx/GfxDevice.h"

namespace xfile {
class IDirectXFileData;
}
class CSkinMesh;
class ZCMeshNode;

class ZCObject {
public:
    ZCObject();
    // Unlinks the children (they are not deleted) and leaves the parent.
    virtual ~ZCObject();
    virtual void Release() {}

    // Detaches the node from its parent, then appends it after the last child.
    void AddChild(ZCObject* node);
    // Unlinks the node and clears its links and parent.
    void RemoveChild(ZCObject* node);
    // Deletes every child, each after its own children.
    void DeleteChildren();

    ZCObject* m_pParent = nullptr;
    ZCObject* m_pPrev = nullptr;
    ZCObject* m_pNext = nullptr;
    ZCObject* m_pFirstChild = nullptr;
    ZCObject* m_pLastChild = nullptr;

    ZCObject(const ZCObject&) = delete;
    ZCObject& operator=(const ZCObject&) = delete;
};

class ZCFrameNode : public ZCObject {
public:
    static constexpr int kNameSize = 132;  // 131 characters and the terminator

    ZCFrameNode();
    ~ZCFrameNode() override;  // deletes the child frames and the meshes first
    void Release() override;  // deletes every child frame and mesh, depth first

    // Reads one data object of the file into the tree under `parent`; throws
    // a ZCException on malformed data (after a console line).
    static void Load(ZCFrameNode* parent, xfile::IDirectXFileData* object, pgfx::GfxDevice* device, CSkinMesh* root);

    // The first frame in depth-first order (this one, then the children in
    // order) whose name equals `name`, ignoring case; null when none.
    ZCFrameNode* FindFrame(const char* name);
    // Binds every mesh of the subtree to its bones' frames; the name of the
    // first bone that names no frame of `root`, or null when all were found.
    const char* BindMeshes(CSkinMesh* root);
    void PickSubstitutes();
    void Render(pgfx::GfxDevice* device);

    // The frame's name without its terminator cut at 131 characters.
    void SetName(const char* name);
    // The matrix behind the world-matrix pointer, identity while it is unset.
    const D3DXMATRIX& World() const;

    ZCObject m_MeshList;           // children: the frame's ZCMeshNode objects
    char m_szName[kNameSize] = {};
    D3DXMATRIX m_RestTransform;
    D3DXMATRIX* m_pWorldMatrix = nullptr;
    D3DXMATRIX* m_pAnimTarget = nullptr;
};
