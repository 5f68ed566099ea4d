// Shadow maps, projected character shadows and the tree shadow against a
// recording device: the map sizes, the slots and their stealing, when a
// shadow is on, which meshes receive it, the projection matrix, and the
// passes' device state written back as it was.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "tests/support/WorldSeamDoubles.h"
#include "tests/world/GfxStubs.h"
#include "world/mesh/EMesh.h"
#include "world/shadows/EEngineTreeShadow.h"
#include "world/shadows/EShadowMaps.h"
#include "world/shadows/EShadowProjected.h"
#include "world/shadows/ShadowServices.h"

using namespace testgfx;

namespace {

// Counts itself in the caller's `live` tally from construction until its last Release, so a leaked
// reference shows up as a tally that stays too high. It starts with one reference, which belongs
// to whoever created it, and deletes itself when that count reaches zero; it must therefore be
// made with `new`.
class FakeSurface : public GfxSurface {
public:
    explicit FakeSurface(int* live) : live_(live) { ++*live_; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG n = --refs;
        if (n == 0) {
            --*live_;
            delete this;
        }
        return n;
    }
    HRESULT GetDevice(GfxDevice**) override { return D3D_OK; }
    HRESULT GetDesc(D3DSURFACE_DESC*) override { return D3D_OK; }
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3D_OK; }
    ULONG refs = 1;
    int* live_;
};

// Owns one level surface, so a living texture adds two to the tally: itself and its level. Whoever
// takes the surface through GetSurfaceLevel gets a reference of their own, and the surface
// outlives the texture until that reference is released too.
class FakeTexture : public GfxTextureStub {
public:
    explicit FakeTexture(int* live) : live_(live), level(new FakeSurface(live)) { ++*live_; }
    ~FakeTexture() override { level->Release(); }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG n = --refs;
        if (n == 0) {
            // The tally is lowered before the delete, and the destructor then drops the texture's
            // own reference to the level.
            --*live_;
            delete this;
        }
        return n;
    }
    HRESULT GetSurfaceLevel(UINT l, GfxSurface** out) override {
        // There is a single level; any other index fails and leaves the out pointer unwritten.
        if (l != 0) return D3DERR_INVALIDCALL;
        level->AddRef();
        *out = level;
        return D3D_OK;
    }
    ULONG refs = 1;
    int* live_;
    FakeSurface* level;
};

// Keeps every state as set, makes render targets and depth surfaces, and
// notes the target and the key states of each draw.
class ShadowDevice : public GfxDeviceStub {
public:
    struct Made {
        UINT w, h, levels;
        DWORD usage;
        D3DFORMAT format;
        D3DPOOL pool;
    };
    // Copies of the states that matter for a shadow draw, taken at the moment of the draw, because
    // the pass puts the device back before the test can look.
    struct Draw {
        GfxSurface* target;
        DWORD colorop, colorarg2, tfactor, blend, src, dest;
    };
    // Makes the frame's own target and depth surface, which leaves the tally at 2 before any map
    // exists. TearDown compares against that number.
    ShadowDevice() : frame(new FakeSurface(&live)), frameDepth(new FakeSurface(&live)) {
        target = frame;
        depth = frameDepth;
    }
    ~ShadowDevice() override {
        frame->Release();
        frameDepth->Release();
    }
    // The device is a member of the fixture, so references are not counted and Release must not
    // delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          GfxTexture** out) override {
        // The request is recorded before the failure check, so a refused texture still appears in
        // `textures`.
        textures.push_back({w, h, levels, usage, format, pool});
        // Counts down on every call and goes below zero once used up: with 1 the next call fails
        // and the following ones succeed. A refusal leaves the out pointer untouched.
        if (failTextures-- > 0) return D3DERR_OUTOFVIDEOMEMORY;
        *out = new FakeTexture(&live);
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      GfxSurface** out) override {
        // Reuses the texture record: the level count is a fixed 1 and `usage` holds the
        // multisample type, which is what the map test reads back.
        depths.push_back({w, h, 1, DWORD(samples), format, D3DPOOL_DEFAULT});
        *out = new FakeSurface(&live);
        return D3D_OK;
    }
    HRESULT SetRenderTarget(GfxSurface* t, GfxSurface* d) override {
        // A null target keeps the current one, while a null depth really unbinds the depth
        // surface. Neither is referenced here, so the caller must keep both alive while they are
        // bound.
        if (t) target = t;
        depth = d;
        // The 9999 size matches no real viewport, so a pass that puts the target back but forgets
        // the viewport fails the comparison afterwards.
        viewport = {0, 0, 9999, 9999, 0, 1};  // setting a target resets the viewport
        return D3D_OK;
    }
    HRESULT GetRenderTarget(GfxSurface** out) override {
        // As with the real interface, the getter hands out a new reference that the caller has to
        // release.
        target->AddRef();
        *out = target;
        return D3D_OK;
    }
    HRESULT GetDepthStencilSurface(GfxSurface** out) override {
        // With no depth surface bound this yields null and still reports success.
        if (depth) depth->AddRef();
        *out = depth;
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT8* v) override {
        viewport = *v;
        return D3D_OK;
    }
    HRESULT GetViewport(D3DVIEWPORT8* v) override {
        *v = viewport;
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        rs[s] = v;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
        *v = rs.count(s) ? rs[s] : 0;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD v) override {
        ts[{stage, t}] = v;
        return D3D_OK;
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE t, DWORD* v) override {
        *v = ts.count({stage, t}) ? ts[{stage, t}] : 0;
        return D3D_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE s, const D3DMATRIX* m) override {
        transforms[s] = *m;
        return D3D_OK;
    }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE s, D3DMATRIX* m) override {
        // A transform never set reads as all zeros, not as identity.
        if (transforms.count(s)) *m = transforms[s];
        else std::memset(m, 0, sizeof *m);
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override {
        // operator[] inserts a missing key with value 0, so a test that compares snapshots must
        // set these six states beforehand, as the last test does.
        draws.push_back({target, ts[{0, D3DTSS_COLOROP}], ts[{0, D3DTSS_COLORARG2}], rs[D3DRS_TEXTUREFACTOR],
                         rs[D3DRS_ALPHABLENDENABLE], rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]});
        return D3D_OK;
    }
    // Must stay declared above `frame` and `frameDepth`: members are initialised in this order,
    // and their constructors already increment the tally.
    int live = 0;
    int failTextures = 0;
    FakeSurface* frame;
    FakeSurface* frameDepth;
    GfxSurface* target;
    GfxSurface* depth;
    D3DVIEWPORT8 viewport{0, 0, 1024, 768, 0, 1};
    std::vector<Made> textures, depths;
    std::vector<Draw> draws;
    std::map<DWORD, DWORD> rs;
    std::map<std::pair<DWORD, DWORD>, DWORD> ts;
    std::map<DWORD, D3DMATRIX> transforms;
};

