// The device: creation on the game window, the back buffer as a framebuffer
// object, clears, scenes, presentation through the gamma ramp, loss and
// reset, render targets, states and resources.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

#include "platform/gfx/GfxDeviceImpl.h"
#include "platform/sys/BackBufferMap.h"
#include "platform/sys/SdlWindow.h"

namespace pgfx {

namespace {

// Runs a Direct3D 8 style device on an OpenGL context. Drawing goes to the current render target
// through cached framebuffer objects; Present copies the back buffer into a front texture and
// draws that through the gamma ramp onto the window. Setters such as SetRenderState store a value
// and raise a dirty flag or stamp instead of calling GL at once. Code here that calls GL directly
// must then correct or invalidate the gl_ cache. Init has to succeed before drawing, and Reset
// rebuilds the swap chain. g_current remembers the device that last made its context current.
DeviceImpl* g_current = nullptr;

// Registered by Init and removed by the destructor with the same function and device pointer. It
// passes on window events of any window; OnWindowEvent sorts out the foreign ones.
bool WindowObserver(const SDL_Event& event, void* user) {
    if (event.type == SDL_WINDOWEVENT) static_cast<DeviceImpl*>(user)->OnWindowEvent(event);
    return false;
}

// Decides which display format goes with a back buffer: these three pair with D3DFMT_R5G6B5, the
// other accepted back buffer formats with D3DFMT_X8R8G8B8.
bool Is16Bit(D3DFORMAT f) { return f == D3DFMT_R5G6B5 || f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5; }

// Covers the viewport with one triangle and no vertex buffer. gl_VertexID 0, 1, 2 gives the
// corners (-1,-1), (3,-1), (-1,3) and vUv (0,0), (2,0), (0,2), so the visible part runs from 0 to
// 1 in both directions. It is drawn with three vertices and a vertex array that has no attributes.
const char* kGammaVs = R"(#version 330 core
out vec2 vUv;
void main() {
  vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  vUv = (p + 1.0) * 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Turns each channel into an index from 0 to 255, looks it up in its own row of the ramp (0 red, 1
// green, 2 blue) and keeps the high byte of the 16-bit entry. With the default ramp, index 128
// finds 128 * 257 = 32896, and 32896 >> 8 is 128 again, so the picture is unchanged. uFlip turns a
// picture stored top row first into GL's bottom-first order.
const char* kGammaFs = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uSrc;
uniform usampler2D uRamp;
uniform int uFlip;
out vec4 oColor;
void main() {
  vec2 uv = vUv;
  if (uFlip == 1) uv.y = 1.0 - uv.y;
  vec3 c = texture(uSrc, uv).rgb;
  ivec3 i = ivec3(clamp(floor(c * 255.0 + 0.5), 0.0, 255.0));
  uint r = texelFetch(uRamp, ivec2(i.r, 0), 0).r >> 8u;
  uint g = texelFetch(uRamp, ivec2(i.g, 1), 0).r >> 8u;
  uint b = texelFetch(uRamp, ivec2(i.b, 2), 0).r >> 8u;
  oColor = vec4(float(r), float(g), float(b), 255.0) / 255.0;
}
)";

// Fetches the texel at the fragment's own pixel position, so nothing is filtered. Source and
// target must have the same size and the viewport must start at 0,0.
const char* kCopyFs = R"(#version 330 core
uniform sampler2D uSrc;
out vec4 oColor;
void main() { oColor = texelFetch(uSrc, ivec2(gl_FragCoord.xy), 0); }
)";

// Returns 0 on failure, after printing the driver's log. GL never uses 0 as a shader name, so
// LinkProgram can test for it.
GLuint Compile(GLenum type, const char* src) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &src, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        std::fprintf(stderr, "gfx: shader does not compile: %s\n", log);
        glDeleteShader(s);
        return 0;
    }
    return s;
}

}  // namespace

// Builds a program from two sources, or returns 0 with the reason on stderr. The caller owns the
// program; the shader objects do not outlive it.
GLuint LinkProgram(const char* vs, const char* fs) {
    // Both are compiled before either is tested, so errors in both sources are logged in one go.
    // The one that did compile still has to be deleted below.
    GLuint v = Compile(GL_VERTEX_SHADER, vs), f = Compile(GL_FRAGMENT_SHADER, fs);
    if (!v || !f) {
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // Deleting an attached shader only marks it; GL frees it together with the program. Doing it
    // before the link check covers the failing path too.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        std::fprintf(stderr, "gfx: program does not link: %s\n", log);
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// ---- lifecycle -------------------------------------------------------------------

DeviceImpl::DeviceImpl(InterfaceImpl* owner, SDL_Window* window, GfxWindowHandle hwnd, DWORD behavior)
    : owner_(owner), window_(window), hwnd_(hwnd), behavior_(behavior) {
    // The device keeps its owner alive; the destructor gives this reference back as its last step.
    InterfaceAddRef(owner_);
    // An identity ramp: multiplying by 257 repeats the byte in both halves of the word, so 0 stays
    // 0, 128 becomes 0x8080 and 255 becomes 65535.
    for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = WORD(i * 257);
}

// Reached through Release, or through ResourceGone when resources outlive the last reference. GL
// objects belong to the context, so they are deleted while it is current, then the context itself
// goes, then the reference to the owner.
DeviceImpl::~DeviceImpl() {
    if (g_current == this) g_current = nullptr;
    // Comes before the teardown, so that no window event is delivered to a device that is half
    // destroyed.
    psys::RemoveSdlEventObserver(WindowObserver, this);
    // Without a context, as after a failed Init, there are no GL objects to delete.
    if (context_) {
        SDL_GL_MakeCurrent(window_, context_);
        for (auto& [key, fbo] : fbos_) glDeleteFramebuffers(1, &fbo);
        // These entries are owned by the device: both the GL program and the heap object are freed
        // here.
        for (GfxShaderProgram* p : shaderPrograms_) {
            glDeleteProgram(p->program);
            delete p;
        }
        for (auto& [key, prog] : programs_)
            if (prog->program) glDeleteProgram(prog->program);
        if (frontFbo_) glDeleteFramebuffers(1, &frontFbo_);
        if (frontTexture_) glDeleteTextures(1, &frontTexture_);
        if (gammaTexture_) glDeleteTextures(1, &gammaTexture_);
        if (gammaProgram_) glDeleteProgram(gammaProgram_);
        if (copyProgram_) glDeleteProgram(copyProgram_);
        if (gammaVao_) glDeleteVertexArrays(1, &gammaVao_);
        if (vao_) glDeleteVertexArrays(1, &vao_);
        if (upVertexBuffer_) glDeleteBuffers(1, &upVertexBuffer_);
        if (upIndexBuffer_) glDeleteBuffers(1, &upIndexBuffer_);
        glDeleteSamplers(GFX_MAX_TEXTURE_STAGES, samplers_);
        // The context is detached from the window before it is deleted, so the thread is not left
        // with a dead context as its current one.
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    InterfaceRelease(owner_);
}

// Goes before GL work in the public methods. g_current alone is not enough, because code outside
// this class may have switched contexts; SDL's own answer is compared as well.
void DeviceImpl::MakeCurrent() {
    if (g_current != this || SDL_GL_GetCurrentContext() != context_) {
        SDL_GL_MakeCurrent(window_, context_);
        g_current = this;
    }
}

// The last reference starts the teardown but need not end it. Bindings and swap chain go at once,
// while the object and its context stay as long as live_ counts resources, which still need the
// context to free their GL names. ResourceGone then does the final delete. The count is kept in r
// because members may not be read after the delete.
ULONG DeviceImpl::Release() {
    ULONG r = --refs_;
    if (r == 0 && !dying_) {
        dying_ = true;
        // The releases below may report back through ResourceGone and bring live_ to 0. This flag
        // stops that method from deleting the device while this one is still using it.
        releasing_ = true;
        // Withdraws the back buffer size that CreateSwapChain announced for this window.
        psys::SetWindowBackBufferSize(hwnd_, 0, 0);
        MakeCurrent();
        ReleaseBindings();
        DestroySwapChain();
        releasing_ = false;
        if (live_ == 0) delete this;
    }
    return r;
}

// Called when a resource is destroyed. defaultResources_ is the part of live_ that makes Reset
// refuse. The last resource of a device already released deletes the device here, so a caller must
// not touch the device afterwards.
void DeviceImpl::ResourceGone(D3DPOOL pool) {
    --live_;
    if (pool == D3DPOOL_DEFAULT) --defaultResources_;
    if (dying_ && !releasing_ && refs_ == 0 && live_ == 0) delete this;
}

// Sets up the context, the GL objects that last as long as it, the swap chain and the default
// states, in that order. A failure returns early and leaves what was made so far to the
// destructor.
HRESULT DeviceImpl::Init(const D3DPRESENT_PARAMETERS& params) {
    context_ = SDL_GL_CreateContext(window_);
    if (!context_) {
        SetRefusal(std::string("the display offers no OpenGL 3.3 core context on the game window (") +
                   SDL_GetError() + ")");
        return D3DERR_NOTAVAILABLE;
    }
    // Makes the next MakeCurrent bind the new context and record this device, whatever was current
    // before.
    g_current = nullptr;
    MakeCurrent();
    // A core context cannot draw without a vertex array. vao_ stays bound for normal drawing;
    // gammaVao_ stays without attributes and serves the full-screen triangle.
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenVertexArrays(1, &gammaVao_);
    glGenBuffers(1, &upVertexBuffer_);
    glGenBuffers(1, &upIndexBuffer_);
    glGenSamplers(GFX_MAX_TEXTURE_STAGES, samplers_);
    // While a sampler object is bound to a unit, it overrides the texture's own filter and wrap
    // settings. Passes that rely on those settings must unbind it and restore it afterwards.
    for (UINT s = 0; s < GFX_MAX_TEXTURE_STAGES; ++s) glBindSampler(s, samplers_[s]);
    // Direct3D takes flat-shaded colours from the first vertex of a primitive, while GL takes the
    // last by default.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // Lets the vertex shader decide the point size; otherwise GL uses one fixed size and ignores
    // what the shader writes.
    glEnable(GL_PROGRAM_POINT_SIZE);
    // Pixel rows are passed without padding. With GL's default of 4, a row of three 16-bit pixels
    // (6 bytes) would be read as 8 bytes and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    HRESULT hr = CreateSwapChain(params);
    if (DxFailed(hr)) return hr;
    params_ = params;
    // Needs the swap chain and params_: the viewport takes the back buffer's size, and
    // D3DRS_ZENABLE depends on whether an automatic depth buffer was asked for.
    ResetStates();
    psys::AddSdlEventObserver(WindowObserver, this);
    return D3D_OK;
}

// Tracks focus and minimising for the device's own window. lost_ is only ever set here, never
// cleared: coming back to the game is not enough, it takes a successful Reset.
void DeviceImpl::OnWindowEvent(const SDL_Event& e) {
    if (e.window.windowID != SDL_GetWindowID(window_)) return;
    switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST: focused_ = false; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: focused_ = true; break;
        case SDL_WINDOWEVENT_MINIMIZED: minimized_ = true; break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: minimized_ = false; break;
        // Other window events change neither flag, so the loss test below is skipped for them.
        default: return;
    }
    // A full-screen device loses its video memory when the game is switched away.
    if (!params_.Windowed && FocusLostNow()) lost_ = true;
}

// Brings the window into the requested mode in one of four ways: windowed, headless, a real mode
// switch, or a desktop-sized window into which Present scales. False means the display refused,
// with the reason stored through SetRefusal.
bool DeviceImpl::ApplyDisplayMode(const D3DPRESENT_PARAMETERS& p) {
    if (p.Windowed) {
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) SDL_SetWindowFullscreen(window_, 0);
        return true;
    }
    const int w = int(p.BackBufferWidth), h = int(p.BackBufferHeight);
    // With no real display to switch, giving the window the back buffer's size is enough.
    if (Adapter().headless) {
        SDL_SetWindowSize(window_, w, h);
        return true;
    }
    const AdapterInfo& a = Adapter();
    // SDL returns a negative index on error; display 0 is used then.
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    // Starts out as the desktop at the origin, so a failed bounds query still leaves a usable
    // rectangle.
    SDL_Rect bounds{0, 0, int(a.desktop.Width), int(a.desktop.Height)};
    SDL_GetDisplayBounds(display, &bounds);
    // The window itself covers the display, borderless, before full screen is
    // asked for: without a window manager (a bare X server) nobody else moves it.
    auto cover = [&](int width, int height) {
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, width, height);
    };
    char why[160];
    if (DisplayOffersSize(a.displaySizes, p.BackBufferWidth, p.BackBufferHeight)) {
        // The display has the size: switch to it.
        SDL_DisplayMode want{SDL_PIXELFORMAT_UNKNOWN, w, h, int(p.FullScreen_RefreshRateInHz), nullptr};
        SDL_DisplayMode got{};
        // The mode has to be chosen before full screen is requested, because SDL_WINDOW_FULLSCREEN
        // switches to the mode set on the window. If nothing close exists, the window's present
        // mode stays in force.
        if (SDL_GetClosestDisplayMode(display, &want, &got)) SDL_SetWindowDisplayMode(window_, &got);
        cover(w, h);
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN) != 0) {
            std::snprintf(why, sizeof why, "the display refuses %dx%d full screen (%s)", w, h, SDL_GetError());
            SetRefusal(why);
            return false;
        }
        std::fprintf(stderr, "gfx: full screen %dx%d: the display switched to it\n", w, h);
    } else {
        // It has not: the window covers the desktop at the desktop's size and
        // Present scales the back buffer into it.
        cover(bounds.w, bounds.h);
        if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
            std::snprintf(why, sizeof why, "the display refuses a full-screen window (%s)", SDL_GetError());
            SetRefusal(why);
            return false;
        }
        std::fprintf(stderr, "gfx: full screen %dx%d scaled to the %dx%d desktop\n", w, h, bounds.w, bounds.h);
    }
    return true;
}

