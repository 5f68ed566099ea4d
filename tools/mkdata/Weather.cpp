// The weather pictures: two snow flakes, the snow cloud, the lens flare's sun
// disc, glow and rings with the flare's script, and the two insects (soft
// round shapes of flat colour whose alpha falls off towards the rim); the
// grass tufts' atlas.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

// A disc of colour c whose alpha is `peak` at the centre, falling as
// (1 - r)^power to 0 at the rim; `ring` > 0 keeps only a band round that
// radius (0..1) of that half-width.
Image Blob(int size, Rgba c, float peak, float power, float ring = 0, float width = 0) {
    Image img(size, size, {c.r, c.g, c.b, 0});
    const float h = float(size) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) + 0.5f - h) / h, dy = (float(y) + 0.5f - h) / h;
            const float r = std::sqrt(dx * dx + dy * dy);
            float a = std::clamp(1.0f - r, 0.0f, 1.0f);
            if (ring > 0) a = std::clamp(1.0f - std::fabs(r - ring) / width, 0.0f, 1.0f);
            img.at(x, y).a = uint8_t(std::lround(255.0f * peak * std::pow(a, power)));
        }
    return img;
}

// The same with its colour multiplied by its alpha: additive sprites add the
// texture's colour whatever its alpha, so their rims must be black.
Image AdditiveBlob(int size, Rgba c, float peak, float power, float ring = 0, float width = 0) {
    Image img = Blob(size, c, peak, power, ring, width);
    for (Rgba& p : img.px) {
        p.r = uint8_t(p.r * p.a / 255);
        p.g = uint8_t(p.g * p.a / 255);
        p.b = uint8_t(p.b * p.a / 255);
    }
    return img;
}

// The grass tufts: a 2 x 2 atlas of 64-texel tiles. A cell draws two crossed
// quads, the first from the left column (u 0.01..0.49), the second from the
// right (0.51..0.99), and its flip picks the row (v 0.51..0.97 or
// 0.01..0.47), the quad's top edge at the smaller v. Each tile holds blades
// rooted at that bottom edge, opaque on a fully transparent ground, so the
// alpha test keys them out cleanly.
Image GrassTufts() {
    constexpr int kSize = 128, kTile = 64;
    Image img(kSize, kSize, {60, 110, 40, 0});
    for (int tile = 0; tile < 4; ++tile) {
        const int x0 = (tile & 1) * kTile, y0 = (tile >> 1) * kTile;
        const int root = y0 + int(0.47f * kSize) - 1, tip = y0 + 3;  // rows of the roots and the tallest tip
        for (int b = 0; b < 16; ++b) {
            const uint32_t seed = uint32_t(90 + tile);
            const float base = float(x0 + 4) + Hash01(b, 0, seed) * float(kTile - 8);
            const float height = float(root - tip) * (0.55f + 0.45f * Hash01(b, 1, seed));
            const float lean = (Hash01(b, 2, seed) - 0.5f) * 18.0f;
            const float width = 1.6f + 1.4f * Hash01(b, 3, seed);
            const float shade = Hash01(b, 4, seed);
            for (int y = root; y > root - int(height); --y) {
                const float t = float(root - y) / height;  // 0 at the root, 1 at the tip
                const float centre = base + lean * t * t, half = width * (1.0f - t) + 0.35f;
                for (int x = int(centre - half); x <= int(centre + half + 1); ++x) {
                    if (x < x0 + 1 || x > x0 + kTile - 2 || std::fabs(float(x) + 0.5f - centre) > half) continue;
                    const float g = 0.55f + 0.45f * t;
                    img.at(x, y) = {uint8_t(40 + 70 * t + 30 * shade), uint8_t(std::lround(200 * g)),
                                    uint8_t(30 + 20 * shade), 255};
                }
            }
        }
    }
    return img;
}

// A mesh named `name` with one material of that texture and no shine.
Mesh OneMaterialMesh(const char* name, const char* texture, uint32_t* material) {
    Mesh m;
    m.name = name;
    Material mat;
    mat.name = std::string(name) + "Material";
    mat.texture = texture;
    mat.specular[0] = mat.specular[1] = mat.specular[2] = 0;
    *material = m.AddMaterial(mat);
    return m;
}

// A box one unit on each side round its origin: a marker whose scale is the
// area it marks (the grass field, the snow clouds' centre).
Mesh Marker() {
    uint32_t id = 0;
    Mesh m = OneMaterialMesh("AreaMarker", "plaster.tga", &id);
    m.Box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, id);
    return m;
}

// Snow lying on the ground: white with a faint blue in its hollows.
Image SnowGround() {
    Image img(64, 64);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float n = Fractal(float(x) / 8, float(y) / 8, 8, 3, 71);
            img.at(x, y) = {uint8_t(205 + 45 * n), uint8_t(212 + 40 * n), uint8_t(230 + 25 * n), 255};
        }
    return img;
}

