#pragma once
// Platform-internal: the device object over an OpenGL 3.3 core context.
#include <map>

#include "platform/gfx/GfxInternal.h"
#include "platform/sys/BackBufferMap.h"

namespace pgfx {

class InterfaceImpl;
void InterfaceAddRef(InterfaceImpl* i);
void InterfaceRelease(InterfaceImpl* i);
GfxInterface* AsInterface(InterfaceImpl* i);

struct LightSlot {
    D3DLIGHT8 light{};
    bool enabled = false;
};

class DeviceImpl final : public GfxDevice {
public:
    DeviceImpl(InterfaceImpl* owner, SDL_Window* window, GfxWindowHandle hwnd, DWORD behavior);
    ~DeviceImpl() override;
    HRESULT Init(const D3DPRESENT_PARAMETERS& params);

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDirect3D(GfxInterface** out) override;
    HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* params) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT*, const RECT*, GfxWindowHandle, const void*) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, GfxSurface** out) override;
    void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;
    void GetGammaRamp(D3DGAMMARAMP* ramp) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          GfxTexture** out) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, GfxVertexBuffer** out) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              GfxIndexBuffer** out) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                               BOOL lockable, GfxSurface** out) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      GfxSurface** out) override;
    HRESULT CreateImageSurface(UINT width, UINT height, D3DFORMAT format, GfxSurface** out) override;
    HRESULT CopyRects(GfxSurface* source, const RECT* sourceRects, UINT count, GfxSurface* dest,
                      const POINT* destPoints) override;
    HRESULT UpdateTexture(GfxBaseTexture* source, GfxBaseTexture* dest) override;
    HRESULT GetFrontBuffer(GfxSurface* dest) override;

    HRESULT SetRenderTarget(GfxSurface* target, GfxSurface* depthStencil) override;
    HRESULT GetRenderTarget(GfxSurface** out) override;
    HRESULT GetDepthStencilSurface(GfxSurface** out) override;
    HRESULT SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT8* viewport) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;

    HRESULT SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT GetMaterial(D3DMATERIAL8* material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* enable) override;

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, GfxBaseTexture* texture) override;
    HRESULT GetTexture(DWORD stage, GfxBaseTexture** texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT ValidateDevice(DWORD* passes) override;

    HRESULT SetVertexShader(DWORD handle) override;
    HRESULT GetVertexShader(DWORD* handle) override;
    HRESULT SetStreamSource(UINT stream, GfxVertexBuffer* buffer, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, GfxVertexBuffer** buffer, UINT* stride) override;
    HRESULT SetIndices(GfxIndexBuffer* buffer, UINT baseVertexIndex) override;
    HRESULT GetIndices(GfxIndexBuffer** buffer, UINT* baseVertexIndex) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT startIndex,
                                 UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                   const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                   UINT stride) override;
    HRESULT ReadPixels(GfxPixelSource source, uint32_t* dest, UINT pitchPixels, UINT* width, UINT* height) override;
    GfxShaderProgram* CreateShaderProgram(const GfxShaderProgramDesc& desc, std::string& error) override;
    void DestroyShaderProgram(GfxShaderProgram* program) override;
    void BindShaderProgram(GfxShaderProgram* program, const float* vertexConstants, int vertexCount,
                           const float* pixelConstants, int pixelCount) override;

    // ---- for the resources -------------------------------------------------
    void MakeCurrent();
    // Every resource counts itself while alive; the device object goes away
    // when its own references and all its resources are gone.
    void ResourceAlive(D3DPOOL pool) {
        ++live_;
        if (pool == D3DPOOL_DEFAULT) ++defaultResources_;
    }
    void ResourceGone(D3DPOOL pool);
    // A GL object is going away: drop framebuffers that use it and bindings.
    void ForgetTexture(GLuint texture);
    void ForgetRenderbuffer(GLuint renderbuffer);
    void ForgetVertexBuffer(VertexBufferImpl* vb);
    void ForgetIndexBuffer(IndexBufferImpl* ib);
    void BindArrayBuffer(GLuint buffer);
    void BindElementBuffer(GLuint buffer);
    void BindTextureForUpload(GLuint texture);
    // Framebuffer holding just this colour surface (for reads and copies).
    GLuint FramebufferFor(SurfaceImpl* color, SurfaceImpl* depth, bool textureOnly = false);
    // A framebuffer to read the surface's pixels from: a multisampled surface
    // is resolved into its texture first.
    GLuint ReadFramebufferFor(SurfaceImpl* color);
    // After its texture was written: copies the area into the multisampled
    // storage of a multisampled surface (nothing for others).
    void PushToMultisample(SurfaceImpl* color, const RECT& area);
    SurfaceImpl* BackBufferSurface() { return backBuffer_; }
    void RestoreFramebufferBinding();
    bool Lost() const { return lost_; }
    void OnWindowEvent(const SDL_Event& event);

