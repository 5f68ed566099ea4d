// The mesh's per-frame decisions: visibility by state, distance, far plane,
// disappear range and view cone; the update countdown; the transform and
// bounds that the visibility and the passes read; when the sun's shadow
// volume is built.
#include <gtest/gtest.h>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"

namespace {

// A row is filled by position, so the field order here has to match every entry of kCases. All but
// the last two values after the name go straight into mesh fields; fullDetail goes to the global
// settings and visible is the expected answer.
struct VisCase {
    const char* name;
    uint32_t state;
    uint32_t flags;
    D3DXVECTOR3 pos;  // the camera stands at the origin looking along +z
    float size;
    float radius;
    float disappear;
    bool fullDetail;
    bool visible;
};

// A point at (1000 sin a, 0, 1000 cos a) lies 1000 from the camera and a degrees off +z. The 59
// degree row does the same with 0.857 and 0.515.
const float kCos60 = 0.5f, kSin60 = 0.8660254f;

// The distances are read against the far plane of 10240 from SetUp: 9000 ahead is inside it, 12000
// is not. The row at z = -100 lies behind the camera, yet its distance of 100 is below its size of
// 500, and that keeps it visible.
const VisCase kCases[] = {
    {"disabled", 0, 0, {0, 0, 100}, 500, 100, 0, false, false},
    {"inside its own size", 1, 0, {0, 0, -100}, 500, 100, 0, false, true},
    {"ahead within the far plane", 1, 0, {0, 0, 9000}, 50, 100, 0, false, true},
    {"past the far plane", 1, 0, {0, 0, 12000}, 50, 100, 0, false, false},
    {"flag 0x20: 15000 ahead", 1, 0x20, {0, 0, 15000}, 50, 100, 0, false, true},
    {"flag 0x20: past 20000", 1, 0x20, {0, 0, 21000}, 50, 100, 0, false, false},
    {"past the disappear range", 1, 0, {0, 0, 600}, 50, 100, 500, false, false},
    {"within the disappear range", 1, 0, {0, 0, 400}, 50, 100, 500, false, true},
    {"disappear range 0 never culls", 1, 0, {0, 0, 9000}, 50, 100, 0, false, true},
    {"full detail ignores the disappear range", 1, 0, {0, 0, 600}, 50, 100, 500, true, true},
    {"behind, small", 1, 0, {0, 0, -3000}, 50, 100, 0, false, false},
    {"behind, but within its disappear range", 1, 0, {0, 0, -300}, 50, 100, 500, false, true},
    {"behind, radius 2048 stays visible", 1, 0, {0, 0, -3000}, 50, 2048, 0, false, true},
    // Exactly 60 degrees off the view: outside the cone, tested by its size.
    {"60 degrees off", 1, 0, {1000 * kSin60, 0, 1000 * kCos60}, 50, 100, 0, false, false},
    {"59 degrees off", 1, 0, {1000 * 0.857f, 0, 1000 * 0.515f}, 50, 100, 0, false, true},
};

class MeshUpdate : public ::testing::Test {
protected:
    // Declared first, so the seams are in place before owner and mesh are constructed and are
    // still there when those two are destroyed.
    testsupport::InertWorldSeams seams;
    void SetUp() override {
        saved = g_Settings;
        Camera.position = D3DXVECTOR3(0, 0, 0);
        Camera.forwardAxis = D3DXVECTOR3(0, 0, 1);
        Camera.SetFarZ(10240);
        owner.m_bActive = 1;
        owner.m_iType = OBJ_MESH;
        mesh.SetOwner(&owner);
    }
    // The settings and the camera are globals shared with other tests in the same program, so a
    // value left here would carry over into them.
    void TearDown() override {
        g_Settings = saved;
        Camera.position = D3DXVECTOR3(1, 1600, -128);
    }
    GlobalSettings saved;
    EWorldObject owner;
    EMesh mesh;
};

TEST_F(MeshUpdate, VisibilityCases) {
    for (const VisCase& c : kCases) {
        SCOPED_TRACE(c.name);
        g_Settings.TreesAlwaysFullDetail = c.fullDetail ? 1 : 0;
        mesh.m_dwStateCopy = c.state;
        mesh.m_dwFlagsCopy = c.flags;
        mesh.m_vPosition = c.pos;
        // VisibilityStep is called on its own here, so the distance it reads is filled in by hand
        // and has to agree with the position above.
        mesh.m_fCameraDistance = D3DXVec3Length(&c.pos);
        mesh.m_fSize = c.size;
        mesh.m_fRadius = c.radius;
        mesh.m_fDisappearRange = c.disappear;
        owner.m_bHiddenByBlockers = 1;  // cleared by every visibility step
        mesh.VisibilityStep();
        EXPECT_EQ(mesh.m_bVisible != 0, c.visible);
        EXPECT_EQ(owner.m_bHiddenByBlockers, 0);
    }
}

TEST_F(MeshUpdate, CountdownGrowsWithDistanceUntilBehaviourNeedsEveryFrame) {
    // The path and the created flag are set by hand in place of a Create call, so Update treats
    // the mesh as a live one without a file being loaded.
    mesh.m_szPath[0] = 'x';
    mesh.m_bCreated = 1;
    owner.m_dwState = STATE_ENABLED;
    mesh.SetPosition(D3DXVECTOR3(0, 0, 6400));
    mesh.Update();
    EXPECT_FLOAT_EQ(mesh.m_fUpdateCountdown, 0.4f);  // 6400 x 0.04 / 640
    g_Settings.MeshUpdateCoef = 1.5f;  // the console's factor multiplies
    mesh.Update();
    EXPECT_FLOAT_EQ(mesh.m_fUpdateCountdown, 0.6f);
    g_Settings.MeshUpdateCoef = 1.0f;
    EXPECT_EQ(mesh.m_bDynamic, 0);

    // Uncapped, this would be 20000 x 0.04 / 640 = 1.25.
    mesh.SetPosition(D3DXVECTOR3(0, 0, 20000));
    mesh.Update();
    EXPECT_FLOAT_EQ(mesh.m_fUpdateCountdown, 1.0f);  // capped

    owner.m_dwState = STATE_ENABLED | 0x100;  // needs per-frame updates
    mesh.Update();
    EXPECT_FLOAT_EQ(mesh.m_fUpdateCountdown, 0.001f);
    EXPECT_EQ(mesh.m_bDynamic, 1);
    mesh.m_bCreated = 0;
}

TEST_F(MeshUpdate, DisappearCountdownMarksTheOwnerForDeletion) {
    mesh.m_szPath[0] = 'x';
    mesh.m_bCreated = 1;
    owner.m_dwState = STATE_ENABLED;
    // The timer of 0.05 s outlasts one frame of 0.04 s, with 0.01 s left, and runs out in the
    // second. The owner is only marked; the test still holds it afterwards.
    mesh.SetDisappearTimer(true, 0.05f);
    Engine.m_fFrameTime = 0.04f;
    mesh.Update();
    EXPECT_EQ(owner.m_bDeleteMe, 0);
    mesh.Update();
    EXPECT_EQ(owner.m_bDeleteMe, 1);
    // The frame time belongs to the global engine, so it goes back to zero for the tests that
    // follow.
    Engine.m_fFrameTime = 0;
    mesh.m_bCreated = 0;
}

TEST_F(MeshUpdate, TransformBoundsAndScale) {
    mesh.m_vBoxMin = D3DXVECTOR3(-10, -20, -30);
    mesh.m_vBoxMax = D3DXVECTOR3(10, 20, 30);
    mesh.m_fUnscaledRadius = 40;
    // This is the squared distance of the box's corner from its centre: 100 + 400 + 900.
    mesh.m_fMaxVertexDistSq = 1400;
    mesh.SetScale(D3DXVECTOR3(2, 1, 3));
    // The radius grows with the largest of the three factors: 40 x 3 = 120.
    EXPECT_FLOAT_EQ(mesh.m_fRadius, 120);
    Orientation identity;
    mesh.SetRotation(identity);
    mesh.SetPosition(D3DXVECTOR3(100, 0, 0));
    // Scaled by (2, 1, 3) and moved to x = 100, the box spans x 80 to 120, y -20 to 20 and z -90
    // to 90. This point is its far corner, so the faces count as inside; 120.5 is just beyond the
    // x face.
    EXPECT_TRUE(mesh.ContainsPoint(D3DXVECTOR3(120, 20, 90)));  // on the box's faces
    EXPECT_FALSE(mesh.ContainsPoint(D3DXVECTOR3(120.5f, 0, 0)));
    // No action turns: the rotation is the base rotation exactly.
    Orientation out;
    mesh.GetRotation(&out);
    EXPECT_EQ(out.q.x, identity.q.x);
    EXPECT_EQ(out.q.w, identity.q.w);
}

TEST_F(MeshUpdate, LightRecalculationMarksTheMeshToPickItsLightsAgain) {
    // The mesh in a free slot of the engine's table, as AddObject puts it.
    EWorldObject* slot = nullptr;
    // Takes the first inactive slot and stops there, so objects already in the table are left
    // alone.
    for (int i = 0; i < EEngine::kMaxObjects && !slot; ++i)
        if (!Engine.Slot(i)->m_bActive) slot = Engine.Slot(i);
    ASSERT_NE(slot, nullptr);
    slot->m_bActive = 1;
    slot->m_iType = OBJ_MESH;
    slot->m_pObject = static_cast<MeshPayload*>(&mesh);
    const float savedTimer = Engine.m_fLightRecalcTimer;
    mesh.m_bLightsDirty = 0;
    // One step below the one second limit: the request is remembered as pending and the mesh is
    // not marked. At exactly 1.0 the same call does the work, clears the pending flag and restarts
    // the timer from zero.
    Engine.m_fLightRecalcTimer = 0.999f;
    Engine.RecalculateAllMeshLights();
    EXPECT_EQ(mesh.m_bLightsDirty, 0) << "within a second of the last one it only waits";
    EXPECT_EQ(Engine.m_bLightRecalcPending, 1);
    Engine.m_fLightRecalcTimer = 1.0f;
    Engine.RecalculateAllMeshLights();
    EXPECT_EQ(mesh.m_bLightsDirty, 1);
    EXPECT_EQ(Engine.m_bLightRecalcPending, 0);
    EXPECT_EQ(Engine.m_fLightRecalcTimer, 0);
    // The mesh belongs to the fixture, so the engine's table must let go of it before the fixture
    // is destroyed.
    slot->m_pObject = nullptr;
    slot->m_bActive = 0;
    slot->m_iType = 0;
    Engine.m_fLightRecalcTimer = savedTimer;
}

namespace {

// Counts the sun builds and keeps the last direction.
class CountingVolume : public MeshShadowVolume {
public:
    void BuildDirectional(EMesh&, const D3DXVECTOR3& dir) override {
        ++builds;
        last = dir;
    }
    int builds = 0;
    D3DXVECTOR3 last{0, 0, 0};
};

}  // namespace

TEST_F(MeshUpdate, SunVolumeIsBuiltOnceInRangeAndAgainForASunThatMovedMeanwhile) {
    strmesh record;
    CountingVolume volume;
    // Both objects are locals of this test; the mesh borrows them and its pointers are cleared
    // again at the end, before they go out of scope.
    mesh.m_pRecord = &record;
    mesh.m_pShadowVolume = &volume;
    mesh.m_bVisible = 1;
    mesh.m_dwStateCopy = STATE_ENABLED | STATE_STENCIL_SHADOW | 0x40;
    mesh.m_vPosition = D3DXVECTOR3(0, 0, 500);
    // The mesh stands at z = 500. A camera at z = 0 is 500 away and in range; one at z = -800 is
    // 1300 away and out of range.
    mesh.SetShadowDistance(1000);
    const D3DXVECTOR3 sunBefore = g_vMainLightDir;
    g_vMainLightDir = D3DXVECTOR3(30, -100, 20);
    struct Step {
        const char* what;
        float cameraZ;
        D3DXVECTOR3 sun;
        int builds;
    };
    // The last number is the running total of builds, not the count for that step, and each step
    // starts from what the one before left behind. The order therefore matters: the fifth step
    // builds because the sun moved in the fourth, when nothing was built.
    const Step steps[] = {
        {"out of range at first: nothing built", -800, {30, -100, 20}, 0},
        {"in range: built", 0, {30, -100, 20}, 1},
        {"in range, the sun as it was: kept", 0, {30, -100, 20}, 1},
        {"the sun moves while out of range", -800, {-40, -100, 20}, 1},
        {"back in range: built for the new sun", 0, {-40, -100, 20}, 2},
        {"a move of 8 or less is no change", 0, {-40, -92, 20}, 2},
    };
    for (const Step& s : steps) {
        Camera.position = D3DXVECTOR3(0, 0, s.cameraZ);
        g_vMainLightDir = s.sun;
        mesh.CheckShadowVolume();
        EXPECT_EQ(volume.builds, s.builds) << s.what;
    }
    // The sun's x was -40 at that build, so a direction leading away from it has a positive x.
    EXPECT_GT(volume.last.x, 0) << "the last build extruded away from the moved sun";
    // Made again after the mesh was out of view: built though nothing moved.
    mesh.m_bShadowVolumeExists = 0;
    mesh.CheckShadowVolume();
    EXPECT_EQ(volume.builds, 3);
    mesh.m_pShadowVolume = nullptr;
    mesh.m_pRecord = nullptr;
    g_vMainLightDir = sunBefore;
}

// Both calls are refused quietly: an empty path leaves the mesh uncreated and without a slot (-1),
// and a spin whose duration is 0 never becomes active.
TEST(EMeshCreate, EmptyPathAndSpinWithoutDuration) {
    EMesh mesh;
    mesh.Create("", 0, 1);
    EXPECT_EQ(mesh.m_bCreated, 0);
    EXPECT_EQ(mesh.Slot(), -1);
    mesh.SetSpinAndGlide(true, 0, 10, 90);
    EXPECT_EQ(mesh.m_bSpinActive, 0);
}

}  // namespace