// A stand-in character: its body where the test puts it, one draw a render.
class TestCharacter : public CharacterPayload {
public:
    void GetPosition(D3DXVECTOR3* out) const override { *out = body; }
    void GetBodyPosition(D3DXVECTOR3* out) const override { *out = body; }
    void Render() override {
        const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // One triangle of three positions, 12 bytes apart. It goes through the engine's device
        // pointer, so it lands in whatever target the pass has bound at that moment.
        Engine.m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12);
        ++renders;
    }
    D3DXVECTOR3 body{0, 0, 0};
    int renders = 0;
};

// Points the engine's globals at the recording device and restores them afterwards. Tests fill
// world slots through Character() and Mesh(). The objects belong to the two vectors and the slots
// hold plain pointers, which TearDown clears before the vectors are destroyed.
class Shadows : public ::testing::Test {
protected:
    testsupport::InertWorldSeams seams;
    ShadowDevice device;
    GlobalSettings saved;
    D3DXVECTOR3 savedEye, savedForward, savedAt, savedSky, savedSkyShadows;
    GfxDevice* savedDevice = nullptr;
    std::vector<std::unique_ptr<TestCharacter>> characters;
    std::vector<std::unique_ptr<EMesh>> meshes;
    std::vector<int> used;

    void SetUp() override {
        saved = g_Settings;
        savedDevice = Engine.m_pDevice;
        savedEye = Camera.position, savedForward = Camera.forwardAxis, savedAt = Camera.lookAt;
        savedSky = Engine.m_vSkyLightDir;
        Engine.GetSkyShadowsDirection(&savedSkyShadows);
        Engine.m_pDevice = &device;
        // These settings decide the map size, so they have to be in place before
        // ShadowMaps.Create() at the end. With 2048 and divisor 1 each map is 512 wide.
        g_Settings.g_iMaxTextureSize = 2048;
        g_Settings.g_iTextureDivisor = 1;
        g_Settings.MeshUpdateCoef = 1;
        g_Settings.ProjectedShadowDist = 2048;
        // The camera at the origin looking along +z; the sun straight along +x.
        Camera.position = D3DXVECTOR3(0, 0, 0);
        Camera.forwardAxis = D3DXVECTOR3(0, 0, 1);
        Camera.lookAt = D3DXVECTOR3(0, 0, 1);
        Engine.m_vSkyLightDir = D3DXVECTOR3(1, 0, 0);
        // Differs from the sun on purpose: character shadows are tested along +x and the tree
        // shadow along +z, so using the wrong direction picks other receivers.
        Engine.SetSkyShadowsDirection(D3DXVECTOR3(0, 0, 1));
        Engine.m_dwDepthShadowColor = 0xFF807060u;
        TreeShadow.m_vCentre = D3DXVECTOR3(0, 0, 0);
        ShadowMaps.Create();
    }
    void TearDown() override {
        // Projectors go first, while the maps still exist, because deleting one gives its slot
        // back to ShadowMaps. The default-constructed object then leaves nothing behind for the
        // next test.
        for (int i : used) {
            EWorldObject& o = Engine.m_Objects[i];
            delete o.m_pShadowProjected;
            o = EWorldObject();
        }
        // Some tests have already released the maps or left the world themselves, so both calls
        // must tolerate being repeated.
        ShadowMaps.Release();
        TreeShadow.OnExitWorld();
        // The two left are the frame's target and depth, which the device holds until its
        // destructor. One leaked map texture would make this 4, since its level counts as well.
        EXPECT_EQ(device.live, 2) << "every map and surface given back";
        Engine.m_pDevice = savedDevice;
        g_Settings = saved;
        Camera.position = savedEye, Camera.forwardAxis = savedForward, Camera.lookAt = savedAt;
        Engine.m_vSkyLightDir = savedSky;
        Engine.SetSkyShadowsDirection(savedSkyShadows);
    }
    EWorldObject& Slot(int i) {
        // Recording the index is what gets the slot cleaned up; a test that writes to
        // Engine.m_Objects directly would leak its object into later tests.
        used.push_back(i);
        EWorldObject& o = Engine.m_Objects[i];
        o.m_bActive = 1;
        return o;
    }
    // A character in slot i with its projected shadow, state bits `state`.
    EWorldObject& Character(int i, D3DXVECTOR3 body, uint32_t state = STATE_DEFAULT | STATE_STENCIL_SHADOW) {
        EWorldObject& o = Slot(i);
        // Held by unique_ptr so that the address stored in the slot stays valid when the vector
        // grows.
        characters.push_back(std::make_unique<TestCharacter>());
        characters.back()->body = body;
        o.m_iType = OBJ_SKINNED;
        o.m_dwState = state;
        o.m_pObject = characters.back().get();
        o.m_pShadowProjected = new EShadowProjected(&o);
        return o;
    }
    EWorldObject& Mesh(int i, D3DXVECTOR3 pos, float radius, uint32_t flags = FLAG_RECEIVES_SHADOWS,
                       bool visible = true) {
        EWorldObject& o = Slot(i);
        meshes.push_back(std::make_unique<EMesh>());
        EMesh& m = *meshes.back();
        m.m_vPosition = pos;
        m.m_fRadius = radius;
        m.m_bVisible = visible ? 1 : 0;
        const D3DXVECTOR3 d = pos - Camera.position;
        // Filled in by hand, as nothing here runs a frame update on the mesh. It uses the camera
        // position at this moment, so a test that moves the camera has to do so before adding
        // meshes.
        m.m_fCameraDistance = D3DXVec3Length(&d);
        o.m_iType = OBJ_MESH;
        o.m_dwState = STATE_DEFAULT;
        o.m_dwFlags = flags;
        o.m_pObject = &m;
        return o;
    }
    static EShadowProjected& Shadow(EWorldObject& o) { return *static_cast<EShadowProjected*>(o.m_pShadowProjected); }
};

}  // namespace

