// The weather pictures: two snow flakes, the snow cloud, the lens flare's sun
// disc, glow and rings with the flare's script, and the two insects. Soft round shapes of flat
// colour whose alpha falls off towards the rim.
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

}  // namespace

void MakeWeather() {
    const std::string t = "textures\\sprites\\";
    // Flakes: a bright core inside a soft edge (layer 0 sharper than layer 1).
    WriteOut(t + "spr_snowflake1.tga", EncodeTga(Blob(16, {255, 255, 255, 0}, 1.0f, 0.5f), 32, false));
    WriteOut(t + "spr_snowflake2.tga", EncodeTga(Blob(16, {240, 244, 255, 0}, 1.0f, 0.8f), 32, false));
    // The cloud: a wide grey-white puff, half transparent at its heart.
    WriteOut(t + "spr_chmura_sniegu0.tga", EncodeTga(Blob(64, {232, 236, 244, 0}, 0.55f, 1.0f), 32, false));
    // The flare: the sun disc, the glow round it and three kinds of ring.
    WriteOut(t + "flare_sun.tga", EncodeTga(Blob(64, {255, 250, 230, 0}, 1.0f, 0.35f), 32, false));
    WriteOut(t + "flare_glow.tga", EncodeTga(Blob(128, {255, 220, 160, 0}, 0.9f, 2.0f), 32, false));
    WriteOut(t + "flare_ring.tga", EncodeTga(Blob(64, {160, 200, 255, 0}, 1.0f, 1.0f, 0.8f, 0.15f), 32, false));
    WriteOut(t + "flare_dot.tga", EncodeTga(Blob(32, {200, 255, 200, 0}, 1.0f, 1.5f), 32, false));
    WriteOut(t + "flare_hex.tga", EncodeTga(Blob(32, {255, 180, 220, 0}, 0.8f, 0.7f), 32, false));

    // The insects over the grass: a bee (amber) and a dandelion seed (white).
    WriteOut(t + "spr_pszczola_00.tga", EncodeTga(Blob(16, {230, 170, 40, 0}, 1.0f, 0.3f), 32, false));
    WriteOut(t + "spr_dmuchawiec_00.tga", EncodeTga(Blob(16, {250, 250, 245, 0}, 0.9f, 0.6f), 32, false));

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
