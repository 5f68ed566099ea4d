// Random bytes as a skinned-model file: the file objects, the frame tree,
// the skin meshes with their blended conversion or software preparation, the
// bone binding and one software update. A bad file gives a console line and
// a failed load; nothing is read or written outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "anim/skin/CMeshNode.h"
#include "anim/skin/CSkinMesh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loader reads game paths, so the input goes through a file in the
    // working directory (the fuzz runner's scratch folder).
    if (FILE* f = std::fopen("fuzz_skin.x", "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    auto* root = new CSkinMesh;
    if (root->Load("fuzz_skin.x", nullptr)) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        std::vector<D3DXMATRIX> bones;
        std::function<void(ZCFrameNode*)> walk = [&](ZCFrameNode* fr) {
            fr->m_pWorldMatrix = &identity;
            for (ZCObject* m = fr->m_MeshList.m_pFirstChild; m; m = m->m_pNext) {
                auto* mesh = static_cast<ZCMeshNode*>(m);
                if (!mesh->m_bSoftware || !mesh->pD3DXSkinMesh) continue;
                bones.assign(mesh->BoneCount(), identity);
                mesh->pD3DXSkinMesh->UpdateSkinnedMesh(bones.data(), nullptr, mesh->pD3DXSoftwareMesh);
            }
            for (ZCObject* c = fr->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c));
        };
        walk(root);
        root->FindFrame("Bip01_Head");
    }
    delete root;
    return 0;
}
