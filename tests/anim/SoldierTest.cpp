// The sample soldier of the build's data folder, text and binary: the frame
// tree and bone names the skeleton and rag-doll look for, a rest pose that
// agrees with the rag-doll's write-back, the spine's side axis, at most four
// bones a face, blended on the device, every texture found.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "anim/animation/SkinAnimation.h"
#include "anim/skeleton/ZMojSzkielet.h"
#include "core/engine/CharacterHit.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "platform/fs/FileSystem.h"
#include "tests/anim/SkinTestSupport.h"

namespace {

using namespace skintest;
namespace fs = std::filesystem;

// The path has to be absolute, because the fixtures make this folder the current directory and the
// socket test later opens a file through the same path.
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";

// Each test runs once for each model file named in the instantiation below, on a freshly loaded
// model. The texture and effect managers, the data root and the current directory are global, so
// SetUp points them at this fixture and TearDown has to undo all of it.
class Soldier : public ::testing::TestWithParam<const char*> {
protected:
    // The skip comes before anything global is touched. GoogleTest still calls TearDown after a
    // skip, and an empty `previous` tells it there that nothing needs undoing.
    void SetUp() override {
        if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "zolnierz.x"))
            GTEST_SKIP() << "needs the sample data in " << kData;
        previous = fs::current_path();
        fs::current_path(kData);
        pfs::SetDataRoot(kData.string().c_str());
        Console::Reset();
        // Both managers need the device before the model is loaded, since loading the model brings
        // in its textures.
        TextureMgr.SetDevice(&dev);
        g_EffectMgr.SetDevice(&dev);
        TextureMgr.ReadSubstitutes();
        TextureMgr.Init();
        root = new CSkinMesh;
        loaded = root->Load((std::string("models\\postacie\\zolnierz\\") + GetParam()).c_str(), &dev);
        // Rest world of every frame, the mirror applied at the root.
        D3DXMATRIX mirror;
        // The mirror stands in as the root's parent, so it is applied last: a frame that composes
        // to z = -5 in the file ends up at z = +5 in `world`.
        D3DXMatrixScaling(&mirror, 1, 1, -1);
        // A lambda held in `auto` cannot name itself, so the recursion goes through std::function.
        // Vectors are rows here, which is why a frame's own transform is the left factor and its
        // parent's world the right one; swapping them would turn the offsets about the wrong
        // origin.
        std::function<void(ZCFrameNode*, const D3DXMATRIX&)> walk = [&](ZCFrameNode* f, const D3DXMATRIX& parent) {
            D3DXMATRIX w;
            D3DXMatrixMultiply(&w, &f->m_RestTransform, &parent);
            // Frames are filed by name, so a second frame of the same name would overwrite the
            // first.
            world[f->m_szName] = w;
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c), w);
        };
        walk(root, mirror);
    }
    // The model goes first, while the textures and the device it was loaded with are still there.
    // After a skip `root` is still null and the delete does nothing.
    void TearDown() override {
        delete root;
        if (!previous.empty()) {
            TextureMgr.DeleteAll();
            TextureMgr.Shutdown();
            TextureMgr.SetDevice(nullptr);
            g_EffectMgr.SetDevice(nullptr);
            fs::current_path(previous);
            pfs::SetDataRoot(previous.string().c_str());
        }
    }
    // Reads the position from the translation row of the frame's rest world. A wrong name is
    // reported but does not stop the test, and the lookup then adds an entry under that name, so
    // the numbers that follow such a failure mean nothing.
    D3DXVECTOR3 At(const char* frame) {
        EXPECT_TRUE(world.count(frame)) << frame;
        const D3DXMATRIX& m = world[frame];
        return {m._41, m._42, m._43};
    }

    // The managers hold a pointer to this device, so TearDown has to clear it from them before the
    // fixture is destroyed.
    RecordingDevice dev;
    CSkinMesh* root = nullptr;
    // Kept instead of asserted in SetUp, so each test has to open by asserting it before it trusts
    // `root` or `world`.
    bool loaded = false;
    // Rest-pose world matrices by frame name, with z already mirrored.
    std::map<std::string, D3DXMATRIX> world;
    // The directory to go back to; while it is empty, SetUp has changed nothing global.
    fs::path previous;
};

