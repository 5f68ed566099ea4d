// Vertex and index buffers, textures and surfaces. Every resource keeps a CPU
// copy of what it holds (so that locks, read-only locks and managed resources
// behave as the game expects) and sends only what changed to the GL object,
// at the next draw for buffers and at unlock for textures.
#include <algorithm>

#include "platform/gfx/GfxDeviceImpl.h"

namespace pgfx {

namespace {

// Hands the game pointers into CPU memory when it locks a resource, and carries its writes over to
// GL objects afterwards. Buffers gather a dirty byte range and send it when Gl() is called, while
// textures send a whole level at unlock. A surface that is a texture level passes its locks on to
// that texture, and render-target contents are read back from GL instead of being kept in step.
// All the classes share the device, which tracks GL bindings and is told when a resource is
// created and destroyed, so the calls to it must stay paired.
bool ValidRect(const RECT& r, UINT w, UINT h) {
    // The sign and order tests come first, so right and bottom are known to be positive before the
    // casts to UINT. Right and bottom are exclusive, and an empty rectangle is refused.
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= w &&
           UINT(r.bottom) <= h;
}

}  // namespace

// ---- vertex buffer ---------------------------------------------------------------

VertexBufferImpl::VertexBufferImpl(DeviceImpl* dev, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : dev_(dev), usage_(usage), fvf_(fvf), pool_(pool), data_(length, 0) {
    // Paired with ResourceGone in the destructor, which must pass the same pool.
    dev_->ResourceAlive(pool_);
    dirtyBegin_ = 0;
    dirtyEnd_ = length;
}

// The context must be current before the GL name is deleted, and the device is told to forget the
// buffer while the object is still whole.
VertexBufferImpl::~VertexBufferImpl() {
    dev_->MakeCurrent();
    dev_->ForgetVertexBuffer(this);
    if (buffer_) glDeleteBuffers(1, &buffer_);
    dev_->ResourceGone(pool_);
}

ULONG VertexBufferImpl::Release() {
    // The count is kept in a local because refs_ no longer exists after the delete.
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
}

HRESULT VertexBufferImpl::GetDevice(GfxDevice** device) {
    if (!device) return D3DERR_INVALIDCALL;
    dev_->AddRef();
    *device = dev_;
    return D3D_OK;
}

// Returns a pointer straight into the CPU copy, so a lock never waits for GL. A size of 0 means
// everything from offset to the end, and offset equal to the length is accepted as an empty range.
HRESULT VertexBufferImpl::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    const UINT len = UINT(data_.size());
    if (offset > len) return D3DERR_INVALIDCALL;
    if (size == 0) size = len - offset;
    // Comparing with len - offset avoids wrap-around: offset 16 plus size 0xFFFFFFF8 would wrap to
    // 8 and look valid. The earlier offset check keeps the subtraction from going below zero.
    if (size > len - offset) return D3DERR_INVALIDCALL;
    // Discard leaves the CPU bytes as they are; it only makes the next upload replace the whole GL
    // store.
    if (flags & D3DLOCK_DISCARD) orphan_ = true;
    bool writes = !(flags & D3DLOCK_READONLY);
    // Locks taken before an Unlock merge into one covering range: 0-64 and then 128-192 become
    // 0-192. The merged range counts as written if any of the locks could write.
    if (!locked_) {
        lockBegin_ = offset;
        lockEnd_ = offset + size;
        lockWrites_ = writes;
    } else {
        lockBegin_ = std::min(lockBegin_, offset);
        lockEnd_ = std::max(lockEnd_, offset + size);
        lockWrites_ = lockWrites_ || writes;
    }
    locked_ = true;
    *data = data_.data() + offset;
    return D3D_OK;
}

HRESULT VertexBufferImpl::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    if (lockWrites_ && lockEnd_ > lockBegin_) {
        // An end not above the begin means clean. The range is then replaced, not merged: from a
        // clean 0/0, merging a lock of 100-200 would give 0-200 and upload bytes that did not
        // change.
        if (dirtyEnd_ <= dirtyBegin_) {
            dirtyBegin_ = lockBegin_;
            dirtyEnd_ = lockEnd_;
        } else {
            dirtyBegin_ = std::min(dirtyBegin_, lockBegin_);
            dirtyEnd_ = std::max(dirtyEnd_, lockEnd_);
        }
    }
    return D3D_OK;
}

