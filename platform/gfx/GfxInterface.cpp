// The interface object: the adapter behind SDL's first display (or the
// offscreen context), its modes, format checks answered from a probe of what
// the OpenGL context really offers, the caps, and device creation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gfx/GfxDeviceImpl.h"
#include "platform/gfx/GfxModes.h"
#include "platform/sys/SdlWindow.h"

namespace pgfx {

namespace {

// Answers what the graphics adapter can do and creates devices, from one shared record filled by a
// single probe. GfxCreateInterface runs the probe first: it makes a hidden window and a temporary
// OpenGL context, tries each colour and depth format on small framebuffers, reads the limits and
// then lists the display modes. The interface object holds nothing but a reference count, so its
// check methods, the mode list and the caps all read this same record. If no context can be made,
// the probe still succeeds with default limits and a stored reason, and CreateDevice turns that
// reason into a refusal.
AdapterInfo g_adapter;
// Text of the latest refusal; empty after CreateDevice has begun a fresh attempt.
std::string g_refusal;
// Set before the probe does any work, so a first run that fails is not repeated: later calls
// return the stored ok flag, which is still false.
bool g_probed = false;

// SDL keeps these attributes globally and applies them to contexts created afterwards, so this has
// to run before SDL_GL_CreateContext. Probe and CreateDevice both call it, which makes devices ask
// for the same kind of context that was probed.
void SetContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

// Tests a colour format by using it: allocates a 4x4 texture and attaches it to a framebuffer. A
// driver may accept the storage and still report the framebuffer incomplete, so both steps must
// pass. Needs a current context with no pending GL error, since an older error would be taken for
// a failure of this format.
bool ProbeColor(GLenum internal, GLenum format, GLenum type) {
    GLuint tex = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 4, 4, 0, format, type, nullptr);
    bool ok = glGetError() == GL_NO_ERROR;
    if (ok) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
    }
    glDeleteTextures(1, &tex);
    // glGetError hands back one recorded flag per call, so the loop empties them all and the next
    // probe starts from a clean state.
    while (glGetError() != GL_NO_ERROR) {}
    return ok;
}

// Tests a depth format on a 4x4 framebuffer, in the same way as ProbeColor but with renderbuffers.
// The stencil flag must match the format, because it selects the attachment point.
bool ProbeDepth(GLenum internal, bool stencil) {
    GLuint color = 0, depth = 0, fbo = 0;
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    // The colour buffer is there for completeness: the framebuffer's default draw buffer is colour
    // attachment 0, and GL 3.3 reports a framebuffer incomplete when its draw buffer has no image.
    // A failure is then down to the depth format.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 4, 4);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, internal, 4, 4);
    bool ok = glGetError() == GL_NO_ERROR;
    if (ok) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        // A packed depth-stencil format has to fill both attachment points for stencil to work,
        // while a format without stencil bits would be incomplete at the combined point.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depth);
        ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
    }
    glDeleteRenderbuffers(1, &color);
    glDeleteRenderbuffers(1, &depth);
    while (glGetError() != GL_NO_ERROR) {}
    return ok;
}

// Returns the largest sample count the driver lists for a renderbuffer of this format, or 0 if it
// lists none or the query fails. The first query gives the length of the list, the second fills
// it.
int ProbeSamples(GLenum internal) {
    GLint count = 0;
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
    if (count <= 0 || glGetError() != GL_NO_ERROR) return 0;
    std::vector<GLint> samples(static_cast<size_t>(count));
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, count, samples.data());
    int best = 0;
    // Takes the maximum rather than the first entry, so the result does not depend on the order of
    // the list. A list of 8, 4, 2 gives 8.
    for (GLint s : samples) best = std::max(best, int(s));
    while (glGetError() != GL_NO_ERROR) {}
    return best;
}

// Formats tried as render targets. Each needs an entry in the FindFormat table, because Probe uses
// the returned pointer without a null check. The two 4-bit formats can become render targets, but
// IsBackBufferFormat leaves them out as back buffers.
const D3DFORMAT kColorFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                   D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4};
const D3DFORMAT kTextureFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                     D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_X4R4G4B4, D3DFMT_A8,
                                     D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_DXT1,     D3DFMT_DXT2,
                                     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
