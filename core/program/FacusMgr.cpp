// The focus manager: device loss, reset and the rebuild after it.
#include "core/program/FacusMgr.h"

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/program/D3DMain.h"
#include "core/program/Startup.h"
#include "platform/gfx/GfxDevice.h"

class FacusMgr FacusMgr;

void FacusMgr::Init() {
    m_bOnFocus = 1;
    m_bInitialised = 1;
}

// A turn that regains the device still answers false, even when GainFocus succeeds, so drawing
// resumes on a later call that finds D3D_OK with m_bOnFocus set.
bool FacusMgr::TestCooperativeLevel() {
    if (!g_pD3DInterface) return false;
    const HRESULT hr = g_pD3DInterface->TestCooperativeLevel();
    if (hr == D3D_OK) {
        if (m_bOnFocus) return true;
        Console::Print("*** TestCooperativeLevel()==D3D_OK, but m_bOnFocus==false!");
        GainFocus();
        return false;
    }
    if (hr == D3DERR_DEVICELOST) {
        // LoseFocus clears m_bOnFocus, so it runs once per loss. Later turns that still find the
        // device lost skip it and leave the saved mouse and fog state alone.
        if (m_bOnFocus) LoseFocus();
        return false;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
        GainFocus();
        return false;
    }
    return true;
}

void FacusMgr::LoseFocus() {
    LifeServices& life = Life();
    life.MouseSaveState();
    m_dwSavedFogColor = life.CameraGetFogColor();
    life.CameraGetFogDistances(&m_fSavedFogFar, &m_fSavedFogNear);
    life.MouseRelease();
    if (!life.IsConsoleOpen()) life.ReleaseKeyboard();
    life.EffectMgrLostDevice();
    m_bOnFocus = 0;
}

void FacusMgr::GainFocus() {
    LifeServices& life = Life();
    WriteTech("*** GainFocus");
    life.EngineOnLostDevice();
    // Direct3D 9 refuses a Reset while a reference to the old render target is held, so it is
    // dropped first and fetched again at the end of a successful reset.
    if (g_pRenderTarget) g_pRenderTarget->Release();
    g_pRenderTarget = nullptr;

    const HRESULT hr = g_pD3DInterface ? g_pD3DInterface->Reset(&g_PresentParams) : D3DERR_INVALIDCALL;
    if (FAILED(hr)) {
        Console::PrintInt("Reset failed! ", int(hr));
        if (hr == E_OUTOFMEMORY)
            Console::Print("Out of memory!");
        else if (hr == D3DERR_OUTOFVIDEOMEMORY)
            Console::Print("Out of video memory!");
        else if (hr == D3DERR_INVALIDCALL)
            Console::Print("Invalid call!");
        // After a failed reset nothing below runs. The main loop sees the quit request at the end
        // of the same turn and leaves.
        life.RequestQuit();
        return;
    }

    life.MouseInit();
    life.MouseRestoreState();
    if (!life.IsConsoleOpen() && !life.IsMenuOpen()) {
        // The keyboard device is made afresh.
        life.AcquireKeyboard();
        life.ReleaseKeyboard();
        life.AcquireKeyboard();
    }
    g_D3DMain.InitRenderStates();
    if (FAILED(g_pD3DInterface->GetRenderTarget(&g_pRenderTarget))) g_pRenderTarget = nullptr;
    // Setting the gamma to its own value looks idle, but the setter rebuilds the ramp for the
    // reset device.
    life.CameraSetGamma(life.CameraGetGamma());
    life.CameraApplyDeviceState();
    life.EffectMgrResetDevice();
    life.EngineOnResetDevice();
    life.ApplyPointLights();
    // The saved fog goes back last, because InitRenderStates above has put the base fog values
    // into the camera.
    life.CameraSetFogColor(m_dwSavedFogColor);
    life.CameraSetFogDistances(m_fSavedFogFar, m_fSavedFogNear);
    m_bOnFocus = 1;
    WriteTech("*** Focus gained");
}
