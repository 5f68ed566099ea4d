// The courtyard's gun emplacement and what its decorative firing shows and
// plays:
//   models\courtyard\emplacement.x     a ring of sandbags 140 across and 30
//                                      high round a gun whose barrel points
//                                      along +z, its muzzle 60 ahead of the
//                                      origin and 40 up (the offsets of its
//                                      "shoot2_from_mesh" line)
//   textures\sprites\spr_wylot.tga     the muzzle flame, seen from the side:
//                                      hot at its foot, tapering upwards
//   textures\sprites\spr_dymek_1.tga   a soft grey puff of smoke
//   sounds\courtyard\mg.wav            one shot: a crack over a short thump
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

Mesh Emplacement() {
    Mesh m;
    m.name = "Emplacement";
    Material bags;
    bags.name = "Sandbags";
    bags.texture = "plaster.tga";
    bags.diffuse[0] = 0.75f, bags.diffuse[1] = 0.68f, bags.diffuse[2] = 0.5f;
    Material gun;
    gun.name = "Gun";
    gun.texture = "metal.dds";
    const uint32_t bag = m.AddMaterial(bags), steel = m.AddMaterial(gun);
    // Four walls of bags, open at the front for the barrel.
    m.Box({-70, 0, -70}, {70, 30, -50}, bag);
    m.Box({-70, 0, -50}, {-50, 30, 50}, bag);
    m.Box({50, 0, -50}, {70, 30, 50}, bag);
    m.Box({-70, 0, 50}, {-12, 30, 70}, bag);
    m.Box({12, 0, 50}, {70, 30, 70}, bag);
    // The gun on its post, the barrel out to the muzzle.
    m.Box({-3, 0, -3}, {3, 34, 3}, steel);
    m.Box({-6, 34, -20}, {6, 46, 12}, steel);
    m.Box({-2, 38, 12}, {2, 42, 60}, steel);
    return m;
}

uint8_t Byte(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

Image Flame() {
    Image img(32, 64, {255, 230, 150, 0});
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float up = float(img.h - 1 - y) / float(img.h - 1);  // 0 at the foot
            const float half = 0.5f * (1.0f - up) + 0.05f;
            const float dx = std::fabs(float(x) - 15.5f) / 16.0f;
            const float a = std::clamp(1.0f - dx / half, 0.0f, 1.0f) * (1.0f - 0.6f * up);
            img.at(x, y) = {255, Byte(200 + 55 * (1 - up)), Byte(90 + 120 * (1 - up)), Byte(255 * a)};
        }
    return img;
}

Image Puff() {
    Image img(32, 32, {150, 150, 145, 0});
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            const float r = std::sqrt(dx * dx + dy * dy) / 15.5f;
            const float n = 0.8f + 0.4f * Hash01(x / 3, y / 3, 211);
            img.at(x, y).a = Byte(200 * std::clamp(1.0f - r, 0.0f, 1.0f) * n);
        }
    return img;
}

std::vector<float> Shot() {
    const uint32_t rate = 22050;
    std::vector<float> s(rate / 8);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / rate;
        const double crack = (2.0 * Hash01(int(i % 4096), int(i / 4096), 212) - 1.0) * std::exp(-60 * t);
        const double thump = std::sin(6.283185307179586 * 90 * t) * std::exp(-25 * t);
        s[i] = float(0.6 * crack + 0.4 * thump);
    }
    return s;
}

}  // namespace

void MakeEmplacement() {
    WriteOut("models\\courtyard\\emplacement.x", EncodeX(Emplacement(), false));
    WriteOut("textures\\sprites\\spr_wylot.tga", EncodeTga(Flame(), 32, false));
    WriteOut("textures\\sprites\\spr_dymek_1.tga", EncodeTga(Puff(), 32, true));
    WriteOut("sounds\\courtyard\\mg.wav", WaveFile(1, 22050, 16, Shot()));
}

}  // namespace mkdata
