/*
 * Turns picture files, from disk or from memory, into textures in a format and size the device
 * accepts. The creating entry points decode the data into an image and pass it to one shared
 * routine, which picks size, level count and format, prepares the levels in memory and then
 * creates and fills the texture. The two information calls stop after reading the image
 * description. Failures leave a message in a per-thread string beside the returned code, and
 * success clears it.
 */
#include "platform/d3dx/D3DXTexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx/ImageDecode.h"
#include "platform/fs/FileSystem.h"

using namespace pgfx;

namespace {

// One string per thread, so a failure in one thread does not replace the message another is about
// to read.
thread_local std::string t_lastError;

// Files above this size are not picture files the game reads.
constexpr long long kMaxFileBytes = 512ll * 1024 * 1024;

HRESULT SetError(HRESULT hr, std::string text) {
    t_lastError = std::move(text);
    return hr;
}

// The path with a leading ".\" (as the texture scan builds them) removed.
const char* GamePath(const char* file) {
    while (file[0] == '.' && (file[1] == '\\' || file[1] == '/')) file += 2;
    // The result points into the caller's string. Repeated prefixes go too, so ".\.\a.dds" becomes
    // "a.dds", while a name starting with "..\" is left alone because its second character is a
    // dot.
    return file;
}

// Replaces `out` only on success. A null or empty name is rejected here, which lets the callers
// put `file` into their own messages without another check.
HRESULT ReadWholeFile(const char* file, std::vector<uint8_t>& out) {
    if (!file || !*file) return SetError(D3DERR_INVALIDCALL, "no file name");
    const char* path = GamePath(file);
    FILE* f = pfs::Open(path, "rb");
    if (!f) return SetError(D3DERR_NOTFOUND, std::string(file) + ": file not found");
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        // Tested after each piece, so a huge file is given up at most one 64 KB piece past the
        // limit instead of being read to its end.
        if (static_cast<long long>(bytes.size()) > kMaxFileBytes) {
            std::fclose(f);
            return SetError(D3DXERR_INVALIDDATA, std::string(file) + ": file too large");
        }
    }
    std::fclose(f);
    out = std::move(bytes);
    return D3D_OK;
}

// Format and file kind are cast without translation, so the decoder's numbers must agree with the
// D3D and D3DX enumerations.
void FillInfo(const d3dximg::ImageInfo& in, D3DXIMAGE_INFO* out) {
    if (!out) return;
    out->Width = in.width;
    out->Height = in.height;
    out->Depth = in.depth;
    out->MipLevels = in.mipLevels;
    out->Format = static_cast<D3DFORMAT>(in.format);
    out->ResourceType = D3DRTYPE_TEXTURE;
    out->ImageFileFormat = static_cast<D3DXIMAGE_FILEFORMAT>(in.fileKind);
}

// Decides which 32-bit format is tried first when the wanted one is refused. DXT1 and P8 count as
// having alpha, since a DXT1 block or a palette entry can carry it.
bool HasAlpha(uint32_t f) {
    switch (f) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8:
        case D3DFMT_A8L8:
        case d3dximg::FMT_A8B8G8R8:
        case D3DFMT_DXT1:
        case D3DFMT_DXT2:
        case D3DFMT_DXT3:
        case D3DFMT_DXT4:
        case D3DFMT_DXT5:
        case D3DFMT_P8: return true;
        default: return false;
    }
}

// Asks whether a texture of this format and usage can be made under the current display mode.
// Failing to get the interface counts as a refusal.
bool DeviceTakes(GfxDevice* device, D3DFORMAT format, DWORD usage) {
    GfxInterface* d3d = nullptr;
    if (DxFailed(device->GetDirect3D(&d3d)) || !d3d) return false;
    D3DDEVICE_CREATION_PARAMETERS cp{};
    D3DDISPLAYMODE mode{};
    device->GetCreationParameters(&cp);
    // Used when the display mode can't be read or names no format.
    D3DFORMAT adapterFormat = D3DFMT_X8R8G8B8;
    if (DxSucceeded(device->GetDisplayMode(&mode)) && mode.Format != D3DFMT_UNKNOWN) adapterFormat = mode.Format;
    // The parameters start zeroed, and a device type of 0 is asked for as HAL.
    const HRESULT hr = d3d->CheckDeviceFormat(cp.AdapterOrdinal, cp.DeviceType ? cp.DeviceType : D3DDEVTYPE_HAL,
                                              adapterFormat, usage, D3DRTYPE_TEXTURE, format);
    d3d->Release();
    return DxSucceeded(hr);
}

