// Reading one skin mesh: the mesh library's skin mesh, the blended
// conversion (or software skinning), materials and texture slots; binding the
// bones to frames; the random texture substitute.
#include "anim/skin/CMeshNode.h"

#include <cstring>
#include <new>
#include <vector>

#include "anim/skin/CSkinMesh.h"
#include "anim/skin/SkinTags.h"
#include "core/base/ZCException.h"
#include "core/console/Console.h"
#include "platform/xfile/XFileEnum.h"
#include "world/texture/ETextureMgr.h"

using namespace pgfx;

namespace {

// Turns one skin mesh object of a model file into something the device can draw, then ties it to
// the frame tree. Load ends in one of three states: a blended mesh with its bone combinations, a
// software-skinned mesh when that conversion fails, or a plain mesh when there are no bones.
// Render later branches on pD3DXSkinMesh, pD3DXBlendedMesh and m_bSoftware, which record that
// state. BindBones must follow once the frames exist, because it fills the frame pointers the
// skinned draws read and sets the owner that PickSubstitute and Render need.
[[noreturn]] void Throw(const char* message, HRESULT hr) {
    Console::Print2("CMeshNode.cpp:: ", message);
    throw ZCDXException(message, hr);
}

// Sizes a record array; an allocation failure is the loader's memory exception.
template <class V>
void Allocate(V& v, size_t n) {
    try {
        v.assign(n, typename V::value_type{});
    } catch (const std::bad_alloc&) {
        throw ZCMemoryException();
    }
}

}  // namespace

ZCMeshNode::ZCMeshNode() { skintags::Add("ZCMeshNode"); }

ZCMeshNode::~ZCMeshNode() {
    Release();
    skintags::Remove("ZCMeshNode");
}

// Frees what the node owns and empties the arrays. The frames in pBoneMirrorFrame belong to the
// tree, so those pointers are dropped without deleting anything.
void ZCMeshNode::Release() {
    skintags::ReleaseCom(pD3DXSkinMesh, "pD3DXSkinMesh");
    skintags::ReleaseCom(pD3DXBlendedMesh, "pD3DXBlendedMesh");
    skintags::ReleaseCom(pD3DXSoftwareMesh, "pD3DXSoftwareMesh");
    skintags::ReleaseCom(pBoneNamesBuf, "pBoneNamesBuf");
    skintags::ReleaseCom(pBoneCombinationBuf, "pBoneCombinationBuf");
    for (GfxTexture*& t : apD3DTexture)
        if (t) {
            t->Release();
            t = nullptr;
        }
    rgiAdjacency.clear();
    aMaterial.clear();
    apD3DTexture.clear();
    m_VoTextureID.clear();
    aBoneOffsetMatrix.clear();
    pBoneMirrorFrame.clear();
    Soft_pAttrTable.clear();
    Soft_BoneMatrices.clear();
    m_bSoftware = 0;
    m_cAttrTable = 0;
}

DWORD ZCMeshNode::BoneCount() const { return pBoneNamesBuf ? DWORD(aBoneOffsetMatrix.size()) : 0; }

const char* ZCMeshNode::BoneName(DWORD bone) const {
    if (!pBoneNamesBuf || bone >= BoneCount()) return nullptr;
    // The buffer opens with one char pointer per bone, so the result points into it and is valid
    // only until Release.
    return static_cast<char**>(pBoneNamesBuf->GetBufferPointer())[bone];
}

const D3DXBONECOMBINATION* ZCMeshNode::BoneCombinations() const {
    return pBoneCombinationBuf ? static_cast<const D3DXBONECOMBINATION*>(pBoneCombinationBuf->GetBufferPointer())
                               : nullptr;
}

int32_t ZCMeshNode::TextureOf(DWORD attrib) const {
    return attrib < m_VoTextureID.size() ? m_VoTextureID[attrib] : 0;
}

