// The device's contract beyond pixels: format checks, loss and reset driven by
// the window's focus events, state read-back, light limits, buffer bounds.
#include <SDL2/SDL.h>

#include "platform/sys/SdlWindow.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/support/WindowEvent.h"

using namespace gfxtest;

// The GL driver keeps a little memory per context for the life of the
// process, which the leak checker would report at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// Tests create the device themselves, since each needs its own choice of windowed or full screen.
// The trailing underscore keeps the fixture apart from GfxDevice, the device type the tests hold
// pointers to.
class GfxDevice_ : public DeviceFixture {
protected:
    // The window layer's focus notification, as the event pump delivers it.
    void WindowEvent(Uint8 what) { testsupport::SendWindowEvent(hwnd, what); }
    // Full screen at 640x480; the loss tests need it because a windowed device stays usable when
    // the focus goes.
    D3DPRESENT_PARAMETERS FullScreen() const { return Params(false, 640, 480); }
};

TEST_F(GfxDevice_, DepthStencilSearchFindsTheFormatsTheContextOffers) {
    // The start-up search: first format with at least 15 depth and 4 stencil
    // bits that is a depth-stencil surface and matches the back buffer.
    struct Candidate {
        D3DFORMAT f;
        int depth, stencil;
    };
    // The order decides the result. D16, D15S1 and D24X8 drop out with 0, 1 and 0 stencil bits,
    // and D24S8 is the first to pass with 24 and 8. D24X4S4 would meet the minimum as well but
    // comes later.
    const Candidate order[] = {{D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1}, {D3DFMT_D24X8, 24, 0},
                               {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0}};
    D3DFORMAT found = D3DFMT_UNKNOWN;
    for (const Candidate& c : order) {
        if (c.depth < 15 || c.stencil < 4) continue;
        if (d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, c.f) !=
            D3D_OK)
            continue;
        // Two separate questions: the check above asks whether the format exists as a
        // depth-stencil surface, this one whether it can be used together with the given adapter
        // and render-target formats.
        if (d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, c.f) != D3D_OK) continue;
        found = c.f;
        break;
    }
    EXPECT_EQ(found, D3DFMT_D24S8);
    // D16 has no stencil and so loses the search, but it must still be offered: other tests here
    // create full-screen devices and separate depth surfaces with it.
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                     D3DFMT_D16),
              D3D_OK);
    EXPECT_NE(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                     D3DFMT_D15S1),
              D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 0), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT5), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_A8R8G8B8),
              D3D_OK);
    // A sample type of 1 must be turned down; the multisampling test at the end asks for four
    // samples.
    EXPECT_NE(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_TYPE(1)), D3D_OK);
    D3DCAPS8 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // This is the limit that the light test below runs into when it enables a ninth light.
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_GE(caps.MaxVertexBlendMatrices, 4u);
    EXPECT_GE(caps.MaxTextureWidth, 512u);
    EXPECT_TRUE(caps.VertexProcessingCaps & D3DVTXPCAPS_POSITIONALLIGHTS);
    EXPECT_NE(caps.StencilCaps, 0u);
}

TEST_F(GfxDevice_, LauncherModesCreateFullScreenDevices) {
    for (D3DFORMAT f : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
        // Heights follow from the 4:3 ratio: 480, 600, 768 and 960. Each pair of size and colour
        // format gets a device of its own, released before the next one is created on the same
        // window.
        for (UINT w : {640u, 800u, 1024u, 1280u}) {
            D3DPRESENT_PARAMETERS p = Params(false, w, w * 3 / 4, D3DFMT_D16);
            p.BackBufferFormat = f;
            GfxDevice* d = nullptr;
            EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &d), D3D_OK)
                << w << " format " << f;
            // EXPECT lets the loop go on after a failed creation, in which case the pointer is
            // still null.
            if (d) d->Release();
        }
    }
    D3DPRESENT_PARAMETERS odd = Params(false, 333, 111);
    GfxDevice* d = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0, &odd, &d), D3DERR_INVALIDCALL);
    // A failed creation must not hand out a device.
    EXPECT_EQ(d, nullptr);
}