TEST(ShadowProjection, MatrixAgainstHandValues) {
    // fov 90 degrees, aspect 2, near 1, far 101, moved by (0.5, -0.5) texels
    // of a 64 x 32 target: h = 1, w = 2, dx = -1/32, dy = +1/32.
    D3DXMATRIX m;
    ASSERT_EQ(BuildShadowProjectionMatrix(&m, D3DX_PI / 2, 2, 1, 101, 0.5f, -0.5f, 64, 32), D3D_OK);
    // Half a texel of a 64-wide target is 2 * 0.5 / 64 = 0.015625 of the clip range, and of a
    // 32-high one 0.03125. They stand in the z row because the divide by w = z turns them into a
    // constant shift. Depth is 101 / (101 - 1) = 1.01, and -1.01 once multiplied by near.
    const float want[4][4] = {{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {-0.015625f, 0.03125f, 1.01f, 1}, {0, 0, -1.01f, 0}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], want[r][c], 1e-5f) << r << "," << c;

    // The two degenerate cases leave the matrix as it was.
    struct Bad {
        float fov, zn, zf;
    };
    // The first has a depth range of 0.009, the second a field of view of 0.0199. The accepted
    // pair below uses 0.011 and 0.0201, so each limit is pinned from both sides.
    for (const Bad& b : {Bad{D3DX_PI / 4, 5.0f, 5.009f}, Bad{0.0199f, 1.0f, 700.0f}}) {
        D3DXMATRIX keep;
        // A recognisable byte pattern, so that even a partial write before the error return shows
        // in the memcmp.
        std::memset(&keep, 0x41, sizeof keep);
        D3DXMATRIX out = keep;
        EXPECT_EQ(BuildShadowProjectionMatrix(&out, b.fov, 1, b.zn, b.zf, 0, 0, 512, 512), D3DERR_INVALIDCALL);
        EXPECT_EQ(std::memcmp(&out, &keep, sizeof out), 0);
    }
    // Just past the limits both are accepted.
    EXPECT_EQ(BuildShadowProjectionMatrix(&m, D3DX_PI / 4, 1, 5.0f, 5.011f, 0, 0, 512, 512), D3D_OK);
    EXPECT_EQ(BuildShadowProjectionMatrix(&m, 0.0201f, 1, 1, 700, 0, 0, 512, 512), D3D_OK);
}

