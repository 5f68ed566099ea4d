#pragma once
// Shared body of the picture-reader fuzz targets: the bytes go through one
// decoder, then every decoded byte is touched (so a wrong size shows up under
// the sanitizers) and the header-only information reader runs too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3dx/ImageDecode.h"

using ImageDecoder = bool (*)(const uint8_t*, size_t, d3dximg::Image&, std::string&);

inline int FuzzOneImage(ImageDecoder decode, const uint8_t* data, size_t size) {
    d3dximg::Image img;
    std::string err;
    if (decode(data, size, img, err)) {
        unsigned sum = 0;
        for (const auto& level : img.levels)
            for (uint8_t b : level.bytes) sum += b;
        if (img.layout != d3dximg::FMT_A8R8G8B8 && !img.levels.empty()) {
            d3dximg::ImageLevel rgba = d3dximg::DecompressBlocks(img.levels[0], img.layout);
            sum += rgba.bytes.empty() ? 0 : rgba.bytes[0];
        }
        volatile unsigned sink = sum;
        (void)sink;
    }
    d3dximg::ImageInfo info;
    d3dximg::ReadImageInfo(data, size, info, err);
    return 0;
}