// Gives a surface its GL storage: a renderbuffer for depth, a texture for colour, and for
// multisampled colour both, one to draw into and one to resolve into. On false the surface may
// hold some of these already; the callers release it.
bool DeviceImpl::AllocateStorage(SurfaceImpl* s) {
    const FormatInfo* fi = FindFormat(s->format);
    if (!fi || !fi->internalFormat) return false;
    // Empties GL's error queue, so that the check at the end reports this allocation and not an
    // older error.
    while (glGetError() != GL_NO_ERROR) {}
    // Types below D3DMULTISAMPLE_2_SAMPLES become 0, and the multisample call with 0 samples
    // allocates plain storage. D3DMULTISAMPLE_4_SAMPLES becomes 4.
    const GLsizei samples = s->samples >= D3DMULTISAMPLE_2_SAMPLES ? GLsizei(s->samples) : 0;
    if (IsDepthFormat(s->format)) {
        glGenRenderbuffers(1, &s->glRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, s->glRenderbuffer);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, fi->internalFormat, GLsizei(s->width),
                                         GLsizei(s->height));
    } else {
        if (samples) {
            // Drawn multisampled; the texture holds the resolved picture.
            glGenRenderbuffers(1, &s->glRenderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, s->glRenderbuffer);
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, fi->internalFormat, GLsizei(s->width),
                                             GLsizei(s->height));
        }
        glGenTextures(1, &s->glTexture);
        BindTextureForUpload(s->glTexture);
        // The texture has just level 0. Without this limit, a filter that uses mipmaps would find
        // the chain incomplete and sample black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // Reorders or fills in channels when the texture is sampled, for formats whose stored
        // layout differs from what a shader expects.
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, fi->swizzle);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(fi->internalFormat), GLsizei(s->width), GLsizei(s->height), 0,
                     fi->dataFormat, fi->dataType, nullptr);
    }
    return glGetError() == GL_NO_ERROR;
}