TEST_F(Shadows, MapsAreThreeRenderTargetsHalvedOnlyForReducedTextures) {
    struct Row {
        int maxTexture, divisor, size;
    };
    // The size is the smaller of 512 and the largest texture allowed, then halved at divisor 2:
    // 384 stays 384 and becomes 192. A divisor of 0 must behave like 1 and not divide.
    for (const Row& r : {Row{2048, 1, 512}, Row{256, 1, 256}, Row{2048, 2, 256}, Row{384, 2, 192}, Row{512, 0, 512}}) {
        ShadowMaps.Release();
        // Drops the records of the maps made by SetUp or the previous row, so that the counts
        // below cover this Create() alone.
        device.textures.clear();
        device.depths.clear();
        g_Settings.g_iMaxTextureSize = r.maxTexture;
        g_Settings.g_iTextureDivisor = r.divisor;
        ShadowMaps.Create();
        // Asserted, not just expected, because the loop below indexes three entries.
        ASSERT_EQ(device.textures.size(), 3u);
        ASSERT_EQ(device.depths.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const auto& t = device.textures[size_t(i)];
            EXPECT_EQ(t.w, UINT(r.size));
            EXPECT_EQ(t.h, UINT(r.size));
            EXPECT_EQ(t.levels, 1u);
            EXPECT_EQ(t.usage, DWORD(D3DUSAGE_RENDERTARGET));
            EXPECT_EQ(t.format, D3DFMT_A8R8G8B8);
            EXPECT_EQ(t.pool, D3DPOOL_DEFAULT);
            EXPECT_EQ(device.depths[size_t(i)].format, D3DFMT_D16);
            EXPECT_EQ(device.depths[size_t(i)].usage, DWORD(D3DMULTISAMPLE_NONE));
            EXPECT_EQ(ShadowMaps.Size(i), r.size);
            EXPECT_NE(ShadowMaps.Surface(i), nullptr);
        }
    }
    // A target the device refuses stays empty; the others are made.
    ShadowMaps.Release();
    // Assigned afresh because the earlier creations have already counted it below zero.
    device.failTextures = 1;
    ShadowMaps.Create();
    EXPECT_EQ(ShadowMaps.Texture(0), nullptr);
    EXPECT_EQ(ShadowMaps.Surface(0), nullptr);
    EXPECT_NE(ShadowMaps.Texture(1), nullptr);
    // The depth surface is made even though its colour target failed, so Release() has to cope
    // with a half-filled entry.
    EXPECT_NE(ShadowMaps.Depth(0), nullptr);
}