HRESULT VertexBufferImpl::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage_, pool_, UINT(data_.size()), fvf_};
    return D3D_OK;
}

// Creates the GL buffer on first use and otherwise sends pending changes. It binds only when it
// uploads, so a caller cannot count on the buffer being bound afterwards. The context must already
// be current.
GLuint VertexBufferImpl::Gl() {
    if (!buffer_) {
        glGenBuffers(1, &buffer_);
        dev_->BindArrayBuffer(buffer_);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(),
                     (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        // The first upload sends the whole CPU copy, so it settles all earlier writes and any
        // discard.
        dirtyBegin_ = dirtyEnd_ = 0;
        orphan_ = false;
    } else if (dirtyEnd_ > dirtyBegin_) {
        dev_->BindArrayBuffer(buffer_);
        // Above half the buffer, the whole store is replaced instead of patched. With 1000 bytes,
        // 501 dirty bytes cause a full upload and 500 a partial one.
        if (orphan_ || (dirtyEnd_ - dirtyBegin_) * 2 > data_.size())
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(),
                         (usage_ & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        else
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(dirtyBegin_), GLsizeiptr(dirtyEnd_ - dirtyBegin_),
                            data_.data() + dirtyBegin_);
        dirtyBegin_ = dirtyEnd_ = 0;
        orphan_ = false;
    }
    return buffer_;
}

// ---- index buffer ----------------------------------------------------------------

IndexBufferImpl::IndexBufferImpl(DeviceImpl* dev, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : dev_(dev), usage_(usage), format_(format), pool_(pool), data_(length, 0) {
    dev_->ResourceAlive(pool_);
    dirtyEnd_ = length;
}

// Same order as for vertex buffers: current context, device forgets, GL name deleted, count
// returned to the pool.
IndexBufferImpl::~IndexBufferImpl() {
    dev_->MakeCurrent();
    dev_->ForgetIndexBuffer(this);
    if (buffer_) glDeleteBuffers(1, &buffer_);
    dev_->ResourceGone(pool_);
}

ULONG IndexBufferImpl::Release() {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
}

HRESULT IndexBufferImpl::GetDevice(GfxDevice** device) {
    if (!device) return D3DERR_INVALIDCALL;
    dev_->AddRef();
    *device = dev_;
    return D3D_OK;
}

// Follows the vertex buffer's range rules, but a writing lock marks its bytes dirty here and not
// in Unlock. It also drops the cached maximum index, since the caller may change any index in the
// range.
HRESULT IndexBufferImpl::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    const UINT len = UINT(data_.size());
    if (offset > len) return D3DERR_INVALIDCALL;
    if (size == 0) size = len - offset;
    if (size > len - offset) return D3DERR_INVALIDCALL;
    bool writes = !(flags & D3DLOCK_READONLY);
    if (writes) {
        // Only the begin needs the clean test. A clean range is 0/0, so the max below gives the
        // right end by itself, but a min with 0 would stretch the range to the start of the
        // buffer.
        dirtyBegin_ = dirtyEnd_ > dirtyBegin_ ? std::min(dirtyBegin_, offset) : offset;
        dirtyEnd_ = std::max(dirtyEnd_, offset + size);
        maxValid_ = false;
    }
    locked_ = true;
    lockWrites_ = lockWrites_ || writes;
    *data = data_.data() + offset;
    return D3D_OK;
}

HRESULT IndexBufferImpl::Unlock() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    lockWrites_ = false;
    return D3D_OK;
}

HRESULT IndexBufferImpl::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = {format_, D3DRTYPE_INDEXBUFFER, usage_, pool_, UINT(data_.size())};
    return D3D_OK;
}

GLuint IndexBufferImpl::Gl() {
    if (!buffer_) {
        glGenBuffers(1, &buffer_);
        dev_->BindElementBuffer(buffer_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(data_.size()), data_.data(), GL_STATIC_DRAW);
        dirtyBegin_ = dirtyEnd_ = 0;
    } else if (dirtyEnd_ > dirtyBegin_) {
        dev_->BindElementBuffer(buffer_);
        glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, GLintptr(dirtyBegin_), GLsizeiptr(dirtyEnd_ - dirtyBegin_),
                        data_.data() + dirtyBegin_);
        dirtyBegin_ = dirtyEnd_ = 0;
    }
    // Bound on every call, also when nothing was uploaded, so the caller can rely on the element
    // binding after Gl().
    dev_->BindElementBuffer(buffer_);
    return buffer_;
}