// Compares axis by axis, so two points may lie up to about 0.035 apart along the diagonal and
// still pass. The model is 110 units tall.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 0.02f) << what;
    EXPECT_NEAR(a.y, b.y, 0.02f) << what;
    EXPECT_NEAR(a.z, b.z, 0.02f) << what;
}

// Gives `a` at t = 0 and `b` at t = 1: between heights 50 and 90, t = 0.25 gives 60.
D3DXVECTOR3 Lerp(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float t) { return a + (b - a) * t; }

TEST_P(Soldier, FrameTreeAndNamedBones) {
    ASSERT_TRUE(loaded) << Lines();
    // The string leaves four brackets open, from the clavicle to the hand, so that the caller can
    // add more children to the hand. The left arm is closed at once with four brackets; the right
    // hand first gets the rifle as a second child.
    const std::string arm = "Bip01_%_Clavicle[Bip01_%_UpperArm[Bip01_%_Forearm[Bip01_%_Hand[Bip01_%_Finger0[Bip01_%_"
                            "Finger0Tip]";
    // Takes the pattern by value, so the same pattern can be filled in for the left side and then
    // for the right.
    auto side = [](std::string s, char c) {
        for (char& x : s)
            if (x == '%') x = c;
        return s;
    };
    const std::string leg = "Bip01_%_Thigh[Bip01_%_Calf[Bip01_%_Foot[Bip01_%_Toe0[Bip01_%_Toe0Tip]]]]";
    // The seven brackets after "mauser" close the right hand, forearm, upper arm and clavicle,
    // then the neck, Spine1 and the spine, which leaves the grenades, the canteen and the legs as
    // children of the pelvis. As the whole tree is compared as one string, the order of siblings
    // counts too.
    const std::string tree = "[Scene_Root[Bip01[Bip01_Pelvis[Bip01_Spine[Bip01_Spine1[Bip01_Neck[Bip01_Head[Bip01_"
                             "HeadTop]," + side(arm, 'L') + "]]]]," + side(arm, 'R') + ",mauser]]]]]]],Granaty,Manierka," +
                             side(leg, 'L') + "," + side(leg, 'R') + "],Bip01_Footsteps]],Zolnierz_Mesh+Zolnierz]";
    EXPECT_EQ(Tree(root), tree);
    for (const char* bone :
         {"Scene_Root", "Bip01", "Bip01_Footsteps", "Bip01_Pelvis", "Bip01_Spine", "Bip01_Spine1", "Bip01_Neck",
          "Bip01_Head", "Bip01_L_Clavicle", "Bip01_L_UpperArm", "Bip01_L_Forearm", "Bip01_L_Hand", "Bip01_L_Finger0",
          "Bip01_R_Clavicle", "Bip01_R_UpperArm", "Bip01_R_Forearm", "Bip01_R_Hand", "Bip01_R_Finger0", "Bip01_L_Thigh",
          "Bip01_L_Calf", "Bip01_L_Foot", "Bip01_L_Toe0", "Bip01_R_Thigh", "Bip01_R_Calf", "Bip01_R_Foot",
          "Bip01_R_Toe0", "mauser"})
        EXPECT_NE(root->FindFrame(bone), nullptr) << bone;
    // The spine has one child, so the rag-doll's pose aims it.
    ZCFrameNode* spine = root->FindFrame("Bip01_Spine");
    // Equal ends mean a list of one child. An empty list would pass as well, but the tree compared
    // above rules that out.
    EXPECT_EQ(spine->m_pFirstChild, spine->m_pLastChild);
}