// Rounds up: 300 gives 512, 256 stays 256 and 0 gives 1. Stopping at 1 << 30 keeps the shift from
// overflowing and the loop from running on for larger values.
uint32_t NextPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v && p < (1u << 30)) p <<= 1;
    return p;
}

// Writes `bytes` (tightly packed rows of `rowBytes`, `rows` rows) into a
// locked texture level.
HRESULT Upload(GfxTexture* tex, UINT level, const std::vector<uint8_t>& bytes, size_t rowBytes, size_t rows) {
    D3DLOCKED_RECT lr{};
    HRESULT hr = tex->LockRect(level, &lr, nullptr, 0);
    if (DxFailed(hr)) return hr;
    // The level is already locked at this point, so it must be unlocked before giving up. The
    // signed comparison also turns away a negative pitch.
    if (!lr.pBits || lr.Pitch < static_cast<int32_t>(rowBytes)) {
        tex->UnlockRect(level);
        return D3DERR_INVALIDCALL;
    }
    uint8_t* dst = static_cast<uint8_t*>(lr.pBits);
    // Copied row by row because the pitch may be larger than the packed row: rows of 12 bytes may
    // lie 16 bytes apart. For block formats a row is a row of blocks.
    for (size_t r = 0; r < rows; ++r) std::memcpy(dst + r * size_t(lr.Pitch), bytes.data() + r * rowBytes, rowBytes);
    return tex->UnlockRect(level);
}

}  // namespace

// The pointer refers to the thread's own string and may become stale with the next texture call on
// that thread.
const char* D3DXGetLastTextureError() { return t_lastError.c_str(); }

D3DFORMAT D3DXChooseTextureFormat(GfxDevice* device, D3DFORMAT wanted, DWORD usage) {
    if (!device) return D3DFMT_UNKNOWN;
    // P8 is never returned as it is, even if the device lists it; it goes on to the 32-bit formats
    // below.
    if (wanted != D3DFMT_UNKNOWN && wanted != D3DFMT_P8 && DeviceTakes(device, wanted, usage)) return wanted;
    // Nearest: keep 16-bit formats 16-bit when possible, otherwise 32 bits
    // with or without alpha.
    std::vector<D3DFORMAT> tries;
    // The order is the preference, as the first accepted format wins. A1R5G5B5 is followed only by
    // a format with alpha, and DXT1 first tries the other compressed formats.
    switch (wanted) {
        case D3DFMT_X1R5G5B5: tries = {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5}; break;
        case D3DFMT_R5G6B5: tries = {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}; break;
        case D3DFMT_A1R5G5B5: tries = {D3DFMT_A4R4G4B4}; break;
        case D3DFMT_X4R4G4B4: tries = {D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}; break;
        case D3DFMT_DXT1: tries = {D3DFMT_DXT3, D3DFMT_DXT5}; break;
        default: break;
    }
    // Both 32-bit formats are listed in either case, so losing or gaining an alpha channel is the
    // last resort. R5G6B5 on a device that takes only A8R8G8B8 is refused three times before the
    // fourth try succeeds.
    if (HasAlpha(wanted)) tries.insert(tries.end(), {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8});
    else tries.insert(tries.end(), {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8});
    for (D3DFORMAT f : tries)
        if (DeviceTakes(device, f, usage)) return f;
    return D3DFMT_UNKNOWN;
}

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info) {
    if (!data || !info) return SetError(D3DERR_INVALIDCALL, "no data");
    d3dximg::ImageInfo in;
    std::string err;
    if (!d3dximg::ReadImageInfo(static_cast<const uint8_t*>(data), size, in, err))
        return SetError(D3DXERR_INVALIDDATA, err);
    FillInfo(in, info);
    // Cleared so that a message from an earlier failure does not outlive a success.
    t_lastError.clear();
    return D3D_OK;
}

