#pragma once
// The animation sets stored inside a skinned-model file: a tree under the
// model's animation root (sets under the root, animations under their set),
// each animation with its key arrays and the frame it drives, bound by name
// after loading. Nothing samples this tree; the playable animations are the
// binary ones (SkinAnimation.h).
#include <cstdint>
#include <string>
#include <vector>

#include "anim/skin/CFrameNode.h"

namespace xfile {
class IDirectXFileObject;
}

struct ZCVectorKey {
    uint32_t time;
    float x, y, z;
};
struct ZCQuaternionKey {
    uint32_t time;
    float x, y, z, w;  // the file stores w first
};
struct ZCMatrixKey {
    uint32_t time;
    float m[16];
};

class ZCAnimationNode : public ZCObject {
public:
    ZCAnimationNode();
    ~ZCAnimationNode() override;
    void Release() override;  // frees the four key arrays, then deletes all children

    // Reads one child of an Animation: a frame reference or an animation key;
    // other objects are skipped. Throws a ZCException on malformed data.
    void AddChildObject(xfile::IDirectXFileObject* child);
    // This node and every descendant with a frame name: frame = the root's
    // frame of that name (null when none).
    void BindFrames(ZCFrameNode* root);

    std::string m_Name;
    std::vector<ZCVectorKey> aPositionKey;
    uint32_t m_cPositionKeys = 0;
    std::vector<ZCVectorKey> aScaleKey;
    uint32_t m_cScaleKeys = 0;
    std::vector<ZCQuaternionKey> aRotationKey;
    uint32_t m_cRotationKeys = 0;
    std::vector<ZCMatrixKey> aMatrixKey;
    uint32_t m_cMatrixKeys = 0;
    std::string m_FrameName;
    ZCFrameNode* m_pFrame = nullptr;

private:
    void FreeKeys();
    bool m_bHasFrameRef = false;
    bool m_bKeys[4] = {};  // rotation, scale, position and matrix blocks read
};