TEST_F(Shadows, NearerThirdCharacterStealsTheFartherSlot) {
    // In front of the camera at 100, 200 and 400.
    EWorldObject& a = Character(10, {0, 0, 100});
    EWorldObject& b = Character(11, {0, 0, 200});
    EWorldObject& c = Character(12, {0, 0, 400});
    for (EWorldObject* o : {&a, &b, &c}) Shadow(*o).Update();
    // Characters are handed slots 1 and 2 here; 0 is the answer for having none. At 400 the third
    // is farther than both holders and is turned away.
    EXPECT_EQ(Shadow(a).m_iTargetSlot, 1);
    EXPECT_EQ(Shadow(b).m_iTargetSlot, 2);
    EXPECT_EQ(Shadow(c).m_iTargetSlot, 0);
    EXPECT_FALSE(Shadow(c).Ready());
    EXPECT_TRUE(Shadow(a).Ready());

    // The third comes nearer than the farther holder: that one loses slot 2.
    characters[2]->body = D3DXVECTOR3(0, 0, 150);
    Shadow(c).Update();
    EXPECT_EQ(Shadow(c).m_iTargetSlot, 2);
    EXPECT_TRUE(Shadow(c).Ready());
    // The loser is told at once, without an Update of its own, so two projectors never believe
    // they hold the same map.
    EXPECT_EQ(Shadow(b).m_iTargetSlot, 0);
    EXPECT_EQ(Shadow(b).m_bHasTarget, 0);
    EXPECT_EQ(ShadowMaps.Owner(2), &c);
    EXPECT_EQ(ShadowMaps.Owner(1), &a);
    // Asking again keeps the slot; a null owner gets 0 and changes nothing.
    EXPECT_EQ(ShadowMaps.AcquireSlot(&c), 2);
    EXPECT_EQ(ShadowMaps.AcquireSlot(nullptr), 0);
    EXPECT_EQ(ShadowMaps.Owner(0), nullptr);

    // Equally far holders: the lower slot gives way.
    characters[0]->body = D3DXVECTOR3(0, 0, 150);
    characters[1]->body = D3DXVECTOR3(0, 0, 150);
    // No Update runs after the moves, so the distances stored in the projectors are stale: a's
    // still says 100. Getting slot 1 shows that the bodies are measured at the time of asking. All
    // three stand at 150, so the newcomer need not be strictly nearer.
    EXPECT_EQ(ShadowMaps.AcquireSlot(&b), 1);
    EXPECT_EQ(Shadow(a).m_bHasTarget, 0);

    // Deleting a projector gives its slot back.
    delete c.m_pShadowProjected;
    // Cleared so that TearDown does not delete the projector a second time.
    c.m_pShadowProjected = nullptr;
    EXPECT_EQ(ShadowMaps.Owner(2), nullptr);
    EXPECT_EQ(ShadowMaps.Owner(1), &b);
}

TEST_F(Shadows, OnByDistanceAndViewAndOnlyWithItsStateBit) {
    struct Row {
        D3DXVECTOR3 body;
        uint32_t state;
        bool ready;
        const char* what;
    };
    const uint32_t casts = STATE_DEFAULT | STATE_STENCIL_SHADOW;
    // The rows bracket each limit. For the view, the direction to the body dotted with the
    // camera's forward axis is 300 / 500 = 0.6 in the accepted row and 200 / 447 = 0.45 in the
    // refused one. Closer than 320 the view does not matter.
    const Row rows[] = {
        {{0, 0, -300}, casts, true, "300 behind the camera: nearer than 320"},
        {{0, 0, -500}, casts, false, "500 behind the camera"},
        {{0, 0, 500}, casts, true, "500 in front"},
        {{400, 0, 300}, casts, true, "500 away, 37 degrees off the view"},
        {{400, 0, 200}, casts, false, "447 away, 63 degrees off the view"},
        {{0, 0, 2047}, casts, true, "in front, within ProjectedShadowDist"},
        {{0, 0, 2049}, casts, false, "in front, past ProjectedShadowDist"},
        {{0, 0, 100}, STATE_DEFAULT, false, "no bit 0x10"},
        {{0, 0, 100}, casts & ~STATE_ENABLED, false, "not enabled"},
    };
    int slot = 20;
    for (const Row& r : rows) {
        EWorldObject& o = Character(slot++, r.body, r.state);
        Shadow(o).Update();
        EXPECT_EQ(Shadow(o).Ready(), r.ready) << r.what;
        EXPECT_EQ(Shadow(o).m_bHasTarget != 0, r.ready) << r.what;
        // Frees the slot for the next row. Otherwise the holders at 300 and 500 would keep both
        // slots and the body at 2047 would be refused for being farther, not for its own distance.
        Shadow(o).ReleaseTarget();
    }

    // The next update waits in proportion to the distance and MeshUpdateCoef.
    g_Settings.MeshUpdateCoef = 2;
    EWorldObject& o = Character(40, {0, 0, 640});
    Shadow(o).Update();
    // 0.0015625 is 1 / 640, so at this distance the product is 2 * 0.03 = 0.06.
    EXPECT_NEAR(Shadow(o).m_fUpdateCountdown, 640 * 2 * 0.03f * 0.0015625f, 1e-6f);
    EXPECT_NEAR(Shadow(o).m_fCameraDistance, 640, 1e-3f);

    // Switched off (state bit 0 cleared) it keeps its slot but is not drawn.
    ASSERT_TRUE(Shadow(o).Ready());
    o.m_dwState &= ~STATE_ENABLED;
    Shadow(o).Update();
    EXPECT_FALSE(Shadow(o).Ready());
    // Slot 1 again, as every earlier row gave its slot back.
    EXPECT_EQ(Shadow(o).m_iTargetSlot, 1);
}

