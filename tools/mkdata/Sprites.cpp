// The sprite pictures and their ".spr" files: the crosshair, the far-tree
// billboard that stands in for the courtyard trees at a distance, and the
// lamps' halo. Flat colours inside sharp alpha edges, so that what a test
// sees of a billboard can be computed from the texel colours alone.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

// The crosshair: four thin white bars around an empty centre.
Image Crosshair() {
    Image img(32, 32, {255, 255, 255, 0});
    for (int i = 0; i < 32; ++i) {
        const bool bar = i < 12 || i > 19;
        if (!bar) continue;
        for (int w = 15; w <= 16; ++w) {
            img.at(w, i).a = 255;
            img.at(i, w).a = 255;
        }
    }
    return img;
}

// The tree from the side, as the tree mesh stands: a trunk 36 units wide and
// 240 high under a crown 220 wide centred 300 up, 132 high either way (the
// picture covers the mesh's box, 220 x 432 units, in 64 x 128 texels).
Image TreeFar() {
    constexpr int w = 64, h = 128;
    constexpr float unitsX = 220.0f / w, unitsY = 432.0f / h;
    Image img(w, h, {0, 0, 0, 0});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float ux = (float(x) + 0.5f) * unitsX - 110.0f;  // across, from the axis
            const float uy = 432.0f - (float(y) + 0.5f) * unitsY;  // up, from the foot
            const float cx = ux / 110.0f, cy = (uy - 300.0f) / 132.0f;
            if (cx * cx + cy * cy <= 1.0f) img.at(x, y) = {64, 128, 48, 255};
            else if (std::fabs(ux) <= 18.0f && uy <= 240.0f) img.at(x, y) = {112, 80, 48, 255};
        }
    return img;
}

// A lamp's halo: a warm glow that fades to nothing at its rim.
Image Halo() {
    Image img(64, 64, {255, 236, 190, 0});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float dx = (float(x) - 31.5f) / 31.5f, dy = (float(y) - 31.5f) / 31.5f;
            const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            img.at(x, y).a = uint8_t(255.0f * a * a);
        }
    return img;
}

}  // namespace

void MakeSprites() {
    const std::string t = "textures\\sprites\\";
    WriteOut(t + "celownik.tga", EncodeTga(Crosshair(), 32, false));
    WriteOut(t + "tree_far.tga", EncodeTga(TreeFar(), 32, true));
    WriteOut(t + "halo.tga", EncodeTga(Halo(), 32, false));
    WriteOut(t + "tree.spr", std::string("// the far billboard of the courtyard trees\r\ntexture tree_far.tga\r\n"));
    WriteOut(t + "halo.spr", std::string("// a lamp's halo\r\ntexture halo.tga\r\n"));
}

}  // namespace mkdata
