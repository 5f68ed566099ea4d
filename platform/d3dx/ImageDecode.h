#pragma once
// Decoding of the picture files the game reads (.tga, .bmp, .dds) into a CPU
// image, and the pixel work the texture loader needs on it: conversion between
// pixel formats, block compression, resampling and mip generation.
//
// Every decoder takes the whole file as a byte range. A damaged file (short
// header, sizes that overflow, runs or mip chains past the data, unknown
// format) is refused with false and a one-line reason; no decoder reads
// outside the range it was given.
//
// Format numbers are the device's pixel format numbers (A8R8G8B8 = 21 and so
// on; the block formats are their four-character codes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/ByteOrder.h"

namespace d3dximg {

// Little-endian fields of the picture files and of A8R8G8B8 pixels in memory.
using psys::ReadLe16;
using psys::ReadLe32;
using psys::WriteLe16;
using psys::WriteLe32;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

enum Format : uint32_t {
    FMT_UNKNOWN = 0,
    FMT_R8G8B8 = 20,
    FMT_A8R8G8B8 = 21,
    FMT_X8R8G8B8 = 22,
    FMT_R5G6B5 = 23,
    FMT_X1R5G5B5 = 24,
    FMT_A1R5G5B5 = 25,
    FMT_A4R4G4B4 = 26,
    FMT_A8 = 28,
    FMT_X4R4G4B4 = 30,
    FMT_A8B8G8R8 = 32,
    FMT_X8B8G8R8 = 33,
    FMT_P8 = 41,
    FMT_L8 = 50,
    FMT_A8L8 = 51,
    FMT_DXT1 = MakeFourCC('D', 'X', 'T', '1'),
    FMT_DXT2 = MakeFourCC('D', 'X', 'T', '2'),
    FMT_DXT3 = MakeFourCC('D', 'X', 'T', '3'),
    FMT_DXT4 = MakeFourCC('D', 'X', 'T', '4'),
    FMT_DXT5 = MakeFourCC('D', 'X', 'T', '5'),
};

// The kind of file a picture came from (the image-information "file format").
enum class FileKind : uint32_t { Bmp = 0, Jpg = 1, Tga = 2, Png = 3, Dds = 4 };

// Largest side and pixel count any decoder accepts (a 16384 x 16384 picture).
constexpr uint32_t kMaxSide = 16384;
constexpr uint64_t kMaxPixels = uint64_t(kMaxSide) * kMaxSide;

struct ImageInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipLevels = 1;
    uint32_t format = FMT_UNKNOWN;  // the format stored in the file
    FileKind fileKind = FileKind::Tga;
};

// One level of an image: either A8R8G8B8 texels (4 bytes each, in memory
// order B, G, R, A, rows top-down, pitch = width * 4) or, for block formats,
// the 4x4 blocks as stored (rows of blocks top-down).
struct ImageLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;

    uint32_t Pixel(uint32_t x, uint32_t y) const;  // A8R8G8B8 levels only
};

struct Image {
    ImageInfo info;
    uint32_t layout = FMT_A8R8G8B8;  // FMT_A8R8G8B8, FMT_DXT1, FMT_DXT3 or FMT_DXT5
    std::vector<ImageLevel> levels;  // level 0 first; one for .tga and .bmp
};

// Decoders: the image or false with `error` set.
bool DecodeTga(const uint8_t* data, size_t size, Image& out, std::string& error);
bool DecodeBmp(const uint8_t* data, size_t size, Image& out, std::string& error);
bool DecodeDds(const uint8_t* data, size_t size, Image& out, std::string& error);
bool ReadDdsInfo(const uint8_t* data, size_t size, ImageInfo& out, std::string& error);

// Picks the decoder from the file's contents ("DDS ", "BM"), else TGA (which
// has no signature). `nameHint` (a file name) is used when the contents do not
// decide.
bool DecodeImage(const uint8_t* data, size_t size, Image& out, std::string& error,
                 const char* nameHint = nullptr);

// Header-only look at a file: size, mip levels and format, without decoding.
bool ReadImageInfo(const uint8_t* data, size_t size, ImageInfo& out, std::string& error,
                   const char* nameHint = nullptr);

// --- pixel work -------------------------------------------------------------

bool IsBlockFormat(uint32_t format);
// Bytes of one 4x4 block (8 or 16) of a block format.
uint32_t BlockBytes(uint32_t format);
// Bytes per texel of an uncompressed format (0 for unknown and block formats).
uint32_t BytesPerPixel(uint32_t format);
// Bytes of one level of `format` at the given size.
uint64_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);
// Number of levels of a full chain down to 1 x 1.
uint32_t FullMipCount(uint32_t width, uint32_t height);

// Expands a block-compressed level into A8R8G8B8.
ImageLevel DecompressBlocks(const ImageLevel& level, uint32_t format);
// Compresses an A8R8G8B8 level into DXT1, DXT3 or DXT5 blocks.
ImageLevel CompressBlocks(const ImageLevel& level, uint32_t format);

// Resamples an A8R8G8B8 level to another size by area averaging (an exact box
// filter for halving; texels are replicated when enlarging).
ImageLevel Resample(const ImageLevel& level, uint32_t width, uint32_t height);
// The next level of a chain: half size (at least 1), each texel the box
// average of the 2x2 (or 2x1, 1x2) texels above it.
ImageLevel BoxHalve(const ImageLevel& level);

// Packs an A8R8G8B8 level into `format` (uncompressed formats), rows of
// width * BytesPerPixel bytes. False for a format it cannot write.
bool PackLevel(const ImageLevel& level, uint32_t format, std::vector<uint8_t>& out);

// Texels equal to `colorKey` (compared as whole A8R8G8B8 values) become
// transparent black.
void ApplyColorKey(ImageLevel& level, uint32_t colorKey);

}  // namespace d3dximg