HRESULT D3DXGetImageInfoFromFile(const char* file, D3DXIMAGE_INFO* info) {
    if (!info) return SetError(D3DERR_INVALIDCALL, "no information record");
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWholeFile(file, bytes);
    if (DxFailed(hr)) return hr;
    d3dximg::ImageInfo in;
    std::string err;
    // The name goes along to the reader as well, unlike in the in-memory version, which has none
    // to give.
    if (!d3dximg::ReadImageInfo(bytes.data(), bytes.size(), in, err, file))
        return SetError(D3DXERR_INVALIDDATA, std::string(file) + ": " + err);
    FillInfo(in, info);
    t_lastError.clear();
    return D3D_OK;
}

namespace {

// Prepares every level in memory before the texture exists, so a failed conversion has nothing to
// release. The callers have already set *out to null, and it is written only on full success.
HRESULT CreateFromImage(GfxDevice* device, const d3dximg::Image& img, UINT width, UINT height, UINT mipLevels,
                        DWORD usage, D3DFORMAT format, D3DPOOL pool, D3DCOLOR colorKey, GfxTexture** out) {
    using namespace d3dximg;
    D3DCAPS8 caps{};
    device->GetDeviceCaps(&caps);
    // The limits start at zero, and 4096 stands in when the device reports none.
    const uint32_t maxW = caps.MaxTextureWidth ? caps.MaxTextureWidth : 4096;
    const uint32_t maxH = caps.MaxTextureHeight ? caps.MaxTextureHeight : 4096;

    uint32_t w = (width == 0 || width == D3DX_DEFAULT) ? img.info.width : width;
    uint32_t h = (height == 0 || height == D3DX_DEFAULT) ? img.info.height : height;
    // Rounding comes before the limit: 1500 x 300 becomes 2048 x 512, and with a limit of 1024 it
    // ends as 1024 x 512. Each side is handled separately, so the proportions may change.
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
        w = NextPow2(w);
        h = NextPow2(h);
    }
    w = std::min(w, maxW);
    h = std::min(h, maxH);
    const uint32_t full = FullMipCount(w, h);
    // A request for more levels than the size allows is cut to the full chain.
    const uint32_t levels = (mipLevels == 0 || mipLevels == D3DX_DEFAULT) ? full : std::min(mipLevels, full);

    // Without a requested format the file's own is wanted, though the device may still lead to
    // another one.
    D3DFORMAT wanted = (format == D3DFMT_UNKNOWN || uint32_t(format) == D3DX_DEFAULT)
                           ? static_cast<D3DFORMAT>(img.info.format)
                           : format;
    const D3DFORMAT fmt = D3DXChooseTextureFormat(device, wanted, usage);
    if (fmt == D3DFMT_UNKNOWN) return SetError(D3DERR_INVALIDCALL, "no texture format the device takes");

    // The file's level of a given size, if it has one.
    auto fileLevel = [&](uint32_t lw, uint32_t lh) -> const ImageLevel* {
        // Matched by size rather than by level number. A 2048 x 2048 file cut to 1024 x 1024 can
        // thus use its own second level as the texture's first, without resampling.
        for (const ImageLevel& l : img.levels)
            if (l.width == lw && l.height == lh) return &l;
        return nullptr;
    };

    std::vector<std::vector<uint8_t>> data(levels);
    ImageLevel argb;  // the current level as A8R8G8B8
    for (uint32_t i = 0; i < levels; ++i) {
        // Each side stops at 1 on its own: 8 x 2 goes on as 4 x 1, 2 x 1 and 1 x 1.
        const uint32_t lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
        const ImageLevel* src = fileLevel(lw, lh);
        // A color key rules out the direct copy, because the key has to be applied to the pixels
        // first.
        if (src && img.layout == uint32_t(fmt) && colorKey == 0) {
            // Blocks of the right size and format: kept as they are.
            data[i] = src->bytes;
            // The next level may be missing from the file and is then halved from `argb`, so it
            // must be kept up to date even when the bytes are copied directly. After the last
            // level nothing reads it.
            if (i + 1 < levels) argb = IsBlockFormat(fmt) ? DecompressBlocks(*src, fmt) : *src;
            continue;
        }
        if (src) {
            argb = IsBlockFormat(img.layout) ? DecompressBlocks(*src, img.layout) : *src;
        } else if (i == 0) {
            const ImageLevel& top = img.levels[0];
            // No file level fits the texture's top size, so the file's first level is scaled to
            // it.
            argb = Resample(IsBlockFormat(img.layout) ? DecompressBlocks(top, img.layout) : top, lw, lh);
        } else {
            // Halves the previous level, which `argb` still holds from the last pass. The
            // resampling covers a halved size that differs from the one expected here.
            argb = BoxHalve(argb);
            if (argb.width != lw || argb.height != lh) argb = Resample(argb, lw, lh);
        }
        // Applied after any scaling and before packing, while the pixels are still in `argb`.
        if (colorKey) ApplyColorKey(argb, colorKey);
        if (IsBlockFormat(fmt)) {
            data[i] = CompressBlocks(argb, fmt).bytes;
        } else if (!PackLevel(argb, fmt, data[i])) {
            return SetError(D3DERR_INVALIDCALL, "cannot convert to the texture format");
        }
    }

