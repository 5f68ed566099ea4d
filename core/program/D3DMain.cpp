// The graphics device's owner: device creation with its format fallbacks, the
// stencil search, the caps, the base render states, the frame and shutdown.
#include "core/program/D3DMain.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/program/FacusMgr.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/RenderStates.h"
#include "core/program/Startup.h"

using namespace pgfx;

// These globals mirror what D3DMain owns, for code that needs the device without going through the
// object. g_pD3DInterface is a plain copy of m_pDevice with no reference of its own, so Release
// only nulls it; g_pRenderTarget does hold a reference and must be released.
pgfx::GfxDevice* g_pD3DInterface = nullptr;
void* g_pDirectInput = nullptr;
pgfx::GfxSurface* g_pRenderTarget = nullptr;
pgfx::D3DPRESENT_PARAMETERS g_PresentParams{};

// FindStencilFormat reads its adapter format and bit minimums from this object, not from
// arguments.
D3DMain g_D3DMain;

namespace {

constexpr const char* kBoxCaption = "Vo message";

// Depth and stencil bits of the stencil search's candidates, in search order.
struct DepthCandidate {
    D3DFORMAT format;
    int depthBits;
    int stencilBits;
};
// The first acceptable entry wins, so order is preference. With a minimum of 15 depth and 4
// stencil bits, D24S8 is tried before D24X4S4; with 1 stencil bit, D15S1 comes first.
constexpr DepthCandidate kStencilCandidates[] = {
    {D3DFMT_D16, 16, 0},   {D3DFMT_D15S1, 15, 1},   {D3DFMT_D24X8, 24, 0},
    {D3DFMT_D24S8, 24, 8}, {D3DFMT_D24X4S4, 24, 4}, {D3DFMT_D32, 32, 0},
};

// Formats tried for the shadow maps' depth surfaces, in order.
constexpr D3DFORMAT kShadowDepthCandidates[] = {D3DFMT_D32, D3DFMT_D15S1, D3DFMT_D24S8,
                                                D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24X4S4};

// Joins both parts first so that the trace gets them in a single WriteTech call.
void TraceWith(const char* prefix, const char* text) {
    std::string line = prefix;
    line += text;
    WriteTech(line.c_str());
}

}  // namespace

// Picks the first candidate that meets the bit minimums in g_D3DMain, then passes two device
// checks. Init must have set m_pD3D, m_AdapterFormat, m_iDepthBits and m_iStencilBits beforehand.
// On false, out is left untouched; out may be null when only the answer matters.
bool FindStencilFormat(D3DFORMAT backBufferFormat, D3DFORMAT* out) {
    GfxInterface* d3d = g_D3DMain.m_pD3D;
    if (!d3d) return false;
    const D3DFORMAT adapter = g_D3DMain.m_AdapterFormat;
    for (const DepthCandidate& c : kStencilCandidates) {
        if (c.depthBits < g_D3DMain.m_iDepthBits || c.stencilBits < g_D3DMain.m_iStencilBits) continue;
        if (c.stencilBits == 0 && g_D3DMain.m_iStencilBits != 0) continue;
        // The format must first be usable as a depth surface in the current display mode; the
        // match check below then asks whether it can be paired with this particular back buffer
        // format. Passing one does not imply passing the other.
        if (FAILED(d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapter, D3DUSAGE_DEPTHSTENCIL,
                                          D3DRTYPE_SURFACE, c.format)))
            continue;
        if (FAILED(d3d->CheckDepthStencilMatch(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, adapter, backBufferFormat,
                                               c.format)))
            continue;
        if (out) *out = c.format;
        return true;
    }
    return false;
}

// Takes effect at the next Init, so call it before that. A null factory brings back
// GfxCreateInterface, and only with that default does Init log the text of GfxLastRefusal.
void D3DMain::SetInterfaceFactory(InterfaceFactory factory) { m_pCreateInterface = factory; }