// CreateDevice returns the same error code for different causes; GfxLastRefusal holds the text
// that tells them apart.
TEST_F(GfxDevice_, ARefusedDeviceSaysWhatWasRefused) {
    struct Case {
        UINT width, height;
        D3DFORMAT format;
        const char* refusal;
    };
    // The colour depth in the text follows the back-buffer format, 32-bit for X8R8G8B8 and 16-bit
    // for R5G6B5. The last row could be refused as an unlisted mode too, so it also fixes the
    // order: the render-target limit is reported first.
    const Case cases[] = {
        {333, 111, D3DFMT_X8R8G8B8, "333x111 in 32-bit colour is not among the display's full-screen modes"},
        {1000, 700, D3DFMT_R5G6B5, "1000x700 in 16-bit colour is not among the display's full-screen modes"},
        {4097, 768, D3DFMT_X8R8G8B8,
         "a 4097x768 back buffer is beyond the device's largest render target (4096x4096)"},
    };
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS p = Params(false, c.width, c.height);
        p.BackBufferFormat = c.format;
        GfxDevice* d = nullptr;
        EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0, &p, &d), D3DERR_INVALIDCALL) << c.refusal;
        EXPECT_STREQ(GfxLastRefusal(), c.refusal);
    }
    // This has to come after the failures above, since it checks that success wipes the text left
    // by the last of them.
    D3DPRESENT_PARAMETERS good = Params(false, 800, 600);
    GfxDevice* d = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, 0, &good, &d), D3D_OK);
    EXPECT_STREQ(GfxLastRefusal(), "") << "a device that opens clears the refusal";
    d->Release();
}