TEST_P(Soldier, RestPoseAgreesWithTheRagDollWriteBack) {
    ASSERT_TRUE(loaded) << Lines();
    const D3DXVECTOR3 la = At("Bip01_L_UpperArm"), ra = At("Bip01_R_UpperArm");
    const D3DXVECTOR3 lt = At("Bip01_L_Thigh"), rt = At("Bip01_R_Thigh");
    // The midpoints of the upper arms and of the thighs are the two ends of the torso line; the
    // pelvis and both spine bones must sit at fixed fractions of it. Moving a limb joint in the
    // model therefore means moving these bones too.
    const D3DXVECTOR3 shoulders = (la + ra) * 0.5f, hips = (lt + rt) * 0.5f;
    ExpectNear(At("Bip01_Pelvis"), Lerp(hips, shoulders, 0.02f), "pelvis");
    ExpectNear(At("Bip01_Spine"), Lerp(hips, shoulders, 0.25f), "spine");
    ExpectNear(At("Bip01_Spine1"), Lerp(hips, shoulders, 0.53f), "spine1");
    const D3DXVECTOR3 neck = At("Bip01_Neck");
    ExpectNear(neck, shoulders + D3DXVECTOR3(0, 2.24f, 0), "neck");
    // Each clavicle leans slightly to its own side of the middle: with the upper arms at x = -10
    // and +10, the weights 0.58 and 0.42 put the left one at -1.6 and the right one at +1.6.
    ExpectNear(At("Bip01_L_Clavicle"), la * 0.58f + ra * 0.42f, "left clavicle");
    ExpectNear(At("Bip01_R_Clavicle"), la * 0.42f + ra * 0.58f, "right clavicle");
    const D3DXVECTOR3 top = At("Bip01_HeadTop");
    ExpectNear(At("Bip01_Head"), Lerp(neck, top, 0.29f), "head");
    EXPECT_GE(top.y - shoulders.y, 23.0f);
    EXPECT_NEAR(top.y, 110.0f, 0.5f) << "110 tall";
    for (const char* s : {"L", "R"}) {
        const std::string p = std::string("Bip01_") + s + "_";
        const D3DXVECTOR3 hand = At((p + "Hand").c_str()), fore = At((p + "Forearm").c_str());
        // The finger continues the line of the forearm, 5.3 units past the hand, so the direction
        // must have length one before it is scaled.
        D3DXVECTOR3 dir = hand - fore;
        D3DXVec3Normalize(&dir, &dir);
        ExpectNear(At((p + "Finger0").c_str()), hand + dir * 5.3f, "finger");
        const D3DXVECTOR3 foot = At((p + "Foot").c_str());
        ExpectNear(At((p + "Toe0").c_str()), foot + D3DXVECTOR3(0, -7, 6.1f), "toe: below and ahead");
        // With the toe 7 units below the foot, this also fixes the foot's height at about 8.
        EXPECT_NEAR(At((p + "Toe0").c_str()).y, 1.0f, 0.02f);
    }
    // Facing +z with the right hand at +x, feet at the origin.
    EXPECT_GT(ra.x, 0);
    EXPECT_GT(At("Bip01_L_Toe0").z, At("Bip01_L_Foot").z);
    EXPECT_NEAR(At("Bip01_Footsteps").y, 0.0f, 0.01f);
    // The spine's z axis points to his side.
    const D3DXMATRIX& sp = world["Bip01_Spine"];
    // The third row of the matrix is where the bone's own z axis points in the world. The absolute
    // value accepts either side, and a length of one also shows that the bone carries no scale.
    EXPECT_NEAR(std::fabs(sp._31), 1.0f, 1e-4f);
    EXPECT_NEAR(sp._32, 0.0f, 1e-4f);
    EXPECT_NEAR(sp._33, 0.0f, 1e-4f);
}