// Depth formats to probe, under the same rule: each must be known to FindFormat.
const D3DFORMAT kDepthFormats[] = {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D32};

// Fills the desktop mode and the mode list. Call it after maxTextureSize is final, since that is
// passed on as the size limit, and just once, since displaySizes is appended to and not cleared.
// Probe's run-once flag ensures the latter.
void ListModes() {
    // On a display: its own sizes and the usual ones that fit (GfxModes.h), in
    // 16 and 32 bits. Without a display the back buffer is all there is, so
    // a fixed set of sizes is offered.
    SDL_DisplayMode desk{};
    bool haveDesk = SDL_GetDesktopDisplayMode(0, &desk) == 0;
    // If the desktop mode can't be read, 1024x768 at 60 Hz stands in, so the desktop entry is
    // filled either way.
    g_adapter.desktop = {haveDesk ? UINT(desk.w) : 1024u, haveDesk ? UINT(desk.h) : 768u,
                         haveDesk ? UINT(desk.refresh_rate) : 60u, D3DFMT_X8R8G8B8};
    const DisplaySize desktop{g_adapter.desktop.Width, g_adapter.desktop.Height, g_adapter.desktop.RefreshRate};
    const UINT largest = UINT(g_adapter.maxTextureSize);
    if (g_adapter.headless) {
        static const DisplaySize sizes[] = {{640, 480, 60},  {800, 600, 60},   {1024, 768, 60},
                                            {1280, 960, 60}, {1280, 1024, 60}, {1600, 1200, 60}};
        std::vector<DisplaySize> offered(std::begin(sizes), std::end(sizes));
        offered.push_back(desktop);
        // The display size is passed as zeros and displaySizes stays empty, because without a
        // display there is no real screen to measure against.
        g_adapter.modes = BuildAdapterModes(offered, DisplaySize{0, 0, 0}, largest);
    } else {
        // SDL returns a negative number on failure. The loop then does not run, the list stays
        // empty and the desktop size below becomes its single entry.
        int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; ++i) {
            SDL_DisplayMode m{};
            if (SDL_GetDisplayMode(0, i, &m) == 0 && m.w > 0 && m.h > 0)
                g_adapter.displaySizes.push_back({UINT(m.w), UINT(m.h), UINT(std::max(m.refresh_rate, 0))});
        }
        if (g_adapter.displaySizes.empty()) g_adapter.displaySizes.push_back(desktop);
        g_adapter.modes = BuildAdapterModes(g_adapter.displaySizes, desktop, largest);
    }
}

