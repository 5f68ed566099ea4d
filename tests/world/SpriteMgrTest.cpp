// The sprite manager against a device double: groups and their capacity,
// visibility and its recheck delay, the quads the fill writes, ".spr"
// resolution, and the three passes' stage and blend set-ups with the states
// they restore.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ObjectDesc.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/TempDir.h"
#include "tests/world/SpriteTestSupport.h"
#include "world/sprites/SpriteMgr.h"
#include "world/texture/ETextureMgr.h"

using namespace pgfx;
using namespace spritetest;
using namespace spriteflags;

namespace {

// Each test adds sprites through the fixture's Add, calls SpriteMgr.Update to judge visibility and
// fill the vertex buffers, then checks the group's counters, the vertices or the draws the device
// recorded. The passes draw what the last Update filled, so a test that adds, moves or deletes a
// sprite has to update before it renders. Camera, engine, settings, console and both managers are
// globals, which is why the fixture sets them up anew and clears up after each test. The pass
// tests also put known states on the device and compare them during the draws and after the pass.
std::string SolidTga() { return imgwrite::Tga(4, 4, imgwrite::Pattern(4, 4), {2, 32, false, false, 8, 24, ""}); }

// Compares whole lines, so text that is only part of a console line does not count. It searches
// every scroll line because the caller does not know where the message landed.
bool ConsoleHas(const std::string& text) {
    for (int i = 0; i < Console::kScrollLines; ++i)
        if (text == Console::Line(i)) return true;
    return false;
}

// The objects vector keeps creation order, and Add pushes an object even when the manager refuses
// the sprite. Tests rely on this: objects[i] belongs to the i-th Add, and objects.back() to the
// latest one.
class SpriteTest : public ::testing::Test {
protected:
    // The globals are saved before anything changes them. The textures are written before
    // TextureMgr.Init, and a fixture that writes more of them has to restart that manager, as
    // SpritePassTest does.
    void SetUp() override {
        saved = g_Settings;
        savedCamera[0] = Camera.position;
        savedCamera[1] = Camera.forwardAxis;
        savedCamera[2] = Camera.upAxis;
        savedCamera[3] = Camera.rightAxis;
        savedFar = Camera.farZ;
        Console::Reset();
        for (const char* n : {"a.tga", "b.tga", "c.tga", "d.tga", "sub/e.tga"}) dir.write(n, SolidTga());
        TextureMgr.SetDevice(&dev);
        TextureMgr.Init();
        SpriteMgr.SetDevice(&dev);
        SpriteMgr.Init();
        // With the camera at the origin looking along +z, the z of a sprite placed on that axis is
        // also its distance, which keeps the expected numbers in the tests simple.
        Look({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
        Camera.farZ = 1000;
        Engine.m_fFrameTime = 0.02f;
        // The alpha here is 0x10 and not 0xFF, so a test can tell a fill that forces full alpha
        // from one that copies the sky colour whole.
        Engine.SetSkyLightColor(0x10C08040u);
    }
    // Sprites go first, while the device and the texture slots their groups refer to are still
    // there. Both managers then drop the device pointer, because dev is a member of the fixture
    // and is destroyed soon after this returns.
    void TearDown() override {
        SpriteMgr.DeleteAll();
        SpriteMgr.SetDevice(nullptr);
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        g_Settings = saved;
        Look(savedCamera[0], savedCamera[1], savedCamera[2], savedCamera[3]);
        Camera.farZ = savedFar;
    }
    static void Look(D3DXVECTOR3 pos, D3DXVECTOR3 fwd, D3DXVECTOR3 up, D3DXVECTOR3 right) {
        Camera.position = pos;
        Camera.forwardAxis = fwd;
        Camera.upAxis = up;
        Camera.rightAxis = right;
    }
    // Builds an active world object and its description, and asks the manager for a sprite. A null
    // result is a valid outcome that the capacity and file tests look for, so callers check it
    // themselves.
    strSingleSprite* Add(const char* name, D3DXVECTOR3 pos, uint32_t flags = 0, uint32_t state = kEnabled,
                         D3DXVECTOR3 size = {10, 20, 1}, int32_t* handle = nullptr) {
        objects.push_back(std::make_unique<EWorldObject>());
        EWorldObject* obj = objects.back().get();
        obj->m_bActive = 1;
        ObjectDesc desc;
        desc.type = OBJ_SPRITE;
        std::snprintf(desc.fileName, sizeof desc.fileName, "%s", name);
        desc.position = pos;
        desc.scale = size;
        desc.flags = int32_t(flags);
        desc.state = int32_t(state);
        // Starts at -1 so that a handle the manager forgot to write shows up: a refused sprite
        // must give exactly 0, and -1 would fail the check below.
        int32_t h = -1;
        strSingleSprite* s = SpriteMgr.AddSprite(obj, desc, &h);
        EXPECT_EQ(s != nullptr, h != 0) << "a sprite comes with a non-zero handle, none with 0";
        if (handle) *handle = h;
        // Links the object to its sprite, since DeleteSprite is given only the object. After a
        // refusal the link is null.
        obj->m_pObject = s;
        return s;
    }
    // The cast holds only for buffers that came from the test device. The result is null for a
    // kind the group has no buffer for, so callers ask for the kind that was created.
    MemVB* Buffer(const strSprites* g, SpriteKind k) const { return static_cast<MemVB*>(g->buffer[k]); }

    testsupport::TempDataDir dir{"sprites"};
    SpriteDevice dev;
    GlobalSettings saved;
    D3DXVECTOR3 savedCamera[4];
    float savedFar = 0;
    std::vector<std::unique_ptr<EWorldObject>> objects;
};

// ---- groups and slots ------------------------------------------------------------

TEST_F(SpriteTest, GroupBuffersAreMadeByTheCreatingSpritesKind) {
    // A quad is 6 vertices of 24 bytes, or 144 bytes. A small group therefore takes 96 x 144 =
    // 13,824 bytes and a big one 256 x 144 = 36,864, whatever its kind.
    struct Case {
        const char* name;
        uint32_t flags;
        SpriteKind kind;
        UINT bytes;
    } cases[] = {
        {"a.tga", 0, kSpriteNormal, 96 * 144},
        {"b.tga", kAdditive, kSpriteAdditive, 96 * 144},
        {"c.tga", kMultiply, kSpriteMultiply, 96 * 144},
        {"d.tga", kBig | kMultiply, kSpriteMultiply, 256 * 144},
    };
    for (const Case& c : cases) {
        const size_t before = dev.buffers.size();
        ASSERT_NE(Add(c.name, {0, 0, 100}, c.flags), nullptr) << c.name;
        ASSERT_EQ(dev.buffers.size(), before + 1) << c.name << ": one buffer, of its kind";
        const SpriteDevice::Buffer& b = dev.buffers.back();
        EXPECT_EQ(b.length, c.bytes) << c.name;
        EXPECT_EQ(b.usage, D3DUSAGE_WRITEONLY);
        EXPECT_EQ(b.pool, D3DPOOL_MANAGED);
        EXPECT_EQ(b.fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        const strSprites* g = SpriteMgr.GroupOf(TextureMgr.GetTexture(c.name));
        ASSERT_NE(g, nullptr);
        for (int k = 0; k < kSpriteKinds; ++k) EXPECT_EQ(g->buffer[k] != nullptr, k == c.kind) << c.name << " kind " << k;
        EXPECT_EQ(SpriteMgr.Groups(), g) << "the newest group heads the list";
    }
    // A second sprite of a texture joins its group: no new buffer.
    const size_t n = dev.buffers.size();
    // The name differs in case yet finds the same group. The sprite is additive while the group
    // was made for normal sprites, and joining still adds no additive buffer.
    ASSERT_NE(Add("A.TGA", {0, 0, 50}, kAdditive), nullptr);
    EXPECT_EQ(dev.buffers.size(), n);
    EXPECT_EQ(SpriteMgr.GroupOf(TextureMgr.GetTexture("a.tga"))->usedCount, 2);
}

TEST_F(SpriteTest, CapacityIsFixedByTheCreatingSprite) {
    // 96 of one texture, the 97th gets none.
    for (int i = 0; i < 96; ++i) ASSERT_NE(Add("a.tga", {0, 0, 100}), nullptr) << i;
    EXPECT_EQ(Add("a.tga", {0, 0, 100}), nullptr);
    // With flag 8: 256, then none.
    for (int i = 0; i < 256; ++i) ASSERT_NE(Add("b.tga", {0, 0, 100}, kBig), nullptr) << i;
    EXPECT_EQ(Add("b.tga", {0, 0, 100}, kBig), nullptr);

    // A group made without flag 8 takes flag-8 sprites only up to its 96
    // slots, and stays a small group (its markers are its creator's).
    ASSERT_NE(Add("c.tga", {0, 0, 100}), nullptr);
    // Starts at 1 for the sprite that made the group. The limit of 300 lies above the big capacity
    // of 256, so the loop ends even if the group wrongly grew to that size, and the count would
    // then show it.
    int joined = 1;
    while (joined < 300 && Add("c.tga", {0, 0, 100}, kBig | kStain)) ++joined;
    EXPECT_EQ(joined, 96);
    const strSprites* g = SpriteMgr.GroupOf(TextureMgr.GetTexture("c.tga"));
    EXPECT_EQ(g->capacity, 96);
    EXPECT_EQ(g->big, 0);
    EXPECT_EQ(g->stain, 0);
    // Every one is visible and drawn: the fill stops at the buffer's 96 quads
    // (a 97th would write past the buffer's bytes).
    SpriteMgr.Update();
    EXPECT_EQ(g->quadCount[kSpriteNormal], 96);
    EXPECT_EQ(SpriteMgr.GroupOf(TextureMgr.GetTexture("a.tga"))->quadCount[kSpriteNormal], 96);
    EXPECT_EQ(SpriteMgr.GroupOf(TextureMgr.GetTexture("b.tga"))->quadCount[kSpriteNormal], 256);
}

// A slot keeps its handle when it is freed. The next sprite to take the slot gets the same pointer
// and the same handle, so neither of them tells a new sprite from the deleted one.
TEST_F(SpriteTest, FreedSlotIsReusedAndDeleteLeavesTheGroup) {
    int32_t h[3];
    strSingleSprite* s[3];
    for (int i = 0; i < 3; ++i) s[i] = Add("a.tga", {float(i), 0, 100}, 0, kEnabled, {10, 20, 1}, &h[i]);
    EXPECT_NE(h[0], h[1]);
    strSprites* g = s[1]->group;
    SpriteMgr.DeleteSprite(objects[1].get());
    EXPECT_EQ(s[1]->used, 0);
    EXPECT_EQ(g->usedCount, 2);
    EXPECT_EQ(SpriteMgr.GroupOf(TextureMgr.GetTexture("a.tga")), g) << "the group stays";
    // A deleted sprite is not drawn.
    SpriteMgr.Update();
    EXPECT_EQ(g->quadCount[kSpriteNormal], 2);
    int32_t again = 0;
    // Slots 0 and 2 are still taken, so the new sprite must fill the gap at slot 1 and not go on
    // to slot 3.
    EXPECT_EQ(Add("a.tga", {5, 0, 100}, 0, kEnabled, {10, 20, 1}, &again), s[1]);
    EXPECT_EQ(again, h[1]);
    EXPECT_EQ(g->usedCount, 3);
    // An inactive object's delete changes nothing.
    objects[0]->m_bActive = 0;
    SpriteMgr.DeleteSprite(objects[0].get());
    EXPECT_EQ(s[0]->used, 1);
}

TEST_F(SpriteTest, DrawSpritesOffAddsUpdatesAndDrawsNothing) {
    strSingleSprite* s = Add("a.tga", {0, 0, 100});
    ASSERT_NE(s, nullptr);
    SpriteMgr.Update();
    strSprites* g = s->group;
    ASSERT_EQ(g->quadCount[kSpriteNormal], 1);
    g_Settings.DrawSprites = 0;
    EXPECT_EQ(Add("a.tga", {0, 0, 100}), nullptr);
    EXPECT_EQ(Add("b.tga", {0, 0, 100}), nullptr);
    EXPECT_EQ(SpriteMgr.GroupOf(TextureMgr.GetTexture("b.tga")), nullptr);
    s->position = D3DXVECTOR3(0, 0, -100);  // behind: an update would hide it
    SpriteMgr.Update();
    EXPECT_EQ(s->visible, 1);
    EXPECT_EQ(g->quadCount[kSpriteNormal], 1);
    // The group still holds one filled quad from the update made before the setting was turned
    // off, so the empty draw list shows that the passes check the setting themselves and do not
    // rely on a zero count.
    SpriteMgr.Render();
    SpriteMgr.RenderStainSprites();
    SpriteMgr.RenderSkyLitSprites();
    EXPECT_TRUE(dev.draws.empty());
    // A disabled manager (after DeleteAll) adds nothing.
    g_Settings.DrawSprites = 1;
    // From here on the manager lists no groups, so the pointers s and g are not used again.
    SpriteMgr.DeleteAll();
    EXPECT_EQ(SpriteMgr.Groups(), nullptr);
    SpriteMgr.Update();
    SpriteMgr.Render();
    EXPECT_TRUE(dev.draws.empty());
    SpriteMgr.Init();
}

TEST_F(SpriteTest, BufferThatCannotBeMadeLeavesItsKindUndrawn) {
    dev.failBuffers = true;
    strSingleSprite* s = Add("a.tga", {0, 0, 100});
    ASSERT_NE(s, nullptr) << "the sprite has its slot";
    // Buffers can be made again before the second sprite is added. That it still goes undrawn
    // shows that joining a group does not retry the failed buffer or make one for another kind.
    dev.failBuffers = false;
    // A sprite of another kind in the group has no buffer either.
    ASSERT_NE(Add("a.tga", {0, 0, 100}, kAdditive), nullptr);
    SpriteMgr.Update();
    SpriteMgr.Render();
    EXPECT_TRUE(dev.draws.empty());
}

// ---- visibility ------------------------------------------------------------------

TEST_F(SpriteTest, VisibilityTable) {
    // The camera at the origin, far plane 1000. Forward is set per case.
    const D3DXVECTOR3 ahead(0, 0, 1);
    // Forward 60 degrees off the sprite straight ahead on +z: cos 60 is 0.5
    // exactly in this forward's z, and the vector is of unit length in floats.
    const D3DXVECTOR3 sixty(0.8660254f, 0, 0.5f), lessThanSixty(0.8f, 0, 0.6f);
    // The sprite lies along (0, 0, 1), so the cosine is simply the forward's z: 0.5 must be hidden
    // and 0.6 visible. If the length were not exactly 1, normalising could move 0.5 to either side
    // of the limit.
    ASSERT_EQ(D3DXVec3Length(&sixty), 1.0f);
    // The cases separate the reasons for hiding. The sprite at 0.4 is dead ahead, so nearness
    // hides it and not the angle. The one at (900, 0, 100) is about 906 away, within the far
    // plane, but its cosine is about 0.11. The no-limit flag lifts the far plane only: behind the
    // camera or at 60 degrees the sprite stays hidden.
    struct Case {
        const char* what;
        D3DXVECTOR3 forward;
        D3DXVECTOR3 pos;
        uint32_t flags;
        int visible;
    } cases[] = {
        {"straight ahead", ahead, {0, 0, 500}, 0, 1},
        {"exactly 60 degrees off", sixty, {0, 0, 4}, 0, 0},
        {"exactly 60 degrees off, no limit", sixty, {0, 0, 4}, kNoLimit, 0},
        {"under 60 degrees off", lessThanSixty, {0, 0, 4}, 0, 1},
        {"behind", ahead, {0, 0, -500}, 0, 0},
        {"behind, no limit", ahead, {0, 0, -500}, kNoLimit, 0},
        {"nearer than the point one unit ahead", ahead, {0, 0, 0.4f}, 0, 0},
        {"at the far plane", ahead, {0, 0, 1000}, 0, 1},
        {"beyond the far plane", ahead, {0, 0, 1001}, 0, 0},
        {"beyond the far plane, no limit", ahead, {0, 0, 15000}, kNoLimit, 1},
        {"off to the side", ahead, {900, 0, 100}, 0, 0},
    };
    for (const Case& c : cases) {
        Camera.forwardAxis = c.forward;
        // The recheck bit has the sprite judged on every update, so the result does not depend on
        // a wait left over in a slot that an earlier case used.
        strSingleSprite* s = Add("a.tga", c.pos, c.flags, kEnabled | kRecheck);
        ASSERT_NE(s, nullptr);
        SpriteMgr.Update();
        EXPECT_EQ(s->visible, c.visible) << c.what;
        SpriteMgr.DeleteSprite(objects.back().get());
    }
}

TEST_F(SpriteTest, FarSpritesRecheckAfterTheirDelay) {
    g_Settings.MeshUpdateCoef = 2.0f;
    struct Case {
        const char* what;
        const char* texture;
        uint32_t flags, state;
        bool everyFrame;
    } cases[] = {
        {"small group", "a.tga", 0, kEnabled, false},
        {"state bit 0x100", "b.tga", 0, kEnabled | kRecheck, true},
        {"big group", "c.tga", kBig, kEnabled, true},
    };
    for (const Case& c : cases) {
        // The previous case left the camera turned away, and the first update of each case needs
        // the sprite in view.
        Look({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0});
        Camera.farZ = 10000;
        strSingleSprite* s = Add(c.texture, {0, 0, 5120}, c.flags, c.state);
        ASSERT_NE(s, nullptr);
        Engine.m_fFrameTime = 0.02f;
        SpriteMgr.Update();
        ASSERT_EQ(s->visible, 1) << c.what;
        // The wait in seconds is distance x MeshUpdateCoef / 5120, so at 5120 units with a
        // coefficient of 2 it is 2 seconds. The timer is set in the groups that do not wait for it
        // as well.
        EXPECT_FLOAT_EQ(s->recheckTimer, 5120 * 2.0f / 5120) << c.what;
        // Turned away: a small group's sprite keeps its visibility until the
        // 2 seconds have run out.
        Camera.forwardAxis = D3DXVECTOR3(0, 0, -1);
        // Leaves 0.5 of the 2 seconds, so a waiting sprite keeps its old visibility, while the
        // other two cases are judged again at once.
        Engine.m_fFrameTime = 1.5f;
        SpriteMgr.Update();
        EXPECT_EQ(s->visible, c.everyFrame ? 0 : 1) << c.what << " after 1.5 s";
        // Takes the timer from 0.5 to below zero, which brings the new check and hides the waiting
        // sprite too.
        Engine.m_fFrameTime = 0.6f;
        SpriteMgr.Update();
        EXPECT_EQ(s->visible, 0) << c.what << " after 2.1 s";
        SpriteMgr.DeleteSprite(objects.back().get());
    }
}

// ---- the fill ------------------------------------------------------------------------

TEST_F(SpriteTest, FillWritesCameraFacingQuadsWithTheirCorners) {
    // A camera looking along +x: right is -z, up +y.
    Look({10, 20, 30}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    // The sprite stands off the view axis, by 5 up and 5 sideways. The quad still lies parallel to
    // the view plane, with x at 110 in all corners, because it is built from the camera's axes and
    // not turned towards the camera's position.
    strSingleSprite* s = Add("a.tga", {110, 25, 35}, 0, kEnabled, {8, 6, 1});
    ASSERT_NE(s, nullptr);
    s->SetColor(0x80402010u);
    SpriteMgr.Update();
    ASSERT_EQ(s->group->quadCount[kSpriteNormal], 1);
    const SpriteVertex* v = Buffer(s->group, kSpriteNormal)->Vertices();
    // U = up x 0.5 x 6 = (0, 3, 0); R = right x 0.5 x 8 = (0, 0, -4).
    const float want[6][5] = {{110, 28, 39, 0, 0}, {110, 28, 31, 1, 0}, {110, 22, 31, 1, 1},
                              {110, 22, 31, 1, 1}, {110, 22, 39, 0, 1}, {110, 28, 39, 0, 0}};
    // The order is top left, top right, bottom right, then bottom right, bottom left, top left:
    // two triangles sharing a diagonal. The first corner is P + U - R, with y = 25 + 3 = 28 and z
    // = 35 + 4 = 39.
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(v[i].z, want[i][2]) << i;
        EXPECT_EQ(v[i].u, want[i][3]) << i;
        EXPECT_EQ(v[i].v, want[i][4]) << i;
        EXPECT_EQ(v[i].color, 0x80402010u) << i;
    }
}

TEST_F(SpriteTest, FillSizesOrientsAndColours) {
    Engine.SetSkyLightColor(0x10C08040u);
    Camera.farZ = 20000;
    // A half size is normally 0.5 x the scale. For a growing sprite beyond 100 units the factor
    // becomes 0.05 x sqrt(distance), about 0.707 at 200, which gives 7.07 and 14.14 here. At 100
    // units both factors are 0.5, so the size does not jump there.
    struct Case {
        const char* what;
        const char* texture;
        D3DXVECTOR3 pos;
        uint32_t flags, state;
        float halfX, halfY;   // along the right and up axes used
        bool own;             // the sprite's own axes
        uint32_t color;
        int quads;
    } cases[] = {
        {"plain at 200", "a.tga", {0, 0, 200}, 0, kEnabled, 5, 10, false, 0xFFFFFFFFu, 1},
        {"grows at 200", "b.tga", {0, 0, 200}, kGrows, kEnabled, 0.05f * std::sqrt(200.0f) * 10,
         0.05f * std::sqrt(200.0f) * 20, false, 0xFFFFFFFFu, 1},
        {"grows, within 100", "c.tga", {0, 0, 90}, kGrows, kEnabled, 5, 10, false, 0xFFFFFFFFu, 1},
        {"oriented", "d.tga", {0, 0, 200}, 0, kEnabled | kOriented, 5, 10, true, 0xFFFFFFFFu, 1},
        {"big: sky-light colour, full alpha", "sub\\e.tga", {0, 0, 200}, kBig, kEnabled, 5, 10, false, 0xFFC08040u,
         1},
        {"not enabled", "a.tga", {0, 0, 300}, 0, 0, 0, 0, false, 0, 0},
        {"no limit, at 15000", "b.tga", {0, 0, 15000}, kNoLimit, kEnabled, 5, 10, false, 0xFFFFFFFFu, 1},
    };
    Orientation yawed;
    yawed.FromYawPitchRoll(0.5f, 0.3f, 0.2f);
    // The fill is expected to scale a sprite's own axes by 0.01, while it takes the camera's axes
    // as they are.
    const D3DXVECTOR3 ownUp = *yawed.GetUp() * 0.01f, ownRight = *yawed.GetRight() * 0.01f;
    for (const Case& c : cases) {
        strSingleSprite* s = Add(c.texture, c.pos, c.flags, c.state);
        ASSERT_NE(s, nullptr) << c.what;
        // Every sprite gets the rotation, so the cases without the oriented bit also show that it
        // is ignored there.
        s->SetOrientation(yawed);
        SpriteMgr.Update();
        // Groups outlive their sprites, so a.tga and b.tga return here with a count from an
        // earlier case. The disabled sprite must bring a.tga back to 0, which shows that each
        // update counts afresh.
        ASSERT_EQ(s->group->quadCount[SpriteKindOf(c.flags)], c.quads) << c.what;
        if (c.quads) {
            // Reads the normal buffer because no case here has the multiply or additive flag. A
            // case with either would have to read the buffer of its own kind.
            const SpriteVertex* v = Buffer(s->group, kSpriteNormal)->Vertices();
            const D3DXVECTOR3 up = c.own ? ownUp : D3DXVECTOR3(0, 1, 0);
            const D3DXVECTOR3 right = c.own ? ownRight : D3DXVECTOR3(1, 0, 0);
            // This one corner depends on both half sizes and both axes, so a wrong size or axis
            // moves it. The plain sprite at 200 gives (5, 10, 200).
            const D3DXVECTOR3 corner = c.pos + up * c.halfY + right * c.halfX;  // P + U + R, vertex 1
            EXPECT_NEAR(v[1].x, corner.x, 1e-3f) << c.what;
            EXPECT_NEAR(v[1].y, corner.y, 1e-3f) << c.what;
            EXPECT_NEAR(v[1].z, corner.z, 1e-3f) << c.what;
            EXPECT_EQ(v[1].color, c.color) << c.what;
        }
        SpriteMgr.DeleteSprite(objects.back().get());
    }
    // The 0.05 x sqrt(200) x 10 of the Part's example.
    EXPECT_NEAR(0.05f * std::sqrt(200.0f) * 10, 7.07f, 0.01f);
}

TEST_F(SpriteTest, FillDistanceLimitWithoutRecheck) {
    // Visible when checked, then moved beyond the limit before the next
    // check: the fill still skips it by distance.
    strSingleSprite* s = Add("a.tga", {0, 0, 500});
    // The two sprites use different textures so that each group's quad count speaks for one
    // sprite.
    strSingleSprite* far = Add("b.tga", {0, 0, 500}, kNoLimit);
    SpriteMgr.Update();
    ASSERT_EQ(s->visible, 1);
    // 1500 is beyond the far plane of 1000. The sprite without a limit is moved past 16000
    // instead, the bound that still applies to it in the fill.
    s->position = D3DXVECTOR3(0, 0, 1500);
    far->position = D3DXVECTOR3(0, 0, 16500);
    SpriteMgr.Update();
    EXPECT_EQ(s->visible, 1) << "not rechecked yet";
    EXPECT_EQ(s->group->quadCount[kSpriteNormal], 0);
    EXPECT_EQ(far->group->quadCount[kSpriteNormal], 0) << "no limit stops at 16000";
}

// ---- ".spr" files ------------------------------------------------------------------------

TEST_F(SpriteTest, SprFilesNameTheirTexture) {
    // The first texture line wins, so a.tga is expected and not b.tga. The keyword matches in any
    // case, and the comment and the size line before it are skipped.
    dir.write("textures/sprites/good.spr", "// comment\r\nsize 4\r\nTEXTURE a.tga\r\ntexture b.tga\r\n");
    dir.write("textures/sprites/dds.spr", "texture glow.dds\n");
    // The file exists, so the refusal of glow.dds comes from its extension and not from a missing
    // texture.
    dir.write("glow.dds", "not read");
    dir.write("textures/sprites/none.spr", "size 4\nother a.tga");
    dir.write("textures/sprites/empty.spr", "");
    struct Case {
        const char* name;
        const char* texture;  // the group's texture, or null for no sprite
        bool consoleLine;
    } cases[] = {
        {"textures\\sprites\\good.spr", "a.tga", false},
        {"TEXTURES\\SPRITES\\GOOD.SPR", "a.tga", false},
        {"textures\\sprites\\dds.spr", nullptr, false},
        {"textures\\sprites\\none.spr", nullptr, false},
        {"textures\\sprites\\empty.spr", nullptr, false},
        {"textures\\sprites\\missing.spr", nullptr, true},
        {"c.TGA", "c.tga", false},
        {"d.dds", nullptr, false},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a message from an earlier case cannot satisfy this one.
        Console::Reset();
        strSingleSprite* s = Add(c.name, {0, 0, 100});
        EXPECT_EQ(s != nullptr, c.texture != nullptr) << c.name;
        if (s && c.texture) {
            EXPECT_EQ(s->group->textureSlot, TextureMgr.GetTexture(c.texture)) << c.name;
        }
        // The message is Polish for wanting to read a sprite whose file is not there. It repeats
        // the name as the caller spelled it, and is expected only when the file is missing, not
        // when the file names no usable texture.
        EXPECT_EQ(ConsoleHas(std::string("Chce czytac sprite ") + c.name + " ale nie ma pliku"), c.consoleLine)
            << c.name;
    }
}

// The name buffer is both input and output: the file's name goes in and its texture's name
// replaces it. True means that the file was read, even if no texture line was found, so callers
// cannot take true as proof that the name changed.
TEST_F(SpriteTest, ReadSprFileKeepsTheNameAndBoundsTheArgument) {
    const std::string longName(600, 'x');
    dir.write("long.spr", "texture " + longName + ".tga\r\n");
    // Covers spaces on both sides of the argument and the carriage return, none of which may end
    // up in the name.
    dir.write("crlf.spr", "texture  a.tga  \r\n");
    // Both words begin with the keyword but run on past it, so neither line may count as a texture
    // line.
    dir.write("none.spr", "texturex a.tga\ntextures b.tga");
    char name[ObjectDesc::kFileNameSize];
    std::snprintf(name, sizeof name, "long.spr");
    ASSERT_TRUE(SpriteMgr::ReadSprFile(name));
    // The line reader stops at 256 characters; the argument is what is left
    // of them after "texture ", well inside the name's 255.
    EXPECT_EQ(std::string(name), longName.substr(0, 256 - 8));
    std::snprintf(name, sizeof name, "crlf.spr");
    ASSERT_TRUE(SpriteMgr::ReadSprFile(name));
    EXPECT_STREQ(name, "a.tga");
    std::snprintf(name, sizeof name, "none.spr");
    ASSERT_TRUE(SpriteMgr::ReadSprFile(name));
    EXPECT_STREQ(name, "none.spr") << "no texture line: the name stays";
    std::snprintf(name, sizeof name, "..\\outside.spr");
    EXPECT_FALSE(SpriteMgr::ReadSprFile(name));
    EXPECT_STREQ(name, "..\\outside.spr");
}

// The result follows the string comparison habit: 0 is a match and -1 is not, so it must not be
// used as a plain truth value. Only the last four characters count, in any case, which is why the
// bare extension passes and a trailing space fails.
TEST(SpriteNames, IsTga) {
    struct Case {
        const char* name;
        int want;
    } cases[] = {{nullptr, -1}, {"", -1}, {"tga", -1},       {".tga", 0},     {"a.TgA", 0},
                 {"a.tga ", -1}, {"a.tg", -1}, {"a.dds", -1}, {"x\\y.TGA", 0}, {"atga", -1}};
    for (const Case& c : cases) EXPECT_EQ(SpriteMgr::IsTga(c.name), c.want) << (c.name ? c.name : "(null)");
}

// ---- passes ------------------------------------------------------------------------------

// States the passes change, set to values none of the passes uses, so that
// a state written back wrongly or left changed shows.
void Prime(SpriteDevice& d) {
    const std::pair<D3DRENDERSTATETYPE, DWORD> rs[] = {
        {D3DRS_BLENDOP, 3},          {D3DRS_ALPHABLENDENABLE, 0},  {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {D3DRS_DESTBLEND, 9},        {D3DRS_ALPHATESTENABLE, 0},   {D3DRS_ALPHAREF, 17},
        {D3DRS_ALPHAFUNC, 3},        {D3DRS_LIGHTING, 1},          {D3DRS_ZENABLE, 1},
        {D3DRS_ZWRITEENABLE, 1},     {D3DRS_FOGENABLE, 1},         {D3DRS_CULLMODE, D3DCULL_CW},
    };
    for (const auto& [s, v] : rs) d.SetRenderState(s, v);
    const std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> ts[] = {
        {D3DTSS_COLOROP, D3DTOP_ADD},       {D3DTSS_COLORARG1, D3DTA_CURRENT}, {D3DTSS_COLORARG2, D3DTA_TFACTOR},
        {D3DTSS_ALPHAOP, D3DTOP_SELECTARG2}, {D3DTSS_ALPHAARG1, D3DTA_TFACTOR}, {D3DTSS_ALPHAARG2, D3DTA_CURRENT},
    };
    for (const auto& [s, v] : ts) d.SetTextureStageState(0, s, v);
    D3DMATRIX m{};
    // A diagonal of 2 differs from the identity that the passes must set while drawing, so both a
    // missing set and a missing restore can be seen.
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 2;
    m.m[3][3] = 1;
    d.SetTransform(D3DTS_WORLD, &m);
    d.SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3);
}

// Holds what differs between passes and kinds; CheckDraw has the values common to all. An
// alphaTest of 2 skips the alpha test checks, and alphaRef is then not looked at.
struct Expect {
    DWORD src, dst, colorOp, alphaTest, alphaRef;
};

// Reads the states recorded with the draw and not the device's current ones, because the pass has
// put its states back by the time the test looks.
void CheckDraw(const Draw& d, const Expect& e, const char* what) {
    // A state that was never set reads as 0. The lookup goes through count and at because the draw
    // is const and the map's index operator would have to insert.
    auto rs = [&](DWORD s) { return d.render.count(s) ? d.render.at(s) : 0u; };
    auto ts = [&](DWORD s) { return d.stage.count({0, s}) ? d.stage.at({0, s}) : 0u; };
    EXPECT_EQ(rs(D3DRS_SRCBLEND), e.src) << what;
    EXPECT_EQ(rs(D3DRS_DESTBLEND), e.dst) << what;
    EXPECT_EQ(rs(D3DRS_BLENDOP), DWORD(D3DBLENDOP_ADD)) << what;
    EXPECT_EQ(rs(D3DRS_ALPHABLENDENABLE), 1u) << what;
    EXPECT_EQ(rs(D3DRS_LIGHTING), 0u) << what;
    EXPECT_EQ(rs(D3DRS_CULLMODE), DWORD(D3DCULL_NONE)) << what;
    EXPECT_EQ(ts(D3DTSS_COLOROP), e.colorOp) << what;
    EXPECT_EQ(ts(D3DTSS_COLORARG1), DWORD(D3DTA_TEXTURE)) << what;
    EXPECT_EQ(ts(D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE)) << what;
    EXPECT_EQ(ts(D3DTSS_ALPHAARG1), DWORD(D3DTA_TEXTURE)) << what;
    EXPECT_EQ(ts(D3DTSS_ALPHAARG2), DWORD(D3DTA_DIFFUSE)) << what;
    // The second colour argument matters only when the stage combines two. With SELECTARG1 it has
    // no effect, so its value is left open.
    if (e.colorOp == D3DTOP_MODULATE) {
        EXPECT_EQ(ts(D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE)) << what;
    }
    if (e.alphaTest != 2) {  // 2: left as it was
        EXPECT_EQ(rs(D3DRS_ALPHATESTENABLE), e.alphaTest) << what;
        EXPECT_EQ(rs(D3DRS_ALPHAREF), e.alphaRef) << what;
        EXPECT_EQ(rs(D3DRS_ALPHAFUNC), DWORD(D3DCMP_GREATEREQUAL)) << what;
    }
    // 12 bytes of position, 4 of colour and 8 of texture coordinates.
    EXPECT_EQ(d.stride, 24u) << what;
    EXPECT_EQ(d.fvf, DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1)) << what;
    // The fill already writes corners in world space, so any other world matrix would move the
    // quads a second time.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(d.world.m[i][j], i == j ? 1.0f : 0.0f) << what;
}

class SpritePassTest : public SpriteTest {
protected:
    // One group of each kind in each pass's reach, in the list order
    // additive-general, multiply-general, normal-general, stain groups, big.
    void SetUp() override {
        SpriteTest::SetUp();
        dir.write("s1.tga", SolidTga());
        dir.write("s2.tga", SolidTga());
        dir.write("s3.tga", SolidTga());
        dir.write("big.tga", SolidTga());
        dir.write("bigadd.tga", SolidTga());
        // Restarted so that the manager starts with the new files in place. This comes before the
        // first Add, because groups refer to textures by slot.
        TextureMgr.Shutdown();
        TextureMgr.Init();
        add = Add("a.tga", {0, 0, 100}, kAdditive);
        // A second quad in this group, so that the triangle count of a draw depends on the fill
        // and is not the same for every group.
        Add("a.tga", {1, 0, 100}, kAdditive);
        mul = Add("b.tga", {0, 0, 100}, kMultiply);
        nrm = Add("c.tga", {0, 0, 100}, 0, kEnabled | kNoDepthTest);
        stainNormal = Add("s1.tga", {0, 0, 100}, kStain);
        stainMul = Add("s2.tga", {0, 0, 100}, kStain | kMultiply);
        stainAdd = Add("s3.tga", {0, 0, 100}, kStain | kAdditive);
        big = Add("big.tga", {0, 0, 100}, kBig);
        bigAdd = Add("bigadd.tga", {0, 0, 100}, kBig | kAdditive);
        for (strSingleSprite* s : {add, mul, nrm, stainNormal, stainMul, stainAdd, big, bigAdd}) ASSERT_NE(s, nullptr);
        // The order matters: the update fills the quads that the passes draw, Prime then sets the
        // states, and the copies taken last are what CheckRestored compares with.
        SpriteMgr.Update();
        Prime(dev);
        before = dev.render;
        beforeStage = dev.stage_;
    }
    GfxBaseTexture* TextureOf(const strSingleSprite* s) { return TextureMgr.Record(s->group->textureSlot)->texture; }
    void CheckRestored(const char* pass) {
        for (const auto& [s, v] : before) {
            // Cull mode is the one state that is not put back: the passes leave it at CCW. Prime
            // sets CW, so a pass that merely restored it would fail the check below.
            if (s == D3DRS_CULLMODE) continue;
            EXPECT_EQ(dev.render[s], v) << pass << " render state " << s;
        }
        EXPECT_EQ(dev.render[D3DRS_CULLMODE], DWORD(D3DCULL_CCW)) << pass;
        for (const auto& [k, v] : beforeStage) EXPECT_EQ(dev.stage_[k], v) << pass << " stage state " << k.second;
        EXPECT_EQ(dev.fvf, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3)) << pass << ": the mesh format is back";
        EXPECT_EQ(dev.transforms[D3DTS_WORLD].m[0][0], 2.0f) << pass << ": the world transform is back";
    }
    strSingleSprite *add = nullptr, *mul = nullptr, *nrm = nullptr, *stainNormal = nullptr, *stainMul = nullptr,
                    *stainAdd = nullptr, *big = nullptr, *bigAdd = nullptr;
    std::map<DWORD, DWORD> before;
    std::map<std::pair<DWORD, DWORD>, DWORD> beforeStage;
};

// The list holds the additive group first, yet the draws come as normal, multiply, additive: the
// pass goes by kind and not by list order. Multiply takes the texture colour alone here, unlike in
// the stain pass, which modulates it with the vertex colour.
TEST_F(SpritePassTest, GeneralPassDrawsNormalMultiplyAdditiveWithItsTable) {
    SpriteMgr.Render();
    ASSERT_EQ(dev.draws.size(), 3u) << "neither big nor stain groups";
    const Draw &n = dev.draws[0], &m = dev.draws[1], &a = dev.draws[2];
    EXPECT_EQ(n.texture, TextureOf(nrm));
    EXPECT_EQ(m.texture, TextureOf(mul));
    EXPECT_EQ(a.texture, TextureOf(add));
    EXPECT_EQ(n.vb, nrm->group->buffer[kSpriteNormal]);
    EXPECT_EQ(a.vb, add->group->buffer[kSpriteAdditive]);
    EXPECT_EQ(a.triangles, 4u) << "two quads";
    EXPECT_EQ(n.triangles, 2u);
    CheckDraw(n, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTOP_MODULATE, 0, 0}, "normal");
    CheckDraw(m, {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DTOP_SELECTARG1, 0, 0}, "multiply");
    CheckDraw(a, {D3DBLEND_SRCCOLOR, D3DBLEND_ONE, D3DTOP_MODULATE, 2, 0}, "additive");
    for (const Draw& d : dev.draws) {
        EXPECT_EQ(d.render.at(D3DRS_FOGENABLE), 0u);
        EXPECT_EQ(d.render.at(D3DRS_ZWRITEENABLE), 0u);
    }
    // The normal group's first slot has 0x800: drawn without depth test; the
    // others with it.
    EXPECT_EQ(n.render.at(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(m.render.at(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(a.render.at(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(dev.badDraws, 0);
    CheckRestored("general");
}

TEST_F(SpritePassTest, GeneralPassLeavesFogOffWhenItWasOff) {
    // Set after Prime turned fog on. The pass must put back the value it found and not simply
    // switch fog on at its end.
    dev.SetRenderState(D3DRS_FOGENABLE, 0);
    SpriteMgr.Render();
    EXPECT_EQ(dev.render[D3DRS_FOGENABLE], 0u);
}

TEST_F(SpritePassTest, StainPassDrawsStainGroupsWithItsTable) {
    // With depth testing off beforehand, the pass has to turn it on for its draws and off again
    // afterwards. The saved copy is changed along with it, or CheckRestored would expect Prime's
    // value of 1.
    dev.SetRenderState(D3DRS_ZENABLE, 0);
    before[D3DRS_ZENABLE] = 0;
    SpriteMgr.RenderStainSprites();
    ASSERT_EQ(dev.draws.size(), 3u);
    EXPECT_EQ(dev.draws[0].texture, TextureOf(stainNormal));
    EXPECT_EQ(dev.draws[1].texture, TextureOf(stainMul));
    EXPECT_EQ(dev.draws[2].texture, TextureOf(stainAdd));
    CheckDraw(dev.draws[0], {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTOP_MODULATE, 0, 0}, "normal");
    CheckDraw(dev.draws[1], {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DTOP_MODULATE, 0, 0}, "multiply");
    CheckDraw(dev.draws[2], {D3DBLEND_SRCCOLOR, D3DBLEND_ONE, D3DTOP_MODULATE, 2, 0}, "additive");
    for (const Draw& d : dev.draws) {
        EXPECT_EQ(d.render.at(D3DRS_FOGENABLE), 1u) << "fog left as it is";
        EXPECT_EQ(d.render.at(D3DRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(d.render.at(D3DRS_ZENABLE), 1u);
    }
    CheckRestored("stain");
}

TEST_F(SpritePassTest, StainAdditiveKeepsTheMultiplyStageWhenAlone) {
    // Only an additive stain group: the stage stays as the pass found it.
    SpriteMgr.DeleteSprite(objects[4].get());
    SpriteMgr.DeleteSprite(objects[5].get());
    // Brings the quad counts of the two emptied groups to 0; without it the pass would still have
    // their old quads to draw.
    SpriteMgr.Update();
    SpriteMgr.RenderStainSprites();
    ASSERT_EQ(dev.draws.size(), 1u);
    // ADD is the value Prime set. The additive step sets its blend factors but no colour
    // operation, so the MODULATE seen in the full stain test was left there by the kinds drawn
    // before it.
    EXPECT_EQ(dev.draws[0].stage.at({0, D3DTSS_COLOROP}), DWORD(D3DTOP_ADD));
    EXPECT_EQ(dev.draws[0].render.at(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCCOLOR));
}

TEST_F(SpritePassTest, SkyLitPassDrawsBigNormalBuffersAlphaTested) {
    SpriteMgr.RenderSkyLitSprites();
    ASSERT_EQ(dev.draws.size(), 1u) << "the additive big group is drawn by no pass";
    EXPECT_EQ(dev.draws[0].texture, TextureOf(big));
    // The alpha test keeps pixels with an alpha of 72 or more. Those below are dropped before they
    // reach the depth buffer, so with depth writes on only the visible parts of a quad leave their
    // depth.
    CheckDraw(dev.draws[0], {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DTOP_MODULATE, 1, 72}, "sky-lit");
    EXPECT_EQ(dev.draws[0].render.at(D3DRS_ZWRITEENABLE), 1u) << "depth writes left on";
    EXPECT_EQ(dev.draws[0].render.at(D3DRS_FOGENABLE), 1u);
    CheckRestored("sky-lit");
}

}  // namespace
