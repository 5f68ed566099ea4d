#pragma once
// The graphics device's owner: creates the interface object and the
// full-screen device in the mode the launcher chose, finds a depth-stencil
// format for stencil shadows, records the device capabilities the rest of the
// program adapts to (in g_Settings), creates the input layer, starts the
// engine, sets the base render states and draws each frame in its fixed order
// of engine, game and console passes.
//
// The device is shared through g_pD3DInterface; device loss and reset belong
// to the focus manager (core/FacusMgr.h). Everything outside the device is
// reached through Life() (core/Startup.h).
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxTypes.h"
#include "platform/sys/SysWindow.h"

// The device, or null before D3DMain::Init and after D3DMain::Release.
extern pgfx::GfxDevice* g_pD3DInterface;
// The input layer's interface object, or null (see LifeServices::CreateDirectInput).
extern void* g_pDirectInput;
// A reference to the device's back buffer, kept for screenshots; released
// around every device reset.
extern pgfx::GfxSurface* g_pRenderTarget;
// The final present parameters; every device reset uses them.
extern pgfx::D3DPRESENT_PARAMETERS g_PresentParams;

// The stencil search: the first of D16, D15S1, D24X8, D24S8, D24X4S4 and D32
// with at least the depth and stencil bits g_D3DMain asks for (a format
// without stencil only when none are asked) that the device accepts as a
// depth-stencil surface on the adapter format and with this back-buffer
// format. False (out untouched) when none qualifies.
bool FindStencilFormat(pgfx::D3DFORMAT backBufferFormat, pgfx::D3DFORMAT* out);

class D3DMain {
public:
    // Makes the interface object (the platform's GfxCreateInterface by default).
    using InterfaceFactory = pgfx::GfxInterface* (*)(pgfx::UINT sdkVersion);

    D3DMain() = default;
    virtual ~D3DMain() = default;  // releases nothing: D3DMain::Release does
    D3DMain(const D3DMain&) = delete;
    D3DMain& operator=(const D3DMain&) = delete;

    // Sets m_bOK when the device runs in its final mode.
    void Init(psys::HWND window);
    // One frame; the device's cooperative-level answer when it is not usable.
    HRESULT Render();
    // World exit, game hub release, engine release, input layer, back-buffer
    // reference, device, interface object.
    void Release();
    void InitRenderStates();
    void CreateDirectInput();
    void ReleaseDirectInput();
    bool FindDepthTextureFormat();
    void InitCaps();
    // The window procedure's input hook: keys to the engine, the 2 ms timer to
    // the mouse and the key poll. Always 0; the message goes on to WndProc.
    psys::LRESULT OnWindowMessage(psys::HWND window, psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam);

    // Tests make the interface object here (null: the platform's).
    void SetInterfaceFactory(InterfaceFactory factory);

    int m_iDepthBits = 0;
    int m_iStencilBits = 0;
    unsigned char m_bOK = 0;
    pgfx::GfxInterface* m_pD3D = nullptr;
    pgfx::GfxDevice* m_pDevice = nullptr;
    pgfx::D3DFORMAT m_AdapterFormat = pgfx::D3DFMT_UNKNOWN;  // the display mode's format, read by Init
    // The back buffer has a stencil: a format was found and the device runs
    // with it. Without one, stencil shadows stay off whatever the caps say.
    unsigned char m_bStencilInUse = 0;

private:
    // The present parameters of the configured mode with this back-buffer
    // format and depth-stencil format.
    pgfx::D3DPRESENT_PARAMETERS MakePresentParams(pgfx::D3DFORMAT backBuffer, pgfx::D3DFORMAT depthStencil);

    InterfaceFactory m_pCreateInterface = nullptr;
};

// The one device owner.
extern D3DMain g_D3DMain;
