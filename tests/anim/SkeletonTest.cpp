// The per-character skeleton on small rigs: the pre-order table, the
// case-blind lookup, blending at both ends, the rest world with the mirror
// at the root, the reach of a chain, reference points, posing a chain onto
// its targets, physics records, and the save block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "anim/skeleton/ZMojSzkielet.h"
#include "core/base/Base.h"
#include "core/engine/CharacterHit.h"
#include "platform/fs/FileSystem.h"
#include "tests/anim/SkinTestSupport.h"

namespace {

using namespace skintest;

D3DXVECTOR3 At(const D3DXMATRIX& m) { return {m._41, m._42, m._43}; }

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class Skeleton : public SkinData {
protected:
    void SetUp() override {
        SkinData::SetUp();
        model = new CSkinMesh;
        ASSERT_TRUE(model->Load("skin\\rig.x", &dev)) << Lines();
        skeleton.Build(this, model);
    }
    void TearDown() override {
        skeleton.Destroy();
        delete model;
        SkinData::TearDown();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (ZMojNodes* n : skeleton.m_tNodes) out.push_back(n->frame->m_szName);
        return out;
    }
    CSkinMesh* model = nullptr;
    ZMojSzkielet skeleton;
};

TEST_F(Skeleton, PreOrderTableNamedBonesAndLookup) {
    EXPECT_EQ(skeleton.m_pOwner, this);
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "Scene_Root", "Bip01", "Bip01_L_Thigh", "Bip01_L_Calf",
                                                 "Bip01_R_Thigh", "Bip01_Spine", "Bip01_L_UpperArm",
                                                 "Bip01_R_UpperArm", "Bip01_Neck", "Bip01_Head", "Bip01_HeadTop"}));
    EXPECT_EQ(skeleton.m_uBoneCount, 12u);
    EXPECT_EQ(skeleton.m_pRoot->frame, model);
    ZMojNodes* spine = skeleton.FindBone("BIP01_spine");
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->childCount, 3);
    EXPECT_EQ(spine->parent, skeleton.FindBone("Bip01"));
    EXPECT_EQ(skeleton.m_pNamed[ZMojSzkielet::Spine], spine);
    EXPECT_EQ(skeleton.m_pNamed[ZMojSzkielet::LUpperArm], skeleton.FindBone("Bip01_L_UpperArm"));
    EXPECT_EQ(skeleton.m_pNamed[ZMojSzkielet::Mauser], nullptr) << "a named bone the model lacks";
    EXPECT_EQ(skeleton.FindBone(""), nullptr);
    EXPECT_EQ(skeleton.FindBone(nullptr), nullptr);
    EXPECT_FLOAT_EQ(skeleton.GetReach(), 50 + 20 + 25 + 5 + 12) << "the longest chain: up to the head top";
}

TEST_F(Skeleton, BindingsBlendingAndWorlds) {
    skeleton.BindAnimationTargets();
    ZMojNodes* spine = skeleton.FindBone("Bip01_Spine");
    EXPECT_EQ(spine->frame->m_pAnimTarget, &spine->local);
    EXPECT_FLOAT_EQ(spine->local._42, 20.0f);
    skeleton.BindDrawMatrices();
    EXPECT_EQ(spine->frame->m_pWorldMatrix, &spine->world);
    // Blend from the rest pose to a turned, moved target.
    skeleton.SnapshotPose();
    skeleton.BindBlendTargets();
    EXPECT_EQ(spine->frame->m_pAnimTarget, &spine->blendTarget);
    D3DXMatrixRotationY(&spine->blendTarget, 1.0f);
    spine->blendTarget._41 = 4;
    skeleton.BlendPose(0);
    EXPECT_NEAR(spine->local._11, 1.0f, 1e-6f);
    EXPECT_NEAR(spine->local._42, 20.0f, 1e-5f);
    skeleton.BlendPose(1);
    EXPECT_NEAR(spine->local._11, std::cos(1.0f), 1e-5f);
    EXPECT_NEAR(spine->local._41, 4.0f, 1e-5f);
    EXPECT_NEAR(spine->local._42, 0.0f, 1e-5f);
    skeleton.BlendPose(0.5f);
    EXPECT_NEAR(spine->local._11, std::cos(0.5f), 1e-5f);
    EXPECT_NEAR(spine->local._41, 2.0f, 1e-5f);
    // World: local x parent's world from a given root matrix.
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 100, 0, 7);
    skeleton.UpdateWorld(place);
    ZMojNodes* neck = skeleton.FindBone("Bip01_Neck");
    const D3DXVECTOR3 p = At(neck->world);
    // Bip01 at 50, the spine half way to (4, 0, 0), the neck 25 above it.
    EXPECT_NEAR(p.y, 50 + 10 + 25, 1e-4f);
    EXPECT_NEAR(p.x, 100 + 2, 1e-4f);
    EXPECT_NEAR(p.z, 7.0f, 1e-4f);
    skeleton.UpdateTargetWorld(place);
    EXPECT_NEAR(At(neck->targetWorld).x, 104.0f, 1e-4f) << "the target pose";
}

