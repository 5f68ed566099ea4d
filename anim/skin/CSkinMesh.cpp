// Loading a skinned-model file: the file object, the standard templates, the
// enumeration of the top-level data objects into the frame tree, then the
// binding of every mesh's bones to their frames.
#include "anim/skin/CSkinMesh.h"

#include <cstring>
#include <new>

#include "anim/animation/ZCAnimationNode.h"
#include "anim/skin/SkinTags.h"
#include "core/base/Base.h"
#include "core/base/ZCException.h"
#include "core/console/Console.h"
#include "platform/xfile/XFileEnum.h"

using namespace pgfx;

// Builds a whole model from one file and reports failure as false. Load reads each top-level data
// object into the frame tree under this root, and only then binds the mesh bones and the animation
// nodes, since a mesh may come before the frames its bones name. A failed load can leave a partly
// built tree, which the destructor takes down after letting go of the animations.
CSkinMesh::CSkinMesh() { skintags::Add("ZCSkinMesh"); }

CSkinMesh::~CSkinMesh() {
    ReleaseAnimations();
    Release();  // the frame tree, while the tracks no longer point into it
    skintags::Remove("ZCSkinMesh");
}

bool CSkinMesh::Load(const char* path, GfxDevice* device) {
    StrCopy(m_szPath, path ? path : "");
    if (!m_pAnimationRoot) {
        m_pAnimationRoot = new (std::nothrow) ZCAnimationNode;
        if (!m_pAnimationRoot) return false;
    }

    xfile::IDirectXFile* api = nullptr;
    if (DxFailed(xfile::DirectXFileCreate(&api)) || !api) {
        Console::Print("CSkinMesh.cpp:: Couldn't create IDirectXFile");
        return false;
    }
    skintags::Held<xfile::IDirectXFile> heldApi(api, "pxofapi");
    // The templates must be registered before the enumeration, which needs them to parse the
    // file's objects.
    const char* templates = xfile::StandardTemplateText();
    if (DxFailed(api->RegisterTemplates(templates, xfile::DWORD(std::strlen(templates))))) {
        Console::Print("CSkinMesh.cpp:: Couldn't register D3DRM templates");
        return false;
    }
    xfile::IDirectXFileEnumObject* en = nullptr;
    if (DxFailed(api->CreateEnumObject(m_szPath, xfile::DXFILELOAD_FROMFILE, &en)) || !en) {
        Console::Print("CSkinMesh.cpp:: Couldn't create x file enum object");
        Console::Print2(m_szPath, (": " + xfile::LastEnumError()).c_str());
        return false;
    }
    skintags::Held<xfile::IDirectXFileEnumObject> heldEnum(en, "pxofenum");
    try {
        for (;;) {
            xfile::IDirectXFileData* next = nullptr;
            // A failed call ends the loop just as running out of objects does.
            if (DxFailed(en->GetNextDataObject(&next)) || !next) break;
            skintags::Held<xfile::IDirectXFileData> object(next, "pxofobj");
            ZCFrameNode::Load(this, next, device, this);
        }
    } catch (...) {
        // Exceptions from the frame loader, a failed allocation included, become a false result
        // here.
        Console::Print("RootFrame.Load failed in CSkinMesh.cpp");
        return false;
    }
    // The name points into the mesh's names buffer, so it is printed while the tree still exists.
    if (const char* missing = BindMeshes(this)) {
        char line[Console::kPrintBuffer];
        std::snprintf(line, sizeof line, "CSkinMesh.cpp:: Bone %s has no frame", missing);
        Console::Print(line);
        return false;
    }
    m_pAnimationRoot->BindFrames(this);
    return true;
}
