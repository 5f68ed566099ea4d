#pragma once
// Result codes of the graphics device: the platform's shared result codes
// (platform/sys/DxResult.h), also reachable inside namespace pgfx.
#include "platform/sys/DxResult.h"

namespace pgfx {

using ::HRESULT;
using ::S_OK;
using ::E_FAIL;
using ::E_NOTIMPL;
using ::E_OUTOFMEMORY;
using ::E_INVALIDARG;
using ::D3D_OK;
using ::D3DERR_OUTOFVIDEOMEMORY;
using ::D3DERR_WRONGTEXTUREFORMAT;
using ::D3DERR_UNSUPPORTEDCOLOROPERATION;
using ::D3DERR_UNSUPPORTEDCOLORARG;
using ::D3DERR_UNSUPPORTEDALPHAOPERATION;
using ::D3DERR_UNSUPPORTEDALPHAARG;
using ::D3DERR_TOOMANYOPERATIONS;
using ::D3DERR_CONFLICTINGRENDERSTATE;
using ::D3DERR_DRIVERINTERNALERROR;
using ::D3DERR_NOTFOUND;
using ::D3DERR_MOREDATA;
using ::D3DERR_DEVICELOST;
using ::D3DERR_DEVICENOTRESET;
using ::D3DERR_NOTAVAILABLE;
using ::D3DERR_INVALIDDEVICE;
using ::D3DERR_INVALIDCALL;

}  // namespace pgfx