// Builds full-screen parameters from the settings. It also rewrites g_bMultisample4 as a side
// effect, so after several calls the flag reflects the last back buffer format asked about.
D3DPRESENT_PARAMETERS D3DMain::MakePresentParams(D3DFORMAT backBuffer, D3DFORMAT depthStencil) {
    // 4-sample antialiasing only where the device offers it for this format
    // in full screen; otherwise the device runs without, and says nothing.
    g_Settings.g_bMultisample4 =
        m_pD3D && SUCCEEDED(m_pD3D->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, backBuffer, 0,
                                                               D3DMULTISAMPLE_4_SAMPLES))
            ? 1
            : 0;
    D3DPRESENT_PARAMETERS pp{};
    // A size that is not positive becomes 0 before the unsigned conversion; a setting of -1 would
    // otherwise turn into 4294967295.
    pp.BackBufferWidth = g_Settings.screenwidth > 0 ? UINT(g_Settings.screenwidth) : 0;
    pp.BackBufferHeight = g_Settings.screenheight > 0 ? UINT(g_Settings.screenheight) : 0;
    pp.BackBufferFormat = backBuffer;
    pp.BackBufferCount = 1;
    // Both the device's support and the user's EnableAntialiasing are needed. Turning the setting
    // off leaves g_bMultisample4 at 1, so the flag means available, not in use.
    pp.MultiSampleType =
        g_Settings.g_bMultisample4 && g_Settings.EnableAntialiasing ? D3DMULTISAMPLE_4_SAMPLES : D3DMULTISAMPLE_NONE;
    // Direct3D allows multisampling only with the discard swap effect, so changing this would
    // break the antialiased case.
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = nullptr;
    pp.Windowed = 0;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = depthStencil;
    pp.Flags = 0;
    pp.FullScreen_RefreshRateInHz = D3DPRESENT_RATE_DEFAULT;
    pp.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