TEST_P(Soldier, BlendedWithAtMostFourBonesAndEveryTexture) {
    ASSERT_TRUE(loaded) << Lines();
    const auto meshes = Meshes(root);
    ASSERT_EQ(meshes.size(), 1u);
    ZCMeshNode* m = meshes[0];
    EXPECT_EQ(m->m_bSoftware, 0);
    EXPECT_GE(m->m_cInfluences, 2u);
    EXPECT_LE(m->m_cInfluences, 4u);
    // Asks the D3DX mesh itself for its largest count over the faces, as a check beside the number
    // the node keeps.
    DWORD most = 0;
    m->pD3DXSkinMesh->GetMaxFaceInfluences(&most);
    EXPECT_LE(most, 4u);
    // The two files differ in their uniform texture, and the file name tells which one is loaded.
    const bool winter = std::string(GetParam()).find("zima") != std::string::npos;
    std::vector<int32_t> want;
    // The order is part of the test: `want` is compared element by element with the mesh's list,
    // and the checks below use index 0 for the uniform, 2 for the helmet and 3 for the rifle.
    for (const char* t : {winter ? "zolnierz_mundur_zima.tga" : "zolnierz_mundur.tga", "zolnierz_glowa.tga",
                          "zolnierz_helm.tga", "mauser.tga"})
        want.push_back(TextureMgr.GetTexture(t));
    // Without this, the comparison below could pass with the same invalid id on both sides.
    for (int32_t id : want) EXPECT_GT(id, 0);
    EXPECT_EQ(m->m_VoTextureID, want);
    EXPECT_TRUE(TextureMgr.Record(want[2])->transparent) << "the helmet's net is cut out";
    EXPECT_TRUE(TextureMgr.Record(want[3])->weapon) << "the rifle has a weapon companion";
    if (!winter) {
        EXPECT_NE(TextureMgr.Record(want[0])->substitutes, nullptr);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names, so "zolnierz.x" itself
// cannot serve. The names must also be unique: a third file needs a name of its own here, or it
// would become a second "Winter".
INSTANTIATE_TEST_SUITE_P(Files, Soldier, ::testing::Values("zolnierz.x", "zolnierz_zima.x"),
                         [](const auto& info) { return std::string(info.index ? "Winter" : "Field"); });

}  // namespace

// ---- the soldier's animations ----------------------------------------------------

namespace {

using namespace skintest;

// Gets both soldiers from the mesh registry, loads the animations through the field soldier alone
// and lets the tests play them on either one. The registry joins the globals that TearDown has to
// put back.
class SoldierAnimations : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "animations" / "stoi.bin"))
            GTEST_SKIP() << "needs the sample data in " << kData;
        previous = fs::current_path();
        fs::current_path(kData);
        pfs::SetDataRoot(kData.string().c_str());
        Console::Reset();
        TextureMgr.SetDevice(&dev);
        g_EffectMgr.SetDevice(&dev);
        TextureMgr.ReadSubstitutes();
        TextureMgr.Init();
        // The registry needs the device before the first Get, since Get loads the model. Each Get
        // is matched by a Release in TearDown.
        SkinMeshRegistry.SetDevice(&dev);
        field = SkinMeshRegistry.Get("models\\postacie\\zolnierz\\zolnierz.x");
        winter = SkinMeshRegistry.Get("models\\postacie\\zolnierz\\zolnierz_zima.x");
        ASSERT_TRUE(field && winter) << Lines();
        ASSERT_TRUE(field->root->LoadAnimationsDesc("models\\postacie\\zolnierz\\animations\\animations_desc.txt"));
    }
    void TearDown() override {
        if (previous.empty()) return;
        // Undone in the reverse order of SetUp: the models go first, then the registry's device,
        // then the textures the models used.
        SkinMeshRegistry.Release(winter);
        SkinMeshRegistry.Release(field);
        SkinMeshRegistry.SetDevice(nullptr);
        TextureMgr.DeleteAll();
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        g_EffectMgr.SetDevice(nullptr);
        fs::current_path(previous);
        pfs::SetDataRoot(previous.string().c_str());
    }
    // Samples the animation on a model and composes the bone worlds as the
    // skeleton does (local x parent's world, the root's parent the mirror).
    std::map<std::string, D3DXVECTOR3> Pose(CSkinMesh* model, const char* name, uint32_t ticks, bool loop,
                                            bool* end = nullptr) {
        // One matrix per frame, which the sampling writes through pointers. A std::map does not
        // move its elements when it grows, so those pointers hold for the whole call.
        std::map<std::string, D3DXMATRIX> local;
        std::function<void(ZCFrameNode*)> bind = [&](ZCFrameNode* f) {
            // Starts every frame at its rest transform, because an animation need not drive them
            // all: "stoi" has tracks for two bones, and the rest must keep their places.
            local[f->m_szName] = f->m_RestTransform;
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) bind(static_cast<ZCFrameNode*>(c));
        };
        bind(model);
        std::function<void(ZCFrameNode*)> point = [&](ZCFrameNode* f) {
            // The map lives no longer than this call, so every Pose has to point the frames at its
            // own map before it samples.
            f->m_pAnimTarget = &local[f->m_szName];
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) point(static_cast<ZCFrameNode*>(c));
        };
        point(model);
        // Starts as true, so the false that is expected at tick 0 has to come from the sampling
        // itself.
        bool reached = true;
        model->SampleAnimation(ticks, model->FindAnimation(name), loop, reached);
        if (end) *end = reached;
        std::map<std::string, D3DXVECTOR3> at;
        D3DXMATRIX mirror;
        D3DXMatrixScaling(&mirror, 1, 1, -1);
        std::function<void(ZCFrameNode*, const D3DXMATRIX&)> walk = [&](ZCFrameNode* f, const D3DXMATRIX& parent) {
            D3DXMATRIX w;
            D3DXMatrixMultiply(&w, &local[f->m_szName], &parent);
            at[f->m_szName] = {w._41, w._42, w._43};
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c), w);
        };
        walk(model, mirror);
        return at;
    }
    // The latest final key over all tracks, in ticks, taking each track's keys to be in time
    // order. Tracks without keys are passed over, since keyCount - 1 would index outside them;
    // with no keys at all the result is 0.
    static uint32_t Length(const ZSkinMeshVoAnimation* a) {
        uint32_t last = 0;
        for (const ZSkinMeshNodeAnimation* t = a->tracks; t; t = t->next)
            if (t->keyCount) last = std::max(last, t->dwTime[t->keyCount - 1]);
        return last;
    }

    RecordingDevice dev;
    ZVoSkinMesh* field = nullptr;
    ZVoSkinMesh* winter = nullptr;
    fs::path previous;
};

