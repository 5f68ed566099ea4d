#pragma once
// The graphics device: the interface object (adapter, modes, format checks,
// caps), the device (frame, states, transforms, lights, drawing, loss and
// reset) and its resources (vertex and index buffers, textures, surfaces).
//
// Objects are reference counted: every Create* and Get* that hands out an
// object adds a reference which the caller gives back with Release(). A
// resource keeps its device alive. All calls belong to the main thread.
//
// Loss: a full-screen device is lost when its window loses the focus or is
// minimised. TestCooperativeLevel then answers D3DERR_DEVICELOST, and after
// the window is back D3DERR_DEVICENOTRESET until Reset succeeds. Reset is
// refused with D3DERR_INVALIDCALL while a default-pool resource (or a
// reference to the back buffer or the automatic depth surface) is alive;
// managed and system-memory resources survive it.
#include <string>
#include <vector>

#include "platform/gfx/GfxTypes.h"

namespace pgfx {

class GfxDevice;

class GfxUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~GfxUnknown() = default;
};

class GfxResource : public GfxUnknown {
public:
    virtual HRESULT GetDevice(GfxDevice** device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
    virtual DWORD SetPriority(DWORD priority) = 0;
    virtual DWORD GetPriority() = 0;
    virtual void PreLoad() = 0;
};

// A two-dimensional pixel surface: a texture level, the back buffer, a depth
// surface, a render target or an image surface in system memory.
class GfxSurface : public GfxUnknown {
public:
    virtual HRESULT GetDevice(GfxDevice** device) = 0;
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // Whole surface when rect is null. Block formats lock whole 4x4 blocks.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class GfxBaseTexture : public GfxResource {
public:
    virtual DWORD SetLOD(DWORD lod) = 0;
    virtual DWORD GetLOD() = 0;
    virtual DWORD GetLevelCount() = 0;
};

class GfxTexture : public GfxBaseTexture {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT GetSurfaceLevel(UINT level, GfxSurface** surface) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    virtual HRESULT AddDirtyRect(const RECT* rect) = 0;
};

class GfxVertexBuffer : public GfxResource {
public:
    // offset and size in bytes; size 0 locks from offset to the end.
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) = 0;
};

class GfxIndexBuffer : public GfxResource {
public:
    virtual HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) = 0;
};

// The interface object: one adapter (the display SDL drives, or the offscreen
// context), its modes, the format checks and the caps, and device creation.
class GfxInterface : public GfxUnknown {
public:
    virtual UINT GetAdapterCount() = 0;
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* identifier) = 0;
    virtual UINT GetAdapterModeCount(UINT adapter) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                    D3DFORMAT backBufferFormat, BOOL windowed) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                      D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat,
                                               BOOL windowed, D3DMULTISAMPLE_TYPE samples) = 0;
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                           D3DFORMAT renderTargetFormat, D3DFORMAT depthStencilFormat) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, GfxWindowHandle focusWindow, DWORD behaviorFlags,
                                 D3DPRESENT_PARAMETERS* params, GfxDevice** device) = 0;
};

// Creates the interface object; null when the SDK version is not 220 or no
// video driver starts at all. Where the display offers no OpenGL 3.3 core
// context the interface lists the display's modes and CreateDevice fails with
// D3DERR_NOTAVAILABLE.
GfxInterface* GfxCreateInterface(UINT sdkVersion);
// What the display or the device refused in the last CreateDevice or Reset
// that failed for it, as one line a user can act on ("the display refuses
// 1024x768 full screen (...)"); empty once a device was created or reset.
const char* GfxLastRefusal();

// A program of translated shader assembly, as the effect files carry it:
// GLSL 3.30 core sources and the vertex layout of its declaration.
//  - vertex shader: attribute location n is input register vN; uniforms
//    `vec4 c[96]` (constants) and `float dx_flipY` (set to the device's
//    picture orientation); it writes gl_Position with GL's depth range and
//    the outputs dx_D0, dx_D1 and dx_T0..dx_T7.
//  - fragment shader (required): uniforms `vec4 c[8]` and samplers `s0`..`s7`
//    on texture stages 0 to 7; it reads dx_D0, dx_D1, dx_T0..dx_T7 and writes
//    `dx_Color`. Alpha test, z-bias and the device's pixel centres are added
//    by the device, as for fixed-function drawing.
struct GfxShaderInput {
    int reg;         // vN
    int stream;      // only stream 0 exists on this device
    int offset;      // bytes into the vertex
    int components;  // floats, or 4 unsigned bytes for a colour
    bool color;      // D3DCOLOR (B, G, R, A bytes, normalised)
};

struct GfxShaderProgramDesc {
    std::string vertexGlsl;
    std::string fragmentGlsl;
    std::vector<GfxShaderInput> inputs;
};

class GfxShaderProgram;