// Creates the device with a plain D16 depth buffer, searches for a stencil format that suits the
// back buffer it got, then resets the device to use it. There is no return value: m_bOK is cleared
// here and set only once the device is settled, so it tells the caller whether Init worked.
void D3DMain::Init(psys::HWND window) {
    WriteTech("D3DMain::Init()");
    m_bOK = 0;
    m_bStencilInUse = 0;
    InterfaceFactory create = m_pCreateInterface ? m_pCreateInterface : GfxCreateInterface;
    m_pD3D = create(D3D_SDK_VERSION);
    if (!m_pD3D) {
        WriteTech("Invalid DX Version");
        psys::MessageBox(nullptr, "DX8.1b or newer could not have been found!", kBoxCaption, psys::MB_OK);
        return;
    }
    WriteTech("DirectX version OK");

    // Anything that fails from here gives the interface object back.
    auto giveUp = [this] {
        // The device goes before the interface that created it. Both pointers end up null, so
        // Render and InitRenderStates return early after a failed Init.
        if (m_pDevice) m_pDevice->Release();
        m_pDevice = nullptr;
        if (m_pD3D) m_pD3D->Release();
        m_pD3D = nullptr;
    };

    D3DDISPLAYMODE mode{};
    if (FAILED(m_pD3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) {
        giveUp();
        return;
    }
    m_AdapterFormat = mode.Format;
    WriteTech("GetAdapterDisplayMode OK");

    D3DADAPTER_IDENTIFIER8 id{};
    if (SUCCEEDED(m_pD3D->GetAdapterIdentifier(D3DADAPTER_DEFAULT, 0, &id))) {
        // Forces a terminator into both fixed arrays, because TraceWith reads them as C strings
        // and would run past the end of a full one.
        id.Driver[sizeof id.Driver - 1] = 0;
        id.Description[sizeof id.Description - 1] = 0;
        TraceWith("> Driver: ", id.Driver);
        TraceWith("> Description: ", id.Description);
    }

    // Stencil shadows stay off until the device runs with a stencil buffer.
    const unsigned char wantStencilShadows = g_Settings.DrawStencilShadows;
    g_Settings.DrawStencilShadows = 0;

    // A 32-bit mode keeps X8R8G8B8; a 16-bit mode tries its three formats.
    const bool bits32 = g_Settings.bitdepth == 32;
    const D3DFORMAT formats[3] = {bits32 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5,
                                  bits32 ? D3DFMT_X8R8G8B8 : D3DFMT_X1R5G5B5,
                                  bits32 ? D3DFMT_X8R8G8B8 : D3DFMT_A1R5G5B5};
    static const char* const kRetryTraces[2] = {"First Create failed, checking for different format",
                                               "Second Create failed, checking for last different format"};
    D3DPRESENT_PARAMETERS pp{};
    GfxDevice* device = nullptr;
    // Stops at the first success. For a 16-bit setting this walks R5G6B5, X1R5G5B5, A1R5G5B5; for
    // 32 bits all three attempts ask for the same format. The parameters are rebuilt each time
    // because antialiasing support depends on the format.
    for (int attempt = 0; attempt < 3 && !device; ++attempt) {
        pp = MakePresentParams(formats[attempt], D3DFMT_D16);
        if (FAILED(m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window,
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device))) {
            device = nullptr;
            if (attempt < 2) WriteTech(kRetryTraces[attempt]);
        }
    }
    if (!device) {
        WriteTech("CreateDevice failed");
        WriteLog("First CreateDevice failed");
        // What the display refused, so that the user can act on it.
        if (m_pCreateInterface == nullptr && *GfxLastRefusal()) WriteLog(GfxLastRefusal());
        psys::MessageBox(nullptr, "Mode could not have been initialized!", kBoxCaption, psys::MB_OK);
        giveUp();
        return;
    }
    m_pDevice = device;
    WriteTech("CreateDevice OK");
    // Taken from the successful attempt, which may not be the first format; the stencil search has
    // to match the format really in use.
    const D3DFORMAT backBuffer = pp.BackBufferFormat;

    // The stencil search: 4 stencil bits if possible, else 1.
    m_iDepthBits = 15;
    m_iStencilBits = 4;
    D3DFORMAT stencilFormat = D3DFMT_UNKNOWN;
    bool found = FindStencilFormat(backBuffer, &stencilFormat);
    if (!found) {
        WriteTech("4 bit stencil failed");
        WriteLog("4-bit stencil failed");
        // D24S8 and D24X4S4 have already been refused at 4 bits, so this second pass can newly
        // accept only D15S1.
        m_iStencilBits = 1;
        found = FindStencilFormat(backBuffer, &stencilFormat);
        if (!found) {
            WriteTech("Second FindStencilFormat failed");
            WriteLog("Second FindStencilFormat failed");
            Console::Print("Running game WITHOUT stencil shadows!");
            g_Settings.DrawStencilShadows = 0;
        }
    }
    WriteTech("StencilFormat found");

    if (found) {
        pp = MakePresentParams(backBuffer, stencilFormat);
        WriteTech("Setting mode WITH stencil support");
        // The reset comes before GetRenderTarget and EngineInit on purpose: Direct3D refuses to
        // reset a device while default-pool resources or extra references to its surfaces are
        // held.
        if (FAILED(m_pDevice->Reset(&pp))) {
            WriteTech("Stencil mode reset failed");
            // Falls back to the depth format the device was created with. m_bStencilInUse stays 0
            // on this path, which keeps stencil shadows off.
            pp.AutoDepthStencilFormat = D3DFMT_D16;
            if (FAILED(m_pDevice->Reset(&pp))) {
                giveUp();
                return;
            }
        } else {
            m_bStencilInUse = 1;
        }
        WriteTech("Stencil mode reset OK!");
    }
    // Gives the user's choice back only when the stencil reset succeeded. InitCaps can still clear
    // it, so it has to run after this line.
    if (m_bStencilInUse) g_Settings.DrawStencilShadows = wantStencilShadows;

    m_bOK = 1;
    g_pD3DInterface = m_pDevice;
    g_pRenderTarget = nullptr;
    // GetRenderTarget adds a reference to the surface, which Release gives back.
    if (FAILED(m_pDevice->GetRenderTarget(&g_pRenderTarget))) g_pRenderTarget = nullptr;
    g_PresentParams = pp;
    WriteTech("RenderTarget obtained OK");

    Console::Print("Vorel engine running Dravik 2 Kaldwen");

    InitCaps();
    WriteTech("DeviceCaps checked");

    CreateDirectInput();
    WriteTech("DirectInput initialized");

    Life().EngineInit(m_pDevice, window);
    WriteTech("Engine initialized");

    InitRenderStates();
    WriteTech("InitRenderStates setup");
    WriteTech("Exiting D3DMain::Init");
}

