#pragma once
// A small rig for rag-doll tests: a frame tree with the bones the pose
// reads, a skeleton built on it, bone positions set by hand (both matrix
// sets), and a character object that owns the skeleton. The default pose is
// a T-pose: arms straight out along x, legs straight down, the head tilted
// forward.
#include <map>
#include <string>

#include "anim/character/ZCharacterObject.h"
#include "anim/skeleton/ZMojSzkielet.h"
#include "anim/skin/CFrameNode.h"
#include "anim/skin/CSkinMesh.h"
#include "platform/d3dx/math/D3DXMath.h"

namespace ragdolltest {

using Pose = std::map<std::string, D3DXVECTOR3>;

inline Pose TPose() {
    return {
        {"Bip01_Spine", {0, 60, 0}},       {"Bip01_Neck", {0, 90, 0}},       {"Bip01_Head", {0, 93, 4}},
        {"Bip01_HeadTop", {0, 111, 28}},   {"Bip01_L_Thigh", {-9, 50, 0}},   {"Bip01_R_Thigh", {9, 50, 0}},
        {"Bip01_L_Calf", {-9, 28, 0}},     {"Bip01_R_Calf", {9, 28, 0}},     {"Bip01_L_Foot", {-9, 6, 0}},
        {"Bip01_R_Foot", {9, 6, 0}},       {"Bip01_L_UpperArm", {-18, 85, 0}}, {"Bip01_R_UpperArm", {18, 85, 0}},
        {"Bip01_L_Forearm", {-40, 85, 0}}, {"Bip01_R_Forearm", {40, 85, 0}}, {"Bip01_L_Hand", {-60, 85, 0}},
        {"Bip01_R_Hand", {60, 85, 0}},
    };
}

// The sample soldier's rest pose: arms hanging at his sides, elbows and
// hands a little forward, knees a little bent.
inline Pose SoldierPose() {
    return {
        {"Bip01_Spine", {0, 58.75f, 0}},   {"Bip01_Neck", {0, 87.24f, 0}},   {"Bip01_Head", {0, 93.74f, 0}},
        {"Bip01_HeadTop", {0, 110, 0}},    {"Bip01_L_Thigh", {-9, 50, 0}},   {"Bip01_R_Thigh", {9, 50, 0}},
        {"Bip01_L_Calf", {-9, 28, 5}},     {"Bip01_R_Calf", {9, 28, 5}},     {"Bip01_L_Foot", {-9, 8, 0}},
        {"Bip01_R_Foot", {9, 8, 0}},       {"Bip01_L_UpperArm", {-19, 85, 0}}, {"Bip01_R_UpperArm", {19, 85, 0}},
        {"Bip01_L_Forearm", {-21, 61, 1}}, {"Bip01_R_Forearm", {21, 61, 1}}, {"Bip01_L_Hand", {-21, 39, 4}},
        {"Bip01_R_Hand", {21, 39, 4}},
    };
}

// The T-pose with the bones only the write-back drives: clavicles, pelvis,
// upper spine, a finger and a toe (each with a child) on both sides, and a
// pack on the back that no row of the write-back names.
inline Pose WriteBackPose() {
    Pose p = TPose();
    p.insert({{"Bip01_L_Finger0", {-65, 85, 0}}, {"Bip01_L_Finger0Nub", {-68, 85, 0}},
              {"Bip01_R_Finger0", {65, 85, 0}},  {"Bip01_R_Finger0Nub", {68, 85, 0}},
              {"Bip01_L_Toe0", {-9, 0, 6}},      {"Bip01_L_Toe0Nub", {-9, 0, 9}},
              {"Bip01_R_Toe0", {9, 0, 6}},       {"Bip01_R_Toe0Nub", {9, 0, 9}},
              {"Bip01_L_Clavicle", {-6, 86, 0}}, {"Bip01_R_Clavicle", {6, 86, 0}},
              {"Bip01_Pelvis", {0, 52, 0}},      {"Bip01_Spine1", {0, 74, 0}},
              {"Bip01_Pack", {0, 80, -10}}});
    return p;
}

// Parent of each bone; the head top is the head's only child.
inline const char* ParentOf(const std::string& bone) {
    static const std::map<std::string, const char*> parents = {
        {"Bip01_Spine", ""},          {"Bip01_Neck", "Bip01_Spine"},      {"Bip01_Head", "Bip01_Neck"},
        {"Bip01_HeadTop", "Bip01_Head"}, {"Bip01_L_Thigh", ""},           {"Bip01_R_Thigh", ""},
        {"Bip01_L_Calf", "Bip01_L_Thigh"}, {"Bip01_R_Calf", "Bip01_R_Thigh"}, {"Bip01_L_Foot", "Bip01_L_Calf"},
        {"Bip01_R_Foot", "Bip01_R_Calf"}, {"Bip01_L_UpperArm", "Bip01_Neck"}, {"Bip01_R_UpperArm", "Bip01_Neck"},
        {"Bip01_L_Forearm", "Bip01_L_UpperArm"}, {"Bip01_R_Forearm", "Bip01_R_UpperArm"},
        {"Bip01_L_Hand", "Bip01_L_Forearm"}, {"Bip01_R_Hand", "Bip01_R_Forearm"},
        {"Bip01_L_Finger0", "Bip01_L_Hand"}, {"Bip01_L_Finger0Nub", "Bip01_L_Finger0"},
        {"Bip01_R_Finger0", "Bip01_R_Hand"}, {"Bip01_R_Finger0Nub", "Bip01_R_Finger0"},
        {"Bip01_L_Toe0", "Bip01_L_Foot"},   {"Bip01_L_Toe0Nub", "Bip01_L_Toe0"},
        {"Bip01_R_Toe0", "Bip01_R_Foot"},   {"Bip01_R_Toe0Nub", "Bip01_R_Toe0"},
        {"Bip01_L_Clavicle", "Bip01_Neck"}, {"Bip01_R_Clavicle", "Bip01_Neck"},
        {"Bip01_Pelvis", ""},               {"Bip01_Spine1", "Bip01_Spine"},
        {"Bip01_Pack", "Bip01_Spine1"},
    };
    auto it = parents.find(bone);
    return it == parents.end() ? "" : it->second;
}

class Rig {
public:
    // The bones of `pose` (those named in `omit` left out, with their
    // children) under a root frame "Scene_Root".
    explicit Rig(const Pose& pose = TPose(), const std::string& omit = "") {
        model.SetName("Scene_Root");
        std::map<std::string, ZCFrameNode*> frames;
        // Parents before children: insert in passes until every bone is placed.
        for (int pass = 0; pass < 8; ++pass)
            for (const auto& [name, at] : pose) {
                if (frames.count(name) || name == omit) continue;
                const std::string parent = ParentOf(name);
                ZCFrameNode* p = parent.empty() ? &model : (frames.count(parent) ? frames[parent] : nullptr);
                if (!p) continue;
                auto* f = new ZCFrameNode;
                f->SetName(name.c_str());
                p->AddChild(f);
                frames[name] = f;
            }
        owner.m_pSkeleton = new ZMojSzkielet;
        owner.m_pSkeleton->Build(&owner, &model);
        Place(pose);
    }
    ~Rig() { owner.m_pModel = nullptr; }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Bone positions of both matrix sets.
    void Place(const Pose& pose) {
        for (const auto& [name, at] : pose) Move(name.c_str(), at, 0), Move(name.c_str(), at, 1);
    }
    void Move(const char* bone, const D3DXVECTOR3& at, int set) {
        ZMojNodes* n = owner.m_pSkeleton->FindBone(bone);
        if (!n) return;
        D3DXMATRIX& m = set == 1 ? n->targetWorld : n->world;
        m._41 = at.x, m._42 = at.y, m._43 = at.z;
    }

    CSkinMesh model;
    ZCharacterObject owner;
};

}  // namespace ragdolltest
