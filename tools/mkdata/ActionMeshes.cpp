// The sample level's moving parts: a door leaf that swings open, a lift that
// rises and the box around the player's start that sets them off, with the
// two waves they play.
//   models\courtyard\door.x      a painted leaf 160 wide, 280 high and 12 thick,
//                                its origin on the hinge (east) edge at the
//                                ground, its face towards +z
//   models\courtyard\lift.x      a steel platform 240 x 30 x 240, its origin at
//                                the middle of its underside
//   models\courtyard\trigger.x   a box 240 on each side around its origin
//   sounds\courtyard\door_open.wav  a creak: a falling tone with a rasp
//   sounds\courtyard\lift.wav       a motor: a low buzz that swells
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

constexpr double kTwoPi = 6.283185307179586;

Material Plain(const char* name, const char* texture, float r, float g, float b) {
    Material m;
    m.name = name;
    m.texture = texture;
    m.diffuse[0] = r, m.diffuse[1] = g, m.diffuse[2] = b;
    return m;
}

// A flat paint of `base` with a little seeded grain, so that the colour
// tells the part apart from the bricks, plaster and grass around it.
Image Paint(Rgba base, uint32_t seed) {
    Image img(64, 64);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float f = 0.9f + 0.2f * Hash01(x, y, seed);
            img.at(x, y) = {uint8_t(std::min(255.0f, base.r * f)), uint8_t(std::min(255.0f, base.g * f)),
                            uint8_t(std::min(255.0f, base.b * f)), 255};
        }
    return img;
}

Mesh Door() {
    Mesh m;
    m.name = "DoorLeaf";
    const uint32_t paint = m.AddMaterial(Plain("DoorPaint", "door_paint.tga", 1, 1, 1));
    m.Box({-160, 0, -6}, {0, 280, 6}, paint);
    return m;
}

Mesh Lift() {
    Mesh m;
    m.name = "LiftPlatform";
    const uint32_t steel = m.AddMaterial(Plain("LiftSteel", "lift_steel.tga", 1, 1, 1));
    m.Box({-120, 0, -120}, {120, 30, 120}, steel);
    return m;
}

Mesh Trigger() {
    Mesh m;
    m.name = "StartTrigger";
    const uint32_t mat = m.AddMaterial(Plain("Trigger", "plaster.tga", 1, 1, 1));
    m.Box({-120, -120, -120}, {120, 120, 120}, mat);
    return m;
}

}  // namespace

void MakeActionMeshes() {
    WriteOut("models\\courtyard\\door.x", EncodeX(Door(), false));
    WriteOut("models\\courtyard\\lift.x", EncodeX(Lift(), false));
    WriteOut("models\\courtyard\\trigger.x", EncodeX(Trigger(), false));
    WriteOut("textures\\courtyard\\door_paint.tga", EncodeTga(Paint({40, 150, 60, 255}, 71), 24, false));
    WriteOut("textures\\courtyard\\lift_steel.tga", EncodeTga(Paint({50, 90, 220, 255}, 72), 24, false));

    const uint32_t rate = 22050;
    {
        // 1.2 s: a tone falling from 420 to 260 Hz, rasped by a 35 Hz pulse.
        std::vector<float> s(rate * 12 / 10);
        double phase = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / rate;
            phase += kTwoPi * (420 - 133 * t) / rate;
            const double rasp = 0.5 + 0.5 * std::sin(kTwoPi * 35 * t);
            s[i] = float(0.6 * std::sin(phase) * rasp * std::exp(-1.2 * t));
        }
        WriteOut("sounds\\courtyard\\door_open.wav", WaveFile(1, rate, 16, s));
    }
    {
        // 2 s: 60 Hz with odd overtones, swelling in and out.
        std::vector<float> s(rate * 2);
        for (size_t i = 0; i < s.size(); ++i) {
            const double t = double(i) / rate;
            const double swell = std::sin(kTwoPi * 0.25 * t);
            s[i] = float(swell * (0.4 * std::sin(kTwoPi * 60 * t) + 0.15 * std::sin(kTwoPi * 180 * t) +
                                  0.08 * std::sin(kTwoPi * 300 * t)));
        }
        WriteOut("sounds\\courtyard\\lift.wav", WaveFile(1, rate, 16, s));
    }
}

}  // namespace mkdata
