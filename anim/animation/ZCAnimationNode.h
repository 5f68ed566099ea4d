#pragma once
// The parent node of a loaded file's animation sets and animations.
#include "anim/skin/CFrameNode.h"

class ZCAnimationNode : public ZCObject {
public:
    ZCAnimationNode();
    ~ZCAnimationNode() override;
};