void ZCMeshNode::Load(xfile::IDirectXFileData* object, GfxDevice* device) {
    DWORD length = 0;
    // Asks for the length first, then for the text; an object that reports length 0 keeps the
    // single zero byte, giving an empty m_Name.
    HRESULT hr = object->GetName(nullptr, &length);
    if (DxFailed(hr)) Throw("Couldn't get x file data object's name", hr);
    std::vector<char> name(length ? length : 1, '\0');
    if (length) {
        hr = object->GetName(name.data(), &length);
        if (DxFailed(hr)) Throw("Couldn't get x file data object's name", hr);
    }
    m_Name = name.data();

    ID3DXBuffer *adjacency = nullptr, *materials = nullptr, *offsets = nullptr, *names = nullptr;
    DWORD materialCount = 0;
    ID3DXSkinMesh* skin = nullptr;
    hr = D3DXLoadSkinMeshFromXof(object, D3DXMESH_MANAGED, device, &adjacency, &materials, &materialCount, &names,
                                 &offsets, &skin);
    if (DxFailed(hr)) {
        Console::Print2("CMeshNode.cpp:: ", "Couldn't load skin mesh");
        Console::Print(D3DXGetLastMeshError());
        throw ZCDXException("Couldn't load skin mesh", hr);
    }
    skintags::Held<ID3DXBuffer> adjHeld(adjacency, "padjacencybuf");
    skintags::Held<ID3DXBuffer> matHeld(materials, "pmaterialsbuf");
    skintags::Held<ID3DXBuffer> offHeld(offsets, "pboneoffsetbuf");
    // The skin mesh and the names go to the node before any allocation below can throw, so the
    // destructor still frees them; the other three buffers are needed only during this call.
    pD3DXSkinMesh = skin;
    skintags::AddCom("pD3DXSkinMesh");
    pBoneNamesBuf = names;
    if (names) skintags::AddCom("pBoneNamesBuf");

    const DWORD bones = skin->GetNumBones();
    const DWORD faces = [&] {
        ID3DXMesh* original = nullptr;
        skin->GetOriginalMesh(&original);
        const DWORD n = original->GetNumFaces();
        original->Release();
        return n;
    }();
    if (bones) {
        Allocate(pBoneMirrorFrame, bones);
        Allocate(aBoneOffsetMatrix, bones);
        std::memcpy(aBoneOffsetMatrix.data(), offsets->GetBufferPointer(), bones * sizeof(D3DXMATRIX));
        // Adjacency has three entries per face, one for each edge: 500 faces give 1500 DWORDs.
        Allocate(rgiAdjacency, size_t(faces) * 3);
        // The input adjacency is kept apart because the conversion writes the new mesh's adjacency
        // into rgiAdjacency, while the software fallback still needs the original.
        std::vector<DWORD> adjacencyIn(static_cast<DWORD*>(adjacency->GetBufferPointer()),
                                       static_cast<DWORD*>(adjacency->GetBufferPointer()) + size_t(faces) * 3);
        std::copy(adjacencyIn.begin(), adjacencyIn.end(), rgiAdjacency.begin());
        ID3DXMesh* blended = nullptr;
        ID3DXBuffer* combos = nullptr;
        DWORD groups = 0;
        hr = skin->ConvertToBlendedMesh(D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_ATTRSORT | D3DXMESH_MANAGED,
                                        adjacencyIn.data(), rgiAdjacency.data(), &groups, &combos, nullptr, nullptr,
                                        &blended);
        if (DxSucceeded(hr)) {
            pD3DXBlendedMesh = blended;
            skintags::AddCom("pD3DXBlendedMesh");
            pBoneCombinationBuf = combos;
            skintags::AddCom("pBoneCombinationBuf");
            m_cAttributeGroups = groups;
            const DWORD position = blended->GetFVF() & D3DFVF_POSITION_MASK;
            // The position format gives the bones per vertex: D3DFVF_XYZ means 1, D3DFVF_XYZB1 is
            // 6 and gives (6 - 3) / 2 + 1 = 2, D3DFVF_XYZB3 is 10 and gives 4. The last weight is
            // not stored, hence one more bone than weights.
            m_cInfluences = position == D3DFVF_XYZ ? 1 : (position - 3) / 2 + 1;
        } else {
            m_cInfluences = 1;
            // A false result here is only logged: loading goes on, and Render finds nothing to
            // draw for this mesh.
            if (!PrepareSoftwareSkinning(adjacencyIn.data()))
                Console::Print("CMeshNode.cpp:: Couldn't prepare software skinning");
        }
    } else {
        ID3DXMesh* original = nullptr;
        skin->GetOriginalMesh(&original);
        pD3DXBlendedMesh = original;
        skintags::AddCom("pD3DXBlendedMesh");
        // The original mesh has its own reference, so the skin mesh can go; its null pointer is
        // what sends Render to the unskinned path.
        skintags::ReleaseCom(pD3DXSkinMesh, "pD3DXSkinMesh");
        m_cInfluences = 1;
    }

    if (materials && materialCount) {
        const D3DXMATERIAL* m = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
        m_cMaterials = materialCount;
        Allocate(aMaterial, materialCount);
        Allocate(apD3DTexture, materialCount);
        Allocate(m_VoTextureID, materialCount);
        for (DWORD i = 0; i < materialCount; ++i) {
            aMaterial[i] = m[i].MatD3D;
            m_VoTextureID[i] = m[i].pTextureFilename ? TextureMgr.GetTexture(m[i].pTextureFilename) : 0;
        }
    } else {
        m_cMaterials = 1;
        Allocate(aMaterial, 1);
        Allocate(apD3DTexture, 1);
        Allocate(m_VoTextureID, 1);
        aMaterial[0].Diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
        aMaterial[0].Ambient = aMaterial[0].Diffuse;
    }
    // Without bones there is no combination table, so each material counts as one subset, drawn by
    // its index.
    if (!bones) m_cAttributeGroups = m_cMaterials;
}