// Fills g_adapter once and returns whether the adapter is usable. It returns false only when video
// can't be started; a missing OpenGL context still gives true, so modes can be listed even though
// devices are refused.
bool Probe() {
    if (g_probed) return g_adapter.ok;
    g_probed = true;
    if (!psys::EnsureVideo()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    // SDL's offscreen and dummy drivers count as headless even when psys does not say so, and
    // ListModes then offers the fixed sizes.
    g_adapter.headless = psys::IsHeadless() || (driver && (std::strcmp(driver, "offscreen") == 0 ||
                                                           std::strcmp(driver, "dummy") == 0));
    SetContextAttributes();
    SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext ctx = nullptr;
    // Saved before the new context exists, because SDL_GL_CreateContext makes its result current
    // and the caller's context would otherwise be lost track of.
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    if (w) ctx = SDL_GL_CreateContext(w);
    if (!ctx) {
        // The adapter still lists the display's modes; devices are refused.
        g_adapter.contextRefusal = std::string("the display offers no OpenGL 3.3 core context (") + SDL_GetError() + ")";
        // The SDL error text has already been copied into contextRefusal, so destroying the window
        // can't change the message.
        if (w) SDL_DestroyWindow(w);
        // No limits were read on this path, so the mode list is built with the default maximum
        // texture size of 2048.
        ListModes();
        g_adapter.ok = true;
        return true;
    }
    SDL_GL_MakeCurrent(w, ctx);
    // glGetString may return null on error; that becomes an empty string, as a std::string can't
    // be built from null.
    auto str = [](GLenum e) {
        const GLubyte* s = glGetString(e);
        return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
    };
    g_adapter.renderer = str(GL_RENDERER);
    g_adapter.vendor = str(GL_VENDOR);
    g_adapter.version = str(GL_VERSION);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_adapter.maxTextureSize);
    // Textures keep a CPU copy; 4096 keeps one level at most 64 MiB.
    g_adapter.maxTextureSize = std::min<GLint>(g_adapter.maxTextureSize, 4096);
    glGetIntegerv(GL_MAX_SAMPLES, &g_adapter.maxSamples);
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &g_adapter.maxTextureUnits);
    if (epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic")) {
        g_adapter.anisotropy = true;
        glGetFloatv(0x84FF /* MAX_TEXTURE_MAX_ANISOTROPY */, &g_adapter.maxAnisotropy);
    }
    // Clears errors left by the queries above, so that the first ProbeColor call sees only its
    // own.
    while (glGetError() != GL_NO_ERROR) {}
    for (D3DFORMAT f : kColorFormats) {
        const FormatInfo* fi = FindFormat(f);
        bool ok = ProbeColor(fi->internalFormat, fi->dataFormat, fi->dataType);
        g_adapter.colorTarget[f] = ok;
        // A format that can't be a render target gets 0 samples, which fails every multisample
        // request in CheckDeviceMultiSampleType.
        g_adapter.samples[f] = ok ? ProbeSamples(fi->internalFormat) : 0;
    }
    // Texture support is declared here without asking the driver, unlike the colour and depth
    // targets.
    for (D3DFORMAT f : kTextureFormats) g_adapter.texture[f] = true;
    g_adapter.texture[D3DFMT_V8U8] = true;
    g_adapter.texture[D3DFMT_Q8W8V8U8] = true;
    for (D3DFORMAT f : kDepthFormats) {
        const FormatInfo* fi = FindFormat(f);
        g_adapter.depthTarget[f] = ProbeDepth(fi->internalFormat, fi->stencilBits > 0);
    }
    // Lookup would also answer false if these three were absent; the entries state outright that
    // they are not offered.
    g_adapter.depthTarget[D3DFMT_D16_LOCKABLE] = false;
    g_adapter.depthTarget[D3DFMT_D15S1] = false;
    g_adapter.depthTarget[D3DFMT_D24X4S4] = false;
    // The caller's context is made current again before the probe's is deleted. If there was none,
    // both values are null and SDL simply releases the current context.
    SDL_GL_MakeCurrent(previousWindow, previous);
    SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(w);

    // Runs after maxTextureSize has been read and capped at 4096, since the mode list is built
    // with that limit.
    ListModes();
    g_adapter.ok = true;
    return true;
}

bool IsBackBufferFormat(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 ||
           f == D3DFMT_A1R5G5B5;
}

// Display modes carry no alpha, so the two alpha formats accepted for back buffers are missing
// here: A8R8G8B8 may be a back buffer on an X8R8G8B8 display, but not the display format itself.
bool IsDisplayFormat(D3DFORMAT f) { return f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5; }

// A format missing from the map counts as unsupported. Using find keeps the map unchanged, where
// operator[] would insert an entry.
bool Lookup(const std::unordered_map<uint32_t, bool>& m, D3DFORMAT f) {
    auto it = m.find(f);
    return it != m.end() && it->second;
}

}  // namespace

// Holds just the defaults of AdapterInfo until GfxCreateInterface has run the probe.
const AdapterInfo& Adapter() { return g_adapter; }

// An empty string clears the stored refusal without printing; other text is stored and also
// written to standard error.
void SetRefusal(const std::string& what) {
    g_refusal = what;
    if (!what.empty()) std::fprintf(stderr, "gfx: %s\n", what.c_str());
}