TEST_F(Shadows, ReceiversLieDownLightAndAreBigEnough) {
    // The character at (0, 0, 500); the sun along +x.
    EWorldObject& c = Character(5, {0, 0, 500});
    struct Row {
        D3DXVECTOR3 pos;
        float radius;
        uint32_t flags;
        bool visible;
        bool receives;
        const char* what;
    };
    // With the sun along +x and the body at x = 0, the dot product is simply the mesh's x, and the
    // limit lies between 0.4 and 0.6. Up-light meshes need a much larger radius. Range is measured
    // to the near side: 2500 - 460 = 2040 is within 2048, 2500 - 440 = 2060 is not.
    const Row rows[] = {
        {{-900, 0, 500}, 2000, FLAG_RECEIVES_SHADOWS, true, true, "radius 2000 up-light"},
        {{300, 0, 500}, 10, FLAG_RECEIVES_SHADOWS, true, false, "radius 10 down-light"},
        {{300, 0, 500}, 16, FLAG_RECEIVES_SHADOWS, true, true, "radius 16 down-light"},
        {{0.4f, 0, 900}, 500, FLAG_RECEIVES_SHADOWS, true, false, "beside: dot 0.4"},
        {{0.6f, 0, 900}, 500, FLAG_RECEIVES_SHADOWS, true, true, "beside: dot 0.6"},
        {{-300, 0, 500}, 1023, FLAG_RECEIVES_SHADOWS, true, false, "up-light, radius 1023"},
        {{300, 0, 500}, 100, 0, true, false, "without flag 0x80"},
        {{300, 0, 500}, 100, FLAG_RECEIVES_SHADOWS, false, false, "not visible"},
        {{2500, 0, 0}, 460, FLAG_RECEIVES_SHADOWS, true, true, "2500 away, radius 460: near side in range"},
        {{2500, 0, 0}, 440, FLAG_RECEIVES_SHADOWS, true, false, "2500 away, radius 440: out of range"},
    };
    int slot = 100;
    std::vector<EWorldObject*> want;
    for (const Row& r : rows) {
        EWorldObject& m = Mesh(slot++, r.pos, r.radius, r.flags, r.visible);
        // Collected in slot order, which is also the order the projector's list must have for the
        // vectors to compare equal.
        if (r.receives) want.push_back(&m);
    }
    Shadow(c).Update();
    ASSERT_TRUE(Shadow(c).Ready());
    std::vector<EWorldObject*> got(Shadow(c).m_pReceivers, Shadow(c).m_pReceivers + Shadow(c).ReceiverCount());
    EXPECT_EQ(got, want);
    // The list ends with a null entry, so it can be walked without the count.
    EXPECT_EQ(Shadow(c).m_pReceivers[want.size()], nullptr);

    // A deleted receiver (its mesh gone) drops out when the list is rebuilt.
    want[0]->m_pObject = nullptr;
    // Called directly so that the outcome does not depend on the update countdown. The slot is
    // still active and still typed as a mesh, so the null object pointer alone must exclude it.
    Shadow(c).RebuildReceivers();
    EXPECT_EQ(Shadow(c).ReceiverCount(), int(want.size()) - 1);
    EXPECT_EQ(Shadow(c).m_pReceivers[0], want[1]);
}

TEST_F(Shadows, OnlyTheFirst127ReceiversInSlotOrder) {
    EWorldObject& c = Character(2, {0, 0, 500});
    // Slots 200 to 329 all qualify. The list keeps 127, up to slot 326, and its 128th entry holds
    // the closing null.
    for (int i = 0; i < 130; ++i) Mesh(200 + i, {200, 0, 500}, 50);
    Shadow(c).Update();
    ASSERT_EQ(Shadow(c).ReceiverCount(), 127);
    EXPECT_EQ(Shadow(c).m_pReceivers[0], &Engine.m_Objects[200]);
    EXPECT_EQ(Shadow(c).m_pReceivers[126], &Engine.m_Objects[326]);
    EXPECT_EQ(Shadow(c).m_pReceivers[127], nullptr);

    // Nobody has called Init() here: Update() sets the tree shadow up itself when it is not yet
    // initialised.
    TreeShadow.Update();
    ASSERT_TRUE(TreeShadow.m_bInitialised);
    ASSERT_EQ(TreeShadow.ReceiverCount(), 127);
    EXPECT_EQ(TreeShadow.m_pReceivers[126], &Engine.m_Objects[326]);
    EXPECT_EQ(TreeShadow.m_pReceivers[127], nullptr);
}

