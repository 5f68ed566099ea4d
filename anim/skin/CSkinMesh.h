#pragma once
// The root frame of one loaded skinned-model file, with the per-file extras:
// its path, its animation sets, the shared animation list, the random
// texture substitute picked for it and the texture overrides that each
// character writes just before it is drawn (the tree is shared).
#include <cstdint>

#include "anim/skin/CFrameNode.h"

namespace xfile {
class IDirectXFileData;
}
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

    // --- the file's animation sets (CSkinMeshAnimation.cpp) -------------------
    // Called by the frame loader for AnimationSet and Animation objects;
    // throw a ZCException on malformed data.
    void LoadAnimationSet(ZCAnimationNode* root, xfile::IDirectXFileData* object);
    void LoadAnimation(ZCAnimationNode* root, xfile::IDirectXFileData* object, ZCAnimationNode* parent);

    // --- the binary animations (CSkinMeshAnimation.cpp) ------------------------
    // Reads one binary animation file (a game path) into a record at the front
    // of the list; false only when the file cannot be opened. A track whose
    // key count is negative or more than the rest of the file holds ends the
    // reading ("Bad animation track ..." on the console and in "!error.txt");
    // the tracks before it stay.
    bool LoadBinAnimation(const char* path);
    // Writes each track's pose at `ticks` into its target frame for this
    // model's slot; clears `endReached` when a track has not reached its end
    // (the caller sets it first).
    void SampleAnimation(uint32_t ticks, const ZSkinMeshVoAnimation* animation, bool loop, bool& endReached);
    void FreeBinAnimations();
    // The first animation of the list with this name (any case); null for none.
    ZSkinMeshVoAnimation* FindAnimation(const char* name) const;
    bool HasAnimation(const char* name) const { return FindAnimation(name) != nullptr; }
    // "animations_desc.txt": per line the name, pitch, yaw and roll in
    // degrees and the ticks per second. False when the file cannot be opened.
    bool LoadAnimationsDesc(const char* path);

    // --- sharing (SkinMeshRegistry.cpp) --------------------------------------
    // Occupies the first free slot of the set list and points every track's
    // target of that slot at this model's frame of its name.
    void JoinAnimationSet(strSkinMeshVoAnimationSet* set);
    // Frees this model's animation data or its share of it.
    void ReleaseAnimations();
    // This model's slot in its set list, 0 when it shares with nobody.
    int Slot() const;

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