const char* const kFeet[] = {"Bip01_L_Foot", "Bip01_R_Foot", "Bip01_L_Toe0", "Bip01_R_Toe0"};

TEST_F(SoldierAnimations, FourAnimationsSharedByBothSoldiers) {
    CSkinMesh* m = field->root;
    for (const char* n : {"stoi", "idzie", "biegnie", "pada"}) {
        const ZSkinMeshVoAnimation* a = m->FindAnimation(n);
        ASSERT_NE(a, nullptr) << n;
        EXPECT_FLOAT_EQ(a->ticksPerSecond, 4800.0f);
        EXPECT_FLOAT_EQ(a->yaw, 0.0f);
        for (const ZSkinMeshNodeAnimation* t = a->tracks; t; t = t->next) {
            // Targets are indexed by the model's slot: 0 is the field soldier, 1 the winter one.
            // One track can so drive the same bone in both models.
            EXPECT_NE(t->targets[0], nullptr) << n << " drives " << t->name;
            EXPECT_EQ(t->targets[1], winter->root->FindFrame(t->name)) << "the winter soldier's own frame";
        }
    }
    EXPECT_EQ(winter->root->m_pAnimations, m->m_pAnimations) << "the second soldier read no file";
    EXPECT_EQ(winter->root->Slot(), 1);
    // The generator's tables: "stoi" keys every quarter second over 4 s on
    // the chest and the head.
    const ZSkinMeshVoAnimation* stoi = m->FindAnimation("stoi");
    int tracks = 0;
    for (const ZSkinMeshNodeAnimation* t = stoi->tracks; t; t = t->next, ++tracks) {
        // Seventeen keys span sixteen steps: at 4800 ticks a second a quarter second is 1200
        // ticks, and 16 x 1200 = 19200 is the full 4 s. The assert guards the reads of index 16
        // below.
        ASSERT_EQ(t->keyCount, 17u);
        EXPECT_EQ(t->dwTime[1], 1200u);
        EXPECT_EQ(t->dwTime[16], 19200u);
    }
    EXPECT_EQ(tracks, 2);
    // 9600 ticks are 2 s of falling.
    EXPECT_EQ(Length(m->FindAnimation("pada")), 9600u);
}

