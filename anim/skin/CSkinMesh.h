#pragma once
// The root frame of one loaded skinned-model file, with the per-file extras:
// its path, its animation sets, the shared animation list, the random
// texture substitute picked for it and the texture overrides that each
// character writes just before it is drawn (the tree is shared).
#include <cstdint>

#include "anim/skin/CFrameNode.h"

class ZCAnimationNode;
struct strSkinMeshVoAnimationSet;
struct ZSkinMeshVoAnimation;

class CSkinMesh : public ZCFrameNode {
public:
    static constexpr int kPathSize = 256;

    CSkinMesh();
    ~CSkinMesh() override;

    // Reads the whole file; false on failure (the caller destroys the object).
    bool Load(const char* path, pgfx::GfxDevice* device);

    ZCAnimationNode* m_pAnimationRoot = nullptr;
    int32_t m_iHiddenTexture = -1;
    int32_t m_iSwapFrom = 0;
    int32_t m_iSwapTo = 0;
    uint8_t m_bSubstitutePicked = 0;
    int32_t m_iSubstituteTexture = 0;
    int32_t m_iSubstitutedTexture = 0;
    char m_szPath[kPathSize] = {};
    strSkinMeshVoAnimationSet* m_pSharedSets = nullptr;
    ZSkinMeshVoAnimation* m_pAnimations = nullptr;
};