// Walks through the whole cycle: usable, lost while the focus is away, waiting for a reset once it
// is back, and usable again after Reset. Regaining the focus does not by itself bring the device
// back.
TEST_F(GfxDevice_, FocusLossLosesFullScreenDeviceUntilReset) {
    CreateDevice(FullScreen());
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Reset gets a fresh copy of the parameters for each attempt, so whatever a call writes into
    // the structure cannot reach the next one or the fixture's params.
    D3DPRESENT_PARAMETERS p = params;
    EXPECT_EQ(dev->Reset(&p), D3DERR_DEVICELOST) << "cannot reset while in the background";
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET) << "stays until reset";
    p = params;
    EXPECT_EQ(dev->Reset(&p), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(GfxDevice_, TheFrontBufferKeepsTheShownPictureThroughAResetAtTheSameSize) {
    // A screenshot taken between the reset and the next Present reads what
    // the display still shows.
    CreateDevice(FullScreen());
    // A colour with three different channel values, so that swapped channels would be noticed as
    // well as a lost picture.
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF2060A0u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // The pair of events takes the device through loss to the state where Reset is accepted.
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    D3DPRESENT_PARAMETERS p = params;
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    std::vector<uint32_t> front = Read(GFX_PIXELS_FRONTBUFFER);
    // One pixel well inside and one in the last column of the first row show that the old picture
    // is still there after the reset.
    EXPECT_EQ(At(front, 17, 300), 0xFF2060A0u);
    EXPECT_EQ(At(front, 639, 0), 0xFF2060A0u);
    // Another size starts from black.
    p = Params(false, 800, 600);
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    front = Read(GFX_PIXELS_FRONTBUFFER);
    // Stops the test on a wrong size, because the index of the last pixel below would otherwise
    // reach outside the vector.
    ASSERT_EQ(front.size(), 800u * 600u);
    EXPECT_EQ(front[0], 0xFF000000u);
    EXPECT_EQ(front[800u * 600u - 1], 0xFF000000u);
}

TEST_F(GfxDevice_, MinimisingLosesTheDeviceToo) {
    CreateDevice(FullScreen());
    // No focus event is sent here, so the minimise and restore notifications have to drive the
    // state changes on their own.
    WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    WindowEvent(SDL_WINDOWEVENT_RESTORED);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
}

TEST_F(GfxDevice_, WindowedDeviceIsNotLostOnFocusLoss) {
    CreateDevice(Params(true));
    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Gives back the focus that the test took away.
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
}

// Reset must fail as long as the caller holds something in the default pool. Three such holds are
// taken and let go one at a time, with a Reset after each, so the last remaining one is shown to
// be enough for a refusal.
TEST_F(GfxDevice_, ResetRefusedWhileDefaultPoolResourcesLive) {
    CreateDevice(FullScreen());
    GfxVertexBuffer* managed = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, kRhwFvf, D3DPOOL_MANAGED, &managed), D3D_OK);
    BYTE* data = nullptr;
    ASSERT_EQ(managed->Lock(0, 0, &data, 0), D3D_OK);
    // A marker byte, read again after the reset to show that managed contents outlive it.
    data[5] = 0xAB;
    managed->Unlock();

    GfxTexture* shadow = nullptr;
    ASSERT_EQ(dev->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &shadow), D3D_OK);
    GfxSurface* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(64, 64, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
    // GetRenderTarget hands out a counted reference to the device's own back buffer. The caller
    // has to release it, or it blocks the reset just like a resource the caller created.
    GfxSurface* backBuffer = nullptr;
    ASSERT_EQ(dev->GetRenderTarget(&backBuffer), D3D_OK);

    WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    // The device must really be waiting for a reset here; otherwise the refusals below could come
    // from the lost state instead of from the live resources.
    ASSERT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    D3DPRESENT_PARAMETERS p = params;
    EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL);
    shadow->Release();
    p = params;
    EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL) << "the depth surface still lives";
    depth->Release();
    p = params;
    EXPECT_EQ(dev->Reset(&p), D3DERR_INVALIDCALL) << "the render target reference is still held";
    // The last hold goes here, and the same call that failed three times must now succeed. The
    // managed vertex buffer is still alive at this point and does not stand in the way.
    backBuffer->Release();
    p = params;
    EXPECT_EQ(dev->Reset(&p), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Managed resources survive.
    ASSERT_EQ(managed->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(data[5], 0xAB);
    managed->Unlock();
    managed->Release();
    // A fresh render target reference after the reset.
    ASSERT_EQ(dev->GetRenderTarget(&backBuffer), D3D_OK);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    // The old reference was given up before the reset, so this description comes from the new back
    // buffer, which has the full-screen width.
    EXPECT_EQ(desc.Width, 640u);
    backBuffer->Release();
}

TEST_F(GfxDevice_, StatesReadBackAsSetAndResetRestoresDefaults) {
    CreateDevice(Params(true));
    // States without an effect on this device are still kept.
    const std::pair<D3DRENDERSTATETYPE, DWORD> set[] = {
        {D3DRS_CLIPPING, 0}, {D3DRS_SOFTWAREVERTEXPROCESSING, 1}, {D3DRS_WRAP0, D3DWRAP_U},
        {D3DRS_ZBIAS, 6},    {D3DRS_FOGEND, GfxFloatBits(10000.0f)}, {D3DRS_MULTISAMPLEANTIALIAS, 0},
        {D3DRS_VERTEXBLEND, D3DVBF_2WEIGHTS}};
    for (auto [s, v] : set) {
        ASSERT_EQ(dev->SetRenderState(s, v), D3D_OK);
        DWORD got = 0;
        dev->GetRenderState(s, &got);
        EXPECT_EQ(got, v) << "state " << s;
    }
    // Stage states are DWORDs, so a float travels as its bit pattern and not as a converted
    // number. The bits come back unchanged, which is why comparing with -1.6f exactly is sound.
    dev->SetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, GfxFloatBits(-1.6f));
    DWORD bias = 0;
    dev->GetTextureStageState(1, D3DTSS_MIPMAPLODBIAS, &bias);
    EXPECT_EQ(GfxBitsFloat(bias), -1.6f);
    // The second matrix starts zeroed, so the comparison below holds only if GetTransform really
    // fills it in.
    D3DMATRIX m = Perspective(1, 100), back{};
    dev->SetTransform(D3DTS_TEXTURE1, &m);
    dev->GetTransform(D3DTS_TEXTURE1, &back);
    EXPECT_EQ(std::memcmp(&m, &back, sizeof m), 0);
    DWORD fvf = 0;
    // In Direct3D 8 this call takes either a shader handle or a vertex format code; here it is a
    // format code, and it must read back as the same number.
    dev->SetVertexShader(kRhwTexFvf);
    dev->GetVertexShader(&fvf);
    EXPECT_EQ(fvf, kRhwTexFvf);

    // A windowed device can be reset without having been lost. CLIPPING was set to 0 above and
    // must return to 1, whereas this test leaves the cull mode and the colour operation alone and
    // checks their defaults.
    D3DPRESENT_PARAMETERS p = params;
    ASSERT_EQ(dev->Reset(&p), D3D_OK);
    DWORD v = 0;
    dev->GetRenderState(D3DRS_CLIPPING, &v);
    EXPECT_EQ(v, 1u);
    dev->GetRenderState(D3DRS_CULLMODE, &v);
    EXPECT_EQ(v, DWORD(D3DCULL_CCW));
    dev->GetTextureStageState(0, D3DTSS_COLOROP, &v);
    EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
}