TEST_F(SoldierAnimations, FeetStayOnOrAboveTheGroundAndWhereTheyBelong) {
    CSkinMesh* m = field->root;
    // A name outside the four animations, used to get the rest pose as the reference for the
    // standing feet.
    const auto rest = Pose(m, "none", 0, true);
    for (const char* n : {"stoi", "idzie", "biegnie", "pada"}) {
        SCOPED_TRACE(n);
        const uint32_t length = Length(m->FindAnimation(n));
        std::map<std::string, float> zMin, zMax;
        // A step of 60 ticks is 1/80 s, so the fall alone is checked at 161 moments, between its
        // keys as well as on them.
        for (uint32_t t = 0; t <= length; t += 60) {
            // The fall plays once; the other three are sampled as loops.
            const auto at = Pose(m, n, t, std::string(n) != "pada");
            for (const char* foot : kFeet) {
                EXPECT_GE(at.at(foot).y, -0.01f) << foot << " at " << t;
                // C++17 evaluates the right side first, so on the first sample `count` finds no
                // entry and the huge seed loses to the real value. A plain lookup would start from
                // 0 and could report a range the foot never covered.
                zMin[foot] = std::min(zMin.count(foot) ? zMin[foot] : 1e9f, at.at(foot).z);
                zMax[foot] = std::max(zMax.count(foot) ? zMax[foot] : -1e9f, at.at(foot).z);
                if (std::string(n) == "stoi") {
                    const D3DXVECTOR3 d = at.at(foot) - rest.at(foot);
                    EXPECT_LE(D3DXVec3Length(&d), 1.0f) << foot << " at " << t;
                }
            }
        }
        // The stride is demanded of the walk alone: over the whole cycle each foot must travel at
        // least 20 units along z.
        if (std::string(n) != "idzie") continue;
        for (const char* foot : {"Bip01_L_Foot", "Bip01_R_Foot"}) EXPECT_GE(zMax[foot] - zMin[foot], 20.0f) << foot;
    }
}

TEST_F(SoldierAnimations, FallingEndsLyingWithTheHeadLow) {
    CSkinMesh* m = field->root;
    bool end = false;
    const auto standing = Pose(m, "pada", 0, false, &end);
    EXPECT_FALSE(end);
    EXPECT_GT(standing.at("Bip01_Head").y, 90.0f);
    // 20000 ticks lie well past the 9600 of the fall, so without looping the last pose must hold
    // and the end must be reported.
    const auto lying = Pose(m, "pada", 20000, false, &end);
    EXPECT_TRUE(end);
    EXPECT_LT(lying.at("Bip01_Head").y, 30.0f);
    EXPECT_LT(lying.at("Bip01_Head").z, -40.0f) << "on his back: the head behind where he stood";
    // The winter soldier plays it through his own frames.
    const auto other = Pose(winter->root, "pada", 20000, false, &end);
    EXPECT_LT(other.at("Bip01_Head").y, 30.0f);
}

}  // namespace

