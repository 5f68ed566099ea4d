/*
 * Replaces the graphics interface, the device and the services around the program's life with
 * objects that log their calls and answer from public fields. LifeScope owns the log and both main
 * doubles and installs them, so it has to exist before D3DMain::Init runs. Init then receives the
 * interface through CreateFakeInterface, the interface hands out its one device, and the device
 * hands out its one render target. A test sets the fields first, runs the program code, and
 * afterwards reads the log and the recorded parameters. The graphics fakes are reference counted
 * but not deleted, so the same objects serve repeated starts and keep their records until a test
 * clears them.
 */
#pragma once
// Recording doubles for the program's life: the services (engine, hub,
// multiplayer, input, camera, frame passes), a graphics interface whose
// formats and caps a test chooses, and a device that records the frame's
// calls. All of them write into one shared log, so a test sees the order of
// everything the real WinMain, D3DMain and FacusMgr do.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/program/D3DMain.h"
#include "core/program/Dialogs.h"
#include "core/program/FacusMgr.h"
#include "core/program/Startup.h"
#include "core/session/MultiSession.h"
#include "tests/world/GfxStubs.h"

namespace lifetest {

using namespace pgfx;
using Log = std::vector<std::string>;

// Matches whole entries, so "KeyDown" does not count "KeyDown 65". The cast lets tests compare
// with plain int numbers.
inline int Count(const Log& log, const std::string& entry) { return int(std::count(log.begin(), log.end(), entry)); }
// Gives the first match at or after `from`, or -1. Passing the last hit plus one finds the next
// occurrence.
inline int IndexOf(const Log& log, const std::string& entry, int from = 0) {
    for (int i = from; i < int(log.size()); ++i)
        if (log[i] == entry) return i;
    return -1;
}
// The entries of `log` that appear in `keep`, in their order.
inline Log Only(const Log& log, const std::set<std::string>& keep) {
    // Repeated entries are kept: {A, B, A} filtered with {A} gives {A, A}, so a call made twice
    // still fails a comparison that expects it once.
    Log out;
    for (const std::string& e : log)
        if (keep.count(e)) out.push_back(e);
    return out;
}

// Stands for the render target. What matters is its reference count; the calls that would need
// real pixels or a description fail.
class FakeSurface : public GfxSurface {
public:
    explicit FakeSurface(Log& log) : m_log(log) {}
    HRESULT GetDevice(GfxDevice**) override { return D3DERR_INVALIDCALL; }
    HRESULT GetDesc(D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }
    ULONG AddRef() override { return ++refs; }
    // Reaching zero writes the log entry and frees nothing, because the surface is a member of
    // FakeDevice and is handed out again after the next start.
    ULONG Release() override {
        if (--refs == 0) m_log.push_back("RenderTargetFreed");
        return refs;
    }
    // Starts at 0 rather than 1: the storage belongs to the test, and GetRenderTarget adds the
    // reference its caller has to release.
    ULONG refs = 0;

private:
    Log& m_log;
};

class FakeDevice : public testgfx::GfxDeviceStub {
public:
    explicit FakeDevice(Log& log) : m_log(log), target(log) {}

    ULONG AddRef() override { return ++refs; }
    // As with the surface, zero means that the program has let go of the device; the object itself
    // lives on inside FakeInterface.
    ULONG Release() override {
        if (--refs == 0) m_log.push_back("DeviceFreed");
        return refs;
    }
    HRESULT TestCooperativeLevel() override {
        // The hook runs before `level` is read, so it can change the answer of this very call.
        if (onLevel) onLevel();
        return level;
    }
    // 64 << 20 is 67108864 bytes, or 64 MB.
    UINT GetAvailableTextureMem() override { return 64u << 20; }
    HRESULT GetDeviceCaps(D3DCAPS8* c) override {
        *c = caps;
        return D3D_OK;
    }
    // The parameters are stored before the result is known, so refused resets are recorded too.
    // Answers are taken from the front of resetResults: with {D3DERR_INVALIDCALL} the first reset
    // fails and the second, finding the list empty, succeeds.
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override {
        m_log.push_back("Reset");
        resets.push_back(*p);
        HRESULT hr = D3D_OK;
        if (!resetResults.empty()) {
            hr = resetResults.front();
            resetResults.erase(resetResults.begin());
        }
        // A successful reset makes the device ready again, as TestCooperativeLevel then reports.
        // After a failed one the level stays as the test set it.
        if (SUCCEEDED(hr)) level = D3D_OK;
        return hr;
    }
    HRESULT GetRenderTarget(GfxSurface** out) override {
        m_log.push_back("GetRenderTarget");
        // Follows the COM rule that a returned pointer carries a reference, so target.refs shows
        // whether the program holds the surface once, twice or not at all.
        target.AddRef();
        *out = &target;
        return D3D_OK;
    }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD flags, D3DCOLOR, float, DWORD) override {
        m_log.push_back("Clear");
        // Of the arguments, the flags alone are kept; they tell whether the stencil was part of
        // the clear.
        clearFlags.push_back(flags);
        return D3D_OK;
    }
    HRESULT BeginScene() override {
        m_log.push_back("BeginScene");
        return D3D_OK;
    }
    HRESULT EndScene() override {
        m_log.push_back("EndScene");
        return D3D_OK;
    }
    HRESULT Present(const RECT*, const RECT*, GfxWindowHandle, const void*) override {
        m_log.push_back("Present");
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE s, DWORD v) override {
        // Not logged, so the order checks on the log are independent of how many states are set;
        // the last value per state remains in the map.
        states[s] = v;
        return D3D_OK;
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE s, DWORD* v) override {
        *v = states.count(s) ? states[s] : 0;
        return D3D_OK;
    }