TEST_F(GfxDevice_, AtMostEightLightsAtOnceFromAnyIndex) {
    CreateDevice(Params(true));
    D3DLIGHT8 l{};
    l.Type = D3DLIGHT_POINT;
    l.Range = 10;
    // Light indices are labels, not slots: these run from 100 to 450 in steps of 50, and the limit
    // counts the lights that are on, whatever their numbers.
    for (DWORD i = 0; i < 8; ++i) {
        ASSERT_EQ(dev->SetLight(100 + i * 50, &l), D3D_OK);
        ASSERT_EQ(dev->LightEnable(100 + i * 50, 1), D3D_OK);
    }
    EXPECT_EQ(dev->LightEnable(511, 1), D3DERR_INVALIDCALL);
    // Turning one off makes room, so the same call for index 511 that has just failed goes
    // through.
    EXPECT_EQ(dev->LightEnable(100, 0), D3D_OK);
    EXPECT_EQ(dev->LightEnable(511, 1), D3D_OK) << "an index never set gets the default light";
    D3DLIGHT8 got{};
    ASSERT_EQ(dev->GetLight(511, &got), D3D_OK);
    // The lights set above are point lights, so a directional one here must come from the default
    // and not from a copy of theirs.
    EXPECT_EQ(got.Type, D3DLIGHT_DIRECTIONAL);
    BOOL on = 0;
    dev->GetLightEnable(100, &on);
    EXPECT_EQ(on, 0);
}

TEST_F(GfxDevice_, BufferBoundsAreChecked) {
    CreateDevice(Params(true));
    GfxVertexBuffer* vb = nullptr;
    // Room for exactly four vertices; the offsets and counts below are chosen to end right at that
    // limit or just past it.
    ASSERT_EQ(dev->CreateVertexBuffer(4 * sizeof(RhwVertex), 0, kRhwFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* data = nullptr;
    // Starting at the second vertex, three more end exactly at the buffer's end. Asking for four
    // would need a fifth vertex and is refused.
    EXPECT_EQ(vb->Lock(sizeof(RhwVertex), 3 * sizeof(RhwVertex), &data, 0), D3D_OK);
    vb->Unlock();
    EXPECT_EQ(vb->Lock(sizeof(RhwVertex), 4 * sizeof(RhwVertex), &data, 0), D3DERR_INVALIDCALL);
    // The successful lock before left an address in the pointer, so the failed one must have
    // cleared it.
    EXPECT_EQ(data, nullptr);
    dev->SetVertexShader(kRhwFvf);
    dev->SetStreamSource(0, vb, sizeof(RhwVertex));
    // A strip of two triangles needs 2 + 2 = 4 vertices and just fits. Starting at vertex 1 it
    // would need a fifth, and a list of two triangles needs 2 * 3 = 6.
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);

    for (D3DFORMAT f : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        // Bytes per index, used both for the size of the buffer and for the distance between
        // entries when it is filled.
        const UINT isz = f == D3DFMT_INDEX16 ? 2 : 4;
        GfxIndexBuffer* ib = nullptr;
        ASSERT_EQ(dev->CreateIndexBuffer(6 * isz, D3DUSAGE_WRITEONLY, f, D3DPOOL_MANAGED, &ib), D3D_OK);
        const uint32_t idx[6] = {0, 1, 2, 2, 1, 3};
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        // Copies the first isz bytes of a 32-bit value. For 16-bit indices this gives the right
        // number on a little-endian machine, where the low half comes first.
        for (int i = 0; i < 6; ++i) std::memcpy(data + i * isz, &idx[i], isz);
        ib->Unlock();
        dev->SetIndices(ib, 0);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
        // Two triangles read six indices; starting at the fourth, they would run to the ninth in a
        // buffer of six.
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 2), D3DERR_INVALIDCALL) << "past the indices";
        // The second argument is added to each index, so the highest one, 3, now points at vertex
        // 4, one beyond the last.
        dev->SetIndices(ib, 1);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL) << "past the vertices";
        // Unbinds the buffer before its release, so the next pass of the loop does not start with
        // the old one selected.
        dev->SetIndices(nullptr, 0);
        ib->Release();
    }
    // Index 9 lies outside the four vertices passed along. The draw is refused after looking at
    // the index values themselves, not just at the counts.
    const uint16_t bad[3] = {0, 1, 9};
    RhwVertex v[4] = {};
    EXPECT_EQ(dev->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, v, sizeof(RhwVertex)),
              D3DERR_INVALIDCALL);
    // The vertex buffer was bound to stream 0 above, and the refused draw just now is the one
    // user-memory draw in this test, so even a refused one takes the binding away.
    GfxVertexBuffer* none = nullptr;
    UINT stride = 0;
    dev->GetStreamSource(0, &none, &stride);
    EXPECT_EQ(none, nullptr) << "drawing from user memory unsets the stream";
    vb->Release();
}