// Stores the first accepted format in g_ShadowDepthFormat. When none is accepted the old value
// stays, so check g_bHasShadowDepthFormat before using it.
bool D3DMain::FindDepthTextureFormat() {
    if (!m_pD3D) return false;
    for (D3DFORMAT f : kShadowDepthCandidates) {
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8,
                                                D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, f))) {
            g_Settings.g_ShadowDepthFormat = f;
            return true;
        }
    }
    return false;
}

void D3DMain::InitCaps() {
    D3DCAPS8 caps{};
    // With no device or a failed query the caps are all zero, so the features below read as absent
    // and the limits as 0.
    if (!m_pDevice || FAILED(m_pDevice->GetDeviceCaps(&caps))) caps = D3DCAPS8{};
    GlobalSettings& s = g_Settings;

    s.g_bHasBumpEnvMap = (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) && caps.MaxTextureBlendStages > 2 ? 1 : 0;
    s.g_bHasPixelShader1 = caps.PixelShaderVersion >= D3DPS_VERSION(1, 0) ? 1 : 0;
    // Compared while still unsigned: a reported 0xFFFFFFFF gives 8, whereas converting first would
    // give -1.
    s.g_iMaxActiveLights = caps.MaxActiveLights > 8 ? 8 : int(caps.MaxActiveLights);
    s.g_iMaxVertexBlendMatrices = int(caps.MaxVertexBlendMatrices);

    // The caps decide whether stencil shadows are possible, but never on a
    // back buffer that has no stencil.
    const bool capsAllow = (caps.VertexProcessingCaps & D3DVTXPCAPS_POSITIONALLIGHTS) && caps.StencilCaps != 0;
    s.g_bHasStencil = capsAllow && m_bStencilInUse ? 1 : 0;
    if (!s.g_bHasStencil) s.DrawStencilShadows = 0;

    s.g_bHasShadowDepthFormat = FindDepthTextureFormat() ? 1 : 0;

    char line[64];
    std::snprintf(line, sizeof line, "MaxActiveLights == %i", s.g_iMaxActiveLights);
    WriteTech(line);

    s.g_iMaxTextureWidth = int(caps.MaxTextureWidth);
    s.g_iMaxTextureHeight = int(caps.MaxTextureHeight);
    // The smaller side, so a square texture of this size fits both limits: 4096 by 2048 gives
    // 2048.
    s.g_iMaxTextureSize = s.g_iMaxTextureWidth < s.g_iMaxTextureHeight ? s.g_iMaxTextureWidth : s.g_iMaxTextureHeight;
    std::snprintf(line, sizeof line, "MaxTextureSize == %i", s.g_iMaxTextureSize);
    WriteTech(line);
    s.g_iMaxTextureBlendStages = int(caps.MaxTextureBlendStages);
    // Shifting by 20 turns bytes into whole megabytes: 134217728 becomes 128.
    s.g_iTextureMemoryMB = m_pDevice ? int(m_pDevice->GetAvailableTextureMem() >> 20) : 0;
    s.g_iTextureDivisor = s.ForceSmallerTextures ? 2 : 1;
}

void D3DMain::InitRenderStates() {
    GfxDevice* d = m_pDevice;
    if (!d) return;
    // The base states go first, so the fog states and the camera's own states set after them have
    // the last word.
    SetBaseRenderStates(d, g_Settings.WireFrame);
    d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_RANGEFOGENABLE, 0);
    Life().CameraInitRenderStates(d);
}

void D3DMain::CreateDirectInput() {
    g_pDirectInput = Life().CreateDirectInput();
}

void D3DMain::ReleaseDirectInput() {
    if (g_pDirectInput) Life().ReleaseDirectInput(g_pDirectInput);
    g_pDirectInput = nullptr;
}

