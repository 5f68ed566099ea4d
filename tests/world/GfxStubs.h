/*
 * Supplies do-nothing implementations of the device, interface and texture classes, from which
 * test doubles derive. The stubs hold no state, so a getter does not give back what a setter was
 * passed, and output parameters stay as the caller left them even when the result is D3D_OK. A
 * double must therefore override any call whose output the code under test reads. AddRef and
 * Release are not defined here, which leaves reference counting to the derived class. The
 * unused-parameter warning is switched off between the push and the pop, so files that include
 * this header keep their own setting.
 */
#pragma once
// Stand-ins of the graphics device's interfaces for tests that need a device
// but draw nothing: every call succeeds and does nothing, so a test overrides
// only what it looks at. (Generated from platform/gfx/GfxDevice.h.)
#include <string>

#include "platform/gfx/GfxDevice.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace testgfx {
using namespace pgfx;

// Every call of GfxDevice answered with success and nothing done.
class GfxDeviceStub : public pgfx::GfxDevice {
public:
    // The device never appears lost, so a test of device loss has to call the loss handlers itself
    // or override this.
    HRESULT TestCooperativeLevel() override { return D3D_OK; }
    // Code that picks texture sizes by free memory sees none here.
    UINT GetAvailableTextureMem() override { return 0; }
    // Success comes without an interface being stored. FakeDevice overrides this to hand out its
    // own.
    HRESULT GetDirect3D(GfxInterface** out) override { return D3D_OK; }
    // The structure is not even cleared, so a caller that did not initialise it would read
    // garbage; FakeDevice zeroes it and fills in a few fields.
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override { return D3D_OK; }
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override { return D3D_OK; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override { return D3D_OK; }
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override { return D3D_OK; }
    // Here override is also the name of the window parameter. That is legal because the word is
    // special only after the parameter list, where the second one stands.
    HRESULT Present(const RECT* source, const RECT* dest, GfxWindowHandle override, const void* dirty) override { return D3D_OK; }
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, GfxSurface** out) override { return D3D_OK; }
    void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override {  }
    // The ramp is left untouched, so one passed to SetGammaRamp cannot be read back.
    void GetGammaRamp(D3DGAMMARAMP* ramp) override {  }
    // Nothing tracks whether a scene is open, so a missing or doubled BeginScene or EndScene goes
    // unnoticed.
    HRESULT BeginScene() override { return D3D_OK; }
    HRESULT EndScene() override { return D3D_OK; }
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override { return D3D_OK; }
    // Reports success without making a texture. Code that goes on to use the result needs an
    // override such as the one in FakeDevice.
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, GfxTexture** out) override { return D3D_OK; }
    // This and the next four creation calls likewise leave the output pointer unwritten, so a test
    // that fills buffers or surfaces must supply its own.
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, GfxVertexBuffer** out) override { return D3D_OK; }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, GfxIndexBuffer** out) override { return D3D_OK; }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, BOOL lockable, GfxSurface** out) override { return D3D_OK; }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, GfxSurface** out) override { return D3D_OK; }
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, GfxSurface** out) override { return D3D_OK; }
    HRESULT CopyRects(GfxSurface* source, const RECT* sourceRects, UINT count, GfxSurface* dest, const POINT* destPoints) override { return D3D_OK; }
    HRESULT UpdateTexture(GfxBaseTexture* source, GfxBaseTexture* dest) override { return D3D_OK; }
    HRESULT GetFrontBuffer(GfxSurface* dest) override { return D3D_OK; }
    HRESULT SetRenderTarget(GfxSurface* target, GfxSurface* depthStencil) override { return D3D_OK; }
    // No surface is returned and no reference is added, so code that saves and later restores the
    // target gets back whatever its pointer held before.
    HRESULT GetRenderTarget(GfxSurface** out) override { return D3D_OK; }
    HRESULT GetDepthStencilSurface(GfxSurface** out) override { return D3D_OK; }
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override { return D3D_OK; }
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override { return D3D_OK; }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return D3D_OK; }
    // Neither SetTransform nor MultiplyTransform stores anything, so the matrix keeps the caller's
    // contents.
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override { return D3D_OK; }
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override { return D3D_OK; }
    HRESULT SetMaterial(const D3DMATERIAL8* material) override { return D3D_OK; }
    HRESULT GetMaterial(D3DMATERIAL8* material) override { return D3D_OK; }
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override { return D3D_OK; }
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override { return D3D_OK; }
    HRESULT LightEnable(DWORD index, BOOL enable) override { return D3D_OK; }
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override { return D3D_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override { return D3D_OK; }
    // The value is not written. FakeDevice keeps a map instead, to let tests read states back.
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override { return D3D_OK; }
    HRESULT SetTexture(DWORD stage, GfxBaseTexture* texture) override { return D3D_OK; }
    HRESULT GetTexture(DWORD stage, GfxBaseTexture** texture) override { return D3D_OK; }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override { return D3D_OK; }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override { return D3D_OK; }
    // Any set of states counts as valid, but the number of passes is not written. FakeDevice sets
    // it to 1 and can refuse chosen colour operations.
    HRESULT ValidateDevice(DWORD* passes) override { return D3D_OK; }
    HRESULT SetVertexShader(DWORD handle) override { return D3D_OK; }
    HRESULT GetVertexShader(DWORD* handle) override { return D3D_OK; }
    HRESULT SetStreamSource(UINT stream, GfxVertexBuffer* buffer, UINT stride) override { return D3D_OK; }
    HRESULT GetStreamSource(UINT stream, GfxVertexBuffer** buffer, UINT* stride) override { return D3D_OK; }
    HRESULT SetIndices(GfxIndexBuffer* buffer, UINT baseVertexIndex) override { return D3D_OK; }
    HRESULT GetIndices(GfxIndexBuffer** buffer, UINT* baseVertexIndex) override { return D3D_OK; }
    // The draw calls neither check nor count their arguments. A test that wants to know what was
    // drawn overrides the variants its code uses.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override { return D3D_OK; }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex, UINT primitiveCount) override { return D3D_OK; }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override { return D3D_OK; }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount, const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride) override { return D3D_OK; }
    // Null is the answer here, not success, and the error string is left as it came. Code that
    // needs a program takes its failure path, perhaps with an empty message.
    GfxShaderProgram* CreateShaderProgram(const GfxShaderProgramDesc& desc, std::string& error) override { return nullptr; }
    // There is nothing to free, since the stub hands out no programs.
    void DestroyShaderProgram(GfxShaderProgram* program) override {  }
    void BindShaderProgram(GfxShaderProgram* program, const float* vertexConstants, int vertexCount, const float* pixelConstants, int pixelCount) override {  }
    // Neither the pixels nor the width and height are written, so the caller's buffer must not be
    // taken for an image.
    HRESULT ReadPixels(GfxPixelSource source, uint32_t* dest, UINT pitchPixels, UINT* width, UINT* height) override { return D3D_OK; }
};