TEST_F(GfxDevice_, TexturesLockByLevelAndImageSurfacesCopy) {
    CreateDevice(Params(true));
    GfxTexture* t = nullptr;
    // A level count of 0 asks for the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1, hence five levels.
    // The shorter side stays at 1 once it gets there.
    ASSERT_EQ(dev->CreateTexture(16, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t), D3D_OK);
    EXPECT_EQ(t->GetLevelCount(), 5u);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(t->GetLevelDesc(4, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(t->GetLevelDesc(5, &desc), D3DERR_INVALIDCALL);
    D3DLOCKED_RECT lr;
    // Level 1 is 8x4, so this rectangle is one column and one row too large. It would fit level 0,
    // which shows that the check uses the size of the level being locked.
    RECT outside{0, 0, 9, 5};
    EXPECT_EQ(t->LockRect(1, &lr, &outside, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(t->LockRect(1, &lr, nullptr, 0), D3D_OK);
    // Eight pixels of four bytes each on level 1.
    EXPECT_EQ(lr.Pitch, 32);
    t->UnlockRect(1);
    GfxTexture* dxt = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt), D3D_OK);
    ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // For a block format the pitch covers a row of blocks: 8 pixels make two blocks of 16 bytes in
    // DXT5.
    EXPECT_EQ(lr.Pitch, 32) << "one row of 4x4 blocks";
    dxt->UnlockRect(0);
    dxt->Release();
    t->Release();

    // An image surface copied onto the back buffer without scaling.
    GfxSurface* img = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(4, 4, D3DFMT_X8R8G8B8, &img), D3D_OK);
    ASSERT_EQ(img->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // Red grows with x and blue with y, so a picture that is shifted, mirrored or turned
            // gives a wrong colour at the pixel checked below.
            uint32_t c = 0xFF000000u | uint32_t(x * 60) << 16 | uint32_t(y * 60);
            // Rows are stepped by the pitch the lock returned, which need not equal width times
            // pixel size.
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
        }
    img->UnlockRect();
    GfxSurface* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    POINT at{10, 20};
    ASSERT_EQ(dev->CopyRects(img, nullptr, 0, bb, &at), D3D_OK);
    std::vector<uint32_t> px = Read();
    // Back-buffer pixel (13, 22) is image pixel (3, 2): red 3 * 60 = 180 and blue 2 * 60 = 120.
    // The pixel just left of the copied area must still have the clear colour.
    EXPECT_TRUE(Near(At(px, 10 + 3, 20 + 2), 0xFF000000u | (180u << 16) | 120u, 0));
    EXPECT_TRUE(Near(At(px, 9, 20), 0xFF000000u, 0));
    // The 4x4 image placed here would reach column 65 and row 49, over the edge of the back
    // buffer. Such a copy is refused as a whole, not clipped.
    POINT far{62, 46};
    EXPECT_EQ(dev->CopyRects(img, nullptr, 0, bb, &far), D3DERR_INVALIDCALL);
    bb->Release();
    img->Release();
}

// Drawing into a render-target texture with its own depth surface, then
// restoring the back buffer (the shadow-map pattern).
TEST_F(GfxDevice_, RenderTargetTextureAndRestore) {
    CreateDevice(Params(true));
    GfxTexture* rt = nullptr;
    ASSERT_EQ(dev->CreateTexture(32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
    GfxSurface* level = nullptr;
    ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
    GfxSurface* depth = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(32, 32, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth), D3D_OK);
    // Both surfaces are fetched before the switch, because afterwards the device would report the
    // new ones. The getters return counted references, which are released at the end of the test.
    GfxSurface *oldColor = nullptr, *oldDepth = nullptr;
    dev->GetRenderTarget(&oldColor);
    dev->GetDepthStencilSurface(&oldDepth);
    D3DVIEWPORT8 oldVp;
    dev->GetViewport(&oldVp);
    ASSERT_EQ(dev->SetRenderTarget(level, depth), D3D_OK);
    D3DVIEWPORT8 vp;
    dev->GetViewport(&vp);
    // Setting a render target resets the viewport to that target's full size, which is why the old
    // one was saved beforehand and is put back by hand below.
    EXPECT_EQ(vp.Width, 32u);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
    // The texture must stop being the render target before it is sampled; reading from a surface
    // that is still being drawn into has no defined result.
    ASSERT_EQ(dev->SetRenderTarget(oldColor, oldDepth), D3D_OK);
    dev->SetViewport(&oldVp);
    // Sample the target onto the back buffer.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTexture(0, rt);
    // An 8x8 pixel quad in screen coordinates, with texture coordinates covering the whole target.
    // The vertex colour is white, so multiplying by it leaves the sampled white as it is.
    RhwTexVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0}, {8, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                         {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 1}, {8, 8, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
    dev->SetVertexShader(kRhwTexFvf);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
    EXPECT_TRUE(Near(At(Read(), 4, 4), 0xFFFFFFFFu, 0));
    // Takes the texture off its stage before the test gives up its own reference.
    dev->SetTexture(0, nullptr);
    oldColor->Release();
    oldDepth->Release();
    level->Release();
    depth->Release();
    rt->Release();
}

}  // namespace

namespace {

// A translated shader program in the effect files' form: position from v0,
// colour from the pixel shader's constant c[1]; alpha test still applies.
TEST_F(GfxDevice_, ShaderProgramsDrawWithTheirConstants) {
    CreateDevice(Params(true));
    GfxShaderProgramDesc desc;
    // The vertex stage scales x and y by c[0].x and fixes the depth at 0.5. The last line turns a
    // Direct3D position into a GL one: dx_flipY sets the vertical direction, and 2 * z - w maps
    // depth from 0..w to -w..w. With z = 0.5 and w = 1 that gives 0, the middle of the range.
    desc.vertexGlsl =
        "#version 330 core\nlayout(location = 0) in vec4 v0;\nuniform vec4 c[96];\nuniform float dx_flipY;\n"
        "out vec4 dx_D0;\nout vec4 dx_D1;\nout vec4 dx_T0;\n"
        "void main() {\n  vec4 oPos = vec4(v0.xy * c[0].x, 0.5, 1.0);\n  dx_D0 = vec4(1.0); dx_D1 = vec4(0.0); dx_T0 = vec4(0.0);\n"
        "  gl_Position = vec4(oPos.x, oPos.y * dx_flipY, 2.0 * oPos.z - oPos.w, oPos.w);\n}\n";
    desc.fragmentGlsl =
        "#version 330 core\nuniform vec4 c[8];\nin vec4 dx_D0;\nin vec4 dx_D1;\nin vec4 dx_T0;\nout vec4 dx_Color;\n"
        "void main() {\n  vec4 r0 = c[1] * dx_D0;\n  dx_Color = clamp(r0, 0.0, 1.0);\n}\n";
    // One entry, for v0, the single attribute the vertex stage declares.
    desc.inputs.push_back({0, 0, 0, 3, false});
    std::string error;
    GfxShaderProgram* prog = dev->CreateShaderProgram(desc, error);
    ASSERT_NE(prog, nullptr) << error;
    // The same description without a fragment stage must fail, so a program needs both of its
    // halves.
    GfxShaderProgramDesc noPixel = desc;
    noPixel.fragmentGlsl.clear();
    EXPECT_EQ(dev->CreateShaderProgram(noPixel, error), nullptr);

    const float vc[4] = {0.5f, 0, 0, 0};                  // scale: the quad covers the middle half
    // Two registers of four floats: c[0] stays zero and unused, and the second four are the colour
    // the fragment stage reads.
    const float pc[8] = {0, 0, 0, 0, 0.0f, 1.0f, 0.0f, 0.5f};  // c[1] = green, alpha 0.5
    struct P {
        float x, y, z;
    } quad[4] = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
    // With culling off, the quad is drawn whichever way its triangles wind on screen.
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // The constant counts are in registers of four floats, so 1 matches the four values in vc and
    // 2 the eight in pc.
    dev->BindShaderProgram(prog, vc, 1, pc, 2);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
    std::vector<uint32_t> px = Read();
    // The corners at -1 and 1 shrink to -0.5 and 0.5, so the centre is covered and (2, 2) is not.
    // Without the constant the quad would fill the whole target and colour that pixel too.
    EXPECT_TRUE(Near(At(px, 32, 24), 0xFF00FF00u, 0));
    EXPECT_TRUE(Near(At(px, 2, 2), 0xFF000000u, 0));
    // Alpha 0.5 (128) fails "greater than 200".
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev->SetRenderState(D3DRS_ALPHAREF, 200);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(P)), D3D_OK);
    // The quad covers this pixel again, so finding the clear colour shows that the alpha test
    // dropped the program's output.
    EXPECT_TRUE(Near(At(Read(), 32, 24), 0xFF000000u, 0));
    // Switched off so that the fixed-function check that follows depends on colour alone.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    // Unbound, drawing is fixed-function again.
    dev->BindShaderProgram(nullptr, nullptr, 0, nullptr, 0);
    // Lighting off and the diffuse colour selected make the output equal to the vertex colour, so
    // red at the centre proves the program is no longer in use; it would have drawn green.
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    RhwQuad(30, 20, 34, 28, 0.5f, 0xFFFF0000u);
    EXPECT_TRUE(Near(At(Read(), 32, 24), 0xFFFF0000u, 0));
    // Destroyed after it has been unbound and the last drawing is done.
    dev->DestroyShaderProgram(prog);
}

}  // namespace