TEST_F(Skeleton, RestWorldHasTheMirrorAtTheRoot) {
    model->FindFrame("Bip01")->m_RestTransform._43 = 3;  // off the mirror plane
    skeleton.ComputeRestWorld();
    ExpectNear(At(skeleton.FindBone("Bip01")->world), {0, 50, -3}, 1e-5f, "z mirrored");
    ExpectNear(At(skeleton.FindBone("Bip01_L_Calf")->world), {-10, 30, -3}, 1e-5f, "calf");
    EXPECT_FLOAT_EQ(skeleton.m_pRoot->world._33, -1.0f);
}

TEST_F(Skeleton, ReferencePointsAndUpVectors) {
    ASSERT_TRUE(skeleton.ComputeBodyAxes());
    // Bip01's first child, the left thigh, lies along -x: of the body axes
    // (forward, up, side) forward and up are both square to it, and the tie
    // goes to up; its reference point is the point on the circle around its
    // offset that lies straight up from the thigh.
    ZMojNodes* thigh = skeleton.FindBone("Bip01_L_Thigh");
    EXPECT_EQ(thigh->axisSelector, 1);
    const D3DXVECTOR3 r = thigh->referencePoint;
    EXPECT_NEAR(r.x, -10.0f, 1e-3f);
    EXPECT_GT(r.y, 0.5f);
    EXPECT_NEAR(r.z / r.y, 0.0f, 0.02f) << "within a degree of straight up";
    // The spine's first child, the left upper arm, off to the side and up:
    // the side axis is the most square to it? No: forward (0 along it).
    EXPECT_EQ(skeleton.FindBone("Bip01_L_UpperArm")->axisSelector, 0);
    // Bones that are no first child keep their initial values.
    EXPECT_EQ(skeleton.FindBone("Bip01_R_Thigh")->referencePoint, D3DXVECTOR3(0, 50, 0));
    skeleton.ComputeUpVectors();
    const D3DXVECTOR3 up = skeleton.FindBone("Bip01_Neck")->upVector;
    EXPECT_NEAR(up.y, 0.0f, 1e-3f) << "square to its offset (straight up)";

    CSkinMesh chain;
    ASSERT_TRUE(chain.Load("skin\\chain.x", &dev));
    ZMojSzkielet s;
    s.Build(nullptr, &chain);
    EXPECT_FALSE(s.ComputeBodyAxes()) << "no arms or thighs";
    for (ZMojNodes* n : s.m_tNodes) {
        EXPECT_EQ(n->referencePoint, D3DXVECTOR3(0, 50, 0));
        EXPECT_EQ(n->axisSelector, 0);
    }
}

