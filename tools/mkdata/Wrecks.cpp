// What the sample level's deaths leave and play: the wreck of a broken crate,
// its pale splinter texture, and the two death waves.
//   prefabs\courtyard\cratebroken.x    planks strewn 180 x 340 on the ground
//                                      with one splinter standing 80 high at
//                                      the back, so that its box centre (where
//                                      the mesh cache centres it) is the centre
//                                      of an 80-unit crate and the heap lies
//                                      on the ground under it
//   textures\courtyard\crate_splinters.tga   raw pale wood, far from the
//                                      planks' brown and the grass
//   sounds\courtyard\crate_break.wav   a crack: a noise burst that dies fast
//   sounds\courtyard\barrel_blast.wav  a blast: a low rumble under noise
#include <cmath>
#include <vector>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

Mesh CrateWreck() {
    Mesh m;
    m.name = "CrateWreck";
    Material wood;
    wood.name = "Splinters";
    wood.texture = "crate_splinters.tga";
    const uint32_t mat = m.AddMaterial(wood);
    // A flat heap, then planks lying across it, then the standing splinter.
    m.Box({-90, -40, -170}, {90, -34, 170}, mat);
    m.Box({-70, -34, -120}, {60, -28, -96}, mat);
    m.Box({-40, -34, 10}, {80, -29, 32}, mat);
    m.Box({-85, -34, 90}, {20, -30, 110}, mat);
    m.Box({-84, -34, -166}, {-70, 40, -154}, mat);
    return m;
}

Image Splinters() {
    Image img(64, 64);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float f = 0.92f + 0.16f * Hash01(x / 4, y, 91);
            img.at(x, y) = {uint8_t(std::fmin(255.0f, 240 * f)), uint8_t(std::fmin(255.0f, 226 * f)),
                            uint8_t(std::fmin(255.0f, 172 * f)), 255};
        }
    return img;
}

// Seeded noise of -1 .. 1 (the same on every run).
float Noise(size_t i, uint32_t seed) { return 2.0f * Hash01(int(i % 4096), int(i / 4096), seed) - 1.0f; }

}  // namespace

void MakeWrecks() {
    WriteOut("prefabs\\courtyard\\cratebroken.x", EncodeX(CrateWreck(), false));
    WriteOut("textures\\courtyard\\crate_splinters.tga", EncodeTga(Splinters(), 24, false));

    const uint32_t rate = 22050;
    {
        // 0.4 s: a noise burst falling away within a tenth of a second.
        std::vector<float> s(rate * 4 / 10);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / rate;
            s[i] = float(0.8 * Noise(i, 93) * std::exp(-30 * t));
        }
        WriteOut("sounds\\courtyard\\crate_break.wav", WaveFile(1, rate, 16, s));
    }
    {
        // 1.5 s: a 45 Hz rumble under a noise burst, both fading.
        std::vector<float> s(rate * 3 / 2);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / rate;
            const double rumble = 0.5 * std::sin(6.283185307179586 * 45 * t) * std::exp(-2 * t);
            s[i] = float(rumble + 0.4 * Noise(i, 94) * std::exp(-6 * t));
        }
        WriteOut("sounds\\courtyard\\barrel_blast.wav", WaveFile(1, rate, 16, s));
    }
}

}  // namespace mkdata
