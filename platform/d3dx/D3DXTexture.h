#pragma once
// Textures from picture files (.tga, .bmp, .dds) on the graphics device, and
// the image information of such files.
//
// Loading: the file is decoded (platform/d3dx/ImageDecode.h), scaled to the
// size asked for (D3DX_DEFAULT = the file's size, rounded up to powers of two
// when the device needs them and cut to its largest texture), given the mip
// levels asked for (D3DX_DEFAULT or 0 = a full chain; levels the file lacks
// are made by a box filter), colour-keyed, converted to the format asked for
// (D3DX_DEFAULT / D3DFMT_UNKNOWN = the file's; a format the device cannot hold
// becomes the nearest one it can) and written into a new texture.
//
// Paths are game paths (platform/fs). A damaged or unknown file gives
// D3DXERR_INVALIDDATA, a missing one D3DERR_NOTFOUND; the reason is kept for
// D3DXGetLastTextureError().
#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxResult.h"
#include "platform/gfx/GfxTypes.h"

#include "platform/sys/DxResult.h"

#ifndef D3DX_DEFAULT_DEFINED
#define D3DX_DEFAULT_DEFINED
// "Take it from the file" for sizes, mip levels and formats.
constexpr pgfx::UINT D3DX_DEFAULT = 0xFFFFFFFFu;
#endif

// Filters (the low byte; D3DX_FILTER_DITHER and the like are accepted and ignored).
constexpr pgfx::DWORD D3DX_FILTER_NONE = 1;
constexpr pgfx::DWORD D3DX_FILTER_POINT = 2;
constexpr pgfx::DWORD D3DX_FILTER_LINEAR = 3;
constexpr pgfx::DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr pgfx::DWORD D3DX_FILTER_BOX = 5;

enum D3DXIMAGE_FILEFORMAT : pgfx::UINT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
    pgfx::UINT Width;
    pgfx::UINT Height;
    pgfx::UINT Depth;
    pgfx::UINT MipLevels;
    pgfx::D3DFORMAT Format;
    pgfx::D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

pgfx::HRESULT D3DXGetImageInfoFromFile(const char* file, D3DXIMAGE_INFO* info);
pgfx::HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, pgfx::UINT size, D3DXIMAGE_INFO* info);

// The file's size, a full chain, the file's format, the managed pool.
pgfx::HRESULT D3DXCreateTextureFromFile(pgfx::GfxDevice* device, const char* file, pgfx::GfxTexture** texture);

// colorKey: 0 = none, else texels of that A8R8G8B8 value become transparent
// black. srcInfo receives the file's information. palette is not used (no
// palettised textures) and may be null.
pgfx::HRESULT D3DXCreateTextureFromFileEx(pgfx::GfxDevice* device, const char* file, pgfx::UINT width,
                                          pgfx::UINT height, pgfx::UINT mipLevels, pgfx::DWORD usage,
                                          pgfx::D3DFORMAT format, pgfx::D3DPOOL pool, pgfx::DWORD filter,
                                          pgfx::DWORD mipFilter, pgfx::D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                          void* palette, pgfx::GfxTexture** texture);

pgfx::HRESULT D3DXCreateTextureFromFileInMemoryEx(pgfx::GfxDevice* device, const void* data, pgfx::UINT size,
                                                  pgfx::UINT width, pgfx::UINT height, pgfx::UINT mipLevels,
                                                  pgfx::DWORD usage, pgfx::D3DFORMAT format, pgfx::D3DPOOL pool,
                                                  pgfx::DWORD filter, pgfx::DWORD mipFilter,
                                                  pgfx::D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, void* palette,
                                                  pgfx::GfxTexture** texture);

// The format a texture of `wanted` gets on this device: `wanted` itself when
// the device takes it, else the nearest it takes (A8R8G8B8 or X8R8G8B8 for
// the rest; DXT only where the device has it). D3DFMT_UNKNOWN when none.
pgfx::D3DFORMAT D3DXChooseTextureFormat(pgfx::GfxDevice* device, pgfx::D3DFORMAT wanted, pgfx::DWORD usage);

// The reason the last load on this thread failed ("" after a success).
const char* D3DXGetLastTextureError();
