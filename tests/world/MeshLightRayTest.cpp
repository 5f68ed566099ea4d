// The mesh's light-ray step: made while visible and switched on, rebuilt
// only when the sky light moves by more than 8 or the mesh turns, gone on
// the next update once switched off or out of view.
#include <gtest/gtest.h>

#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"
#include "tests/support/WorldSeamDoubles.h"
#include "tests/world/ShadowTestDevice.h"
#include "world/mesh/EMesh.h"
#include "world/mesh/EMeshMgr.h"
#include "world/shadows/ELightRay.h"

using namespace shadowtest;

namespace {

class MeshLightRay : public ::testing::Test {
protected:
    testsupport::InertWorldSeams seams;
    VolumeDevice device;
    // A 2 x 3 quad in z = 5, outward normal -z; the sun shines along +z.
    TestMesh quad{{{0, 0, 5}, {0, 3, 5}, {2, 0, 5}, {2, 3, 5}}, {{{0, 1, 2}}, {{2, 1, 3}}}};
    strmesh record;
    EMesh mesh;
    pgfx::GfxDevice* savedDevice = nullptr;
    D3DXVECTOR3 savedSun;

    void SetUp() override {
        savedDevice = Engine.m_pDevice;
        savedSun = g_vMainLightDir;
        Engine.m_pDevice = &device;
        g_vMainLightDir = D3DXVECTOR3(0, 0, 100);
        Camera.SetFarZ(10240);
        mesh.m_pSourceMesh = quad.mesh;
        mesh.m_pRecord = &record;
        mesh.m_bVisible = 1;
        mesh.m_bLightRayEnabled = 1;
        mesh.m_qRotation = D3DXQUATERNION(0, 0, 0, 1);  // model space = world space
    }
    void TearDown() override {
        mesh.FreeLightRay();
        mesh.m_pSourceMesh = nullptr;
        mesh.m_pRecord = nullptr;
        Engine.m_pDevice = savedDevice;
        g_vMainLightDir = savedSun;
    }
    uint32_t NearColour() const {
        uint32_t c = 0;
        std::memcpy(&c, device.last->bytes.data() + 12, 4);
        return c & 0xFF000000u;  // the alpha, which no flicker changes
    }
};

}  // namespace

TEST_F(MeshLightRay, MadeWhenSwitchedOnRebuiltOnlyWhenTheSunMovesMoreThanEight) {
    mesh.m_dwLightRayColour = 0x11202020u;
    mesh.LightRayStep();
    ASSERT_NE(mesh.m_pLightRay, nullptr);
    EXPECT_TRUE(mesh.HasReadyLightRay());
    EXPECT_EQ(mesh.m_pLightRay->VertexCount(), 24u);
    EXPECT_EQ(NearColour(), 0x11000000u);

    struct Step {
        D3DXVECTOR3 sun;
        uint32_t colour;
        uint32_t expectedAlpha;  // of the buffer after the step
    };
    const Step steps[] = {
        {{0, 0, 100}, 0x22202020u, 0x11000000u},  // nothing moved: no rebuild
        {{0, 5, 100}, 0x33202020u, 0x11000000u},  // 5 from the last build
        {{0, 8.5f, 100}, 0x44202020u, 0x44000000u},  // 8.5: rebuilt
        {{3, 8.5f, 100}, 0x55202020u, 0x44000000u},  // 3 from the last build
    };
    for (const Step& s : steps) {
        g_vMainLightDir = s.sun;
        mesh.m_dwLightRayColour = s.colour;
        mesh.LightRayStep();
        EXPECT_EQ(NearColour(), s.expectedAlpha) << s.sun.x << " " << s.sun.y;
    }
    // A turn of the mesh rebuilds too.
    mesh.m_dwLightRayColour = 0x66202020u;
    mesh.m_qRotation = D3DXQUATERNION(0, 0, 0.0001f, 1);
    mesh.LightRayStep();
    EXPECT_EQ(NearColour(), 0x66000000u);
}

TEST_F(MeshLightRay, SwitchedOffOrOutOfViewItGoesOnTheNextUpdate) {
    mesh.LightRayStep();
    ASSERT_NE(mesh.m_pLightRay, nullptr);
    mesh.m_bLightRayEnabled = 0;
    EXPECT_NE(mesh.m_pLightRay, nullptr) << "kept until the mesh updates";
    mesh.LightRayStep();
    EXPECT_EQ(mesh.m_pLightRay, nullptr);
    EXPECT_FALSE(mesh.HasReadyLightRay());

    mesh.m_bLightRayEnabled = 1;
    mesh.LightRayStep();
    ASSERT_NE(mesh.m_pLightRay, nullptr);
    mesh.m_bVisible = 0;
    mesh.LightRayStep();
    EXPECT_EQ(mesh.m_pLightRay, nullptr);
    EXPECT_FALSE(mesh.HasReadyLightRay());
}