namespace {

// A multisampled back buffer smooths edges while MULTISAMPLEANTIALIAS is on;
// copies onto it and reads from it see the same picture.
TEST_F(GfxDevice_, MultisampledBackBuffer) {
    // Four-sample support depends on the machine, so the test is skipped where it is absent
    // instead of failing.
    if (d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, D3DMULTISAMPLE_4_SAMPLES) != D3D_OK)
        GTEST_SKIP() << "no 4-sample multisampling on this machine";
    D3DPRESENT_PARAMETERS p = Params(true);
    p.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    CreateDevice(p);
    // Draws one white triangle on black and counts the pixels that are neither. Unlit diffuse
    // colour gives no shades of its own, so a grey can only come from a partly covered edge pixel.
    auto edgeGreys = [&](DWORD antialias) {
        dev->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, antialias);
        dev->SetRenderState(D3DRS_LIGHTING, 0);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // Two of the three edges are slanted and cross many pixels partway; the third runs along
        // the left border.
        RhwVertex tri[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {60, 10, 0.5f, 1, 0xFFFFFFFFu}, {0, 40, 0.5f, 1, 0xFFFFFFFFu}};
        dev->SetVertexShader(kRhwFvf);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, sizeof(RhwVertex)), D3D_OK);
        int greys = 0;
        // The mask drops alpha before comparing, and the true or false result adds 1 or 0 to the
        // count.
        for (uint32_t c : Read()) greys += (c & 0xFFFFFF) != 0 && (c & 0xFFFFFF) != 0xFFFFFF;
        return greys;
    };
    // With smoothing on, a pixel with some of its four samples covered averages to grey. With it
    // off, the samples of a pixel are written together, so the same triangle has to leave pure
    // black and white.
    EXPECT_GT(edgeGreys(1), 5);
    EXPECT_EQ(edgeGreys(0), 0);

    GfxSurface* img = nullptr;
    ASSERT_EQ(dev->CreateImageSurface(2, 2, D3DFMT_X8R8G8B8, &img), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(img->LockRect(&lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            const uint32_t c = 0xFF123456u;
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4, &c, 4);
        }
    img->UnlockRect();
    GfxSurface* bb = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    // The 2x2 image covers columns 50 and 51 and rows 40 and 41, away from the triangle, so the
    // pixel read below can owe its colour to the copy alone.
    POINT at{50, 40};
    ASSERT_EQ(dev->CopyRects(img, nullptr, 0, bb, &at), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // Read from the front buffer after Present, so the colour has to survive both the copy onto
    // the multisampled surface and the averaging of its samples, with no tolerance.
    EXPECT_TRUE(Near(At(Read(GFX_PIXELS_FRONTBUFFER), 51, 41), 0xFF123456u, 0));
    bb->Release();
    img->Release();
}

}  // namespace
