#pragma once
// Result codes of the graphics device. The numbers are the device interface's
// own, so that a code printed on the console ("Reset failed! " + code) reads
// the same as on the original platform.
#include <cstdint>

namespace pgfx {

using HRESULT = int32_t;

constexpr HRESULT GfxMakeResult(uint32_t code) { return static_cast<HRESULT>(0x88760000u | code); }

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = GfxMakeResult(380);
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = GfxMakeResult(2072);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLOROPERATION = GfxMakeResult(2073);
constexpr HRESULT D3DERR_UNSUPPORTEDCOLORARG = GfxMakeResult(2074);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAOPERATION = GfxMakeResult(2075);
constexpr HRESULT D3DERR_UNSUPPORTEDALPHAARG = GfxMakeResult(2076);
constexpr HRESULT D3DERR_TOOMANYOPERATIONS = GfxMakeResult(2077);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREFILTER = GfxMakeResult(2078);
constexpr HRESULT D3DERR_UNSUPPORTEDFACTORVALUE = GfxMakeResult(2079);
constexpr HRESULT D3DERR_CONFLICTINGRENDERSTATE = GfxMakeResult(2081);
constexpr HRESULT D3DERR_UNSUPPORTEDTEXTUREFILTER = GfxMakeResult(2082);
constexpr HRESULT D3DERR_CONFLICTINGTEXTUREPALETTE = GfxMakeResult(2086);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = GfxMakeResult(2087);
constexpr HRESULT D3DERR_NOTFOUND = GfxMakeResult(2150);
constexpr HRESULT D3DERR_MOREDATA = GfxMakeResult(2151);
constexpr HRESULT D3DERR_DEVICELOST = GfxMakeResult(2152);
constexpr HRESULT D3DERR_DEVICENOTRESET = GfxMakeResult(2153);
constexpr HRESULT D3DERR_NOTAVAILABLE = GfxMakeResult(2154);
constexpr HRESULT D3DERR_INVALIDDEVICE = GfxMakeResult(2155);
constexpr HRESULT D3DERR_INVALIDCALL = GfxMakeResult(2156);
constexpr HRESULT D3DERR_DRIVERINVALIDCALL = GfxMakeResult(2157);

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

}  // namespace pgfx
