// The sample level's light-ray caster:
//   models\courtyard\window_frame.x  a square window frame, 160 across with a
//                                    100 opening, its face turned to the sun
//                                    of "worlds\courtyard.w" (sky light pitch
//                                    50, rotation -120), origin at its middle
// The world file gives it a light ray: quads from its outline, as the sun
// sees it, running away from the sun.
#include <cmath>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

// The direction the sky light travels for a pitch and rotation in degrees
// (the world reader's yaw-pitch forward axis).
Vec3 SkyDirection(float pitchDeg, float rotationDeg) {
    const float p = pitchDeg * 3.14159265f / 180, r = rotationDeg * 3.14159265f / 180;
    return {std::sin(r) * std::cos(p), -std::sin(p), std::cos(r) * std::cos(p)};
}

Mesh WindowFrame() {
    Mesh m;
    m.name = "WindowFrame";
    Material wood;
    wood.name = "FrameWood";
    wood.texture = "planks.tga";
    const uint32_t mat = m.AddMaterial(wood);
    // The frame's face looks at the sun; its sides run level and across.
    const Vec3 n = SkyDirection(50, -120) * -1.0f;
    const Vec3 side = Normalize(Cross({0, 1, 0}, n));
    const Vec3 up = Cross(n, side);
    const float outer = 80, inner = 50;
    auto at = [&](float s, float u) { return side * s + up * u; };
    // The outer corners 0-3 and the inner ones 4-7, shared by the four bars so
    // that the outline is the two squares alone.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (float size : {outer, inner})
        for (const auto& c : corners) {
            Vertex v;
            v.p = at(c[0] * size, c[1] * size);
            v.n = n;
            v.u = 0.5f + c[0] * size / (2 * outer);
            v.v = 0.5f - c[1] * size / (2 * outer);
            m.verts.push_back(v);
        }
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
        // Clockwise as seen from the sun (the device's default culling).
        if (Dot(Cross(m.verts[b].p - m.verts[a].p, m.verts[c].p - m.verts[a].p), n) >= 0) m.faces.push_back({a, b, c});
        else m.faces.push_back({a, c, b});
        m.faceMat.push_back(mat);
    };
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t j = (i + 1) % 4;
        tri(i, j, 4 + j);
        tri(i, 4 + j, 4 + i);
    }
    return m;
}

}  // namespace

void MakeShadowMeshes() { WriteOut("models\\courtyard\\window_frame.x", EncodeX(WindowFrame(), false)); }

}  // namespace mkdata