    ULONG refs = 0;  // references handed out by the interface object
    HRESULT level = D3D_OK;
    // Starts zeroed; the FakeInterface constructor fills in the caps for a normal start.
    D3DCAPS8 caps{};
    std::function<void()> onLevel;      // runs at every TestCooperativeLevel
    std::vector<HRESULT> resetResults;  // answers of the next resets (then D3D_OK)
    std::vector<D3DPRESENT_PARAMETERS> resets;
    std::vector<DWORD> clearFlags;
    std::map<DWORD, DWORD> states;

private:
    // The log is held by reference, so it has to outlive the device.
    Log& m_log;

public:
    FakeSurface target;
};

// An interface object whose formats, modes and caps the test chooses.
class FakeInterface : public testgfx::GfxInterfaceStub {
public:
    // The defaults describe a device on which stencil shadows can run: positional lights, stencil
    // operations and eight lights. Caps that are not set here stay 0, among them the pixel shader
    // version and the texture operations, so a test that needs them has to set them.
    explicit FakeInterface(Log& log) : device(log), m_log(log) {
        device.caps.VertexProcessingCaps = D3DVTXPCAPS_POSITIONALLIGHTS;
        device.caps.StencilCaps = D3DSTENCILCAPS_KEEP;
        device.caps.MaxActiveLights = 8;
        device.caps.MaxTextureWidth = device.caps.MaxTextureHeight = 2048;
        device.caps.MaxTextureBlendStages = 8;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        if (--refs == 0) m_log.push_back("InterfaceFreed");
        return refs;
    }
    HRESULT GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* m) override {
        // On failure the caller's structure is left untouched.
        if (!displayModeOk) return D3DERR_INVALIDCALL;
        *m = {1024, 768, 60, D3DFMT_X8R8G8B8};
        return D3D_OK;
    }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE, D3DFORMAT f) override {
        // Answers for depth-stencil surfaces; a query with another usage is refused whatever the
        // format.
        if (!(usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_NOTAVAILABLE;
        return depthFormats.count(f) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // The adapter and back buffer formats are ignored, so matchFormats alone decides.
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT f) override {
        return matchFormats.count(f) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // One switch for every format and sample count.
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE) override {
        return multisample ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // The request is recorded before the format is checked, so `tried` and `created` also hold the
    // refused attempts. On success the one device gains a reference, and a second start gets the
    // same device with its earlier states and resets still in it. On refusal the output pointer is
    // left alone.
    HRESULT CreateDevice(UINT, D3DDEVTYPE, GfxWindowHandle, DWORD, D3DPRESENT_PARAMETERS* p,
                         GfxDevice** out) override {
        m_log.push_back("CreateDevice");
        tried.push_back(p->BackBufferFormat);
        created.push_back(*p);
        if (!backBufferFormats.count(p->BackBufferFormat)) return D3DERR_NOTAVAILABLE;
        device.AddRef();
        *out = &device;
        return D3D_OK;
    }

    FakeDevice device;
    ULONG refs = 0;  // references handed out by the factory
    bool displayModeOk = true;
    bool multisample = true;
    std::set<D3DFORMAT> backBufferFormats{D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
    // D24S8 is in this set and in the next, so a start with the defaults finds a stencil format
    // and makes one Reset. Tests that index device.resets have to count that one.
    std::set<D3DFORMAT> depthFormats{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8};
    std::set<D3DFORMAT> matchFormats{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8};
    std::vector<D3DFORMAT> tried;
    std::vector<D3DPRESENT_PARAMETERS> created;

private:
    Log& m_log;
};

// The interface object the next D3DMain::Init gets (null: none can be made).
inline FakeInterface*& NextInterface() {
    // A static inside an inline function gives one variable for the whole program. It is returned
    // by reference so that tests can assign to it.
    static FakeInterface* next = nullptr;
    return next;
}
inline GfxInterface* CreateFakeInterface(UINT sdk) {
    // A wrong SDK version fails in the same way as a missing interface, as with Direct3DCreate8.
    if (sdk != D3D_SDK_VERSION || !NextInterface()) return nullptr;
    // The caller receives one reference and has to release it; that release brings `refs` back to
    // 0.
    NextInterface()->AddRef();
    return NextInterface();
}

// A session with no files and no hosts, for the real start-up dialogs.
class InertSession final : public SessionServices {
public:
    void LoadServerSettings() override {}
    // The getters leave the caller's structure as it was.
    void GetServerSettings(ServerSettings*) override {}
    void SetServerSettings(const ServerSettings&) override {}
    void SaveServerSettings() override {}
    void LoadProfile() override {}
    void GetProfile(MultiPlayerInfo*) override {}
    void SetProfile(const MultiPlayerInfo&) override {}
    void SaveProfile() override {}
    void EnumHosts() override {}
    int HostCount() override { return 0; }
    void HostName(int, char* out, int size) override {
        // Terminates the name when there is room; with size 0 nothing is written.
        if (size > 0) out[0] = 0;
    }
    void ChooseHost(int) override {}
};
// Has static storage, so the pointer that RecordingLife installs stays valid after a test's scope
// has ended.
inline InertSession g_InertSession;

// Every service records its name; the answers and a few reactions are
// settable.
class RecordingLife : public LifeServices {
public:
    explicit RecordingLife(Log& log) : m_log(log) { SetSessionServices(&g_InertSession); }

    void MultiOnEngineStart() override { rec("MultiOnEngineStart"); }
    void MultiOnEngineShutdown() override { rec("MultiOnEngineShutdown"); }
    // With no hook set, the real dialog runs. The leading :: is needed, as the plain name would
    // find this member function instead of the free one.
    void RunLauncherDialog(psys::HWND owner) override {
        rec("RunLauncherDialog");
        if (onLauncher) onLauncher(owner);
        else ::RunLauncherDialog(owner);
    }
    void RunMultiplayerDialog(psys::HWND owner) override {
        rec("RunMultiplayerDialog");
        if (onMulti) onMulti(owner);
        else ::RunMultiplayerDialog(owner);
    }
    void HubInit() override {
        rec("HubInit");
        if (onHubInit) onHubInit();
    }
    void HubUpdate() override {
        rec("HubUpdate");
        // Counted before the hook is called, so the first call passes 1. A hook can use the number
        // to act on a chosen pass, for example to set `quit` when it is 3.
        ++hubUpdates;
        if (onHubUpdate) onHubUpdate(hubUpdates);
    }
    void HubRender() override { rec("HubRender"); }
    void HubRelease() override { rec("HubRelease"); }
    // Yes-or-no queries such as this one write no entry, so exact comparisons of the log do not
    // depend on how often the program asks.
    bool IsMenuOpen() override { return menuOpen; }
    void EngineInit(GfxDevice*, psys::HWND) override { rec("EngineInit"); }
    void EngineRelease() override { rec("EngineRelease"); }
    void EngineOnExitWorld() override { rec("EngineOnExitWorld"); }
    bool EngineUpdate() override {
        rec("EngineUpdate");
        return true;
    }
    void EnginePrerender() override { rec("EnginePrerender"); }
    void EngineRender() override { rec("EngineRender"); }
    bool IsRenderingOn() override { return renderingOn; }
    bool HasPendingWorld() override { return pendingWorld; }
    void StartPendingWorld() override {
        rec("StartPendingWorld");
        // Starting the world uses up the request; otherwise HasPendingWorld would go on answering
        // true.
        pendingWorld = false;
    }
    bool IsQuitRequested() override { return quit; }
    void RequestQuit() override {
        rec("RequestQuit");
        // The request feeds back into IsQuitRequested, so a loop that asks for it really ends.
        quit = true;
    }
    bool IsScreenshotRequested() override { return screenshot; }
    void SaveScreenshot() override {
        rec("SaveScreenshot");
        // One request gives one picture; the next frame takes none unless the flag is set again.
        screenshot = false;
    }
    // The key number is part of the entry, as in "KeyDown 65".
    void EngineOnKeyDown(int key) override { rec("KeyDown " + std::to_string(key)); }
    void EngineOnKeyUp(int key) override { rec("KeyUp " + std::to_string(key)); }
    void AcquireKeyboard() override { rec("AcquireKeyboard"); }
    void ReleaseKeyboard() override { rec("ReleaseKeyboard"); }
    void EngineOnLostDevice() override { rec("EngineOnLostDevice"); }
    void EngineOnResetDevice() override { rec("EngineOnResetDevice"); }
    void ApplyPointLights() override { rec("ApplyPointLights"); }
    void SpriteMgrUpdate() override { rec("SpriteMgrUpdate"); }
    void ConsoleRender() override { rec("ConsoleRender"); }
    bool IsConsoleOpen() override { return consoleOpen; }
    void* CreateDirectInput() override {
        rec("CreateDirectInput");
        // The address serves as a non-null token and nothing behind it is used; null stands for a
        // machine without an input layer.
        return inputAvailable ? &m_input : nullptr;
    }
    void ReleaseDirectInput(void*) override { rec("ReleaseDirectInput"); }
    void MouseInit() override { rec("MouseInit"); }
    void MouseRelease() override { rec("MouseRelease"); }
    void MouseSaveState() override { rec("MouseSaveState"); }
    void MouseRestoreState() override { rec("MouseRestoreState"); }
    void MouseUpdate() override { rec("MouseUpdate"); }
    void CmdMgrPoll() override { rec("CmdMgrPoll"); }
    void EffectMgrLostDevice() override { rec("EffectMgrLostDevice"); }
    void EffectMgrResetDevice() override { rec("EffectMgrResetDevice"); }
    void CameraInitRenderStates(GfxDevice*) override { rec("CameraInitRenderStates"); }
    uint32_t CameraBackgroundColor() override { return 0xFF102030u; }
    // Unlike the plain queries, the fog and gamma getters are logged, because the order of saving
    // and restoring is part of what the tests check.
    uint32_t CameraGetFogColor() override {
        rec("CameraGetFogColor");
        return fogColor;
    }
    void CameraSetFogColor(uint32_t argb) override {
        rec("CameraSetFogColor");
        fogColor = argb;
    }
    // The far distance comes first and the near one second, here and in the setter; swapping them
    // would still compile.
    void CameraGetFogDistances(float* farDistance, float* nearDistance) override {
        rec("CameraGetFogDistances");
        *farDistance = fogFar;
        *nearDistance = fogNear;
    }
    void CameraSetFogDistances(float farDistance, float nearDistance) override {
        rec("CameraSetFogDistances");
        fogFar = farDistance;
        fogNear = nearDistance;
    }
    float CameraGetGamma() override {
        rec("CameraGetGamma");
        return gamma;
    }
    void CameraSetGamma(float g) override {
        rec("CameraSetGamma");
        gamma = g;
    }
    void CameraApplyDeviceState() override { rec("CameraApplyDeviceState"); }

    // The defaults are a running game: rendering on, input present, and no menu, console, world
    // change or quit waiting.
    bool menuOpen = false, consoleOpen = false, renderingOn = true, pendingWorld = false;
    bool quit = false, screenshot = false, inputAvailable = true;
    uint32_t fogColor = 0;
    // The same distances that the program's own camera sets at its start.
    float fogFar = 10000.0f, fogNear = 0.0f;
    float gamma = 1.0f;
    int hubUpdates = 0;
    std::function<void(psys::HWND)> onLauncher, onMulti;
    std::function<void()> onHubInit;
    std::function<void(int)> onHubUpdate;

private:
    void rec(const std::string& name) { m_log.push_back(name); }
    Log& m_log;
    int m_input = 0;
};

// Installs the doubles for a test and puts the program's own back after it.
struct LifeScope {
    // Declared first because both doubles below keep a reference to it; it is therefore also
    // destroyed last.
    Log log;
    FakeInterface d3d{log};
    RecordingLife life{log};
    LifeScope() {
        // Set before a test can call Init, since the factory reads it at that moment.
        NextInterface() = &d3d;
        g_D3DMain.SetInterfaceFactory(CreateFakeInterface);
        SetLifeServices(&life);
    }
    ~LifeScope() {
        // Released while the doubles are still installed, because Release calls the services.
        // Either pointer is enough to require it, and a test that has already released skips it.
        if (g_D3DMain.m_pDevice || g_D3DMain.m_pD3D) g_D3DMain.Release();
        SetLifeServices(nullptr);
        g_D3DMain.SetInterfaceFactory(nullptr);
        NextInterface() = nullptr;
        // FacusMgr is a global object too, so a focus flag left on would reach the next test.
        FacusMgr.m_bOnFocus = 0;
        FacusMgr.m_bInitialised = 0;
    }
};

}  // namespace lifetest