// Every call of GfxInterface answered with success and nothing done.
class GfxInterfaceStub : public pgfx::GfxInterface {
public:
    // With no adapters, a loop that lists them runs zero times, although the calls below accept
    // any adapter number.
    UINT GetAdapterCount() override { return 0; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) override { return D3D_OK; }
    // The mode count is zero as well, so a loop bounded by it never reaches EnumAdapterModes.
    UINT GetAdapterModeCount(UINT adapter) override { return 0; }
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override { return D3D_OK; }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override { return D3D_OK; }
    // This and the three checks after it accept any combination, so code that tries formats in
    // order settles on its first choice. FakeInterface narrows CheckDeviceFormat to a set.
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT backBufferFormat, BOOL windowed) override { return D3D_OK; }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override { return D3D_OK; }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed, D3DMULTISAMPLE_TYPE samples) override { return D3D_OK; }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) override { return D3D_OK; }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override { return D3D_OK; }
    // Success is reported but no device is stored, so a test that needs one has to pass its own
    // double to the code.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, GfxWindowHandle focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params, GfxDevice** device) override { return D3D_OK; }
};

// Every call of GfxTexture answered with success and nothing done.
class GfxTextureStub : public pgfx::GfxTexture {
public:
    // The description is not filled in. FakeTexture does not override this either, and offers its
    // size and format as public fields instead.
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return D3D_OK; }
    HRESULT GetSurfaceLevel(UINT level, GfxSurface** surface) override { return D3D_OK; }
    // The pointer and pitch are not set, so nothing may be written through them unless a derived
    // class supplies memory, as FakeTexture does.
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override { return D3D_OK; }
    HRESULT UnlockRect(UINT level) override { return D3D_OK; }
    HRESULT AddDirtyRect(const RECT* rect) override { return D3D_OK; }
    // The result stands for the previous level of detail and agrees with GetLOD, which stays at 0
    // whatever is set.
    DWORD SetLOD(DWORD lod) override { return 0; }
    DWORD GetLOD() override { return 0; }
    // Code that walks the mip levels finds none to visit.
    DWORD GetLevelCount() override { return 0; }
    HRESULT GetDevice(GfxDevice** device) override { return D3D_OK; }
    // This is a real answer, not a neutral one: code that holds a base texture can tell by it that
    // this is an ordinary 2D texture.
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetPriority(DWORD priority) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {  }
};

}  // namespace testgfx

#pragma GCC diagnostic pop
