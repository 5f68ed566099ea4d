#pragma once
// One skinned mesh of a loaded model: the mesh library's skin mesh, made
// ready for the device's vertex blending (bone combinations), or for
// software skinning when that conversion fails, or kept plain when the mesh
// has no bones; its materials and texture slots; its bones' frames.
#include <cstdint>
#include <string>
#include <vector>

#include "anim/skin/CFrameNode.h"
#include "platform/d3dx/D3DXSkinMesh.h"

class ZCMeshNode : public ZCObject {
public:
    ZCMeshNode();
    ~ZCMeshNode() override;
    void Release() override;  // frees everything below

    // Reads one skin mesh; throws a ZCException on failure (after a console line).
    void Load(xfile::IDirectXFileData* object, pgfx::GfxDevice* device);
    // Sets the owner and finds each bone's frame; the name of the first bone
    // that names no frame, or null when every bone has one.
    const char* BindBones(CSkinMesh* root);
    // Makes the mesh ready for software skinning (what loading does when the
    // blended conversion fails; a benchmark or test may ask for it too):
    // drops any blended mesh, makes the software mesh with minimum weight 0,
    // reads its attribute table and sizes the bone matrices. False when any
    // step fails (the mesh is then not drawn).
    bool PrepareSoftwareSkinning(const pgfx::DWORD* adjacency);
    void PickSubstitute();
    void Render(pgfx::GfxDevice* device);

    pgfx::DWORD BoneCount() const;
    const char* BoneName(pgfx::DWORD bone) const;
    const D3DXBONECOMBINATION* BoneCombinations() const;

    CSkinMesh* m_pOwner = nullptr;
    std::string m_Name;
    ID3DXSkinMesh* pD3DXSkinMesh = nullptr;
    ID3DXMesh* pD3DXBlendedMesh = nullptr;
    std::vector<pgfx::DWORD> rgiAdjacency;
    std::vector<pgfx::D3DMATERIAL8> aMaterial;
    std::vector<pgfx::GfxTexture*> apD3DTexture;
    std::vector<int32_t> m_VoTextureID;
    uint32_t m_cMaterials = 0;
    uint32_t m_cAttributeGroups = 0;
    uint32_t m_cInfluences = 0;
    ID3DXBuffer* pBoneNamesBuf = nullptr;
    std::vector<D3DXMATRIX> aBoneOffsetMatrix;
    ID3DXBuffer* pBoneCombinationBuf = nullptr;
    std::vector<ZCFrameNode*> pBoneMirrorFrame;
    uint8_t m_bSoftware = 0;
    ID3DXMesh* pD3DXSoftwareMesh = nullptr;
    uint32_t m_cAttrTable = 0;
    std::vector<D3DXATTRIBUTERANGE> Soft_pAttrTable;
    std::vector<D3DXMATRIX> Soft_BoneMatrices;

private:
    void RenderSoftware(pgfx::GfxDevice* device);
    void RenderBlended(pgfx::GfxDevice* device);
    void RenderUnskinned(pgfx::GfxDevice* device);
    int32_t TextureOf(pgfx::DWORD attrib) const;
};