TEST_F(Skeleton, PoseFromTargetsPutsTheChainOnItsTargets) {
    skeleton.ComputeRestWorld();
    skeleton.ComputeBodyAxes();
    // The spine chain bent forward: each bone's target off its rest place.
    const std::pair<const char*, D3DXVECTOR3> targets[] = {{"", {5, 0, 0}},
                                                           {"Scene_Root", {5, 0, 0}},
                                                           {"Bip01", {5, 50, 0}},
                                                           {"Bip01_L_Thigh", {-5, 50, 0}},
                                                           {"Bip01_L_Calf", {-5, 32, 12}},
                                                           {"Bip01_R_Thigh", {15, 50, 0}},
                                                           {"Bip01_Spine", {5, 70, 0}},
                                                           {"Bip01_L_UpperArm", {-15, 90, 0}},
                                                           {"Bip01_R_UpperArm", {25, 90, 0}},
                                                           {"Bip01_Neck", {5, 95, 0}},
                                                           {"Bip01_Head", {5, 93, 19}},
                                                           {"Bip01_HeadTop", {5, 100, 29}}};
    for (const auto& [name, t] : targets) {
        ZMojNodes* n = *name ? skeleton.FindBone(name) : skeleton.m_pRoot;
        ASSERT_NE(n, nullptr) << name;
        n->targetPosition = {t.x, t.y, -t.z};  // the targets are in the mirrored space the worlds come out in
    }
    skeleton.PoseFromTargets();
    // Bones under a bone of one child are aimed at their targets; the spine
    // has three, so its children keep their rest directions (the neck's
    // target lies on it).
    for (const char* name : {"Bip01_Neck", "Bip01_Head", "Bip01_HeadTop", "Bip01_L_Calf", "Bip01_L_Thigh"}) {
        ZMojNodes* n = skeleton.FindBone(name);
        ExpectNear(n->WorldPosition(), n->targetPosition, 0.05f, name);
    }
}

TEST_F(Skeleton, PoseFromTargetsPutsTheRootOnItsTargetAwayFromTheOrigin) {
    skeleton.ComputeRestWorld();
    skeleton.ComputeBodyAxes();
    // A body lying far from the origin: the whole chain moved with its root.
    const D3DXVECTOR3 at(200, 3, -3500);
    for (ZMojNodes* n : skeleton.m_tNodes) n->targetPosition = n->WorldPosition() + at;
    skeleton.PoseFromTargets();
    EXPECT_EQ(skeleton.m_pRoot->WorldPosition(), at);
    EXPECT_EQ(skeleton.m_pRoot->world._33, -1.0f) << "still mirrored";
    for (const char* name : {"Bip01", "Bip01_Neck", "Bip01_HeadTop", "Bip01_L_Calf"}) {
        ZMojNodes* n = skeleton.FindBone(name);
        ExpectNear(n->WorldPosition(), n->targetPosition, 0.05f, name);
    }
}

TEST_F(Skeleton, PhysicsRecordsAndTheirFile) {
    const std::string longPart(200, 'p');
    dir.write("physics.txt", "Bip01_Head 1 7.5 glowa\r\nbip01_spine 1 12 tulow\r\nnobody 1 3 x\r\nBip01_Neck 0\r\n"
                             "Bip01_L_Calf 1 4 " + longPart + "\r\n");
    skeleton.FindBone("Bip01_Neck")->hasSphere = 1;
    skeleton.FindBone("Bip01_Neck")->referencePoint = {1, 2, 3};
    EXPECT_FALSE(skeleton.LoadPhysics("missing.txt"));
    EXPECT_FALSE(skeleton.LoadPhysics(nullptr));
    ASSERT_TRUE(skeleton.LoadPhysics("physics.txt"));
    ZMojNodes* head = skeleton.FindBone("Bip01_Head");
    EXPECT_EQ(head->hasSphere, 1);
    EXPECT_FLOAT_EQ(head->radius, 7.5f);
    EXPECT_STREQ(head->bodyPart, "glowa");
    EXPECT_STREQ(skeleton.FindBone("Bip01_Spine")->bodyPart, "tulow");
    ZMojNodes* neck = skeleton.FindBone("Bip01_Neck");
    EXPECT_EQ(neck->hasSphere, 0) << "missing words read as 0";
    EXPECT_EQ(neck->referencePoint, D3DXVECTOR3(0, 50, 0));
    EXPECT_EQ(std::string(skeleton.FindBone("Bip01_L_Calf")->bodyPart), std::string(131, 'p')) << "cut to the field";
}