// The pointer refers to the stored string, so it is good only until the next SetRefusal call. Copy
// the text to keep it.
const char* GfxLastRefusal() { return g_refusal.c_str(); }

// Builds the caps from fixed values plus the probed texture size, texture units and anisotropy.
// The structure is zeroed first, so a capability not set below reads as absent. Without a context
// the AdapterInfo defaults show through, such as 2048 for the texture size.
void FillCaps(D3DCAPS8* c) {
    std::memset(c, 0, sizeof *c);
    c->DeviceType = D3DDEVTYPE_HAL;
    c->AdapterOrdinal = 0;
    c->Caps2 = D3DCAPS2_FULLSCREENGAMMA;
    c->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    c->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_DRAWPRIMTLVERTEX;
    c->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                           D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP;
    c->RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_FOGVERTEX | D3DPRASTERCAPS_FOGTABLE |
                    D3DPRASTERCAPS_MIPMAPLODBIAS | D3DPRASTERCAPS_ZBIAS | D3DPRASTERCAPS_FOGRANGE |
                    D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_ZFOG |
                    (g_adapter.anisotropy ? D3DPRASTERCAPS_ANISOTROPY : 0);
    c->ZCmpCaps = D3DPCMPCAPS_ALL;
    c->AlphaCmpCaps = D3DPCMPCAPS_ALL;
    c->SrcBlendCaps = D3DPBLENDCAPS_ALL;
    c->DestBlendCaps = D3DPBLENDCAPS_ALL;
    c->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                   D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    c->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                     D3DPTEXTURECAPS_MIPMAP;
    c->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                           (g_adapter.anisotropy ? (D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC) : 0);
    c->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP |
                            D3DPTADDRESSCAPS_BORDER | D3DPTADDRESSCAPS_INDEPENDENTUV;
    c->MaxTextureWidth = c->MaxTextureHeight = DWORD(g_adapter.maxTextureSize);
    c->MaxTextureRepeat = 8192;
    c->MaxTextureAspectRatio = DWORD(g_adapter.maxTextureSize);
    // Stays at the default of 1 when the context lacks the anisotropic filter extension, in line
    // with the raster and filter bits left out above.
    c->MaxAnisotropy = DWORD(g_adapter.maxAnisotropy);
    c->MaxVertexW = 1e10f;
    c->GuardBandLeft = c->GuardBandTop = -8192.0f;
    c->GuardBandRight = c->GuardBandBottom = 8192.0f;
    c->StencilCaps = D3DSTENCILCAPS_KEEP | D3DSTENCILCAPS_ZERO | D3DSTENCILCAPS_REPLACE | D3DSTENCILCAPS_INCRSAT |
                     D3DSTENCILCAPS_DECRSAT | D3DSTENCILCAPS_INVERT | D3DSTENCILCAPS_INCR | D3DSTENCILCAPS_DECR;
    c->FVFCaps = 8;
    DWORD ops = 0;
    // Walks the texture operations by number and sets one bit for each, leaving out the two named
    // in the test. An operation added to or dropped from the shader generator needs the same
    // change here.
    for (uint32_t op = D3DTOP_DISABLE; op <= D3DTOP_LERP; ++op)
        if (op != D3DTOP_BUMPENVMAPLUMINANCE && op != D3DTOP_PREMODULATE)
            ops |= D3DTEXOPCAPS_BIT(D3DTEXTUREOP(op));
    c->TextureOpCaps = ops;
    c->MaxTextureBlendStages = GFX_MAX_TEXTURE_STAGES;
    // The smaller of the two limits: a context with 16 units still reports no more than
    // GFX_MAX_TEXTURE_STAGES.
    c->MaxSimultaneousTextures = DWORD(std::min<GLint>(g_adapter.maxTextureUnits, GFX_MAX_TEXTURE_STAGES));
    c->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_MATERIALSOURCE7 | D3DVTXPCAPS_DIRECTIONALLIGHTS |
                              D3DVTXPCAPS_POSITIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    c->MaxActiveLights = 8;
    c->MaxVertexBlendMatrices = 4;
    c->MaxPointSize = 64.0f;
    c->MaxPrimitiveCount = 0xFFFFF;
    c->MaxVertexIndex = 0xFFFFFF;
    c->MaxStreams = 1;
    c->MaxStreamStride = 255;
    // Translated shader programs (CreateShaderProgram) take vs.1.1 and ps.1.0 to ps.1.4.
    c->VertexShaderVersion = D3DVS_VERSION(1, 1);
    c->MaxVertexShaderConst = 96;
    c->PixelShaderVersion = D3DPS_VERSION(1, 4);
    c->MaxPixelShaderValue = 1.0f;
}

