// The player's standing body and the climbing corner of the sample yard:
//   prefabs\special\hero.x      the standing body: a box 32 x 128 x 32 round
//                               its middle (never drawn: its box is what the
//                               player's collision moves)
//   models\courtyard\steps.x    against the west wall, origin at the wall's
//                               foot: a platform 80 high (x 0..120), then four
//                               steps down of 16 each, 40 deep (x 120..280),
//                               all 160 wide (z -80..80); beside them a block
//                               24 high (x 200..260, z 120..180)
//   models\courtyard\ramps.x    the same origin: two slopes up to the
//                               platform's sides, one with normal y 0.8 from
//                               z -186.67 to -80, one with normal y 0.6 from
//                               z 140 to 80
#include <cmath>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

Material Plain(const char* name, const char* texture) {
    Material m;
    m.name = name;
    m.texture = texture;
    m.power = 4;
    return m;
}

Mesh Hero() {
    Mesh m;
    m.name = "HeroBody";
    const uint32_t mat = m.AddMaterial(Plain("HeroBody", "plaster.tga"));
    m.Box({-16, -64, -16}, {16, 64, 16}, mat);
    return m;
}

Mesh Steps() {
    Mesh m;
    m.name = "CourtyardSteps";
    const uint32_t stone = m.AddMaterial(Plain("Steps", "plaster.tga"));
    m.Box({0, 0, -80}, {120, 80, 80}, stone, 64);
    for (int k = 1; k <= 4; ++k) {
        const float x0 = 120 + 40 * float(4 - k);
        m.Box({x0, 0, -80}, {x0 + 40, 16 * float(k), 80}, stone, 64);
    }
    m.Box({200, 0, 120}, {260, 24, 180}, stone, 64);
    return m;
}

// A wedge over x 0..120 rising from the ground at z = foot to 80 at z = top.
void Wedge(Mesh& m, float foot, float top, uint32_t mat) {
    const float h = 80, rise = top > foot ? 1.0f : -1.0f;
    const Vec3 n = Normalize({0, std::fabs(top - foot), -rise * h});
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    m.Quad({0, 0, foot}, {120, 0, foot}, {120, h, top}, {0, h, top}, n, uv, mat);
    for (float x : {0.0f, 120.0f}) {
        const Vec3 side{x == 0 ? -1.0f : 1.0f, 0, 0};
        m.Tri({{x, 0, foot}, side, 0, 0}, {{x, 0, top}, side, 1, 0}, {{x, h, top}, side, 1, 1}, mat);
    }
}

Mesh Ramps() {
    Mesh m;
    m.name = "CourtyardRamps";
    const uint32_t planks = m.AddMaterial(Plain("Ramps", "planks.tga"));
    // Normal y 0.8: 80 up over 80 x 0.8 / 0.6 = 106.67; y 0.6: over 60.
    Wedge(m, -80 - 80 * 0.8f / 0.6f, -80, planks);
    Wedge(m, 80 + 80 * 0.6f / 0.8f, 80, planks);
    return m;
}

}  // namespace

void MakeCollisionMeshes() {
    WriteOut("prefabs\\special\\hero.x", EncodeX(Hero(), false));
    WriteOut("models\\courtyard\\steps.x", EncodeX(Steps(), false));
    WriteOut("models\\courtyard\\ramps.x", EncodeX(Ramps(), false));
}

}  // namespace mkdata
