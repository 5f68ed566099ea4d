#pragma once
// A full-resolution picture held as an off-screen surface in the back
// buffer's format and copied straight onto the back buffer: no texturing and
// no scaling at draw time. The console background, the loading screens, menu
// backgrounds and save thumbnails use it; it also saves a surface as .bmp.
//
// The picture is resampled to the size asked for when it is loaded, so a
// 512 x 384 file loaded at 1024 x 768 fills 1024 x 768 pixels.
#include <cstdint>

#include "platform/d3dx/D3DXTexture.h"
#include "platform/gfx/GfxDevice.h"

class ImageSurface {
public:
    ImageSurface() = default;
    ~ImageSurface();  // releases the surface
    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;

    // 0, or -1 when the name is refused (the name goes to "!error.txt" and the
    // engine is asked to quit), the surface cannot be made or the file cannot
    // be read (then no surface is kept). A file that exists but is no usable
    // picture writes its name and the reason to "!error.txt".
    int Load(const char* file, int width, int height);
    // Writes the surface as a BMP file; "Save OK" or "Save failed" on the
    // console. Nothing without a surface.
    void Save(const char* file);
    void SetPosition(int x, int y);
    // Copies `source` onto the back buffer at (destX, destY); nothing without
    // a surface.
    void Draw();
    void DrawAt(int x, int y);
    void Release();
    bool IsLoaded() const { return surface != nullptr; }

    pgfx::GfxSurface* surface = nullptr;
    D3DXIMAGE_INFO info{};
    pgfx::RECT source{0, 0, 0, 0};
    int destX = 0;
    int destY = 0;
};

// Writes a surface (X8R8G8B8, A8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5 or A1R5G5B5)
// as a 24-bit BMP file at a game path; false when it cannot.
bool SaveSurfaceAsBmp(pgfx::GfxSurface* surface, const char* file);