// Returns the largest index in a range. The maximum over the whole buffer is cached until the next
// writing lock, and a range that covers the buffer uses it; other ranges are scanned each time.
// For those, first + count must stay within the buffer, and a count of 0 gives 0.
uint32_t IndexBufferImpl::MaxIndex(UINT first, UINT count) {
    const UINT isz = IndexSize();
    auto at = [&](size_t i) { return ReadIndex(data_.data() + i * isz, isz); };
    if (!maxValid_) {
        maxAll_ = 0;
        // Whole indices only: the division drops trailing bytes too few to form one.
        const size_t n = data_.size() / isz;
        for (size_t i = 0; i < n; ++i) maxAll_ = std::max(maxAll_, at(i));
        maxValid_ = true;
    }
    // With 2-byte indices in a 12-byte buffer, first 0 and count 6 give 12 >= 12 and take the
    // cached value; count 5 is scanned. The size_t cast keeps the product from wrapping at 32
    // bits.
    if (first == 0 && size_t(count) * isz >= data_.size()) return maxAll_;
    uint32_t m = 0;
    for (size_t i = first; i < size_t(first) + count; ++i) m = std::max(m, at(i));
    return m;
}

// ---- surfaces ----------------------------------------------------------------------

SurfaceImpl::SurfaceImpl(DeviceImpl* dev, SurfaceKind k, UINT w, UINT h, D3DFORMAT f, D3DPOOL p, DWORD u,
                         D3DMULTISAMPLE_TYPE s)
    : kind(k), width(w), height(h), format(f), pool(p), usage(u), samples(s), dev_(dev) {
    // Texture levels are counted through their texture; the swap chain's own
    // surfaces are the device's.
    if (kind == SurfaceKind::RenderTarget || kind == SurfaceKind::DepthStencil) dev_->ResourceAlive(D3DPOOL_DEFAULT);
    else dev_->ResourceAlive(D3DPOOL_SYSTEMMEM);
}

// Deletes only GL objects held by the surface itself; a texture level's image belongs to its
// container.
SurfaceImpl::~SurfaceImpl() {
    dev_->MakeCurrent();
    if (glTexture) {
        dev_->ForgetTexture(glTexture);
        glDeleteTextures(1, &glTexture);
    }
    if (glRenderbuffer) {
        dev_->ForgetRenderbuffer(glRenderbuffer);
        glDeleteRenderbuffers(1, &glRenderbuffer);
    }
    if (container) {
        // SurfaceGone must come before Release, because this may be the last reference and Release
        // would then delete the texture.
        container->SurfaceGone(level);
        container->Release();
    }
    // The choice of pool must mirror the constructor's, or the device's counts drift apart.
    if (kind == SurfaceKind::RenderTarget || kind == SurfaceKind::DepthStencil) dev_->ResourceGone(D3DPOOL_DEFAULT);
    else dev_->ResourceGone(D3DPOOL_SYSTEMMEM);
}

ULONG SurfaceImpl::AddRef() { return ++refs; }

ULONG SurfaceImpl::Release() {
    ULONG r = --refs;
    if (r == 0) delete this;
    return r;
}

HRESULT SurfaceImpl::GetDevice(GfxDevice** device) {
    if (!device) return D3DERR_INVALIDCALL;
    dev_->AddRef();
    *device = dev_;
    return D3D_OK;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->Size = RowPitch(format, width) * RowCount(format, height);
    desc->MultiSampleType = samples;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}

