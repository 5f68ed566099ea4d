// Random bytes into the .dds reader: refused or decoded, never a read outside the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/d3dx/ImageDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    d3dximg::Image img;
    std::string err;
    if (d3dximg::DecodeDds(data, size, img, err)) {
        // Touch every level so that a wrong size shows up under the sanitizers.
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