TEST_F(Skeleton, SaveBlockRoundTripsAndAShortBlockChangesNothing) {
    skeleton.BindAnimationTargets();
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 1, 2, 3);
    skeleton.UpdateWorld(place);
    FILE* f = pfs::Open("skel.bin", "wb");
    ASSERT_TRUE(f);
    ASSERT_TRUE(skeleton.SaveGame(f));
    std::fclose(f);
    EXPECT_EQ(dir.read("skel.bin").size(), skeleton.m_uBoneCount * 128u);
    ZMojSzkielet other;
    other.Build(nullptr, model);
    f = pfs::Open("skel.bin", "rb");
    ASSERT_TRUE(other.LoadGame(f));
    std::fclose(f);
    for (size_t i = 0; i < other.m_tNodes.size(); ++i)
        EXPECT_EQ(std::memcmp(&other.m_tNodes[i]->world, &skeleton.m_tNodes[i]->world, 64), 0) << i;
    dir.write("short.bin", dir.read("skel.bin").substr(0, 1000));
    other.m_tNodes[0]->world._11 = 42;
    f = pfs::Open("short.bin", "rb");
    EXPECT_FALSE(other.LoadGame(f));
    std::fclose(f);
    EXPECT_FLOAT_EQ(other.m_tNodes[0]->world._11, 42.0f) << "unchanged";
}

}  // namespace

namespace {

TEST_F(Skeleton, SegmentsAgainstBoneSpheres) {
    skeleton.ComputeRestWorld();
    BonePhysics head, neck, calf;
    head.sphere = neck.sphere = calf.sphere = 1;
    head.radius = neck.radius = 2;
    calf.radius = 3;
    StrCopy(head.bodyPart, "glowa");
    StrCopy(neck.bodyPart, "szyja");
    std::memset(calf.bodyPart, 'c', 131);  // longer than the hit's field
    skeleton.SetBonePhysics("Bip01_Head", head);
    skeleton.SetBonePhysics("Bip01_Neck", neck);
    skeleton.SetBonePhysics("Bip01_L_Calf", calf);
    // Neck at (0, 95, 0), head at (0, 100, 0), the bridge sphere between.
    struct Case {
        const char* what;
        D3DXVECTOR3 a, b;
        bool hit;
        const char* bone;
        float fraction;
    };
    const Case cases[] = {
        {"through the head", {0, 100, -50}, {0, 100, 50}, true, "Bip01_Head", 0.48f},
        {"down through head, bridge and neck: the head first", {0, 130, 0}, {0, 80, 0}, true, "Bip01_Head", 0.56f},
        {"up through them: the neck first", {0, 80, 0}, {0, 130, 0}, true, "Bip01_Neck", 0.26f},
        {"between thigh and calf: the thigh has no sphere, no bridge", {-10, 40, -50}, {-10, 40, 50}, false, "", 0},
        {"past everything", {50, 0, -50}, {50, 0, 50}, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CharacterHit hit;
        EXPECT_EQ(skeleton.IntersectSegment(c.a, c.b, hit), c.hit);
        EXPECT_EQ(hit.hit, c.hit ? 1 : 0);
        if (!c.hit) continue;
        EXPECT_STREQ(hit.boneName, c.bone);
        EXPECT_NEAR(hit.distance, c.fraction, 1e-4f);
        const D3DXVECTOR3 p = c.a + (c.b - c.a) * c.fraction;
        EXPECT_NEAR(hit.point.y, p.y, 1e-3f);
        EXPECT_NEAR(hit.point.z, p.z, 1e-3f);
    }
    // A nearer hit already in the record is kept.
    CharacterHit hit;
    hit.hit = 1;
    hit.distance = 0.1f;
    StrCopy(hit.boneName, "earlier");
    EXPECT_FALSE(skeleton.IntersectSegment({0, 100, -50}, {0, 100, 50}, hit));
    EXPECT_STREQ(hit.boneName, "earlier");
    // With a sphere on the thigh the bridge to the calf is there, named for the calf.
    BonePhysics thigh;
    thigh.sphere = 1;
    thigh.radius = 3;
    skeleton.SetBonePhysics("Bip01_L_Thigh", thigh);
    CharacterHit bridge;
    ASSERT_TRUE(skeleton.IntersectSegment({-10, 40, -50}, {-10, 40, 50}, bridge));
    EXPECT_STREQ(bridge.boneName, "Bip01_L_Calf");
    EXPECT_EQ(std::string(bridge.bodyPart), std::string(127, 'c')) << "cut to the hit's field";
}

}  // namespace