// A reference-counted front for g_adapter. It starts with one reference, which belongs to the
// caller of GfxCreateInterface. Objects created later share the same probed data, and adapter 0 is
// the one valid index.
class InterfaceImpl final : public GfxInterface {
public:
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is copied to a local because the member no longer exists once the object has
        // deleted itself.
        ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* id) override {
        if (adapter != 0 || !id) return D3DERR_INVALIDCALL;
        std::memset(id, 0, sizeof *id);
        // snprintf cuts long names to the field size and keeps the terminator. When no context
        // could be made the strings are empty, so Driver reads "OpenGL " with nothing after it.
        std::snprintf(id->Driver, sizeof id->Driver, "OpenGL %s", g_adapter.version.c_str());
        std::snprintf(id->Description, sizeof id->Description, "%s (%s)", g_adapter.renderer.c_str(),
                      g_adapter.vendor.c_str());
        return D3D_OK;
    }
    UINT GetAdapterModeCount(UINT adapter) override { return adapter == 0 ? UINT(g_adapter.modes.size()) : 0; }
    HRESULT EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override {
        if (adapter != 0 || !out || mode >= g_adapter.modes.size()) return D3DERR_INVALIDCALL;
        *out = g_adapter.modes[mode];
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
        if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
        *out = g_adapter.desktop;
        return D3D_OK;
    }
    // Both formats must be of an allowed kind and the back buffer must have passed its probe. Full
    // screen also needs at least one listed mode in the display format; a window does not, as it
    // leaves the display mode alone.
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                            BOOL windowed) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        if (!IsDisplayFormat(display) || !IsBackBufferFormat(backBuffer)) return D3DERR_NOTAVAILABLE;
        if (!Lookup(g_adapter.colorTarget, backBuffer)) return D3DERR_NOTAVAILABLE;
        if (!windowed) {
            bool found = false;
            for (auto& m : g_adapter.modes) found = found || m.Format == display;
            if (!found) return D3DERR_NOTAVAILABLE;
        }
        return D3D_OK;
    }
    // Usage picks the table to ask: depth-stencil first, then render target, then plain texture or
    // buffer use. With both usage flags set, the depth table alone decides.
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT check) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
        if (usage & D3DUSAGE_DEPTHSTENCIL) {
            if (rtype != D3DRTYPE_SURFACE) return D3DERR_NOTAVAILABLE;
            return Lookup(g_adapter.depthTarget, check) ? D3D_OK : D3DERR_NOTAVAILABLE;
        }
        if (usage & D3DUSAGE_RENDERTARGET) {
            if (rtype != D3DRTYPE_SURFACE && rtype != D3DRTYPE_TEXTURE) return D3DERR_NOTAVAILABLE;
            return Lookup(g_adapter.colorTarget, check) ? D3D_OK : D3DERR_NOTAVAILABLE;
        }
        if (rtype == D3DRTYPE_TEXTURE || rtype == D3DRTYPE_SURFACE)
            return Lookup(g_adapter.texture, check) ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (rtype == D3DRTYPE_VERTEXBUFFER) return check == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
        if (rtype == D3DRTYPE_INDEXBUFFER)
            return (check == D3DFMT_INDEX16 || check == D3DFMT_INDEX32) ? D3D_OK : D3DERR_NOTAVAILABLE;
        return D3DERR_NOTAVAILABLE;
    }
    // No multisampling is accepted before the format is looked at. Otherwise counts from 2 to 16
    // are valid: 1 and 17 are invalid calls, while 4 on a context whose maximum is 2 is merely not
    // available.
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, BOOL,
                                       D3DMULTISAMPLE_TYPE samples) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        if (samples == D3DMULTISAMPLE_NONE) return D3D_OK;
        if (samples < 2 || samples > 16) return D3DERR_INVALIDCALL;
        if (g_adapter.maxSamples < int(samples)) return D3DERR_NOTAVAILABLE;
        // Depth formats have no sample count of their own in g_adapter, so the context-wide
        // maximum checked above is their only sample limit.
        if (IsDepthFormat(format)) return Lookup(g_adapter.depthTarget, format) ? D3D_OK : D3DERR_NOTAVAILABLE;
        // Only the back buffer is multisampled on this device.
        if (format != D3DFMT_X8R8G8B8 && format != D3DFMT_A8R8G8B8 && format != D3DFMT_R5G6B5 &&
            format != D3DFMT_X1R5G5B5 && format != D3DFMT_A1R5G5B5)
            return D3DERR_NOTAVAILABLE;
        auto it = g_adapter.samples.find(format);
        // Compares with the largest count found, not with the exact list: if that is 8, a request
        // for 6 is accepted.
        return (it != g_adapter.samples.end() && it->second >= int(samples)) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target,
                                   D3DFORMAT depth) override {
        if (adapter != 0) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL || !IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
        // Framebuffer objects mix any colour and depth formats.
        if (!Lookup(g_adapter.colorTarget, target) || !Lookup(g_adapter.depthTarget, depth)) return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override {
        if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        FillCaps(caps);
        return D3D_OK;
    }
    // Creates a device for a window. On failure the out pointer, if one was given, is left null.
    // The reason text is set here only for a missing context; the other early failures return just
    // a code.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, GfxWindowHandle focus, DWORD behavior,
                         D3DPRESENT_PARAMETERS* params, GfxDevice** out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = nullptr;
        if (adapter != 0 || !params) return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
        // Drops the reason from an earlier attempt, so that GfxLastRefusal does not report it for
        // this one.
        SetRefusal("");
        if (!g_adapter.contextRefusal.empty()) {
            SetRefusal(g_adapter.contextRefusal);
            return D3DERR_NOTAVAILABLE;
        }
        // The window named in the parameters wins; the focus window is the fallback when none is
        // given.
        GfxWindowHandle hwnd = params->hDeviceWindow ? params->hDeviceWindow : focus;
        SDL_Window* window = psys::GetSdlWindow(hwnd);
        if (!window) return D3DERR_INVALIDCALL;
        SetContextAttributes();
        auto* dev = new DeviceImpl(this, window, hwnd, behavior);
        HRESULT hr = dev->Init(*params);
        if (DxFailed(hr)) {
            // The failed device is given up through its reference count rather than by delete, and
            // its pointer is not handed out.
            dev->Release();
            return hr;
        }
        *out = dev;
        return D3D_OK;
    }

private:
    ULONG refs_ = 1;
};

// Returns null if the caller was built for another SDK version or video can't start. Otherwise the
// caller owns one reference and must Release it. This is the call that triggers the probe, so the
// adapter data is ready before an interface exists.
GfxInterface* GfxCreateInterface(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    if (!Probe()) return nullptr;
    return new InterfaceImpl();
}

// The device keeps its interface object alive.
void InterfaceAddRef(InterfaceImpl* i) { i->AddRef(); }
// InterfaceImpl is defined in this source file, so code that sees only a forward declaration needs
// these functions to count references.
void InterfaceRelease(InterfaceImpl* i) { i->Release(); }
// The conversion to the base class needs the full class definition, which is why it is done here
// and not at the point of use. It adds no reference.
GfxInterface* AsInterface(InterfaceImpl* i) { return i; }

}  // namespace pgfx