// The winter yard's ground: 16000 x 16000 round its origin in 1000-unit
// quads (the fog and lights work per vertex), one repeat of the snow per 512.
Mesh SnowGroundMesh() {
    uint32_t id = 0;
    Mesh m = OneMaterialMesh("SnowGround", "snow_ground.tga", &id);
    constexpr float kHalf = 8000, kQuad = 1000, kRepeat = 512;
    for (float x0 = -kHalf; x0 < kHalf; x0 += kQuad)
        for (float z0 = -kHalf; z0 < kHalf; z0 += kQuad) {
            const float x1 = x0 + kQuad, z1 = z0 + kQuad;
            const float uv[8] = {x0 / kRepeat, z1 / kRepeat, x1 / kRepeat, z1 / kRepeat,
                                 x1 / kRepeat, z0 / kRepeat, x0 / kRepeat, z0 / kRepeat};
            m.Quad({x0, 0, z1}, {x1, 0, z1}, {x1, 0, z0}, {x0, 0, z0}, {0, 1, 0}, uv, id);
        }
    return m;
}

}  // namespace

void MakeWeather() {
    const std::string t = "textures\\sprites\\";
    // Flakes: a bright core inside a soft edge (layer 0 sharper than layer 1).
    WriteOut(t + "spr_snowflake1.tga", EncodeTga(Blob(16, {255, 255, 255, 0}, 1.0f, 0.5f), 32, false));
    WriteOut(t + "spr_snowflake2.tga", EncodeTga(Blob(16, {240, 244, 255, 0}, 1.0f, 0.8f), 32, false));
    // The cloud: a wide grey-white puff, half transparent at its heart.
    WriteOut(t + "spr_chmura_sniegu0.tga", EncodeTga(Blob(64, {232, 236, 244, 0}, 0.55f, 1.0f), 32, false));
    // The flare: the sun disc, the glow round it and three kinds of ring, all
    // drawn additively.
    WriteOut(t + "flare_sun.tga", EncodeTga(AdditiveBlob(64, {255, 250, 230, 0}, 1.0f, 0.35f), 32, false));
    WriteOut(t + "flare_glow.tga", EncodeTga(AdditiveBlob(128, {255, 220, 160, 0}, 0.9f, 2.0f), 32, false));
    WriteOut(t + "flare_ring.tga", EncodeTga(AdditiveBlob(64, {160, 200, 255, 0}, 1.0f, 1.0f, 0.8f, 0.15f), 32, false));
    WriteOut(t + "flare_dot.tga", EncodeTga(AdditiveBlob(32, {200, 255, 200, 0}, 1.0f, 1.5f), 32, false));
    WriteOut(t + "flare_hex.tga", EncodeTga(AdditiveBlob(32, {255, 180, 220, 0}, 0.8f, 0.7f), 32, false));

    // The insects over the grass: a bee (amber) and a dandelion seed (white).
    WriteOut(t + "spr_pszczola_00.tga", EncodeTga(Blob(16, {230, 170, 40, 0}, 1.0f, 0.3f), 32, false));
    WriteOut(t + "spr_dmuchawiec_00.tga", EncodeTga(Blob(16, {250, 250, 245, 0}, 0.9f, 0.6f), 32, false));

    WriteOut("textures\\courtyard\\grass_tufts.tga", EncodeTga(GrassTufts(), 32, true));
    WriteOut("models\\courtyard\\marker.x", EncodeX(Marker(), false));
    WriteOut("textures\\courtyard\\snow_ground.tga", EncodeTga(SnowGround(), 24, false));
    WriteOut("models\\courtyard\\ground_snow.x", EncodeX(SnowGroundMesh(), true));

    // The script: eleven elements of five lines (texture, brightness, offset
    // on the flare line, size in 128-unit steps, additive). Element 3 is the
    // sun disc, 10 the glow round the sun, the others rings along the line.
    struct Element {
        const char* texture;
        float brightness, offset, size;
        int additive;
    };
    static const Element kElements[11] = {
        {"flare_dot.tga", 0.35f, 6.0f, 0.03f, 1},   {"flare_ring.tga", 0.3f, 3.5f, 0.06f, 1},
        {"flare_hex.tga", 0.4f, 1.5f, 0.025f, 1},   {"flare_sun.tga", 1.0f, 0.0f, 0.05f, 1},
        {"flare_hex.tga", 0.3f, 4.0f, 0.02f, 1},    {"flare_dot.tga", 0.45f, 7.0f, 0.015f, 1},
        {"flare_ring.tga", 0.25f, 10.0f, 0.045f, 1}, {"flare_hex.tga", 0.35f, 13.0f, 0.03f, 1},
        {"flare_dot.tga", 0.5f, 16.0f, 0.02f, 1},   {"flare_ring.tga", 0.3f, 20.0f, 0.075f, 1},
        {"flare_glow.tga", 0.9f, 0.0f, 0.12f, 1},
    };
    std::string script;
    for (const Element& e : kElements) {
        char block[128];
        std::snprintf(block, sizeof block, "%s\r\n%.2f\r\n%.1f\r\n%.2f\r\n%d\r\n", e.texture, double(e.brightness),
                      double(e.offset), double(e.size), e.additive);
        script += block;
    }
    WriteOut("scripts\\cs\\lensflare.txt", script);
}

}  // namespace mkdata