class GfxDevice : public GfxUnknown {
public:
    // ---- device and frame ------------------------------------------------
    virtual HRESULT TestCooperativeLevel() = 0;
    virtual UINT GetAvailableTextureMem() = 0;
    virtual HRESULT GetDirect3D(GfxInterface** out) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS8* caps) = 0;
    virtual HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) = 0;
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* params) = 0;
    // Rectangles and the dirty region are not supported: pass nulls (the whole
    // back buffer is presented).
    virtual HRESULT Present(const RECT* source, const RECT* dest, GfxWindowHandle override, const void* dirty) = 0;
    virtual HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, GfxSurface** out) = 0;
    virtual void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) = 0;
    virtual void GetGammaRamp(D3DGAMMARAMP* ramp) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // rects: count rectangles of the current viewport's target, or null/0 for
    // the whole viewport.
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) = 0;

    // ---- resources -------------------------------------------------------
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, GfxTexture** out) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       GfxVertexBuffer** out) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      GfxIndexBuffer** out) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                       BOOL lockable, GfxSurface** out) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE samples, GfxSurface** out) = 0;
    // A surface in system memory (lockable, never a render target).
    virtual HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, GfxSurface** out) = 0;
    // Copies rectangles between surfaces of the same format without scaling;
    // null rects = the whole source at the same place (or at the points).
    virtual HRESULT CopyRects(GfxSurface* source, const RECT* sourceRects, UINT count, GfxSurface* dest,
                              const POINT* destPoints) = 0;
    virtual HRESULT UpdateTexture(GfxBaseTexture* source, GfxBaseTexture* dest) = 0;
    // Copies the last presented image into an A8R8G8B8 image surface of the
    // back buffer's size.
    virtual HRESULT GetFrontBuffer(GfxSurface* dest) = 0;

    // ---- render targets and viewport -------------------------------------
    // A null colour target keeps the current one; a null depth surface draws
    // without depth and stencil. Setting a target resets the viewport to it.
    virtual HRESULT SetRenderTarget(GfxSurface* target, GfxSurface* depthStencil) = 0;
    virtual HRESULT GetRenderTarget(GfxSurface** out) = 0;
    virtual HRESULT GetDepthStencilSurface(GfxSurface** out) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT8* viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT8* viewport) = 0;

    // ---- transforms ------------------------------------------------------
    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) = 0;
    virtual HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) = 0;

    // ---- lights and material ---------------------------------------------
    // Any index may hold a light; at most MaxActiveLights (8) are enabled at
    // once: enabling one more is refused with D3DERR_INVALIDCALL.
    virtual HRESULT SetMaterial(const D3DMATERIAL8* material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL8* material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT8* light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT8* light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL* enable) = 0;

    // ---- states ----------------------------------------------------------
    // Every state is kept and read back as set, including those that have no
    // effect on this device (clipping, dithering, software processing, ...).
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) = 0;
    virtual HRESULT SetTexture(DWORD stage, GfxBaseTexture* texture) = 0;
    // Adds a reference to the texture handed out (null when none is set).
    virtual HRESULT GetTexture(DWORD stage, GfxBaseTexture** texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) = 0;
    virtual HRESULT ValidateDevice(DWORD* passes) = 0;

    // ---- vertex input and drawing ----------------------------------------
    // The handle is an FVF code (fixed-function processing).
    virtual HRESULT SetVertexShader(DWORD handle) = 0;
    virtual HRESULT GetVertexShader(DWORD* handle) = 0;
    virtual HRESULT SetStreamSource(UINT stream, GfxVertexBuffer* buffer, UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT stream, GfxVertexBuffer** buffer, UINT* stride) = 0;
    virtual HRESULT SetIndices(GfxIndexBuffer* buffer, UINT baseVertexIndex) = 0;
    virtual HRESULT GetIndices(GfxIndexBuffer** buffer, UINT* baseVertexIndex) = 0;
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    // Indices are read from startIndex on and have baseVertexIndex (SetIndices)
    // added; minIndex and vertexCount bound the vertices they may reach.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                         UINT primitiveCount) = 0;
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                                    UINT stride) = 0;
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                           UINT primitiveCount, const void* indices, D3DFORMAT indexFormat,
                                           const void* vertices, UINT stride) = 0;

    // ---- translated shader programs ---------------------------------------
    // Null with `error` set when the sources do not compile or link (and on
    // a device that runs no shader programs: the defaults below).
    virtual GfxShaderProgram* CreateShaderProgram(const GfxShaderProgramDesc&, std::string& error) {
        error = "this device runs no shader programs";
        return nullptr;
    }
    virtual void DestroyShaderProgram(GfxShaderProgram*) {}
    // Until bound again with null, draws run the program (with these
    // constants, 4 floats each, copied) instead of the fixed-function state;
    // render states (blending, depth, stencil, cull, alpha test) still apply.
    virtual void BindShaderProgram(GfxShaderProgram*, const float*, int, const float*, int) {}

    // ---- reading pixels (screenshots, tests) ------------------------------
    // Copies the chosen image as A8R8G8B8 words, top row first, into `dest`
    // (pitch in pixels >= the back buffer width). width/height receive the
    // image size; with dest null only the size is given.
    virtual HRESULT ReadPixels(GfxPixelSource source, uint32_t* dest, UINT pitchPixels, UINT* width,
                               UINT* height) = 0;
};

}  // namespace pgfx