TEST_F(Shadows, TreeShadowCentresOnItsMarkerAndReceivesOnTheLitSide) {
    // The marker has no receive flag, so it cannot turn up in the list checked below. It must be
    // named before OnEnterWorld(), which looks it up.
    EWorldObject& marker = Mesh(50, {300, 0, 700}, 5, 0);
    std::snprintf(marker.m_szName, sizeof marker.m_szName, "tree_shadow");
    TreeShadow.OnEnterWorld();
    ASSERT_TRUE(TreeShadow.m_bInitialised);
    EXPECT_EQ(TreeShadow.m_vCentre, D3DXVECTOR3(300, 0, 700));
    // Sky shadows along +z: meshes beyond the centre in z lie on the lit side.
    EWorldObject& beyond = Mesh(51, {300, 0, 701}, 10);   // dot 1
    Mesh(52, {300, 0, 699.6f}, 10);                       // dot -0.4
    // Its dot product is 100 - 700 = -600, so the radius of 1024 is what lets it in.
    EWorldObject& large = Mesh(53, {300, 0, 100}, 1024);  // behind, but large
    Mesh(54, {300, 0, 701}, 10, 0);                       // no flag 0x80
    Mesh(55, {300, 0, 701}, 10, FLAG_RECEIVES_SHADOWS, false);
    TreeShadow.Update();
    EXPECT_TRUE(TreeShadow.m_bUpdated);
    std::vector<EWorldObject*> got(TreeShadow.m_pReceivers, TreeShadow.m_pReceivers + TreeShadow.ReceiverCount());
    EXPECT_EQ(got, (std::vector<EWorldObject*>{&beyond, &large}));

    // The light stands 36000 back along the sky-shadow direction.
    TreeShadow.Render();
    // That is -35300, where neighbouring floats are about 0.004 apart, hence the wider tolerance
    // than for x.
    EXPECT_NEAR(TreeShadow.m_vLightEye.z, 700 - 36000, 1e-2f);
    EXPECT_NEAR(TreeShadow.m_vLightEye.x, 300, 1e-3f);

    // Without its map the tree shadow stays uninitialised and draws nothing.
    TreeShadow.OnExitWorld();
    // With the maps gone, the set-up that Update() attempts cannot succeed, and both flags have to
    // stay false.
    ShadowMaps.Release();
    TreeShadow.Update();
    EXPECT_FALSE(TreeShadow.m_bInitialised);
    EXPECT_FALSE(TreeShadow.m_bUpdated);
}

namespace {

// A copy of the device's state at one moment. Matrices are kept as float vectors so that they
// compare with ==. The surfaces are compared by address and hold no reference.
struct Snapshot {
    std::map<DWORD, DWORD> rs;
    std::map<std::pair<DWORD, DWORD>, DWORD> ts;
    std::map<DWORD, std::vector<float>> transforms;
    GfxSurface* target;
    GfxSurface* depth;
    D3DVIEWPORT8 viewport;
};

Snapshot Take(ShadowDevice& d) {
    Snapshot s{d.rs, d.ts, {}, d.target, d.depth, d.viewport};
    for (const auto& [k, m] : d.transforms) s.transforms[k] = std::vector<float>(&m.m[0][0], &m.m[0][0] + 16);
    return s;
}

// `a` is the state after the pass and `b` the one before it; the order matters, since new keys are
// searched for in `a` and old values are checked from `b`.
void ExpectSame(const Snapshot& a, const Snapshot& b, const char* pass) {
    // Nothing set that was not set before.
    for (const auto& [k, v] : a.rs) EXPECT_TRUE(b.rs.count(k)) << pass << ": render state " << k << " = " << v;
    for (const auto& [k, v] : a.ts)
        EXPECT_TRUE(b.ts.count(k)) << pass << ": stage " << k.first << " state " << k.second << " = " << v;
    for (const auto& [k, v] : b.rs) {
        const auto it = a.rs.find(k);
        EXPECT_EQ(it == a.rs.end() ? 0u : it->second, v) << pass << ": render state " << k;
    }
    for (const auto& [k, v] : b.ts) {
        const auto it = a.ts.find(k);
        EXPECT_EQ(it == a.ts.end() ? 0u : it->second, v) << pass << ": stage " << k.first << " state " << k.second;
    }
    for (const auto& [k, v] : b.transforms) {
        if (k == D3DTS_WORLD) continue;  // each draw sets its own
        const auto it = a.transforms.find(k);
        EXPECT_TRUE(it != a.transforms.end() && it->second == v) << pass << ": transform " << k;
    }
    EXPECT_EQ(a.target, b.target) << pass;
    EXPECT_EQ(a.depth, b.depth) << pass;
    // Enough to catch a viewport left at the 9999 that SetRenderTarget writes.
    EXPECT_EQ(a.viewport.Width, b.viewport.Width) << pass;
    EXPECT_EQ(a.viewport.Height, b.viewport.Height) << pass;
}

}  // namespace