private:
    HRESULT CreateSwapChain(const D3DPRESENT_PARAMETERS& params);
    void DestroySwapChain();
    void ReleaseBindings();
    bool AllocateStorage(SurfaceImpl* s);
    void ResetStates();
    bool ApplyDisplayMode(const D3DPRESENT_PARAMETERS& params);
    bool FocusLostNow() const { return !focused_ || minimized_; }

    // Drawing
    bool PrepareDraw(const FvfLayout& layout);
    void BuildKey(const FvfLayout& layout, ProgramKey& key);
    Program* GetProgram(const ProgramKey& key);
    void UploadUniforms(Program& p);
    void ApplyRasterState();
    void ApplyTextures(const ProgramKey& key);
    void SetupAttributes(const FvfLayout& layout, GLuint buffer, size_t baseOffset, UINT stride);
    void SetupInput(const FvfLayout& layout, GLuint buffer, UINT stride);
    bool PrepareShaderDraw();
    // Bytes of one vertex the current input reads; 0 when the input is invalid.
    int VertexExtent() const;
    HRESULT DrawCommon(D3DPRIMITIVETYPE type, UINT primitiveCount, bool indexed, UINT startVertex,
                       UINT startIndex, int baseVertex, GLenum indexType, size_t indexOffset);
    void RecomputeDerived();
    void InvalidateGlCache();
    // Draws the front texture through the gamma ramp into `area` of the
    // target (width x height); the rest of the target is cleared to black.
    void PresentToDisplay(GLuint targetFbo, int width, int height, bool flip, const psys::PresentArea& area);
    GLuint GammaProgram();
    void UseProgram(GLuint program);
    void BindFramebufferForDraw();

    InterfaceImpl* owner_;
    SDL_Window* window_;
    GfxWindowHandle hwnd_;
    DWORD behavior_;
    SDL_GLContext context_ = nullptr;
    ULONG refs_ = 1;
    D3DPRESENT_PARAMETERS params_{};
    bool focused_ = true, minimized_ = false, lost_ = false;
    int defaultResources_ = 0;
    int live_ = 0;
    bool dying_ = false;
    bool releasing_ = false;
    int sceneDepth_ = 0;

    // Swap chain
    SurfaceImpl* backBuffer_ = nullptr;
    SurfaceImpl* autoDepth_ = nullptr;
    GLuint frontTexture_ = 0, frontFbo_ = 0;
    bool frontValid_ = false;
    GLuint gammaTexture_ = 0, gammaProgram_ = 0, gammaVao_ = 0, copyProgram_ = 0;
    bool gammaDirty_ = true;
    D3DGAMMARAMP gamma_{};

    // Current targets (held references)
    SurfaceImpl* renderTarget_ = nullptr;
    SurfaceImpl* depthStencil_ = nullptr;
    std::map<std::pair<uint64_t, uint64_t>, GLuint> fbos_;
    GLuint boundFbo_ = 0;
    bool targetsDirty_ = true;

    // States
    DWORD rs_[GFX_RENDERSTATE_COUNT] = {};
    DWORD tss_[GFX_MAX_TEXTURE_STAGES][GFX_STAGESTATE_COUNT] = {};
    GfxBaseTexture* textures_[GFX_MAX_TEXTURE_STAGES] = {};
    D3DMATRIX world_[4]{}, view_{}, proj_{}, texMat_[8]{};
    D3DVIEWPORT8 viewport_{};
    D3DMATERIAL8 material_{};
    std::map<DWORD, LightSlot> lights_;
    int enabledLights_ = 0;
    DWORD fvf_ = 0;
    VertexBufferImpl* stream_ = nullptr;
    UINT streamStride_ = 0;
    IndexBufferImpl* indices_ = nullptr;
    UINT baseVertex_ = 0;
    uint64_t stamp_[UG_COUNT] = {};

    // Derived uniform data
    float wv_[4][16] = {}, nrm_[4][9] = {};
    std::vector<int> activeLights_;  // indices into lightData_
    struct LightData {
        float pos[3], dir[3], dif[4], spe[4], amb[4], range, att[3], spot[3];
        D3DLIGHTTYPE type;
    };
    std::vector<LightData> lightData_;
    bool derivedDirty_ = true;
    uint32_t matrixDirty_ = 0xF;  // world-view matrices to recompute
    bool lightsDirty_ = true;
    FvfLayout layout_{};         // of fvf_
    GfxShaderProgram* shaderProgram_ = nullptr;
    std::vector<GfxShaderProgram*> shaderPrograms_;
    float vsConst_[96 * 4] = {}, psConst_[8 * 4] = {};
    uint64_t constStamp_ = 1;

    // GL objects and cache
    GLuint vao_ = 0, upVertexBuffer_ = 0, upIndexBuffer_ = 0;
    GLuint samplers_[GFX_MAX_TEXTURE_STAGES] = {};
    bool samplerDirty_[GFX_MAX_TEXTURE_STAGES] = {};
    std::unordered_map<ProgramKey, std::unique_ptr<Program>, ProgramKeyHash, ProgramKeyEq> programs_;
    ProgramKey lastKey_{};
    Program* lastProgram_ = nullptr;
    bool keyDirty_ = true;
    struct GlCache {
        GLuint program = ~0u, arrayBuffer = ~0u, elementBuffer = ~0u;
        GLuint unitTexture[GFX_MAX_TEXTURE_STAGES];
        int blend = -1; GLenum blendSrc = 0, blendDst = 0, blendEq = 0;
        int depthTest = -1; GLenum depthFunc = 0; int depthMask = -1;
        int stencilTest = -1; GLenum stencilFunc = 0; GLint stencilRef = -1; GLuint stencilMask = 0, stencilWrite = 0;
        GLenum sFail = 0, sZFail = 0, sPass = 0;
        int cull = -1; GLenum cullFace = 0;
        GLenum polygonMode = 0;
        int colorMask = -1;
        int dither = -1;
        int multisample = -1;
        GLint vp[4] = {-1, -1, -1, -1};
        float depthRange[2] = {-1, -1};
        // Attribute set-up of the last draw
        GLuint attrBuffer = ~0u; size_t attrOffset = ~size_t(0); UINT attrStride = 0; DWORD attrFvf = ~0u;
    } gl_;
    bool rasterDirty_ = true;
    bool texturesDirty_ = true;
};

}  // namespace pgfx
