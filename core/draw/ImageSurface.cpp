/*
 * Turns picture files into off-screen surfaces, copies them onto the back buffer and writes
 * surfaces out as BMP files. Load creates the surface in the back buffer's format, because
 * CopyRects does not convert between formats. The file is then read whole, decoded, resampled,
 * colour-keyed, packed into that format and copied in row by row. A reason string travels back
 * with a failure: when it is empty Load fails silently, otherwise the reason goes to the error
 * log.
 */
#include "core/draw/ImageSurface.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/draw/ERect.h"
#include "platform/d3dx/ImageDecode.h"
#include "platform/fs/FileSystem.h"
#include "platform/gfx/GfxResult.h"

using namespace pgfx;

namespace {

// Pictures larger than this are refused before they are read.
constexpr long long kMaxPictureFile = 256ll * 1024 * 1024;

// The whole file; false with `why` empty when there is no such file, else
// with the reason the file cannot be used.
bool ReadWholeFile(const char* file, std::vector<uint8_t>& out, std::string& why) {
    const long long size = pfs::FileSize(file);
    // No such file: the reason stays as the caller passed it, so it must come in empty.
    if (size < 0) return false;
    if (size == 0) {
        why = "empty file";
        return false;
    }
    if (size > kMaxPictureFile) {
        why = "file too large";
        return false;
    }
    FILE* f = pfs::Open(file, "rb");
    if (!f) {
        why = "cannot be opened";
        return false;
    }
    out.resize(size_t(size));
    const size_t got = std::fread(out.data(), 1, out.size(), f);
    std::fclose(f);
    // A short read keeps the bytes that arrived and leaves the verdict to the decoder; only a read
    // of nothing fails here.
    out.resize(got);
    if (out.empty()) why = "cannot be read";
    return !out.empty();
}

D3DFORMAT BackBufferFormat(GfxDevice* dev) {
    GfxSurface* back = nullptr;
    if (DxFailed(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return D3DFMT_UNKNOWN;
    D3DSURFACE_DESC desc{};
    const HRESULT hr = back->GetDesc(&desc);
    // GetBackBuffer adds a reference, which has to be given back on success and on failure of
    // GetDesc alike.
    back->Release();
    return DxFailed(hr) ? D3DFMT_UNKNOWN : desc.Format;
}

// The file decoded, resampled to width x height, colour-keyed and packed
// into the surface's format, written into the surface. On failure `why`
// holds what is wrong with the file (empty when it does not exist or the
// fault is not the file's).
bool LoadIntoSurface(GfxSurface* surface, const char* file, UINT width, UINT height, D3DFORMAT format,
                     D3DXIMAGE_INFO* info, std::string& why) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(file, bytes, why)) return false;
    d3dximg::Image image;
    std::string error;
    if (!d3dximg::DecodeImage(bytes.data(), bytes.size(), image, error, file) || image.levels.empty()) {
        why = error.empty() ? "not a picture" : error;
        return false;
    }
    d3dximg::ImageLevel level = image.levels[0];
    // Other layouts are unpacked to four bytes per pixel, which the size check below counts on: a
    // 64 x 64 level needs 16384 bytes.
    if (image.layout != d3dximg::FMT_A8R8G8B8) level = d3dximg::DecompressBlocks(level, image.layout);
    if (level.width == 0 || level.height == 0 || level.bytes.size() < size_t(level.width) * level.height * 4) {
        why = "damaged pixel data";
        return false;
    }
    if (level.width != width || level.height != height) level = d3dximg::Resample(level, width, height);
    // The key is opaque black. It is applied after resampling, so it works on the resampled pixels
    // and not on those of the file.
    d3dximg::ApplyColorKey(level, 0xFF000000u);
    std::vector<uint8_t> packed;
    if (!d3dximg::PackLevel(level, uint32_t(format), packed)) return false;
    const uint32_t bpp = d3dximg::BytesPerPixel(uint32_t(format));
    const size_t rowBytes = size_t(width) * bpp;
    if (packed.size() < rowBytes * height) return false;

    D3DLOCKED_RECT locked{};
    if (DxFailed(surface->LockRect(&locked, nullptr, 0)) || !locked.pBits || size_t(locked.Pitch) < rowBytes)
        return false;
    auto* dst = static_cast<uint8_t*>(locked.pBits);
    // Rows lie tightly packed in the source but Pitch bytes apart in the surface, and Pitch may be
    // larger than a row, so one single copy would shift the lines.
    for (UINT y = 0; y < height; ++y) std::memcpy(dst + size_t(y) * size_t(locked.Pitch), &packed[y * rowBytes], rowBytes);
    surface->UnlockRect();

    // Describes the decoded picture, so the width and height here can differ from those of the
    // resampled surface.
    if (info) {
        info->Width = image.info.width;
        info->Height = image.info.height;
        info->Depth = image.info.depth;
        info->MipLevels = image.info.mipLevels;
        info->Format = D3DFORMAT(image.info.format);
        info->ResourceType = D3DRTYPE_TEXTURE;
        info->ImageFileFormat = D3DXIMAGE_FILEFORMAT(uint32_t(image.info.fileKind));
    }
    return true;
}

// One pixel of a surface row as 0xRRGGBB; false for a format not handled.
bool PixelRgb(D3DFORMAT format, const uint8_t* p, uint32_t& rgb) {
    // Scales a channel of the given bit count to 0..255 with rounding: for 5 bits, 31 gives 255
    // and 16 gives (4080 + 15) / 31 = 132.
    auto expand = [](uint32_t v, int bits) { return (v * 255u + ((1u << bits) - 1) / 2) / ((1u << bits) - 1); };
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R8G8B8:
            // These formats store blue in the lowest byte, so three bytes are enough with or
            // without a fourth.
            rgb = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
            return true;
        case D3DFMT_R5G6B5: {
            const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
            rgb = (expand((v >> 11) & 31, 5) << 16) | (expand((v >> 5) & 63, 6) << 8) | expand(v & 31, 5);
            return true;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            // Five bits per channel; the top bit, alpha or unused, is ignored.
            const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
            rgb = (expand((v >> 10) & 31, 5) << 16) | (expand((v >> 5) & 31, 5) << 8) | expand(v & 31, 5);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

bool SaveSurfaceAsBmp(GfxSurface* surface, const char* file) {
    if (!surface || !file || !*file) return false;
    D3DSURFACE_DESC desc{};
    if (DxFailed(surface->GetDesc(&desc)) || desc.Width == 0 || desc.Height == 0) return false;
    const uint32_t bpp = d3dximg::BytesPerPixel(uint32_t(desc.Format));
    uint32_t probe = 0;
    const uint8_t zero[4] = {};
    // Tries the format on a zero pixel before anything is locked, so the pixel loop can ignore
    // PixelRgb's result.
    if (bpp == 0 || !PixelRgb(desc.Format, zero, probe)) return false;
    const uint32_t w = desc.Width, h = desc.Height;
    // BMP rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
    // 16.
    const uint32_t row = (w * 3 + 3) & ~3u;
    const uint64_t imageBytes = uint64_t(row) * h;
    // Keeps the whole file, with its 54 header bytes, within a signed 32-bit size.
    if (imageBytes > 0x7FFFFFFFull - 54) return false;

    D3DLOCKED_RECT locked{};
    if (DxFailed(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY)) || !locked.pBits) return false;
    // File and info headers; the fields not written stay zero (reserved,
    // no compression, no palette).
    uint8_t header[54] = {'B', 'M'};
    // The 54 bytes are a 14-byte file header and a 40-byte info header; the pixels follow
    // directly.
    d3dximg::WriteLe32(header + 2, uint32_t(54 + imageBytes));
    d3dximg::WriteLe32(header + 10, 54);
    d3dximg::WriteLe32(header + 14, 40);
    d3dximg::WriteLe32(header + 18, w);
    d3dximg::WriteLe32(header + 22, h);  // positive: rows bottom-up
    d3dximg::WriteLe16(header + 26, 1);
    d3dximg::WriteLe16(header + 28, 24);
    d3dximg::WriteLe32(header + 34, uint32_t(imageBytes));
    d3dximg::WriteLe32(header + 38, 2835);
    d3dximg::WriteLe32(header + 42, 2835);
    std::string out;
    out.reserve(size_t(54 + imageBytes));
    out.append(reinterpret_cast<const char*>(header), sizeof header);
    const auto* bits = static_cast<const uint8_t*>(locked.pBits);
    // Starts at the last row, as the positive height demands. Testing before the decrement lets
    // the unsigned counter end after row 0 without wrapping into the loop.
    for (uint32_t y = h; y-- > 0;) {
        const uint8_t* src = bits + size_t(y) * size_t(locked.Pitch);
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t rgb = 0;
            PixelRgb(desc.Format, src + size_t(x) * bpp, rgb);
            out.push_back(char(rgb & 0xFF));
            out.push_back(char((rgb >> 8) & 0xFF));
            out.push_back(char((rgb >> 16) & 0xFF));
        }
        for (uint32_t pad = w * 3; pad < row; ++pad) out.push_back(0);
    }
    // The image is complete in memory by now, so the surface is not held locked during the file
    // access.
    surface->UnlockRect();

    FILE* f = pfs::Open(file, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Closing comes first so that it happens after a short write too. Its result counts because
    // buffered data may fail only when it is flushed.
    return (std::fclose(f) == 0) && ok;
}

ImageSurface::~ImageSurface() { Release(); }

int ImageSurface::Load(const char* file, int width, int height) {
    // A refused name returns before Release, so the picture loaded earlier stays; every later
    // failure leaves the object without one.
    if (!IsValidFileName(file)) {
        WriteLog(file ? file : "");
        Engine.RequestQuit();
        return -1;
    }
    Release();
    GfxDevice* dev = ScreenDevice();
    if (!dev || width <= 0 || height <= 0) return -1;
    const D3DFORMAT format = BackBufferFormat(dev);
    if (format == D3DFMT_UNKNOWN) return -1;
    if (DxFailed(dev->CreateImageSurface(UINT(width), UINT(height), format, &surface)) || !surface) {
        surface = nullptr;
        return -1;
    }
    std::string why;
    if (!LoadIntoSurface(surface, file, UINT(width), UINT(height), format, &info, why)) {
        // A missing picture only draws nothing; a damaged one also says why
        // in the error log.
        if (!why.empty()) WriteLog((std::string(file) + ": " + why).c_str());
        Release();
        return -1;
    }
    // Draw copies this rectangle, so by default the whole picture; it may be narrowed after
    // loading.
    source = RECT{0, 0, width, height};
    return 0;
}

void ImageSurface::Save(const char* file) {
    if (!surface) return;
    Console::Print(SaveSurfaceAsBmp(surface, file) ? "Save OK" : "Save failed");
}

void ImageSurface::SetPosition(int x, int y) {
    destX = x;
    destY = y;
}

void ImageSurface::Draw() {
    GfxDevice* dev = ScreenDevice();
    if (!surface || !dev) return;
    GfxSurface* back = nullptr;
    if (DxFailed(dev->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
    const POINT at{destX, destY};
    dev->CopyRects(surface, &source, 1, back, &at);
    // Gives back the reference GetBackBuffer added; one left over from each draw would keep the
    // device from being reset.
    back->Release();
}

// The position is stored, so a later plain Draw uses it again.
void ImageSurface::DrawAt(int x, int y) {
    SetPosition(x, y);
    Draw();
}

void ImageSurface::Release() {
    if (surface) {
        surface->Release();
        surface = nullptr;
    }
    // Only the source rectangle is reset; the position and the picture info keep their last
    // values.
    source = RECT{0, 0, 0, 0};
}