// Draws and presents one frame. A lost device's code is returned before anything is updated, and
// no reset is attempted here. D3D_OK does not prove that a frame was shown: it is also returned
// without focus and when a later device call fails, since those failures are only traced.
HRESULT D3DMain::Render() {
    if (!m_pDevice) return D3DERR_INVALIDCALL;
    const HRESULT level = m_pDevice->TestCooperativeLevel();
    if (FAILED(level)) return level;
    if (!FacusMgr.m_bOnFocus) return D3D_OK;

    WriteTech(" ");
    WriteTech("D3DMain::Render()");
    Life().EnginePrerender();
    WriteTech("After Engine.Prerender()");
    Life().SpriteMgrUpdate();
    WriteTech("After SpriteMgr.Update()");

    DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    // Applied every frame, so shadows switched on in the settings while running are switched off
    // again on a device without stencil.
    if (!g_Settings.g_bHasStencil) {
        g_Settings.DrawStencilShadows = 0;
        WriteTech("bUseStencilShadows == false");
    } else if (g_Settings.DrawStencilShadows) {
        WriteTech("bUseStencilShadows == true");
        // Added only when a stencil buffer exists, because Direct3D fails the whole Clear, colour
        // and depth included, if asked to clear a missing stencil.
        flags |= D3DCLEAR_STENCIL;
    } else {
        WriteTech("bUseStencilShadows == false");
    }
    WriteTech(SUCCEEDED(m_pDevice->Clear(0, nullptr, flags, Life().CameraBackgroundColor(), 1.0f, 0))
                  ? "g_pD3DInterface->Clear() OK"
                  : "g_pD3DInterface->Clear() failed");
    WriteTech(SUCCEEDED(m_pDevice->BeginScene()) ? "g_pD3DInterface->BeginScene() OK"
                                                 : "g_pD3DInterface->BeginScene() failed");

    Life().EngineRender();
    WriteTech("After Engine.Render()");
    Life().HubRender();
    WriteTech("After MainGame.Render()");
    Life().ConsoleRender();
    WriteTech("After Console.Render()");

    WriteTech(SUCCEEDED(m_pDevice->EndScene()) ? "g_pD3DInterface->EndScene() OK"
                                               : "g_pD3DInterface->EndScene() failed");
    WriteTech(SUCCEEDED(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr)) ? "g_pD3DInterface->Present() OK"
                                                                                : "g_pD3DInterface->Present() failed");

    if (Life().IsScreenshotRequested()) Life().SaveScreenshot();
    WriteTech("Exiting D3DMain::Render");
    return D3D_OK;
}

// Tears down in reverse order of dependence: engine and hub while the device still exists, then
// input, the render target, the device and last the interface. The first three calls run even if
// Init failed; the pointers are checked and nulled, so a repeated call does not release them
// twice.
void D3DMain::Release() {
    Life().EngineOnExitWorld();
    Life().HubRelease();
    Life().EngineRelease();
    ReleaseDirectInput();
    if (g_pRenderTarget) g_pRenderTarget->Release();
    g_pRenderTarget = nullptr;
    if (m_pDevice) m_pDevice->Release();
    m_pDevice = nullptr;
    g_pD3DInterface = nullptr;
    if (m_pD3D) m_pD3D->Release();
    m_pD3D = nullptr;
    m_bOK = 0;
    m_bStencilInUse = 0;
}

// Forwards key messages and uses the timer message to drive mouse and command polling, so those
// run at the timer's pace, not once per frame. The result is 0 for every message and does not tell
// whether it was handled.
psys::LRESULT D3DMain::OnWindowMessage(psys::HWND /*window*/, psys::UINT message, psys::WPARAM wParam,
                                       psys::LPARAM /*lParam*/) {
    switch (message) {
        case psys::WM_KEYDOWN:
            Life().EngineOnKeyDown(int(wParam));
            break;
        case psys::WM_KEYUP:
            Life().EngineOnKeyUp(int(wParam));
            break;
        case psys::WM_TIMER:
            Life().MouseUpdate();
            Life().CmdMgrPoll();
            break;
        default:
            break;
    }
    return 0;
}