// Fills out with the whole surface at its row pitch. Images and ordinary texture levels come from
// CPU memory; render targets are read from GL through a framebuffer. Depth and block formats that
// would need the GL path return false.
bool SurfaceImpl::ReadRows(std::vector<uint8_t>& out) {
    const UINT pitch = RowPitch(format, width);
    out.assign(size_t(pitch) * RowCount(format, height), 0);
    if (kind == SurfaceKind::Image) {
        out = cpu;
        return true;
    }
    if (kind == SurfaceKind::TextureLevel && container && !(container->Usage() & D3DUSAGE_RENDERTARGET)) {
        out = container->LevelData(level);
        return true;
    }
    if (IsDepthFormat(format) || IsBlockFormat(format)) return false;
    const FormatInfo* fi = FindFormat(format);
    dev_->MakeCurrent();
    GLuint fbo = dev_->ReadFramebufferFor(this);
    if (!fbo) return false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), fi->dataFormat, fi->dataType, out.data());
    // The read changed the framebuffer binding, so it is put back before later drawing.
    dev_->RestoreFramebufferBinding();
    // The fourth byte of each X8R8G8B8 pixel is unused, so whatever GL returned there is replaced
    // by 0xFF.
    if (format == D3DFMT_X8R8G8B8)
        for (size_t i = 3; i < out.size(); i += 4) out[i] = 0xFF;
    return true;
}

// Copies a rectangle into the surface. The rows pointer addresses the first pixel of the area, not
// of a full image, and pitch is the source's stride. The pitch helpers turn pixel positions into
// byte and row offsets, so block formats count rows of blocks.
bool SurfaceImpl::WriteRows(const uint8_t* rows, const RECT& area, UINT pitch) {
    const UINT rowBytes = RowPitch(format, UINT(area.right - area.left));
    const UINT rowCount = RowCount(format, UINT(area.bottom - area.top));
    const UINT myPitch = RowPitch(format, width);
    const UINT x0 = RowPitch(format, UINT(area.left));
    const UINT y0 = RowCount(format, UINT(area.top));
    if (kind == SurfaceKind::Image) {
        for (UINT r = 0; r < rowCount; ++r)
            std::memcpy(cpu.data() + size_t(y0 + r) * myPitch + x0, rows + size_t(r) * pitch, rowBytes);
        return true;
    }
    if (kind == SurfaceKind::TextureLevel && container && !(container->Usage() & D3DUSAGE_RENDERTARGET)) {
        std::vector<uint8_t>& d = container->LevelData(level);
        for (UINT r = 0; r < rowCount; ++r)
            std::memcpy(d.data() + size_t(y0 + r) * myPitch + x0, rows + size_t(r) * pitch, rowBytes);
        dev_->MakeCurrent();
        // The CPU copy is updated first, because the upload sends the whole level from it.
        container->UploadLevel(level);
        return true;
    }
    if (IsDepthFormat(format) || IsBlockFormat(format)) return false;
    const FormatInfo* fi = FindFormat(format);
    // A render-target texture level writes into its container's texture, other kinds into their
    // own.
    GLuint tex = kind == SurfaceKind::TextureLevel ? container->Gl() : glTexture;
    if (!tex) return false;
    dev_->MakeCurrent();
    dev_->BindTextureForUpload(tex);
    // The upload reads rows back to back, while the source may have a wider stride. For a 16-pixel
    // area of a 256-pixel surface at 4 bytes a pixel, 64 bytes are taken from every 1024.
    std::vector<uint8_t> packed(size_t(rowBytes) * rowCount);
    for (UINT r = 0; r < rowCount; ++r) std::memcpy(packed.data() + size_t(r) * rowBytes, rows + size_t(r) * pitch, rowBytes);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), area.left, area.top, area.right - area.left, area.bottom - area.top,
                    fi->dataFormat, fi->dataType, packed.data());
    // A multisampled surface: the texture is only its resolved copy.
    if (glRenderbuffer) dev_->PushToMultisample(this, area);
    return true;
}