// ---- the soldier's physics and sockets ------------------------------------------

namespace {

// Belongs to the first fixture and runs for both model files, although it stands after the
// instantiation: GoogleTest expands the suite when the program starts.
TEST_P(Soldier, PhysicsSpheresAndSocketsSitWhereTheyBelong) {
    ASSERT_TRUE(loaded) << Lines();
    // A local, so it is gone before TearDown deletes the model it was built on.
    ZMojSzkielet skeleton;
    skeleton.Build(nullptr, root);
    ASSERT_TRUE(skeleton.LoadPhysics("models\\postacie\\zolnierz\\physics.txt"));
    int spheres = 0;
    for (ZMojNodes* n : skeleton.m_tNodes) spheres += n->hasSphere;
    EXPECT_EQ(spheres, 20);
    EXPECT_STREQ(skeleton.m_pNamed[ZMojSzkielet::Head]->bodyPart, "glowa");
    EXPECT_STREQ(skeleton.FindBone("Manierka")->bodyPart, "manierka");
    EXPECT_STREQ(skeleton.m_pNamed[ZMojSzkielet::RForearm]->bodyPart, "prawa_reka");
    ASSERT_TRUE(skeleton.ComputeBodyAxes());
    // A shot through his face, level, from the front: the head's sphere.
    CharacterHit hit;
    // He faces +z, so a segment from z = 200 to -200 comes from the front. The hit must be the
    // near side of the sphere, hence a positive z below.
    ASSERT_TRUE(skeleton.IntersectSegment({0, 99, 200}, {0, 99, -200}, hit));
    EXPECT_STREQ(hit.boneName, "Bip01_Head");
    EXPECT_STREQ(hit.bodyPart, "glowa");
    EXPECT_GT(hit.point.z, 0.0f) << "the front of the head";
    CharacterHit leg;
    // His right is at +x, so x = -9 runs through the left leg.
    ASSERT_TRUE(skeleton.IntersectSegment({-9, 38, 200}, {-9, 38, -200}, leg));
    EXPECT_STREQ(leg.bodyPart, "lewa_noga");
    // Sockets: the offset through the bone's rest world lands on the part.
    std::ifstream f(kData / "models" / "postacie" / "zolnierz" / "sockets.txt");
    std::map<std::string, D3DXVECTOR3> at;
    std::string name, bone;
    float x, y, z, p, q, r;
    // The last three numbers of a record are read just to reach the next one. The loop ends at the
    // first record that does not parse; the list of names below then catches a file that is empty
    // or breaks off early.
    while (f >> name >> bone >> x >> y >> z >> p >> q >> r) {
        ZMojNodes* n = skeleton.FindBone(bone.c_str());
        ASSERT_NE(n, nullptr) << bone;
        D3DXVECTOR3 w, o(x, y, z);
        D3DXVec3TransformCoord(&w, &o, &n->world);
        at[name] = w;
    }
    for (const char* s : {"mp40", "blik_mp40", "glowa", "oczy", "papieros", "granat", "stopa_l", "stopa_r"})
        EXPECT_TRUE(at.count(s)) << s;
    // The left side comes from the skeleton's own bone worlds and the right from the fixture's
    // walk over the frames, so this also shows that both compose the rest pose alike.
    ExpectNear(at["glowa"], At("Bip01_HeadTop"), "the head top");
    ExpectNear(at["mp40"], At("Bip01_R_Hand"), "the right hand");
    EXPECT_NEAR(at["oczy"].z, 8.0f, 0.02f) << "the eyes on his face";
    EXPECT_NEAR(at["stopa_l"].y, 0.0f, 0.02f) << "the foot's print on the ground";
    EXPECT_GT(at["blik_mp40"].y, 90.0f) << "the muzzle above the rifle's top";
}

}  // namespace