bool ZCMeshNode::PrepareSoftwareSkinning(const DWORD* adjacency) {
    // A mesh without bones has given up its skin mesh and stops here with its plain mesh
    // untouched, so it still draws.
    if (!pD3DXSkinMesh) return false;
    skintags::ReleaseCom(pD3DXBlendedMesh, "pD3DXBlendedMesh");
    skintags::ReleaseCom(pBoneCombinationBuf, "pBoneCombinationBuf");
    skintags::ReleaseCom(pD3DXSoftwareMesh, "pD3DXSoftwareMesh");
    // Cleared now and set only after the last step, so a failure on the way leaves no path for
    // Render to take.
    m_bSoftware = 0;
    m_cInfluences = 1;
    ID3DXMesh* soft = nullptr;
    if (DxFailed(pD3DXSkinMesh->GenerateSkinnedMesh(D3DXMESH_SYSTEMMEM, 0.0f, adjacency, nullptr, nullptr, nullptr,
                                                    &soft)))
        return false;
    pD3DXSoftwareMesh = soft;
    skintags::AddCom("pD3DXSoftwareMesh");
    DWORD entries = 0;
    if (DxFailed(soft->GetAttributeTable(nullptr, &entries))) return false;
    Allocate(Soft_pAttrTable, entries);
    if (DxFailed(soft->GetAttributeTable(Soft_pAttrTable.data(), &entries))) return false;
    m_cAttrTable = entries;
    Allocate(Soft_BoneMatrices, pD3DXSkinMesh->GetNumBones());
    m_bSoftware = 1;
    return true;
}

const char* ZCMeshNode::BindBones(CSkinMesh* root) {
    m_pOwner = root;
    for (DWORD b = 0; b < BoneCount(); ++b) {
        pBoneMirrorFrame[b] = root->FindFrame(BoneName(b));
        // Stops at the first miss, with the later entries not yet looked up. The skinned draws
        // dereference these pointers unchecked, so a model with a missing bone must not be drawn.
        if (!pBoneMirrorFrame[b]) return BoneName(b);
    }
    return nullptr;
}

void ZCMeshNode::PickSubstitute() {
    // One pick serves the whole model: a mesh that finds one already made leaves it alone. Within
    // a mesh the loop runs on, so the last slot whose pick differs is the one recorded.
    if (!m_pOwner || m_pOwner->m_bSubstitutePicked) return;
    for (DWORD i = 0; i < m_cMaterials && i < m_VoTextureID.size(); ++i) {
        const int32_t tex = m_VoTextureID[i];
        const int32_t pick = TextureMgr.PickSubstitute(tex);
        if (pick != tex) {
            m_pOwner->m_bSubstitutePicked = 1;
            m_pOwner->m_iSubstitutedTexture = tex;
            m_pOwner->m_iSubstituteTexture = pick;
        }
    }
}