// Checks and completes a copy of the parameters, then switches the display, then creates the
// surfaces. The parameter checks come before ApplyDisplayMode, so bad parameters leave the display
// alone. No swap chain may exist on entry: Reset destroys the old one first, as the pointers are
// overwritten here. On success params_ holds the completed copy.
HRESULT DeviceImpl::CreateSwapChain(const D3DPRESENT_PARAMETERS& in) {
    D3DPRESENT_PARAMETERS p = in;
    const AdapterInfo& a = Adapter();
    if (p.BackBufferCount > 3 || p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC)
        return D3DERR_INVALIDCALL;
    // Multisampling needs the discard swap effect and a sample count that both the format and the
    // device as a whole support. With a format limit of 4, a request for 8 samples is refused.
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
        auto ms = a.samples.find(p.BackBufferFormat);
        if (p.MultiSampleType < D3DMULTISAMPLE_2_SAMPLES || p.MultiSampleType > D3DMULTISAMPLE_16_SAMPLES ||
            p.SwapEffect != D3DSWAPEFFECT_DISCARD || ms == a.samples.end() || ms->second < int(p.MultiSampleType) ||
            a.maxSamples < int(p.MultiSampleType))
            return D3DERR_INVALIDCALL;
    }
    // In a window, a zero dimension means the window's own. The floor of 1 covers a window with no
    // drawable area, since a texture of size 0 would be useless.
    if (p.Windowed && (p.BackBufferWidth == 0 || p.BackBufferHeight == 0)) {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_, &w, &h);
        if (p.BackBufferWidth == 0) p.BackBufferWidth = UINT(std::max(w, 1));
        if (p.BackBufferHeight == 0) p.BackBufferHeight = UINT(std::max(h, 1));
    }
    char why[160];
    if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0 || p.BackBufferWidth > UINT(a.maxTextureSize) ||
        p.BackBufferHeight > UINT(a.maxTextureSize)) {
        std::snprintf(why, sizeof why, "a %ux%u back buffer is beyond the device's largest render target (%dx%d)",
                      p.BackBufferWidth, p.BackBufferHeight, a.maxTextureSize, a.maxTextureSize);
        SetRefusal(why);
        return D3DERR_INVALIDCALL;
    }
    // A windowed device may leave the format open and then gets the desktop's; full screen must
    // name one.
    if (p.Windowed && p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = a.desktop.Format;
    auto ct = a.colorTarget.find(p.BackBufferFormat);
    // Two tests: the format must be one of the kinds allowed for a back buffer, and this adapter
    // must be able to render into it.
    const bool bbFormat = p.BackBufferFormat == D3DFMT_A8R8G8B8 || p.BackBufferFormat == D3DFMT_X8R8G8B8 ||
                          Is16Bit(p.BackBufferFormat);
    if (!bbFormat || ct == a.colorTarget.end() || !ct->second) return D3DERR_INVALIDCALL;
    // Full screen must match a listed mode exactly in size and display format. An 800x600 back
    // buffer in D3DFMT_A8R8G8B8 needs 800x600 in D3DFMT_X8R8G8B8 among the modes, since the
    // display itself has no alpha.
    if (!p.Windowed) {
        const D3DFORMAT display = Is16Bit(p.BackBufferFormat) ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
        bool found = false;
        for (auto& m : a.modes)
            found = found || (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight && m.Format == display);
        if (!found) {
            std::snprintf(why, sizeof why, "%ux%u in %d-bit colour is not among the display's full-screen modes",
                          p.BackBufferWidth, p.BackBufferHeight, display == D3DFMT_R5G6B5 ? 16 : 32);
            SetRefusal(why);
            return D3DERR_INVALIDCALL;
        }
    }
    if (p.EnableAutoDepthStencil) {
        auto dt = a.depthTarget.find(p.AutoDepthStencilFormat);
        if (dt == a.depthTarget.end() || !dt->second) return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    if (!ApplyDisplayMode(p)) return D3DERR_NOTAVAILABLE;
    // The constructor's reference belongs to backBuffer_. The reference held by renderTarget_ is
    // added separately further down.
    backBuffer_ = new SurfaceImpl(this, SurfaceKind::BackBuffer, p.BackBufferWidth, p.BackBufferHeight,
                                  p.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET, p.MultiSampleType);
    if (!AllocateStorage(backBuffer_)) {
        backBuffer_->Release();
        backBuffer_ = nullptr;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    if (p.EnableAutoDepthStencil) {
        autoDepth_ = new SurfaceImpl(this, SurfaceKind::AutoDepth, p.BackBufferWidth, p.BackBufferHeight,
                                     p.AutoDepthStencilFormat, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL,
                                     p.MultiSampleType);
        if (!AllocateStorage(autoDepth_)) {
            // DestroySwapChain copes with a half-built chain: it skips null surfaces and zero GL
            // names, and here it frees the back buffer along with the failed depth surface.
            DestroySwapChain();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    // The front texture holds the last presented picture before gamma is applied, in 8 bits per
    // channel whatever the back buffer's format. It outlives the frame, so the picture can be read
    // back or drawn again.
    glGenTextures(1, &frontTexture_);
    BindTextureForUpload(frontTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(p.BackBufferWidth), GLsizei(p.BackBufferHeight), 0, GL_BGRA,
                 GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &frontFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, frontFbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_, 0);
    // Starts the front picture black. Scissor and colour mask are opened first, because glClear
    // obeys both and leftovers would keep it from covering the whole texture.
    glClearColor(0, 0, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The texture exists but nothing has been presented; Present sets this to true, and ReadPixels
    // answers black until then.
    frontValid_ = false;
    // The current target holds its own reference besides the one in backBuffer_, so the back
    // buffer now has two. DestroySwapChain releases both, and Reset's count of foreign references
    // relies on it.
    renderTarget_ = backBuffer_;
    renderTarget_->AddRef();
    depthStencil_ = autoDepth_;
    if (depthStencil_) depthStencil_->AddRef();
    params_ = p;
    psys::SetWindowBackBufferSize(hwnd_, int(p.BackBufferWidth), int(p.BackBufferHeight));
    // A value that matches no framebuffer in use, so the recorded binding counts as unknown;
    // targetsDirty_ makes the next draw bind again.
    boundFbo_ = ~0u;
    targetsDirty_ = true;
    // The condition covers both tests before the "?": immediate presentation or a window gives 0,
    // no waiting; any other full-screen device waits for one vertical retrace.
    SDL_GL_SetSwapInterval(p.FullScreen_PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE || p.Windowed ? 0 : 1);
    // The setup above called GL directly, so the cached state no longer describes the context.
    InvalidateGlCache();
    return D3D_OK;
}

// Drops the references of the current targets first, then the device's own. Afterwards the
// pointers are null and the names 0, so a second call does no harm and CreateSwapChain can follow.
void DeviceImpl::DestroySwapChain() {
    MakeCurrent();
    if (renderTarget_) renderTarget_->Release();
    if (depthStencil_) depthStencil_->Release();
    renderTarget_ = depthStencil_ = nullptr;
    if (frontFbo_) glDeleteFramebuffers(1, &frontFbo_);
    if (frontTexture_) glDeleteTextures(1, &frontTexture_);
    frontFbo_ = frontTexture_ = 0;
    // The members are cleared before the surfaces are released, so code that runs during the
    // release finds no pointer to a dying surface.
    SurfaceImpl* bb = backBuffer_;
    SurfaceImpl* ad = autoDepth_;
    backBuffer_ = autoDepth_ = nullptr;
    if (bb) bb->Release();
    if (ad) ad->Release();
    targetsDirty_ = true;
}

// Gives back the references held by the texture stages, the vertex stream and the index buffer.
// Render target and depth surface are not included; DestroySwapChain handles those.
void DeviceImpl::ReleaseBindings() {
    for (auto& t : textures_) {
        if (t) t->Release();
        t = nullptr;
    }
    if (stream_) stream_->Release();
    stream_ = nullptr;
    if (indices_) indices_->Release();
    indices_ = nullptr;
}

// Puts the device into Direct3D's initial state, after Init and after Reset. It needs the new back
// buffer for the viewport. An application has to set its own states, lights and textures again
// afterwards.
void DeviceImpl::ResetStates() {
    std::memset(rs_, 0, sizeof rs_);
    // Writes past SetRenderState and its dirty flags, which is why the end of this method marks
    // everything as changed. Float states are stored as bit patterns: 1.0f becomes 0x3F800000.
    auto set = [&](D3DRENDERSTATETYPE s, DWORD v) { rs_[s] = v; };
    set(D3DRS_ZENABLE, params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE);
    set(D3DRS_FILLMODE, D3DFILL_SOLID);
    set(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    set(D3DRS_ZWRITEENABLE, 1);
    set(D3DRS_LASTPIXEL, 1);
    set(D3DRS_SRCBLEND, D3DBLEND_ONE);
    set(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    set(D3DRS_CULLMODE, D3DCULL_CCW);
    set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    set(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    set(D3DRS_FOGEND, GfxFloatBits(1.0f));
    set(D3DRS_FOGDENSITY, GfxFloatBits(1.0f));
    set(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    set(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    set(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
    set(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    set(D3DRS_CLIPPING, 1);
    set(D3DRS_LIGHTING, 1);
    set(D3DRS_COLORVERTEX, 1);
    set(D3DRS_LOCALVIEWER, 1);
    set(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    set(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
    set(D3DRS_POINTSIZE, GfxFloatBits(1.0f));
    set(D3DRS_POINTSIZE_MIN, GfxFloatBits(0.0f));
    set(D3DRS_POINTSIZE_MAX, GfxFloatBits(64.0f));
    set(D3DRS_POINTSCALE_A, GfxFloatBits(1.0f));
    set(D3DRS_MULTISAMPLEANTIALIAS, 1);
    set(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu);
    set(D3DRS_COLORWRITEENABLE, 0xF);
    set(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    set(D3DRS_LINEPATTERN, 0);
    // Stage 0 starts as texture times current colour with alpha from the texture; the other stages
    // start disabled. Each stage reads the texture coordinate set with its own number.
    for (UINT s = 0; s < GFX_MAX_TEXTURE_STAGES; ++s) {
        DWORD* t = tss_[s];
        std::memset(t, 0, sizeof(DWORD) * GFX_STAGESTATE_COUNT);
        t[D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = s;
        t[D3DTSS_ADDRESSU] = t[D3DTSS_ADDRESSV] = t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
        t[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        t[D3DTSS_MAXANISOTROPY] = 1;
        t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // The sampler objects still carry the settings from before, so each one has to be written
        // again.
        samplerDirty_[s] = true;
    }
    ReleaseBindings();
    const D3DMATRIX id = GfxIdentity();
    for (auto& w : world_) w = id;
    view_ = proj_ = id;
    for (auto& t : texMat_) t = id;
    // Covers the whole back buffer with the full depth range; without a back buffer it is 1x1, so
    // its size is never zero.
    viewport_ = {0, 0, backBuffer_ ? backBuffer_->width : 1, backBuffer_ ? backBuffer_->height : 1, 0.0f, 1.0f};
    material_ = D3DMATERIAL8{};
    // The map and the counter of enabled lights must be cleared together, or LightEnable would
    // reach its limit of eight too early.
    lights_.clear();
    enabledLights_ = 0;
    fvf_ = 0;
    streamStride_ = 0;
    baseVertex_ = 0;
    sceneDepth_ = 0;
    for (int i = 0; i < 256; ++i) gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = WORD(i * 257);
    gammaDirty_ = true;
    // The arrays above were changed behind the setters' backs, so whatever is derived from them is
    // marked for rebuilding.
    derivedDirty_ = keyDirty_ = rasterDirty_ = texturesDirty_ = true;
    // One bit for each of the four world matrices, D3DTS_WORLD to D3DTS_WORLD3; SetTransform sets
    // them one at a time.
    matrixDirty_ = 0xF;
    lightsDirty_ = true;
    layout_ = FvfLayout{};
    // Advancing each stamp marks the shader constants of each group as out of date.
    for (auto& s : stamp_) ++s;
}

// ---- device and frame ----------------------------------------------------------------

HRESULT DeviceImpl::TestCooperativeLevel() {
    // Asks for the focus state directly as well, so a loss is noticed even before its window event
    // is handled.
    if (!params_.Windowed && FocusLostNow()) lost_ = true;
    // The loss stays recorded until Reset succeeds: D3DERR_DEVICELOST while the game is in the
    // background, D3DERR_DEVICENOTRESET once it is back and may call Reset.
    if (lost_) return FocusLostNow() ? D3DERR_DEVICELOST : D3DERR_DEVICENOTRESET;
    return D3D_OK;
}

UINT DeviceImpl::GetAvailableTextureMem() {
    // No portable query exists; llvmpipe uses system memory. Report a fixed pool.
    return 512u << 20;
}

HRESULT DeviceImpl::GetDirect3D(GfxInterface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    // The reference added here belongs to the caller, who must release it.
    InterfaceAddRef(owner_);
    *out = AsInterface(owner_);
    return D3D_OK;
}

HRESULT DeviceImpl::GetDeviceCaps(D3DCAPS8* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    FillCaps(caps);
    return D3D_OK;
}

// A windowed device reports the desktop. A full-screen one reports its back buffer size at 60 Hz,
// even when the picture is scaled to a larger desktop.
HRESULT DeviceImpl::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (!mode) return D3DERR_INVALIDCALL;
    if (params_.Windowed) {
        *mode = Adapter().desktop;
    } else {
        *mode = {params_.BackBufferWidth, params_.BackBufferHeight, 60,
                 Is16Bit(params_.BackBufferFormat) ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
    if (!p) return D3DERR_INVALIDCALL;
    *p = {0, D3DDEVTYPE_HAL, hwnd_, behavior_};
    return D3D_OK;
}

// Rebuilds the swap chain with new parameters. The refusals come first and change no surfaces;
// then the shown picture is saved, the old chain destroyed and the new one created. If that fails,
// the previous parameters are tried again and the error is still returned.
HRESULT DeviceImpl::Reset(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    MakeCurrent();
    // A full-screen device cannot be rebuilt in the background; the caller has to wait until
    // TestCooperativeLevel reports D3DERR_DEVICENOTRESET.
    if (!params_.Windowed && FocusLostNow()) {
        lost_ = true;
        return D3DERR_DEVICELOST;
    }
    // As on the original platform: every default-pool resource must be gone,
    // and nobody but the device may hold the back buffer or its depth surface.
    if (defaultResources_ > 0) return D3DERR_INVALIDCALL;
    // Counts references held outside the device. The member pointer is one, and being the current
    // target or depth surface adds one. A back buffer in normal use has 2 references and yields 0;
    // if the game still holds one from GetBackBuffer it has 3 and yields 1, which refuses the
    // reset.
    auto extraRefs = [&](SurfaceImpl* s) {
        if (!s) return 0;
        int own = 1 + (renderTarget_ == s ? 1 : 0) + (depthStencil_ == s ? 1 : 0);
        return int(s->refs) - own;
    };
    if (extraRefs(backBuffer_) > 0 || extraRefs(autoDepth_) > 0) return D3DERR_INVALIDCALL;
    if (renderTarget_ != backBuffer_ || depthStencil_ != autoDepth_) {
        // A target of a texture still set: it is a default-pool resource, counted above.
    }
    D3DPRESENT_PARAMETERS old = params_;
    // The display keeps showing the last picture until the next Present, so
    // the front buffer keeps it through a reset at the same size.
    std::vector<uint32_t> shown;
    // Taken now because DestroySwapChain clears backBuffer_, and the size is needed later to
    // compare with the new one.
    const UINT shownW = backBuffer_ ? backBuffer_->width : 0, shownH = backBuffer_ ? backBuffer_->height : 0;
    // The front texture is destroyed with the swap chain, so the picture has to travel through
    // main memory. An 800x600 picture takes 480000 values.
    if (frontValid_ && frontFbo_) {
        shown.resize(size_t(shownW) * shownH);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
        glReadPixels(0, 0, GLsizei(shownW), GLsizei(shownH), GL_BGRA, GL_UNSIGNED_BYTE, shown.data());
    }
    // Puts the saved picture into the new front texture. It does nothing if nothing had been
    // presented or if the size changed, in which case the front stays black.
    auto keepShown = [&] {
        if (shown.empty() || !backBuffer_ || backBuffer_->width != shownW || backBuffer_->height != shownH) return;
        BindTextureForUpload(frontTexture_);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(shownW), GLsizei(shownH), GL_BGRA, GL_UNSIGNED_BYTE,
                        shown.data());
        frontValid_ = true;
    };
    ReleaseBindings();
    DestroySwapChain();
    HRESULT hr = CreateSwapChain(*params);
    if (DxFailed(hr)) {
        // Keep a working device with the previous parameters.
        if (DxFailed(CreateSwapChain(old))) return hr;
        // The old parameters worked again, so the device is usable and keeps its picture, but its
        // states are back at their defaults although the call failed.
        keepShown();
        ResetStates();
        return hr;
    }
    // Must follow CreateSwapChain, which makes the new front texture and marks it as not yet
    // valid.
    keepShown();
    *params = params_;
    lost_ = false;
    SetRefusal("");
    ResetStates();
    return D3D_OK;
}

// Resolves the back buffer, copies it one to one into the front texture and draws that to the
// window through the gamma ramp. The rectangles, window and region arguments are ignored. The back
// buffer's contents are not changed.
HRESULT DeviceImpl::Present(const RECT*, const RECT*, GfxWindowHandle, const void*) {
    // Also answers D3DERR_DEVICELOST when the device merely awaits a reset; the caller learns the
    // difference from TestCooperativeLevel.
    if (TestCooperativeLevel() != D3D_OK) return D3DERR_DEVICELOST;
    if (!backBuffer_) return D3DERR_INVALIDCALL;
    MakeCurrent();
    // Has to come before the bindings below, because resolving a multisampled back buffer binds
    // framebuffers of its own.
    GLuint bb = ReadFramebufferFor(backBuffer_);
    if (!bb) return D3DERR_DRIVERINTERNALERROR;
    const GLint w = GLint(backBuffer_->width), h = GLint(backBuffer_->height);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, bb);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frontFbo_);
    // The scissor test clips blits as well, so a leftover rectangle would copy only part of the
    // picture.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    frontValid_ = true;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    // A window without a drawable area is treated as if it had the back buffer's size, which keeps
    // the fitting from working with zeros.
    if (dw <= 0 || dh <= 0) dw = w, dh = h;
    // A window larger than the back buffer (desktop full screen) shows it
    // scaled with its aspect ratio, black bars on the other sides.
    PresentToDisplay(0, dw, dh, true, psys::FitPresentArea(w, h, dw, dh));
    SDL_GL_SwapWindow(window_);
    InvalidateGlCache();
    return D3D_OK;
}

// Creates program and ramp texture on first use and uploads the ramp when it has changed. It
// returns 0 if the program does not link, and the next call tries again.
GLuint DeviceImpl::GammaProgram() {
    if (!gammaProgram_) {
        gammaProgram_ = LinkProgram(kGammaVs, kGammaFs);
        if (gammaProgram_) {
            glUseProgram(gammaProgram_);
            glUniform1i(glGetUniformLocation(gammaProgram_, "uSrc"), 0);
            glUniform1i(glGetUniformLocation(gammaProgram_, "uRamp"), 1);
            // glUseProgram was called directly, so the cache is told which program is now in use.
            gl_.program = gammaProgram_;
        }
    }
    if (!gammaTexture_) {
        glGenTextures(1, &gammaTexture_);
        BindTextureForUpload(gammaTexture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gammaDirty_ = true;
    }
    if (gammaDirty_) {
        BindTextureForUpload(gammaTexture_);
        // The ramp's three arrays of 256 words lie one after another, so they form a 256x3 texture
        // with red, green and blue as rows 0, 1 and 2. The integer format hands the shader the
        // exact 16-bit values.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, 256, 3, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &gamma_);
        gammaDirty_ = false;
    }
    return gammaProgram_;
}

// Draws the front texture with gamma into the given framebuffer, 0 being the window. The area
// counts from the top and GL from the bottom: in a target 1000 high, an area at y 100 with height
// 700 starts at GL row 1000 - 100 - 700 = 200. The vertex array and the two samplers are restored;
// other GL state is left changed and the cache invalidated.
void DeviceImpl::PresentToDisplay(GLuint target, int width, int height, bool flip, const psys::PresentArea& area) {
    GLuint prog = GammaProgram();
    if (!prog) return;
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    boundFbo_ = ~0u;
    targetsDirty_ = true;
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // If the picture does not fill the target, the rest is cleared to black first. Otherwise the
    // bars would show remains of earlier frames.
    const bool whole = area.x == 0 && area.y == 0 && area.width == width && area.height == height;
    if (!whole) {
        glViewport(0, 0, width, height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // GL counts rows from the bottom.
    glViewport(area.x, height - area.y - area.height, area.width, area.height);
    // Scaled pictures are filtered; one to one, every pixel is its own.
    const bool scaled = backBuffer_ && (UINT(area.width) != backBuffer_->width || UINT(area.height) != backBuffer_->height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frontTexture_);
    // Set on each call, as the window may have changed size since the last one. It takes effect
    // only because the unit's sampler object is unbound below.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, scaled ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, scaled ? GL_LINEAR : GL_NEAREST);
    glUseProgram(prog);
    glUniform1i(glGetUniformLocation(prog, "uFlip"), flip ? 1 : 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, frontTexture_);
    // With a sampler bound, its filters would replace those just set on the texture. The ramp on
    // unit 1 is an integer texture, which must be read without filtering.
    glBindSampler(0, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, gammaTexture_);
    glBindSampler(1, 0);
    glBindVertexArray(gammaVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Normal drawing expects vao_ and the stage samplers to be bound, so they are put back here.
    glBindVertexArray(vao_);
    glBindSampler(0, samplers_[0]);
    glBindSampler(1, samplers_[1]);
    InvalidateGlCache();
}

// There is one back buffer, so only index 0 exists. The caller gets a reference of its own and
// must release it, because Reset refuses while it is held.
HRESULT DeviceImpl::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !backBuffer_) return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *out = backBuffer_;
    return D3D_OK;
}

// The ramp is only stored here; the screen changes with the next Present, when GammaProgram
// uploads it. The flags argument is ignored.
void DeviceImpl::SetGammaRamp(DWORD, const D3DGAMMARAMP* ramp) {
    if (!ramp) return;
    gamma_ = *ramp;
    gammaDirty_ = true;
}

void DeviceImpl::GetGammaRamp(D3DGAMMARAMP* ramp) {
    if (ramp) *ramp = gamma_;
}

HRESULT DeviceImpl::BeginScene() {
    // Scenes may nest (a pass that renders a shadow map inside the frame's scene).
    ++sceneDepth_;
    return D3D_OK;
}

HRESULT DeviceImpl::EndScene() {
    // More ends than begins are refused, so the depth never drops below zero.
    if (sceneDepth_ <= 0) return D3DERR_INVALIDCALL;
    --sceneDepth_;
    return D3D_OK;
}

// Clears colour, depth and stencil in any combination, either in the whole viewport or in the
// given rectangles cut to the viewport. Asking for depth or stencil without a surface that has it
// fails before anything is cleared.
HRESULT DeviceImpl::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    if (!renderTarget_) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && FindFormat(depthStencil_->format)->stencilBits == 0) return D3DERR_INVALIDCALL;
    if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    MakeCurrent();
    BindFramebufferForDraw();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        // A target without alpha is cleared to alpha 1, since its storage may still have an alpha
        // channel that blending could read. With alpha, 0x80FF0000 gives red 1.0 and alpha
        // 128/255.
        const bool alpha = FindFormat(renderTarget_->format)->hasAlpha;
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, alpha ? float(color >> 24) / 255.0f : 1.0f);
        // glClear obeys the write masks, so they are opened for each buffer that is cleared. The
        // cached masks are set to impossible values, which makes the next draw send the real ones
        // again.
        glColorMask(1, 1, 1, 1);
        gl_.colorMask = -1;
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        glDepthMask(GL_TRUE);
        gl_.depthMask = -1;
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (flags & D3DCLEAR_STENCIL) {
        glClearStencil(GLint(stencil & 0xFF));
        glStencilMask(0xFF);
        // ~0u would not do as the mark for "unknown" here, because it is also the default stencil
        // write mask.
        gl_.stencilWrite = ~0u - 1;
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // glClear ignores the viewport but obeys the scissor rectangle, so that is what limits the
    // area.
    glEnable(GL_SCISSOR_TEST);
    const int vx0 = int(viewport_.X), vy0 = int(viewport_.Y);
    const int vx1 = vx0 + int(viewport_.Width), vy1 = vy0 + int(viewport_.Height);
    // Example: with a viewport at 100,100 of size 200x200, the rectangle 0,0 to 150,150 is cut to
    // 100,100 to 150,150 and clears 50x50 pixels. A rectangle outside the viewport becomes empty
    // and is skipped.
    auto clearRect = [&](int x0, int y0, int x1, int y1) {
        x0 = std::max(x0, vx0);
        y0 = std::max(y0, vy0);
        x1 = std::min(x1, vx1);
        y1 = std::min(y1, vy1);
        if (x1 <= x0 || y1 <= y0) return;
        // Rows are stored top first, so device rectangles are GL rectangles.
        glScissor(x0, y0, x1 - x0, y1 - y0);
        glClear(mask);
    };
    if (count == 0 || !rects) {
        clearRect(vx0, vy0, vx1, vy1);
    } else {
        for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    glDisable(GL_SCISSOR_TEST);
    // The scissor state was changed directly, so the raster state has to be applied again before
    // the next draw.
    rasterDirty_ = true;
    return D3D_OK;
}

// ---- resources -------------------------------------------------------------------------

HRESULT DeviceImpl::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, GfxTexture** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const AdapterInfo& a = Adapter();
    if (width == 0 || height == 0 || width > UINT(a.maxTextureSize) || height > UINT(a.maxTextureSize))
        return D3DERR_INVALIDCALL;
    // Pools beyond system memory are refused, and so are depth textures: depth exists here only as
    // surfaces backed by renderbuffers.
    if (pool > D3DPOOL_SYSTEMMEM || (usage & D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
    // A texture to be rendered into lives in the default pool only.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    auto tx = a.texture.find(format);
    if (tx == a.texture.end() || !tx->second) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_RENDERTARGET) {
        auto ct = a.colorTarget.find(format);
        if (ct == a.colorTarget.end() || !ct->second) return D3DERR_INVALIDCALL;
        // A render target gets a single level, whatever number was asked for.
        if (levels != 1) levels = 1;
    }
    MakeCurrent();
    auto* t = new TextureImpl(this, width, height, levels, usage, format, pool);
    bool ok = false;
    // Running out of main memory is handled like a failed GL allocation, so the release below
    // frees the half-made texture in both cases.
    try {
        ok = t->Create();
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = t;
    return D3D_OK;
}

// The upper limit is 256 MiB. The vertex format is optional; if given, it must be valid and the
// buffer must hold at least one vertex. For a position with a diffuse colour that is 12 + 4 = 16
// bytes.
HRESULT DeviceImpl::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, GfxVertexBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > (256u << 20) || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    if (fvf && (!DecodeFvf(fvf).valid || length < UINT(DecodeFvf(fvf).size))) return D3DERR_INVALIDCALL;
    // The context is made current before the buffer is constructed, so GL objects created for it
    // belong to this device.
    MakeCurrent();
    try {
        *out = new VertexBufferImpl(this, length, usage, fvf, pool);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      GfxIndexBuffer** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0 || length > (256u << 20) || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    // Indices are 16 or 32 bits wide; any other format is refused before memory is taken.
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    MakeCurrent();
    try {
        *out = new IndexBufferImpl(this, length, usage, format, pool);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}

// Makes a colour surface that can be drawn to but is not a texture. Multisampled ones are refused
// here, so only the swap chain's surfaces can have samples. The argument without a name is
// ignored.
HRESULT DeviceImpl::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                       BOOL, GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const AdapterInfo& a = Adapter();
    auto ct = a.colorTarget.find(format);
    if (width == 0 || height == 0 || width > UINT(a.maxTextureSize) || height > UINT(a.maxTextureSize) ||
        ct == a.colorTarget.end() || !ct->second || samples != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    auto* s = new SurfaceImpl(this, SurfaceKind::RenderTarget, width, height, format, D3DPOOL_DEFAULT,
                              D3DUSAGE_RENDERTARGET, samples);
    if (!AllocateStorage(s)) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = s;
    return D3D_OK;
}

// The same for a depth surface, checked against the adapter's depth formats. SetRenderTarget
// accepts it only if it is at least as large as the colour target.
HRESULT DeviceImpl::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                              GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const AdapterInfo& a = Adapter();
    auto dt = a.depthTarget.find(format);
    if (width == 0 || height == 0 || width > UINT(a.maxTextureSize) || height > UINT(a.maxTextureSize) ||
        dt == a.depthTarget.end() || !dt->second || samples != D3DMULTISAMPLE_NONE)
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    auto* s = new SurfaceImpl(this, SurfaceKind::DepthStencil, width, height, format, D3DPOOL_DEFAULT,
                              D3DUSAGE_DEPTHSTENCIL, samples);
    if (!AllocateStorage(s)) {
        s->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = s;
    return D3D_OK;
}

// Makes a surface that lives in main memory alone, so it needs no context and its limit of 16384
// does not depend on the adapter. Its pixels start as zeros.
HRESULT DeviceImpl::CreateImageSurface(UINT width, UINT height, D3DFORMAT format, GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const FormatInfo* fi = FindFormat(format);
    if (!fi || IsDepthFormat(format) || width == 0 || height == 0 || width > 16384 || height > 16384)
        return D3DERR_INVALIDCALL;
    auto* s = new SurfaceImpl(this, SurfaceKind::Image, width, height, format, D3DPOOL_SYSTEMMEM, 0,
                              D3DMULTISAMPLE_NONE);
    try {
        s->cpu.assign(size_t(RowPitch(format, width)) * RowCount(format, height), 0);
    } catch (const std::bad_alloc&) {
        s->Release();
        return E_OUTOFMEMORY;
    }
    *out = s;
    return D3D_OK;
}

// Copies rectangles between two different surfaces of the same colour format, without scaling or
// conversion. Each rectangle is checked just before it is copied, so when a later one is refused
// the earlier ones have already been written.
HRESULT DeviceImpl::CopyRects(GfxSurface* source, const RECT* sourceRects, UINT count, GfxSurface* dest,
                              const POINT* destPoints) {
    auto* src = static_cast<SurfaceImpl*>(source);
    auto* dst = static_cast<SurfaceImpl*>(dest);
    if (!src || !dst || src == dst || src->format != dst->format || IsDepthFormat(src->format))
        return D3DERR_INVALIDCALL;
    std::vector<uint8_t> rows;
    // The whole source is read once, however many rectangles follow, since reading back from GL is
    // slow.
    if (!src->ReadRows(rows)) return D3DERR_INVALIDCALL;
    const UINT pitch = RowPitch(src->format, src->width);
    // Without a count or a list there is one copy, of the whole source.
    const UINT n = (count == 0 || !sourceRects) ? 1 : count;
    for (UINT i = 0; i < n; ++i) {
        RECT r = (count == 0 || !sourceRects) ? RECT{0, 0, int32_t(src->width), int32_t(src->height)} : sourceRects[i];
        // Without destination points, each rectangle lands at the position it had in the source.
        POINT p = destPoints ? destPoints[(count == 0 || !sourceRects) ? 0 : i] : POINT{r.left, r.top};
        // The signs are tested first, because a negative coordinate would turn into a huge number
        // when cast to UINT.
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || UINT(r.right) > src->width ||
            UINT(r.bottom) > src->height)
            return D3DERR_INVALIDCALL;
        // The source's size at the destination point: 10,10 to 30,20 copied to 5,5 covers 5,5 to
        // 25,15.
        RECT d{p.x, p.y, p.x + (r.right - r.left), p.y + (r.bottom - r.top)};
        if (d.left < 0 || d.top < 0 || UINT(d.right) > dst->width || UINT(d.bottom) > dst->height)
            return D3DERR_INVALIDCALL;
        // Compressed formats store 4x4 blocks, so the corners must be multiples of 4. Joining the
        // four values with "|" tests them at once: 4, 8, 0 and 12 pass, while a single 6 leaves
        // bit 1 set and fails.
        if (IsBlockFormat(src->format) && ((r.left | r.top | d.left | d.top) & 3)) return D3DERR_INVALIDCALL;
        const uint8_t* start = rows.data() + size_t(RowCount(src->format, UINT(r.top))) * pitch +
                               RowPitch(src->format, UINT(r.left));
        if (!dst->WriteRows(start, d, pitch)) return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

// Copies a system-memory texture into a default-pool one of the same format. The source may be
// larger, as long as one of its levels equals the destination's top level.
HRESULT DeviceImpl::UpdateTexture(GfxBaseTexture* source, GfxBaseTexture* dest) {
    auto* s = static_cast<TextureImpl*>(source);
    auto* d = static_cast<TextureImpl*>(dest);
    if (!s || !d || s->Pool() != D3DPOOL_SYSTEMMEM || d->Pool() != D3DPOOL_DEFAULT || s->Format() != d->Format() ||
        (d->Usage() & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    // Source levels wider than the destination are skipped: 256 wide into 64 wide skips the levels
    // of 256 and 128, so level 2 goes to level 0.
    UINT skip = 0;
    while (skip < s->GetLevelCount() && s->Width(skip) > d->Width(0)) ++skip;
    if (skip >= s->GetLevelCount() || s->Width(skip) != d->Width(0) || s->Height(skip) != d->Height(0))
        return D3DERR_INVALIDCALL;
    MakeCurrent();
    // Stops at the shorter chain; further levels of the destination keep what they had.
    for (UINT l = 0; l < d->GetLevelCount() && l + skip < s->GetLevelCount(); ++l) {
        d->LevelData(l) = s->LevelData(l + skip);
        d->UploadLevel(l);
    }
    return D3D_OK;
}

// Copies the last presented picture, without gamma, into the top left corner of an image surface.
// The surface may be larger than the back buffer, and the pixels beyond it are left alone.
HRESULT DeviceImpl::GetFrontBuffer(GfxSurface* dest) {
    auto* d = static_cast<SurfaceImpl*>(dest);
    if (!d || d->kind != SurfaceKind::Image || d->format != D3DFMT_A8R8G8B8 || !backBuffer_ ||
        d->width < backBuffer_->width || d->height < backBuffer_->height)
        return D3DERR_INVALIDCALL;
    UINT w = 0, h = 0;
    std::vector<uint32_t> px(size_t(backBuffer_->width) * backBuffer_->height);
    HRESULT hr = ReadPixels(GFX_PIXELS_FRONTBUFFER, px.data(), backBuffer_->width, &w, &h);
    if (DxFailed(hr)) return hr;
    // The destination's rows may be longer than the picture's, so each side advances by its own
    // pitch.
    const UINT pitch = RowPitch(d->format, d->width);
    for (UINT y = 0; y < h; ++y)
        std::memcpy(d->cpu.data() + size_t(y) * pitch, px.data() + size_t(y) * w, size_t(w) * 4);
    return D3D_OK;
}

// Reads one of three pictures as 32-bit ARGB, top row first: the back buffer, the last presented
// picture before gamma, or that picture after gamma. With a null dest it reports the size and
// nothing else, so a caller can allocate first. The pitch counts pixels, not bytes.
HRESULT DeviceImpl::ReadPixels(GfxPixelSource source, uint32_t* dest, UINT pitchPixels, UINT* width, UINT* height) {
    if (!backBuffer_) return D3DERR_INVALIDCALL;
    const UINT w = backBuffer_->width, h = backBuffer_->height;
    if (width) *width = w;
    if (height) *height = h;
    if (!dest) return D3D_OK;
    if (pitchPixels < w) return D3DERR_INVALIDCALL;
    MakeCurrent();
    if (source == GFX_PIXELS_BACKBUFFER) {
        std::vector<uint8_t> rows;
        if (!backBuffer_->ReadRows(rows)) return D3DERR_INVALIDCALL;
        const UINT pitch = RowPitch(backBuffer_->format, w);
        for (UINT y = 0; y < h; ++y) RowToArgb(backBuffer_->format, rows.data() + size_t(y) * pitch, dest + size_t(y) * pitchPixels, w);
        return D3D_OK;
    }
    // Opaque black is the answer as long as nothing has been presented.
    std::vector<uint32_t> px(size_t(w) * h, 0xFF000000u);
    if (source == GFX_PIXELS_FRONTBUFFER) {
        if (frontValid_) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, frontFbo_);
            glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, px.data());
        }
    } else if (source == GFX_PIXELS_DISPLAY) {
        if (frontValid_) {
            // Repeats the gamma pass into a temporary texture of the back buffer's size. It shows
            // the colours of the display but neither scaling nor black bars. Drawing without the
            // flip keeps the rows top first, as the caller expects.
            GLuint tex = 0, fbo = 0;
            glGenTextures(1, &tex);
            BindTextureForUpload(tex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            glGenFramebuffers(1, &fbo);
            glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
            PresentToDisplay(fbo, int(w), int(h), false, psys::PresentArea{0, 0, int(w), int(h)});
            glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, px.data());
            glDeleteFramebuffers(1, &fbo);
            glDeleteTextures(1, &tex);
            InvalidateGlCache();
        }
    } else {
        return D3DERR_INVALIDCALL;
    }
    // Reading bound other framebuffers, so the one for the current render target is put back.
    RestoreFramebufferBinding();
    // Alpha is forced to 255 for both presented pictures; the back buffer branch has already
    // returned with its own conversion.
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) dest[size_t(y) * pitchPixels + x] = px[size_t(y) * w + x] | 0xFF000000u;
    return D3D_OK;
}

// ---- render targets ------------------------------------------------------------------------

namespace {
// Packs what is attached as colour into one number: GL name from bit 8 up, mip level below it, and
// a mark for the kind. Level 2 of texture 5 gives 5 * 256 + 2 = 1282 plus bit 62. The marks are
// needed because textures and renderbuffers are numbered separately, so both can have name 5.
// ForgetTexture and ForgetRenderbuffer depend on this layout.
uint64_t ColorKey(SurfaceImpl* s, bool textureOnly) {
    if (!s) return 0;
    if (!textureOnly && s->glRenderbuffer) return (uint64_t(s->glRenderbuffer) << 8) | (1ull << 61);
    if (s->kind == SurfaceKind::TextureLevel) return (uint64_t(s->container->Gl()) << 8) | s->level | (1ull << 62);
    return uint64_t(s->glTexture) << 8;
}
uint64_t DepthKey(SurfaceImpl* s) { return s ? uint64_t(s->glRenderbuffer) : 0; }
}  // namespace

// Returns a framebuffer for the pair of surfaces, made on first use and kept in fbos_. It does not
// bind a cached one, so callers must bind the result themselves. With textureOnly a multisampled
// surface is represented by its resolved texture. 0 means the combination is not complete; this is
// not cached, so a later call tries again.
GLuint DeviceImpl::FramebufferFor(SurfaceImpl* color, SurfaceImpl* depth, bool textureOnly) {
    auto key = std::make_pair(ColorKey(color, textureOnly), DepthKey(depth));
    auto it = fbos_.find(key);
    if (it != fbos_.end()) return it->second;
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    if (color && !textureOnly && color->glRenderbuffer) {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color->glRenderbuffer);
    } else if (color) {
        GLuint tex = color->kind == SurfaceKind::TextureLevel ? color->container->Gl() : color->glTexture;
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, GLint(color->level));
    }
    if (depth) {
        // A format with stencil must be attached to both points at once; a pure depth format
        // attached that way would be incomplete.
        const bool stencil = FindFormat(depth->format)->stencilBits > 0;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depth->glRenderbuffer);
    }
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Building the framebuffer changed GL's binding, so what was recorded about it no longer
    // holds.
    boundFbo_ = ~0u;
    targetsDirty_ = true;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "gfx: framebuffer incomplete (0x%x)\n", status);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return 0;
    }
    fbos_[key] = fbo;
    return fbo;
}

// Returns a framebuffer from which the surface can be read pixel by pixel. A multisampled surface
// is first resolved into its texture, because glReadPixels cannot read multisampled storage. That
// step changes the framebuffer bindings.
GLuint DeviceImpl::ReadFramebufferFor(SurfaceImpl* color) {
    GLuint resolved = FramebufferFor(color, nullptr, true);
    if (!resolved || !color->glRenderbuffer) return resolved;
    GLuint ms = FramebufferFor(color, nullptr);
    if (!ms) return 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ms);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1);
    gl_.colorMask = -1;
    const GLint w = GLint(color->width), h = GLint(color->height);
    // A resolving blit needs rectangles of equal size on both sides and averages the samples of
    // each pixel.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    boundFbo_ = ~0u;
    targetsDirty_ = true;
    return resolved;
}

// The way back from ReadFramebufferFor: after the texture of a multisampled surface has been
// written, this draws the given area into the multisampled storage that later drawing uses.
// Surfaces without both kinds of storage have nothing to carry over.
void DeviceImpl::PushToMultisample(SurfaceImpl* color, const RECT& area) {
    if (!color->glRenderbuffer || !color->glTexture) return;
    GLuint ms = FramebufferFor(color, nullptr);
    if (!ms) return;
    if (!copyProgram_) {
        copyProgram_ = LinkProgram(kGammaVs, kCopyFs);
        if (!copyProgram_) return;
        glUseProgram(copyProgram_);
        glUniform1i(glGetUniformLocation(copyProgram_, "uSrc"), 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, ms);
    // The viewport spans the whole surface so that fragment positions equal texel positions; the
    // scissor rectangle alone limits the copy to the area.
    glViewport(0, 0, GLsizei(color->width), GLsizei(color->height));
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(1, 1, 1, 1);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_SCISSOR_TEST);
    glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
    glUseProgram(copyProgram_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, color->glTexture);
    glBindSampler(0, 0);
    glBindVertexArray(gammaVao_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    // Puts back the vertex array and the stage sampler that normal drawing expects.
    glBindVertexArray(vao_);
    glBindSampler(0, samplers_[0]);
    glDisable(GL_SCISSOR_TEST);
    InvalidateGlCache();
}

// Setting a target only raises targetsDirty_; the framebuffer is bound here, when something is
// about to be drawn. Several changes between two draws thus cost one binding.
void DeviceImpl::BindFramebufferForDraw() {
    if (!targetsDirty_) return;
    GLuint fbo = FramebufferFor(renderTarget_, depthStencil_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    boundFbo_ = fbo;
    targetsDirty_ = false;
}

// For use after code that bound framebuffers directly: raising the flag first defeats the early
// return in BindFramebufferForDraw.
void DeviceImpl::RestoreFramebufferBinding() {
    targetsDirty_ = true;
    BindFramebufferForDraw();
}

// Removes cached framebuffers that use the texture. GL may give the same name to a new texture,
// and a stale entry would then be found under its key. The test undoes ColorKey's packing by
// dropping the level and the marks.
void DeviceImpl::ForgetTexture(GLuint texture) {
    for (auto it = fbos_.begin(); it != fbos_.end();) {
        if ((it->first.first >> 8 & 0xFFFFFFFFull) == texture && it->first.first != 0) {
            glDeleteFramebuffers(1, &it->second);
            it = fbos_.erase(it);
            targetsDirty_ = true;
        } else {
            ++it;
        }
    }
    // The same danger for texture units: a new texture with the old name would look as if it were
    // already bound.
    for (auto& u : gl_.unitTexture)
        if (u == texture) u = ~0u;
}

// Does the same for a renderbuffer, which can appear as the depth half of a key or, with bit 61
// set, as multisampled colour.
void DeviceImpl::ForgetRenderbuffer(GLuint renderbuffer) {
    const uint64_t asColor = (uint64_t(renderbuffer) << 8) | (1ull << 61);
    for (auto it = fbos_.begin(); it != fbos_.end();) {
        if (it->first.second == renderbuffer || it->first.first == asColor) {
            glDeleteFramebuffers(1, &it->second);
            it = fbos_.erase(it);
            targetsDirty_ = true;
        } else {
            ++it;
        }
    }
}

// Forgets both the generic buffer binding and the buffer behind the vertex attributes, so a new
// buffer that gets the same name is set up properly.
void DeviceImpl::ForgetVertexBuffer(VertexBufferImpl*) { gl_.attrBuffer = ~0u; gl_.arrayBuffer = ~0u; }
void DeviceImpl::ForgetIndexBuffer(IndexBufferImpl*) { gl_.elementBuffer = ~0u; }

void DeviceImpl::BindArrayBuffer(GLuint buffer) {
    if (gl_.arrayBuffer != buffer) {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        gl_.arrayBuffer = buffer;
    }
}

// This binding is stored in the vertex array object, not in the context, so the cached value is
// right only while vao_ is bound.
void DeviceImpl::BindElementBuffer(GLuint buffer) {
    if (gl_.elementBuffer != buffer) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
        gl_.elementBuffer = buffer;
    }
}

// Uploads borrow unit 0. texturesDirty_ makes the next draw bind the texture of stage 0 again.
void DeviceImpl::BindTextureForUpload(GLuint texture) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    gl_.unitTexture[0] = texture;
    texturesDirty_ = true;
}

// Changes colour target and depth surface together. A null target keeps the present colour
// surface, while a null depth removes the depth surface. All checks come before the first change,
// so a refused call leaves the old targets in place.
HRESULT DeviceImpl::SetRenderTarget(GfxSurface* target, GfxSurface* depth) {
    auto* t = static_cast<SurfaceImpl*>(target);
    auto* d = static_cast<SurfaceImpl*>(depth);
    if (t) {
        const bool rt = t->kind == SurfaceKind::BackBuffer || t->kind == SurfaceKind::RenderTarget ||
                        (t->kind == SurfaceKind::TextureLevel && (t->usage & D3DUSAGE_RENDERTARGET));
        if (!rt) return D3DERR_INVALIDCALL;
    }
    SurfaceImpl* color = t ? t : renderTarget_;
    if (!color) return D3DERR_INVALIDCALL;
    if (d) {
        if (d->kind != SurfaceKind::DepthStencil && d->kind != SurfaceKind::AutoDepth) return D3DERR_INVALIDCALL;
        // The depth surface may be larger than the colour target but not smaller: 1024x768 depth
        // serves a 512x512 target, not the reverse.
        if (d->width < color->width || d->height < color->height) return D3DERR_INVALIDCALL;
        // Both must have the same number of samples, or the framebuffer would be incomplete.
        if ((d->samples >= D3DMULTISAMPLE_2_SAMPLES) != (color->samples >= D3DMULTISAMPLE_2_SAMPLES) ||
            (d->samples >= D3DMULTISAMPLE_2_SAMPLES && d->samples != color->samples))
            return D3DERR_INVALIDCALL;
    }
    MakeCurrent();
    // Tries the combination out; the framebuffer stays in the cache for the first draw.
    if (!FramebufferFor(color, d)) return D3DERR_INVALIDCALL;
    // New references are taken before the old ones are dropped. When the same surface is set
    // again, the other order could destroy it in between.
    color->AddRef();
    if (d) d->AddRef();
    if (renderTarget_) renderTarget_->Release();
    if (depthStencil_) depthStencil_->Release();
    renderTarget_ = color;
    depthStencil_ = d;
    targetsDirty_ = true;
    // As in Direct3D, a new target resets the viewport to its full size, so a caller with its own
    // viewport must set it afterwards.
    viewport_ = {0, 0, color->width, color->height, 0.0f, 1.0f};
    rasterDirty_ = true;
    ++stamp_[UG_MISC];
    ++stamp_[UG_TRANSFORM];
    return D3D_OK;
}

// On success the caller receives a reference of its own and must release it. Without a target the
// pointer is null and the result is D3DERR_NOTFOUND.
HRESULT DeviceImpl::GetRenderTarget(GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = renderTarget_;
    if (!renderTarget_) return D3DERR_NOTFOUND;
    renderTarget_->AddRef();
    return D3D_OK;
}

HRESULT DeviceImpl::GetDepthStencilSurface(GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = depthStencil_;
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    return D3D_OK;
}

HRESULT DeviceImpl::SetViewport(const D3DVIEWPORT8* vp) {
    if (!vp || !renderTarget_) return D3DERR_INVALIDCALL;
    // The sums are made in 64 bits: in 32 bits, X 0xFFFFFFF0 plus width 32 would wrap to 16 and
    // pass. Writing the depth test as a negation also refuses NaN, for which any comparison is
    // false.
    if (vp->Width == 0 || vp->Height == 0 || uint64_t(vp->X) + vp->Width > renderTarget_->width ||
        uint64_t(vp->Y) + vp->Height > renderTarget_->height || !(vp->MinZ >= 0.0f && vp->MaxZ <= 1.0f))
        return D3DERR_INVALIDCALL;
    viewport_ = *vp;
    rasterDirty_ = true;
    ++stamp_[UG_MISC];
    ++stamp_[UG_TRANSFORM];
    return D3D_OK;
}

HRESULT DeviceImpl::GetViewport(D3DVIEWPORT8* vp) {
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = viewport_;
    return D3D_OK;
}

// ---- transforms, lights, material ---------------------------------------------------------

namespace {
// Finds the matrix a transform state names, so that the set, get and multiply methods accept the
// same states. Null means the state is not supported.
D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE s, D3DMATRIX* world, D3DMATRIX& view, D3DMATRIX& proj,
                         D3DMATRIX* tex) {
    if (s == D3DTS_VIEW) return &view;
    if (s == D3DTS_PROJECTION) return &proj;
    if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7) return &tex[s - D3DTS_TEXTURE0];
    if (s >= D3DTS_WORLD && s <= D3DTS_WORLD3) return &world[s - D3DTS_WORLD];
    return nullptr;
}

// Returns a times b. With Direct3D's row vectors this applies a first and then b.
D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}
}  // namespace

D3DMATRIX GfxIdentity() {
    D3DMATRIX m{};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1.0f;
    return m;
}

HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    D3DMATRIX* slot = TransformSlot(state, world_, view_, proj_, texMat_);
    if (!slot) return D3DERR_INVALIDCALL;
    *slot = *matrix;
    // Marks only what depends on the changed matrix. The view enters the products of all four
    // world matrices and the lights, so it sets four bits; D3DTS_WORLD + 1 sets bit 1 alone.
    // Texture and projection matrices only need sending again.
    if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) {
        ++stamp_[UG_TEXMATRIX];
    } else if (state == D3DTS_PROJECTION) {
        ++stamp_[UG_TRANSFORM];
    } else if (state == D3DTS_VIEW) {
        derivedDirty_ = lightsDirty_ = true;
        matrixDirty_ = 0xF;
    } else {
        derivedDirty_ = true;
        matrixDirty_ |= 1u << (state - D3DTS_WORLD);
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    D3DMATRIX* slot = TransformSlot(state, world_, view_, proj_, texMat_);
    if (!slot) return D3DERR_INVALIDCALL;
    *matrix = *slot;
    return D3D_OK;
}

HRESULT DeviceImpl::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix) return D3DERR_INVALIDCALL;
    D3DMATRIX* slot = TransformSlot(state, world_, view_, proj_, texMat_);
    if (!slot) return D3DERR_INVALIDCALL;
    // The given matrix goes on the left, so it acts before the one already set. Storing the
    // product through SetTransform raises the right flags.
    D3DMATRIX r = Multiply(*matrix, *slot);
    return SetTransform(state, &r);
}

HRESULT DeviceImpl::SetMaterial(const D3DMATERIAL8* m) {
    if (!m) return D3DERR_INVALIDCALL;
    material_ = *m;
    ++stamp_[UG_MATERIAL];
    return D3D_OK;
}

HRESULT DeviceImpl::GetMaterial(D3DMATERIAL8* m) {
    if (!m) return D3DERR_INVALIDCALL;
    *m = material_;
    return D3D_OK;
}

HRESULT DeviceImpl::SetLight(DWORD index, const D3DLIGHT8* light) {
    if (!light) return D3DERR_INVALIDCALL;
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    // Spot and directional lights need a direction; one of length zero could not be normalised.
    if (light->Type != D3DLIGHT_POINT &&
        light->Direction.x == 0.0f && light->Direction.y == 0.0f && light->Direction.z == 0.0f)
        return D3DERR_INVALIDCALL;
    // Creates the slot on first use. Indices may be any number, since the lights are in a map.
    LightSlot& slot = lights_[index];
    // The type is part of what selects the shader, but only for a light that is on; other changes
    // just send new values.
    if (slot.enabled && slot.light.Type != light->Type) keyDirty_ = true;
    slot.light = *light;
    derivedDirty_ = lightsDirty_ = true;
    ++stamp_[UG_LIGHTS];
    return D3D_OK;
}

HRESULT DeviceImpl::GetLight(DWORD index, D3DLIGHT8* light) {
    if (!light) return D3DERR_INVALIDCALL;
    auto it = lights_.find(index);
    if (it == lights_.end()) return D3DERR_INVALIDCALL;
    *light = it->second.light;
    return D3D_OK;
}

HRESULT DeviceImpl::LightEnable(DWORD index, BOOL enable) {
    auto it = lights_.find(index);
    if (it == lights_.end()) {
        // Switching off a light that was never set succeeds without creating it.
        if (!enable) return D3D_OK;
        // An index never set gets the default light: white, directional, along +z.
        LightSlot s;
        s.light.Type = D3DLIGHT_DIRECTIONAL;
        s.light.Diffuse = {1, 1, 1, 0};
        s.light.Direction = {0, 0, 1};
        it = lights_.emplace(index, s).first;
    }
    const bool on = enable != 0;
    if (it->second.enabled == on) return D3D_OK;
    // At most eight lights can be on at once. The ninth is refused, though its slot may have been
    // created above and stays off.
    if (on && enabledLights_ >= 8) return D3DERR_INVALIDCALL;
    it->second.enabled = on;
    // Stays correct because a call that changes nothing has already returned.
    enabledLights_ += on ? 1 : -1;
    derivedDirty_ = keyDirty_ = lightsDirty_ = true;
    ++stamp_[UG_LIGHTS];
    return D3D_OK;
}

HRESULT DeviceImpl::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable) return D3DERR_INVALIDCALL;
    auto it = lights_.find(index);
    if (it == lights_.end()) return D3DERR_INVALIDCALL;
    *enable = it->second.enabled ? 1 : 0;
    return D3D_OK;
}

// ---- states -----------------------------------------------------------------------------------

HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // States are indices into rs_, so anything past its end is refused.
    if (state >= GFX_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    // Setting the same value again raises no flag, which spares the next draw needless work.
    if (rs_[state] == value) return D3D_OK;
    rs_[state] = value;
    // Sorts a change by its cost: keyDirty_ for states that may need another shader, a stamp for
    // values that are sent to the current one, and rasterDirty_ for the rest, which become fixed
    // GL state. A new state that affects the shader must be listed here, or the default branch
    // leaves the old shader in use.
    switch (state) {
        case D3DRS_LIGHTING: case D3DRS_SPECULARENABLE: case D3DRS_LOCALVIEWER: case D3DRS_NORMALIZENORMALS:
        case D3DRS_COLORVERTEX: case D3DRS_DIFFUSEMATERIALSOURCE: case D3DRS_AMBIENTMATERIALSOURCE:
        case D3DRS_SPECULARMATERIALSOURCE: case D3DRS_EMISSIVEMATERIALSOURCE: case D3DRS_FOGENABLE:
        case D3DRS_FOGTABLEMODE: case D3DRS_FOGVERTEXMODE: case D3DRS_RANGEFOGENABLE: case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHAFUNC: case D3DRS_SHADEMODE: case D3DRS_VERTEXBLEND:
            keyDirty_ = true;
            break;
        case D3DRS_AMBIENT: ++stamp_[UG_MATERIAL]; break;
        case D3DRS_FOGCOLOR: case D3DRS_FOGSTART: case D3DRS_FOGEND: case D3DRS_FOGDENSITY: ++stamp_[UG_FOG]; break;
        case D3DRS_ALPHAREF: case D3DRS_TEXTUREFACTOR: case D3DRS_ZBIAS: case D3DRS_POINTSIZE: ++stamp_[UG_MISC]; break;
        default: rasterDirty_ = true; break;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= GFX_RENDERSTATE_COUNT) return D3DERR_INVALIDCALL;
    *value = rs_[state];
    return D3D_OK;
}

HRESULT DeviceImpl::SetTexture(DWORD stage, GfxBaseTexture* texture) {
    if (stage >= GFX_MAX_TEXTURE_STAGES) return D3DERR_INVALIDCALL;
    // Setting the same texture again leaves its reference count alone.
    if (textures_[stage] == texture) return D3D_OK;
    if (texture) texture->AddRef();
    // The shader depends on whether a stage has a texture, not on which one, so swapping one
    // texture for another does not raise the flag.
    if ((textures_[stage] == nullptr) != (texture == nullptr)) keyDirty_ = true;
    if (textures_[stage]) textures_[stage]->Release();
    textures_[stage] = texture;
    texturesDirty_ = true;
    return D3D_OK;
}

HRESULT DeviceImpl::GetTexture(DWORD stage, GfxBaseTexture** texture) {
    if (!texture || stage >= GFX_MAX_TEXTURE_STAGES) return D3DERR_INVALIDCALL;
    *texture = textures_[stage];
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

// Stores the value and sorts the change: addressing and filtering go to the stage's sampler
// object, the bump matrix to shader constants, and the default branch assumes another shader is
// needed.
HRESULT DeviceImpl::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= GFX_MAX_TEXTURE_STAGES || type >= GFX_STAGESTATE_COUNT) return D3DERR_INVALIDCALL;
    if (tss_[stage][type] == value) return D3D_OK;
    tss_[stage][type] = value;
    switch (type) {
        case D3DTSS_ADDRESSU: case D3DTSS_ADDRESSV: case D3DTSS_ADDRESSW: case D3DTSS_BORDERCOLOR:
        case D3DTSS_MAGFILTER: case D3DTSS_MINFILTER: case D3DTSS_MIPFILTER: case D3DTSS_MIPMAPLODBIAS:
        case D3DTSS_MAXMIPLEVEL: case D3DTSS_MAXANISOTROPY:
            samplerDirty_[stage] = true;
            texturesDirty_ = true;
            break;
        case D3DTSS_BUMPENVMAT00: case D3DTSS_BUMPENVMAT01: case D3DTSS_BUMPENVMAT10: case D3DTSS_BUMPENVMAT11:
            ++stamp_[UG_TEXMATRIX];
            break;
        // These are kept just for GetTextureStageState; ValidateDevice reports the colour
        // operation that would use them as unsupported.
        case D3DTSS_BUMPENVLSCALE: case D3DTSS_BUMPENVLOFFSET:
            break;
        default: keyDirty_ = true; break;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= GFX_MAX_TEXTURE_STAGES || type >= GFX_STAGESTATE_COUNT) return D3DERR_INVALIDCALL;
    *value = tss_[stage][type];
    return D3D_OK;
}

HRESULT DeviceImpl::ValidateDevice(DWORD* passes) {
    if (!passes) return D3DERR_INVALIDCALL;
    *passes = 1;
    // Checks the stages in order up to the first disabled one, since later stages take no part.
    // One pass is reported in any case, also together with an error.
    for (UINT s = 0; s < GFX_MAX_TEXTURE_STAGES; ++s) {
        DWORD op = tss_[s][D3DTSS_COLOROP];
        if (op == D3DTOP_DISABLE) break;
        if (op < D3DTOP_DISABLE || op > D3DTOP_LERP || op == D3DTOP_BUMPENVMAPLUMINANCE || op == D3DTOP_PREMODULATE)
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        DWORD aop = tss_[s][D3DTSS_ALPHAOP];
        if (aop < D3DTOP_DISABLE || aop > D3DTOP_LERP) return D3DERR_UNSUPPORTEDALPHAOPERATION;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::SetVertexShader(DWORD handle) {
    // The handle is a vertex format code, not a compiled shader; 0 stands for none set.
    if (handle != 0 && !DecodeFvf(handle).valid) return D3DERR_INVALIDCALL;
    if (fvf_ != handle) {
        fvf_ = handle;
        // Decoded once per change, so drawing can use the finished layout.
        layout_ = DecodeFvf(handle);
        keyDirty_ = true;
    }
    return D3D_OK;
}

HRESULT DeviceImpl::GetVertexShader(DWORD* handle) {
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = fvf_;
    return D3D_OK;
}

HRESULT DeviceImpl::SetStreamSource(UINT stream, GfxVertexBuffer* buffer, UINT stride) {
    // Only one stream exists, and a vertex may be at most 255 bytes long.
    if (stream != 0 || stride > 255) return D3DERR_INVALIDCALL;
    auto* vb = static_cast<VertexBufferImpl*>(buffer);
    // As with textures, the new reference comes first, so setting the same buffer again cannot
    // destroy it.
    if (vb) vb->AddRef();
    if (stream_) stream_->Release();
    stream_ = vb;
    streamStride_ = stride;
    // The vertex attributes record buffer and stride, so they are set up again even if only the
    // stride changed.
    gl_.attrBuffer = ~0u;
    return D3D_OK;
}

HRESULT DeviceImpl::GetStreamSource(UINT stream, GfxVertexBuffer** buffer, UINT* stride) {
    if (stream != 0 || !buffer || !stride) return D3DERR_INVALIDCALL;
    *buffer = stream_;
    // The caller owns this reference; with no buffer set it receives null and still D3D_OK.
    if (stream_) stream_->AddRef();
    *stride = streamStride_;
    return D3D_OK;
}

HRESULT DeviceImpl::SetIndices(GfxIndexBuffer* buffer, UINT baseVertexIndex) {
    auto* ib = static_cast<IndexBufferImpl*>(buffer);
    // Takes the new reference before dropping the old one, as SetStreamSource does. The GL binding
    // is not touched here, and the base vertex is stored for later draws.
    if (ib) ib->AddRef();
    if (indices_) indices_->Release();
    indices_ = ib;
    baseVertex_ = baseVertexIndex;
    return D3D_OK;
}

HRESULT DeviceImpl::GetIndices(GfxIndexBuffer** buffer, UINT* baseVertexIndex) {
    if (!buffer || !baseVertexIndex) return D3DERR_INVALIDCALL;
    *buffer = indices_;
    if (indices_) indices_->AddRef();
    *baseVertexIndex = baseVertex_;
    return D3D_OK;
}

}  // namespace pgfx