    GfxTexture* tex = nullptr;
    HRESULT hr = device->CreateTexture(w, h, levels, usage, fmt, pool, &tex);
    // A call that reports success but gives no texture is treated as a failure too.
    if (DxFailed(hr) || !tex) return SetError(DxFailed(hr) ? hr : D3DERR_INVALIDCALL, "texture creation failed");
    for (uint32_t i = 0; i < levels; ++i) {
        const uint32_t lw = std::max(1u, w >> i), lh = std::max(1u, h >> i);
        size_t rowBytes, rows;
        if (IsBlockFormat(fmt)) {
            // Sizes round up to whole 4 x 4 blocks: a width of 5 takes two blocks, and a 1 x 1
            // level still takes one.
            rowBytes = size_t((lw + 3) / 4) * BlockBytes(fmt);
            rows = (lh + 3) / 4;
        } else {
            rowBytes = size_t(lw) * BytesPerPixel(fmt);
            rows = lh;
        }
        hr = Upload(tex, i, data[i], rowBytes, rows);
        if (DxFailed(hr)) {
            // A partly filled texture is not handed out.
            tex->Release();
            return SetError(hr, "texture level could not be written");
        }
    }
    *out = tex;
    t_lastError.clear();
    return D3D_OK;
}

}  // namespace

HRESULT D3DXCreateTextureFromFileInMemoryEx(GfxDevice* device, const void* data, UINT size, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                            DWORD /*filter*/, DWORD /*mipFilter*/, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, void* /*palette*/, GfxTexture** texture) {
    if (!texture) return SetError(D3DERR_INVALIDCALL, "no texture pointer");
    *texture = nullptr;
    if (!device || !data) return SetError(D3DERR_INVALIDCALL, "no device or data");
    d3dximg::Image img;
    std::string err;
    if (!d3dximg::DecodeImage(static_cast<const uint8_t*>(data), size, img, err))
        return SetError(D3DXERR_INVALIDDATA, err);
    // Filled as soon as decoding succeeds, so the caller has the file's description even if
    // creating the texture then fails.
    FillInfo(img.info, srcInfo);
    return CreateFromImage(device, img, width, height, mipLevels, usage, format, pool, colorKey, texture);
}

HRESULT D3DXCreateTextureFromFileEx(GfxDevice* device, const char* file, UINT width, UINT height, UINT mipLevels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD /*filter*/,
                                    DWORD /*mipFilter*/, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                    void* /*palette*/, GfxTexture** texture) {
    if (!texture) return SetError(D3DERR_INVALIDCALL, "no texture pointer");
    *texture = nullptr;
    if (!device) return SetError(D3DERR_INVALIDCALL, "no device");
    std::vector<uint8_t> bytes;
    HRESULT hr = ReadWholeFile(file, bytes);
    if (DxFailed(hr)) return hr;
    d3dximg::Image img;
    std::string err;
    if (!d3dximg::DecodeImage(bytes.data(), bytes.size(), img, err, file))
        return SetError(D3DXERR_INVALIDDATA, std::string(file) + ": " + err);
    FillInfo(img.info, srcInfo);
    hr = CreateFromImage(device, img, width, height, mipLevels, usage, format, pool, colorKey, texture);
    // The shared routine doesn't know the file, so its message gets the name put in front here.
    if (DxFailed(hr)) t_lastError = std::string(file) + ": " + t_lastError;
    return hr;
}

HRESULT D3DXCreateTextureFromFile(GfxDevice* device, const char* file, GfxTexture** texture) {
    // The defaults ask for the file's own size and format and a full chain of levels, in the
    // managed pool and without a color key.
    return D3DXCreateTextureFromFileEx(device, file, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                       D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX, 0, nullptr, nullptr,
                                       texture);
}
