#include "anim/animation/ZCAnimationNode.h"

#include "anim/skin/SkinTags.h"

ZCAnimationNode::ZCAnimationNode() { skintags::Add("ZCAnimationNode"); }

ZCAnimationNode::~ZCAnimationNode() {
    DeleteChildren();
    skintags::Remove("ZCAnimationNode");
}
