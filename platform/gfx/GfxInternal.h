#pragma once
// Platform-internal parts of the graphics device: the OpenGL objects behind
// the public interfaces. Only platform/gfx includes this.
#include <epoxy/gl.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxModes.h"
#include "platform/sys/ByteOrder.h"

namespace pgfx {

class DeviceImpl;
class TextureImpl;
class SurfaceImpl;

// Depth offset per z-bias unit, in the device's 0..1 depth range: sixteen
// steps of a 24-bit depth buffer. Enough to lift a coplanar pass (a decal, a
// shadow receiver drawn again) over the surface below it, yet small in the
// world: with the camera's far-less projection a step of depth grows with the
// square of the distance, and a larger unit would lift a biased floor tens of
// units towards the eye far away, hiding what lies just above it (the front
// faces of a shadow volume, which are drawn without bias).
constexpr float kZBiasUnit = 16.0f / 16777216.0f;

// ---- formats ----------------------------------------------------------------

struct FormatInfo {
    D3DFORMAT format;
    GLenum internalFormat;  // 0: no GL form
    GLenum dataFormat;
    GLenum dataType;
    int bytesPerPixel;      // 0 for block formats
    int blockBytes;         // bytes of one 4x4 block (block formats)
    int depthBits;
    int stencilBits;
    GLint swizzle[4];       // how the GL channels read back as r, g, b, a
    bool hasAlpha;
};

// One little-endian index of `size` (2 or 4) bytes.
inline uint32_t ReadIndex(const uint8_t* p, UINT size) { return size == 2 ? psys::ReadLe16(p) : psys::ReadLe32(p); }

// Null for a format this device does not know.
const FormatInfo* FindFormat(D3DFORMAT format);
bool IsDepthFormat(D3DFORMAT format);
bool IsBlockFormat(D3DFORMAT format);
// Bytes of one row of `width` pixels (block formats: one row of blocks).
UINT RowPitch(D3DFORMAT format, UINT width);
// Number of rows of the pitch above for `height` pixels.
UINT RowCount(D3DFORMAT format, UINT height);

// Converts one row of pixels of `format` into A8R8G8B8 words and back.
// Block formats are decoded by DecodeBlocks.
void RowToArgb(D3DFORMAT format, const uint8_t* src, uint32_t* dst, UINT width);
void ArgbToRow(D3DFORMAT format, const uint32_t* src, uint8_t* dst, UINT width);
// Decodes DXT1..5 data of a width x height image into A8R8G8B8 words.
void DecodeBlocks(D3DFORMAT format, const uint8_t* src, size_t srcSize, UINT width, UINT height, uint32_t* dst);

D3DMATRIX GfxIdentity();
// Compiles and links a program; 0 (and a line on standard error) on failure.
GLuint LinkProgram(const char* vertex, const char* fragment);

// ---- adapter ----------------------------------------------------------------

struct AdapterInfo {
    bool ok = false;
    std::string renderer, vendor, version;
    GLint maxTextureSize = 2048;
    GLint maxSamples = 0;
    GLint maxTextureUnits = 8;
    bool anisotropy = false;
    float maxAnisotropy = 1.0f;
    bool headless = false;
    std::string contextRefusal;  // set when no OpenGL 3.3 core context can be made
    std::vector<D3DDISPLAYMODE> modes;
    std::vector<DisplaySize> displaySizes;  // what the display itself offers; empty headless
    D3DDISPLAYMODE desktop{};
    std::unordered_map<uint32_t, bool> colorTarget;   // format -> usable as a render target
    std::unordered_map<uint32_t, bool> depthTarget;   // format -> usable as a depth-stencil surface
    std::unordered_map<uint32_t, bool> texture;       // format -> usable as a texture
    std::unordered_map<uint32_t, int> samples;        // colour format -> most samples
};
const AdapterInfo& Adapter();
// Records what the display or the device refused, for GfxLastRefusal (and
// standard error).
void SetRefusal(const std::string& what);
void FillCaps(D3DCAPS8* caps);

// ---- vertex formats -----------------------------------------------------------

struct FvfLayout {
    bool valid = false;
    bool rhw = false;
    int betas = 0;        // blend weights stored in the vertex (floats)
    bool lastBetaUbyte4 = false;
    bool normal = false, psize = false, diffuse = false, specular = false;
    int texCount = 0;
    int texSize[8] = {};
    int offPos = 0, offBeta = 0, offNormal = 0, offPsize = 0, offDiffuse = 0, offSpecular = 0;
    int offTex[8] = {};
    int size = 0;
};
FvfLayout DecodeFvf(DWORD fvf);

// ---- fixed-function programs ------------------------------------------------

struct StageKey {
    uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint8_t resultTemp;   // result goes to the temporary register
    uint8_t hasTexture;
    uint8_t coordSet;     // texture coordinate set (0..7)
    uint8_t coordGen;     // 0 pass-through, 1 camera normal, 2 camera position, 3 reflection
    uint8_t ttffCount;    // 0 = no texture transform, else 1..4
    uint8_t projected;
};

// Everything that changes the generated program. Compared and hashed as bytes,
// so it is zero-filled before it is set.
struct ProgramKey {
    uint8_t rhw, betas, blendMatrices, normal, diffuse, specular, psize, texCount;
    uint8_t texSize[8];
    uint8_t lighting, lightCount, specularEnable, localViewer, normalize;
    uint8_t lightTypes[8];
    uint8_t diffuseSrc, ambientSrc, specularSrc, emissiveSrc;
    uint8_t fogMode;      // 0 none, 1 exp, 2 exp2, 3 linear
    uint8_t fogTable;     // fog computed per pixel
    uint8_t rangeFog;
    uint8_t alphaTest;    // 0 = off, else D3DCMPFUNC
    uint8_t flat;
    uint8_t stageCount;
    StageKey stages[8];
};
static_assert(std::is_trivially_copyable_v<ProgramKey>);

struct ProgramKeyHash {
    size_t operator()(const ProgramKey& k) const;
};
struct ProgramKeyEq {
    bool operator()(const ProgramKey& a, const ProgramKey& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};

// Builds the vertex and fragment shader sources for a key.
void GenerateProgramSource(const ProgramKey& key, std::string& vertex, std::string& fragment);

// Uniform groups, each with a change counter in the device.
enum UniformGroup { UG_TRANSFORM, UG_LIGHTS, UG_MATERIAL, UG_FOG, UG_MISC, UG_TEXMATRIX, UG_COUNT };

struct Program {
    GLuint program = 0;
    uint64_t stamp[UG_COUNT] = {};
    GLint uWV = -1, uNrm = -1, uProj = -1, uVp = -1, uVpInv = -1, uZBias = -1;
    GLint uLPos = -1, uLDir = -1, uLDif = -1, uLSpe = -1, uLAmb = -1, uLRange = -1, uLAtt = -1, uLSpot = -1;
    GLint uMatDif = -1, uMatAmb = -1, uMatSpe = -1, uMatEmi = -1, uMatPow = -1, uAmbient = -1;
    GLint uFogColor = -1, uFogParams = -1;
    GLint uAlphaRef = -1, uTFactor = -1, uPointSize = -1, uTexMat = -1, uBumpMat = -1;
};

// A translated shader program and the locations the device feeds.
class GfxShaderProgram {
public:
    GLuint program = 0;
    std::vector<GfxShaderInput> inputs;
    int extent = 0;  // bytes of a vertex the inputs reach
    GLint uC = -1, uPC = -1, uFlip = -1, uVpInv = -1, uZBias = -1, uAlphaFunc = -1, uAlphaRef = -1;
    uint64_t constStamp = 0;
};

// ---- resources ----------------------------------------------------------------

class VertexBufferImpl final : public GfxVertexBuffer {
public:
    VertexBufferImpl(DeviceImpl* dev, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~VertexBufferImpl() override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetDevice(GfxDevice** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    DWORD SetPriority(DWORD p) override { DWORD o = priority_; priority_ = p; return o; }
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    // The GL buffer with the current contents (uploads what changed).
    GLuint Gl();
    UINT Size() const { return UINT(data_.size()); }

private:
    DeviceImpl* dev_;
    ULONG refs_ = 1;
    DWORD priority_ = 0;
    DWORD usage_, fvf_;
    D3DPOOL pool_;
    std::vector<uint8_t> data_;
    GLuint buffer_ = 0;
    bool locked_ = false;
    UINT dirtyBegin_ = 0, dirtyEnd_ = 0;  // bytes not yet in the GL buffer
    bool orphan_ = false;
    UINT lockBegin_ = 0, lockEnd_ = 0;
    bool lockWrites_ = false;
};

class IndexBufferImpl final : public GfxIndexBuffer {
public:
    IndexBufferImpl(DeviceImpl* dev, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~IndexBufferImpl() override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetDevice(GfxDevice** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    DWORD SetPriority(DWORD p) override { DWORD o = priority_; priority_ = p; return o; }
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    GLuint Gl();
    UINT Size() const { return UINT(data_.size()); }
    UINT IndexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }
    // Largest index in [first, first + count); the whole-buffer maximum is cached.
    uint32_t MaxIndex(UINT first, UINT count);

private:
    DeviceImpl* dev_;
    ULONG refs_ = 1;
    DWORD priority_ = 0;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    std::vector<uint8_t> data_;
    GLuint buffer_ = 0;
    bool locked_ = false, lockWrites_ = false;
    UINT dirtyBegin_ = 0, dirtyEnd_ = 0;
    uint32_t maxAll_ = 0;
    bool maxValid_ = false;
};

// A texture level, the back buffer, a render target, a depth-stencil surface
// or an image surface.
enum class SurfaceKind { TextureLevel, BackBuffer, AutoDepth, RenderTarget, DepthStencil, Image };

class SurfaceImpl final : public GfxSurface {
public:
    SurfaceImpl(DeviceImpl* dev, SurfaceKind kind, UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                DWORD usage, D3DMULTISAMPLE_TYPE samples);
    ~SurfaceImpl() override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(GfxDevice** device) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    SurfaceKind kind;
    UINT width, height;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD usage;
    D3DMULTISAMPLE_TYPE samples;
    // GL storage: a texture (colour surfaces) or a renderbuffer (depth surfaces).
    GLuint glTexture = 0;
    GLuint glRenderbuffer = 0;
    TextureImpl* container = nullptr;  // texture levels
    UINT level = 0;
    std::vector<uint8_t> cpu;          // image surfaces; lock copies of GPU surfaces
    ULONG refs = 1;
    bool locked = false;
    bool lockWrites = false;
    RECT lockRect{};

    // Reads or writes the whole surface as rows of its own format (top row first).
    bool ReadRows(std::vector<uint8_t>& out);
    bool WriteRows(const uint8_t* rows, const RECT& area, UINT pitch);

private:
    DeviceImpl* dev_;
};

class TextureImpl final : public GfxTexture {
public:
    TextureImpl(DeviceImpl* dev, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~TextureImpl() override;
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override;
    HRESULT GetDevice(GfxDevice** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetPriority(DWORD p) override { DWORD o = priority_; priority_ = p; return o; }
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return levels_; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, GfxSurface** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    bool Create();
    GLuint Gl() const { return texture_; }
    UINT Width(UINT level) const { return std::max(1u, width_ >> level); }
    UINT Height(UINT level) const { return std::max(1u, height_ >> level); }
    D3DFORMAT Format() const { return format_; }
    DWORD Usage() const { return usage_; }
    D3DPOOL Pool() const { return pool_; }
    // Level data (the CPU copy of managed and system-memory textures).
    std::vector<uint8_t>& LevelData(UINT level) { return data_[level]; }
    void UploadLevel(UINT level);
    void SurfaceGone(UINT level) { if (level < surfaces_.size()) surfaces_[level] = nullptr; }

private:
    DeviceImpl* dev_;
    ULONG refs_ = 1;
    DWORD priority_ = 0, lod_ = 0;
    UINT width_, height_, levels_;
    DWORD usage_;
    D3DFORMAT format_;
    D3DPOOL pool_;
    GLuint texture_ = 0;
    std::vector<std::vector<uint8_t>> data_;
    std::vector<SurfaceImpl*> surfaces_;
    std::vector<bool> locked_;
    std::vector<RECT> lockRects_;
    std::vector<bool> lockWrites_;
};

}  // namespace pgfx
