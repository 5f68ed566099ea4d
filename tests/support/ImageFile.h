#pragma once
// Reading a picture file (a screenshot, a texture) into its top level of
// 32-bit pixels, for tests that compare what was drawn. Header-only: it
// needs the image decoder of platform_d3dx, which the support library does
// not link.
#include <fstream>
#include <sstream>
#include <string>

#include "platform/d3dx/ImageDecode.h"

namespace testsupport {

inline bool DecodeImageFile(const std::string& path, d3dximg::ImageLevel& out) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string bytes = ss.str();
    d3dximg::Image img;
    std::string error;
    if (!d3dximg::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), img, error) ||
        img.levels.empty())
        return false;
    out = img.levels[0];
    return true;
}

}  // namespace testsupport