// Texture levels forward to their texture, so locking through the surface or the texture shares
// one lock state. Other kinds allow one lock at a time and hand out a pointer into cpu. The
// parameter hides the field of the same name, hence this->locked.
HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked) return D3DERR_INVALIDCALL;
    // Cleared before the checks, so a refused lock leaves a null pointer and a zero pitch.
    locked->pBits = nullptr;
    locked->Pitch = 0;
    if (kind == SurfaceKind::TextureLevel) return container->LockRect(level, locked, rect, flags);
    if (IsDepthFormat(format) || this->locked) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(width), int32_t(height)};
    if (!ValidRect(r, width, height)) return D3DERR_INVALIDCALL;
    // Left and top must both be multiples of 4: 8 and 4 pass, while 8 and 6 give 14 & 3 = 2 and
    // fail. Right and bottom are not tested, so a surface whose size is no multiple of 4 can still
    // be locked up to its edge.
    if (IsBlockFormat(format) && ((r.left | r.top) & 3)) return D3DERR_INVALIDCALL;
    // The whole surface is read back even for a small or read-only lock, since cpu may be older
    // than what GL has drawn.
    if (kind != SurfaceKind::Image && !ReadRows(cpu)) return D3DERR_INVALIDCALL;
    const UINT pitch = RowPitch(format, width);
    locked->Pitch = int32_t(pitch);
    locked->pBits = cpu.data() + size_t(RowCount(format, UINT(r.top))) * pitch + RowPitch(format, UINT(r.left));
    this->locked = true;
    lockWrites = !(flags & D3DLOCK_READONLY);
    lockRect = r;
    return D3D_OK;
}

HRESULT SurfaceImpl::UnlockRect() {
    if (kind == SurfaceKind::TextureLevel) return container->UnlockRect(level);
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    // Images need no copy because the caller wrote into cpu itself. Other kinds send back just the
    // locked rectangle, starting at the address LockRect returned.
    if (kind != SurfaceKind::Image && lockWrites) {
        const UINT pitch = RowPitch(format, width);
        const uint8_t* start = cpu.data() + size_t(RowCount(format, UINT(lockRect.top))) * pitch +
                               RowPitch(format, UINT(lockRect.left));
        WriteRows(start, lockRect, pitch);
    }
    return D3D_OK;
}

// ---- textures ------------------------------------------------------------------------

TextureImpl::TextureImpl(DeviceImpl* dev, UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : dev_(dev), width_(w), height_(h), levels_(levels), usage_(usage), format_(format), pool_(pool) {
    dev_->ResourceAlive(pool_);
}

// No level surface can exist by now, since each one holds a reference to the texture.
TextureImpl::~TextureImpl() {
    dev_->MakeCurrent();
    if (texture_) {
        dev_->ForgetTexture(texture_);
        glDeleteTextures(1, &texture_);
    }
    dev_->ResourceGone(pool_);
}

ULONG TextureImpl::Release() {
    ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
}

HRESULT TextureImpl::GetDevice(GfxDevice** device) {
    if (!device) return D3DERR_INVALIDCALL;
    dev_->AddRef();
    *device = dev_;
    return D3D_OK;
}

// Second step of construction: it sizes the per-level arrays and allocates GL storage, so it must
// succeed before other methods are used. The context must be current. On failure the destructor
// still deletes a texture name already made.
bool TextureImpl::Create() {
    UINT full = 1;
    // Counts the halvings down to 1x1, with each side stopping at 1: 256x64 gives 9 levels. A
    // request for 0 levels, or for more than that, becomes the full chain.
    for (UINT w = width_, h = height_; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
    if (levels_ == 0 || levels_ > full) levels_ = full;
    const FormatInfo* fi = FindFormat(format_);
    if (!fi || !fi->internalFormat) return false;
    data_.resize(levels_);
    surfaces_.assign(levels_, nullptr);
    locked_.assign(levels_, false);
    lockWrites_.assign(levels_, false);
    lockRects_.assign(levels_, RECT{});
    const bool rt = (usage_ & D3DUSAGE_RENDERTARGET) != 0;
    glGenTextures(1, &texture_);
    dev_->BindTextureForUpload(texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level lies far beyond a short chain, and mipmapped sampling would then
    // treat the texture as incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels_ - 1));
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, fi->swizzle);
    for (UINT l = 0; l < levels_; ++l) {
        // Render targets get no CPU copy. Their empty data is also what makes UploadLevel skip
        // them.
        if (!rt) data_[l].assign(size_t(RowPitch(format_, Width(l))) * RowCount(format_, Height(l)), 0);
        glTexImage2D(GL_TEXTURE_2D, GLint(l), GLint(fi->internalFormat), GLsizei(Width(l)), GLsizei(Height(l)), 0,
                     fi->dataFormat, fi->dataType, nullptr);
    }
    // Storage allocated with a null pointer has undefined contents, so the zeroed CPU copy is sent
    // to give a defined start.
    if (!rt)
        for (UINT l = 0; l < levels_; ++l) UploadLevel(l);
    return glGetError() == GL_NO_ERROR;
}

// Sends one whole level from the CPU copy; the caller must have made the context current. Block
// formats are decoded on the CPU to one 32-bit value per pixel, so GL receives plain BGRA pixels.
void TextureImpl::UploadLevel(UINT l) {
    if (l >= levels_ || data_[l].empty()) return;
    const FormatInfo* fi = FindFormat(format_);
    dev_->BindTextureForUpload(texture_);
    if (fi->blockBytes) {
        std::vector<uint32_t> argb(size_t(Width(l)) * Height(l), 0);
        DecodeBlocks(format_, data_[l].data(), data_[l].size(), Width(l), Height(l), argb.data());
        glTexSubImage2D(GL_TEXTURE_2D, GLint(l), 0, 0, GLsizei(Width(l)), GLsizei(Height(l)), GL_BGRA,
                        GL_UNSIGNED_BYTE, argb.data());
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, GLint(l), 0, 0, GLsizei(Width(l)), GLsizei(Height(l)), fi->dataFormat,
                        fi->dataType, data_[l].data());
    }
}

// Returns the previous value in every case, but only managed textures take the new one. It is
// clamped to the last level: with 9 levels, 20 becomes 8.
DWORD TextureImpl::SetLOD(DWORD lod) {
    DWORD old = lod_;
    if (pool_ == D3DPOOL_MANAGED) lod_ = std::min<DWORD>(lod, levels_ - 1);
    return old;
}

HRESULT TextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc || level >= levels_) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = RowPitch(format_, Width(level)) * RowCount(format_, Height(level));
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->Width = Width(level);
    desc->Height = Height(level);
    return D3D_OK;
}

