// Light rays: the outline a sun-facing mesh gives, the buffer's size, the
// colours and far end of the quads, and what Render draws.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/Random.h"
#include "tests/world/ShadowTestDevice.h"
#include "world/shadows/ELightRay.h"

using namespace pgfx;
using namespace shadowtest;

namespace {

// The layout has to match the buffer's: three floats and a colour, 16 bytes, the stride checked
// below.
struct RayVertex {
    D3DXVECTOR3 p;
    uint32_t colour;
};

std::vector<RayVertex> RayVertices(const VolumeDevice& device, unsigned count) {
    std::vector<RayVertex> out(count);
    // The bytes come from the buffer the device made last, so a test that creates a second one
    // reads that one.
    if (count) std::memcpy(out.data(), device.last->bytes.data(), count * sizeof(RayVertex));
    return out;
}

// A 2 x 3 quad in the plane z = 5, outward normal -z (towards a sun at -z).
TestMesh Quad() {
    // Both triangles use the edge between points 1 and 2, in opposite directions; that is what
    // lets it cancel in the outline.
    return TestMesh({{0, 0, 5}, {0, 3, 5}, {2, 0, 5}, {2, 3, 5}}, {{{0, 1, 2}}, {{2, 1, 3}}});
}

}  // namespace

TEST(LightRay, SunFacingQuadGivesItsFourBorderEdgesFadingAwayFromTheSun) {
    TestMesh quad = Quad();
    VolumeDevice device;
    ELightRay ray;
    const D3DXVECTOR3 towardsSun(0, 0, -1000);
    ray.Create(quad.mesh, &device, towardsSun);
    ASSERT_TRUE(ray.HasBuffer());
    // Four border edges take six vertices each, 24, and 24 spare ones are added; the mesh facing
    // away gets the spare alone.
    EXPECT_EQ(ray.Capacity(), 48u);
    EXPECT_EQ(device.created, (std::array<DWORD, 4>{48 * 16, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                                    D3DPOOL_MANAGED}));
    GameSrand(1234);
    ASSERT_EQ(ray.Update(quad.mesh, towardsSun, 600, 0x20202020u, true), 24u);
    const std::vector<RayVertex> v = RayVertices(device, 24);
    // This vector points towards the sun, 600 long. The far copy is the near point minus it, so z
    // 5 becomes 605.
    const D3DXVECTOR3 D(0, 0, -600);
    int diagonal = 0;
    for (int q = 0; q < 4; ++q) {
        const RayVertex* s = &v[q * 6];
        // near edge in full colour, the far copy transparent black
        EXPECT_EQ(s[0].colour, s[1].colour);
        EXPECT_EQ(s[1].colour, s[3].colour);
        EXPECT_EQ(s[2].colour, 0u);
        EXPECT_EQ(s[4].colour, 0u);
        EXPECT_EQ(s[5].colour, 0u);
        const uint32_t c = s[0].colour;
        EXPECT_EQ(c >> 24, 32u) << "alpha stays";
        for (int shift : {16, 8, 0}) {
            // Each channel is 32 plus a draw from 0 to 7, hence 32 to 39.
            const uint32_t channel = (c >> shift) & 0xFF;
            EXPECT_GE(channel, 32u);
            EXPECT_LE(channel, 39u);
        }
        const D3DXVECTOR3 far = s[0].p - D;
        EXPECT_FLOAT_EQ(s[2].p.z, far.z);
        EXPECT_FLOAT_EQ(s[2].p.x, s[0].p.x);
        EXPECT_FLOAT_EQ(s[4].p.z, s[1].p.z + 600);
        // the shared diagonal (0,3,5)-(2,0,5) cancels
        const bool isDiagonal = (s[0].p.x != s[1].p.x) && (s[0].p.y != s[1].p.y);
        diagonal += isDiagonal;
    }
    EXPECT_EQ(diagonal, 0);
    // The channels draw red, green, blue in order from the game's generator.
    GameSrand(1234);
    // The seed is the one set before Update, so these three draws repeat those of the first quad.
    // Declarators are evaluated in turn, which keeps the order red, green, blue.
    const uint32_t r = GameRand() % 8, g = GameRand() % 8, b = GameRand() % 8;
    EXPECT_EQ(v[0].colour, 0x20000000u | (32 + r) << 16 | (32 + g) << 8 | (32 + b));

    EXPECT_EQ(ray.Render(&device), 24u);
    ASSERT_EQ(device.draws.size(), 1u);
    // The last number counts triangles: 24 vertices / 3 = 8.
    EXPECT_EQ(device.draws[0], (std::array<DWORD, 3>{D3DPT_TRIANGLELIST, 0, 8}));
    EXPECT_EQ(device.shader, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(device.stride, 16u);
}

TEST(LightRay, ChannelsWrapWithinAByte) {
    TestMesh quad = Quad();
    VolumeDevice device;
    ELightRay ray;
    const D3DXVECTOR3 towardsSun(0, 0, -1);
    ray.Create(quad.mesh, &device, towardsSun);
    GameSrand(77);
    ray.Update(quad.mesh, towardsSun, 10, 0x40FFFFFFu, false);
    GameSrand(77);
    const uint32_t r = GameRand() % 8, g = GameRand() % 8, b = GameRand() % 8;
    // Adding a draw to 255 wraps within the channel, so 3 gives 2 and 0 leaves 255, with no carry
    // into the next channel or the alpha. Subtraction binds tighter than the mask.
    EXPECT_EQ(RayVertices(device, 1)[0].colour, 0x40000000u | (r - 1 & 0xFF) << 16 | (g - 1 & 0xFF) << 8 | (b - 1 & 0xFF));
}

TEST(LightRay, MeshFacingAwayGetsTheSpareVerticesOnlyAndDrawsNothing) {
    TestMesh quad = Quad();
    VolumeDevice device;
    ELightRay ray;
    const D3DXVECTOR3 sunBehind(0, 0, 1000);
    ray.Create(quad.mesh, &device, sunBehind);
    EXPECT_EQ(ray.Capacity(), 24u);
    EXPECT_EQ(ray.Update(quad.mesh, sunBehind, 256, 0x20202020u, true), 0u);
    EXPECT_EQ(ray.Render(&device), 0u);
    EXPECT_TRUE(device.draws.empty());
    // A ray without Create has no buffer, and Render has to cope with that by drawing nothing.
    ELightRay none;
    EXPECT_EQ(none.Render(&device), 0u);
}