TEST_F(Shadows, PassesDrawIntoTheirMapAndPutEveryStateBack) {
    // The frame's states as the mesh passes leave them, all distinct.
    const std::pair<D3DRENDERSTATETYPE, DWORD> render[] = {
        {D3DRS_LIGHTING, 1},      {D3DRS_ALPHABLENDENABLE, 0}, {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_BLENDOP, D3DBLENDOP_ADD}, {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_TEXTUREFACTOR, 0x12345678u}, {D3DRS_ZWRITEENABLE, 1}};
    for (const auto& [s, v] : render) device.SetRenderState(s, v);
    const D3DTEXTURESTAGESTATETYPE stages[] = {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_COLOROP,
                                               D3DTSS_ALPHAOP,   D3DTSS_TEXCOORDINDEX, D3DTSS_TEXTURETRANSFORMFLAGS,
                                               D3DTSS_ADDRESSU,  D3DTSS_ADDRESSV,  D3DTSS_ADDRESSW};
    // Every stage state gets its own number, 100 to 117, so a value restored to the wrong stage or
    // the wrong state is noticed. The values need not be meaningful, as nothing is rasterised.
    DWORD v = 100;
    for (DWORD stage : {0u, 1u})
        for (D3DTEXTURESTAGESTATETYPE t : stages) device.SetTextureStageState(stage, t, v++);
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0, D3DTS_TEXTURE1}) {
        D3DXMATRIX m;
        // The transform's own index becomes the x offset, which makes the four matrices differ
        // from one another.
        D3DXMatrixTranslation(&m, float(t), 2, 3);
        device.SetTransform(t, &m);
    }
    // Taken once, and every later comparison goes back to it, so small leftovers from several
    // passes cannot add up unseen.
    const Snapshot before = Take(device);

    EWorldObject& c = Character(7, {0, 0, 400});
    Mesh(8, {200, 0, 400}, 100);
    Shadow(c).Update();
    ASSERT_TRUE(Shadow(c).Ready());
    RenderShadowWorld pass;
    pass.RenderCharacterShadows();
    ASSERT_EQ(device.draws.size(), 1u) << "the character drawn once, into its map";
    const ShadowDevice::Draw& d = device.draws[0];
    // The first character to ask gets slot 1. Selecting the second argument, the texture factor,
    // paints a flat silhouette in m_dwDepthShadowColor, not in the 0x12345678 the frame had set.
    EXPECT_EQ(d.target, ShadowMaps.Surface(1));
    EXPECT_EQ(d.colorop, DWORD(D3DTOP_SELECTARG2));
    EXPECT_EQ(d.colorarg2, D3DTA_TFACTOR);
    EXPECT_EQ(d.tfactor, 0xFF807060u);
    ExpectSame(Take(device), before, "character shadow");
    // The texture transform maps camera space to the map (row 0 at the top):
    // the body's own point lands in the middle of it.
    D3DXMATRIX inv;
    D3DXMatrixInverse(&inv, nullptr, &Shadow(c).m_CameraView);
    D3DXVECTOR4 cam;
    const D3DXVECTOR3 body(0, 0, 400);
    D3DXVec3Transform(&cam, &body, &Shadow(c).m_CameraView);
    D3DXVECTOR4 uv;
    D3DXVec4Transform(&uv, &cam, &Shadow(c).m_TexTransform);
    // The divisor is the third component, not w, as in a projected lookup with three texture
    // coordinates.
    EXPECT_NEAR(uv.x / uv.z, 0.5f, 1e-4f);
    EXPECT_NEAR(uv.y / uv.z, 0.5f, 1e-4f);
    // A point above the body is nearer the map's top row.
    const D3DXVECTOR3 above(0, 50, 400);
    D3DXVec3Transform(&cam, &above, &Shadow(c).m_CameraView);
    D3DXVec4Transform(&uv, &cam, &Shadow(c).m_TexTransform);
    EXPECT_LT(uv.y / uv.z, 0.45f);

    // A shadow not ready is not drawn.
    c.m_dwState &= ~STATE_ENABLED;
    Shadow(c).Update();
    // The character still owns its slot, so the pass has to go by Ready() and not by slot
    // ownership.
    pass.RenderCharacterShadows();
    EXPECT_EQ(device.draws.size(), 1u);

    // The tree shadow: its map drawn once per set-up, the states put back.
    TreeShadow.Init();
    TreeShadow.Update();
    TreeShadow.Render();
    ExpectSame(Take(device), before, "tree shadow");
    // The second call takes the path that skips drawing the map, which must put the states back
    // just the same.
    TreeShadow.Render();
    ExpectSame(Take(device), before, "tree shadow, map already drawn");
    EXPECT_TRUE(TreeShadow.m_bDepthRendered);
    // No Render() follows, so Invalidate() by itself has to leave the device as it found it.
    TreeShadow.Invalidate();
    ExpectSame(Take(device), before, "tree shadow redrawn for a new colour");
}