// Keeps at most one live surface per level, so repeated calls return the same object with another
// reference.
HRESULT TextureImpl::GetSurfaceLevel(UINT level, GfxSurface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (level >= levels_) return D3DERR_INVALIDCALL;
    if (surfaces_[level]) {
        surfaces_[level]->AddRef();
        *out = surfaces_[level];
        return D3D_OK;
    }
    auto* s = new SurfaceImpl(dev_, SurfaceKind::TextureLevel, Width(level), Height(level), format_, pool_, usage_,
                              D3DMULTISAMPLE_NONE);
    s->container = this;
    s->level = level;
    // The surface holds the texture alive, and its destructor gives this reference back. The
    // pointer in surfaces_ is not counted; counting it would make a cycle that never frees either
    // object.
    AddRef();
    surfaces_[level] = s;
    *out = s;
    return D3D_OK;
}

// Lock state is kept per level, so different levels can be locked together, but one level only
// once. Render targets are refused because they have no CPU data to point into.
HRESULT TextureImpl::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked) return D3DERR_INVALIDCALL;
    locked->pBits = nullptr;
    locked->Pitch = 0;
    if (level >= levels_ || locked_[level] || (usage_ & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    RECT r = rect ? *rect : RECT{0, 0, int32_t(Width(level)), int32_t(Height(level))};
    if (!ValidRect(r, Width(level), Height(level))) return D3DERR_INVALIDCALL;
    if (IsBlockFormat(format_) && ((r.left | r.top) & 3)) return D3DERR_INVALIDCALL;
    const UINT pitch = RowPitch(format_, Width(level));
    // The pitch is that of the full level even when only a part is locked, because the pointer
    // leads into the full image.
    locked->Pitch = int32_t(pitch);
    locked->pBits = data_[level].data() + size_t(RowCount(format_, UINT(r.top))) * pitch + RowPitch(format_, UINT(r.left));
    locked_[level] = true;
    lockWrites_[level] = !(flags & D3DLOCK_READONLY);
    lockRects_[level] = r;
    return D3D_OK;
}

HRESULT TextureImpl::UnlockRect(UINT level) {
    if (level >= levels_ || !locked_[level]) return D3DERR_INVALIDCALL;
    locked_[level] = false;
    // A writing lock uploads the whole level, however small its rectangle; a read-only lock costs
    // no GL work.
    if (lockWrites_[level]) {
        dev_->MakeCurrent();
        UploadLevel(level);
    }
    return D3D_OK;
}

}  // namespace pgfx
