// Procedural textures of the sample level and the 2-D pictures (console
// background, loading screens). Sizes are small powers of two; the formats
// vary on purpose so that every loader path of the game sees real files:
// TGA 24/32-bit plain and run-length, DDS DXT5 with mips and plain A8R8G8B8.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

// Clamping comes before the cast because converting a float outside 0..255 to uint8_t is
// undefined. The cast drops the fraction, so 77.5 becomes 77.
uint8_t Clamp8(float v) { return uint8_t(std::clamp(v, 0.0f, 255.0f)); }

Rgba Mix(Rgba a, Rgba b, float t) {
    return {Clamp8(a.r + (b.r - a.r) * t), Clamp8(a.g + (b.g - a.g) * t), Clamp8(a.b + (b.b - a.b) * t),
            Clamp8(a.a + (b.a - a.a) * t)};
}

// Alpha is kept as it is, so shading cannot open holes in a picture. A factor above 1 brightens
// until a channel stops at 255.
Rgba Shade(Rgba c, float f) { return {Clamp8(c.r * f), Clamp8(c.g * f), Clamp8(c.b * f), c.a}; }

Image Bricks() {
    Image img(128, 128);
    const int bw = 32, bh = 16, mortar = 2;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const int row = y / bh;
            // Odd rows shift by half a brick. The wrap makes the brick cut by the right edge
            // continue at the left: in row 1, x = 120 gives 136 % 128 = 8, so column 0, the same
            // as x = 0.
            const int xs = (x + (row % 2) * (bw / 2)) % img.w;
            const int col = xs / bw;
            // The joint takes the top two rows and left two columns of each 32 x 16 cell, leaving
            // a 30 x 14 brick face.
            const bool joint = (y % bh) < mortar || (xs % bw) < mortar;
            const float grain = Fractal(float(x) / 8, float(y) / 8, 16, 3, 11);
            Rgba c;
            if (joint) {
                c = Shade({170, 165, 150, 255}, 0.8f + 0.3f * grain);
            } else {
                // Hashed from the brick's cell, not the texel, so a whole brick has one tone and
                // only the grain varies inside it.
                const float tone = Hash01(col, row, 7);
                c = Shade(Mix({150, 62, 40, 255}, {120, 70, 52, 255}, tone), 0.75f + 0.45f * grain);
            }
            img.at(x, y) = c;
        }
    return img;
}

// CrateTop and CrateMark sample this picture too, so a change here alters three textures.
Image Planks() {
    Image img(128, 128);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const int plank = y / 32;
            // A sine along x, about 18 texels a wave, bent by noise and moved into 0..1 for Mix.
            // The plank number goes into the seed so that neighbouring planks get different grain.
            const float ring = 0.5f + 0.5f * std::sin(float(x) * 0.35f + 6 * Fractal(float(x) / 16, float(y) / 4, 8, 2, 21 + plank));
            const bool gap = (y % 32) < 2;
            Rgba c = Shade(Mix({160, 110, 60, 255}, {120, 80, 40, 255}, ring), 0.85f + 0.3f * Hash01(plank, 0, 5));
            if (gap) c = {50, 35, 20, 255};
            // A nail head near both ends of each plank.
            const int ny = plank * 32 + 16;
            // Each head is 3 x 3 texels, centred at x = 8 and its mirror 119. At 16 rows into the
            // plank it stays clear of the gap.
            if ((std::abs(x - 8) < 2 || std::abs(x - 119) < 2) && std::abs(y - ny) < 2) c = {60, 60, 64, 255};
            img.at(x, y) = c;
        }
    return img;
}

Image Roof() {
    Image img(128, 128);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const int row = y / 16;
            const int xs = (x + (row % 2) * 8) % img.w;
            // Brightness climbs down each row of tiles, from 0.6 at the top to about 1.07 at the
            // bottom, which reads as the shadow of the row above.
            const float edge = float(y % 16) / 16.0f;
            const float tone = Hash01(xs / 16, row, 31);
            Rgba c = Shade(Mix({140, 50, 35, 255}, {100, 40, 30, 255}, tone), 0.6f + 0.5f * edge);
            // Darkens the first column of each tile as a seam; xs already holds the half-tile
            // shift, so the seams are staggered.
            if (xs % 16 == 0) c = Shade(c, 0.6f);
            img.at(x, y) = c;
        }
    return img;
}

Image Plaster() {
    Image img(128, 128);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float n = Fractal(float(x) / 16, float(y) / 16, 8, 4, 41);
            // Quantised a little so that the run-length file has runs to find.
            const float q = std::floor(n * 12) / 12;
            // Noise of 0.50 and 0.58 both floor to 6/12, giving a factor of 0.9 and red 193 for
            // both. Neighbouring steps differ by 0.025 in brightness.
            img.at(x, y) = Shade({215, 205, 180, 255}, 0.75f + 0.3f * q);
        }
    return img;
}

Image Ground() {
    Image img(128, 128);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            // The broad noise chooses between grass and earth, the finer one below only the
            // brightness. Separate seeds keep the two patterns from following each other.
            const float n = Fractal(float(x) / 16, float(y) / 16, 8, 4, 51);
            const float d = Fractal(float(x) / 4, float(y) / 4, 32, 2, 52);
            img.at(x, y) = Shade(Mix({85, 120, 50, 255}, {120, 100, 65, 255}, n), 0.7f + 0.4f * d);
        }
    return img;
}

Image Sky() {
    // Zenith at the top row, horizon haze at the bottom; u is constant.
    Image img(32, 128);
    for (int y = 0; y < img.h; ++y) {
        // Dividing by h - 1 lets the last row reach the horizon colour exactly. Squaring t below
        // holds the zenith colour longer: halfway down only about a quarter of the haze is mixed
        // in.
        const float t = float(y) / float(img.h - 1);
        const Rgba c = Mix({40, 80, 170, 255}, {190, 210, 235, 255}, t * t);
        for (int x = 0; x < img.w; ++x) img.at(x, y) = c;
    }
    return img;
}

Image Glass() {
    Image img(64, 64);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const bool frame = x < 3 || y < 3 || x >= 61 || y >= 61;
            // A diagonal band centred on x - y = 10, fading to 0 six texels to either side.
            const float streak = std::clamp(1.0f - std::fabs(float(x - y) - 10.0f) / 6.0f, 0.0f, 1.0f);
            // Pane alpha runs from 70 to 130 with the streak, while the frame is opaque.
            Rgba c = frame ? Rgba{70, 60, 50, 255} : Rgba{170, 200, 215, uint8_t(70 + 60 * streak)};
            // The highlight carries the pane's own alpha, so Mix changes the colour and leaves the
            // transparency set above.
            if (!frame) c = Mix(c, {240, 250, 255, c.a}, streak * 0.6f);
            img.at(x, y) = c;
        }
    return img;
}

Image Bark() {
    Image img(64, 128);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            // y is divided by eight times as much as x, which stretches the noise into upright
            // ridges.
            const float n = Fractal(float(x) / 4, float(y) / 32, 16, 3, 61);
            const float q = std::floor(n * 8) / 8;
            img.at(x, y) = Shade({95, 70, 45, 255}, 0.55f + 0.6f * q);
        }
    return img;
}

Image Leaves() {
    Image img(128, 128);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const float n = Fractal(float(x) / 8, float(y) / 8, 16, 3, 71);
            const bool hole = n < 0.38f;  // see-through gaps between the leaves
            const Rgba c = Shade(Mix({40, 95, 30, 255}, {90, 140, 40, 255}, n), 0.8f + 0.3f * Hash01(x / 4, y / 4, 72));
            // Gaps keep a dark green under their zero alpha, so texture filtering at a leaf's edge
            // blends towards green and not black.
            img.at(x, y) = hole ? Rgba{30, 60, 20, 0} : c;
        }
    return img;
}

Image CrateTop() {
    Image img = Planks();
    Image out(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Swapping x and y turns the boards by a quarter; doubling takes every second texel,
            // 126 at most.
            Rgba c = img.at(y * 2 % 128, x * 2 % 128);  // planks across
            if (x < 4 || y < 4 || x >= 60 || y >= 60) c = {90, 60, 30, 255};
            out.at(x, y) = c;
        }
    return out;
}

Image CrateMark() {
    // The front of the marked crate: planks with a painted ring and cross.
    Image planks = Planks();
    Image out(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            Rgba c = planks.at(x * 2 % 128, y * 2 % 128);
            // The centre lies between texels 31 and 32, which keeps the mark symmetrical.
            const float dx = float(x) - 31.5f, dy = float(y) - 31.5f;
            const float r = std::sqrt(dx * dx + dy * dy);
            // The cross's arms are four texels wide and run to radius 20, past the ring's inner
            // edge at 18, so no gap shows between them.
            if ((r > 18 && r < 23) || (std::fabs(dx) < 2.5f && r < 20) || (std::fabs(dy) < 2.5f && r < 20))
                c = {230, 200, 40, 255};
            out.at(x, y) = c;
        }
    return out;
}

Image Metal() {
    Image img(64, 64);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            // Here y changes the noise faster than x, so the streaks lie across the picture.
            const float n = Fractal(float(x) / 8, float(y) / 2, 8, 3, 81);
            Rgba c = Shade({90, 110, 95, 255}, 0.7f + 0.35f * n);
            if (y % 32 < 3) c = {60, 60, 60, 255};  // hoops
            img.at(x, y) = c;
        }
    return img;
}

Image Brass() {
    Image img(32, 32);
    // Half a sine wave across the width, 0.7 at the side columns and about 1.2 in the middle,
    // shades the flat picture like a cylinder.
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            img.at(x, y) = Shade({200, 160, 60, 255}, 0.7f + 0.5f * std::sin(float(x) / 31.0f * 3.14159f));
    return img;
}

Image Rocket() {
    Image img(64, 32);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            Rgba c = Shade({80, 90, 60, 255}, 0.75f + 0.3f * std::sin(float(x) / 63.0f * 3.14159f));
            if (y < 4) c = {150, 40, 30, 255};
            img.at(x, y) = c;
        }
    return img;
}

// A round soft blob with a colour, the shape of blood, splashes and flashes.
Image Blob(int size, Rgba colour, uint32_t seed, float softness, float lumpiness) {
    Image img(size, size, {colour.r, colour.g, colour.b, 0});
    // Serves as both centre and radius (15.5 for size 32), so size must be above 1 or the
    // divisions below are by zero.
    const float c = float(size - 1) * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = (float(x) - c) / c, dy = (float(y) - c) / c;
            const float ang = std::atan2(dy, dx);
            // The radius shrinks by an amount that depends on direction, which makes the rim
            // uneven.
            const float lump = 1.0f - lumpiness * ValueNoise((ang + 3.14159f) * 2.0f, 0.5f, 13, seed);
            // A smaller lump raises r and so pulls the rim inwards. The 0.2 floor keeps the
            // divisor away from zero when lumpiness is high.
            const float r = std::sqrt(dx * dx + dy * dy) / std::max(0.2f, lump);
            // Opaque up to r = 1 - softness, then a straight fall to 0 at r = 1: with softness
            // 0.35, r = 0.825 gives half alpha. softness must be above 0.
            const float a = std::clamp((1.0f - r) / softness, 0.0f, 1.0f);
            img.at(x, y) = {colour.r, colour.g, colour.b, Clamp8(255 * a)};
        }
    return img;
}

Image Streak() {
    Image img(64, 16, {255, 240, 200, 0});
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            // The trail is clear at the left end and strongest at the right. fy is squared to thin
            // it towards the top and bottom rows.
            const float fy = 1.0f - std::fabs(float(y) - 7.5f) / 7.5f, fx = float(x) / 63.0f;
            img.at(x, y).a = Clamp8(255 * fy * fy * fx);
        }
    return img;
}

Image Flash(int frame) {
    Image img(32, 32, {255, 220, 120, 0});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
            const float r = std::sqrt(dx * dx + dy * dy) / 15.5f;
            const float ang = std::atan2(dy, dx) + float(frame) * 0.4f;
            // The absolute cosine of three times the angle peaks six times a turn, giving six
            // points whose reach varies from 0.55 to 1.
            const float star = 0.55f + 0.45f * std::fabs(std::cos(ang * 3));
            // The factor 1.6 overdrives the alpha, so texels at least 0.625 inside the star's edge
            // are fully opaque; Clamp8 absorbs the excess.
            img.at(x, y).a = Clamp8(255 * std::clamp(star - r, 0.0f, 1.0f) * 1.6f);
        }
    return img;
}

Image ProgressBar() {
    Image img(64, 16);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            // Dividing by 8, not 7.5, leaves the outermost rows at 0.0625 instead of 0.
            const float t = 1.0f - std::fabs(float(y) - 7.5f) / 8.0f;
            img.at(x, y) = Shade({200, 170, 70, 255}, 0.5f + 0.6f * t);
        }
    return img;
}

void Tga(const std::string& path, const Image& img, int bits, bool rle) { WriteOut(path, EncodeTga(img, bits, rle)); }

}  // namespace

void MakeTextures() {
    const std::string t = "textures\\courtyard\\";
    Tga(t + "bricks.tga", Bricks(), 24, false);
    Tga(t + "planks.tga", Planks(), 24, true);
    Tga(t + "roof.tga", Roof(), 24, false);
    Tga(t + "plaster.tga", Plaster(), 24, true);
    WriteOut(t + "ground.dds", EncodeDdsDxt5(Ground()));
    // Glass and leaves need 32 bits because their pictures carry transparency in the alpha
    // channel.
    Tga(t + "glass.tga", Glass(), 32, false);
    Tga(t + "bark.tga", Bark(), 24, true);
    Tga(t + "leaves.tga", Leaves(), 32, true);
    Tga(t + "crate_top.tga", CrateTop(), 24, false);
    Tga(t + "crate_mark.tga", CrateMark(), 32, true);
    WriteOut(t + "metal.dds", EncodeDdsDxt5(Metal()));
    WriteOut("textures\\sky\\sky.dds", EncodeDdsArgb(Sky()));
    Tga("textures\\weapons\\brass.tga", Brass(), 24, false);
    Tga("textures\\weapons\\rocket.tga", Rocket(), 24, true);
    Tga("textures\\hud\\hud_progress_bar.tga", ProgressBar(), 32, false);

    // Sprites of hits, blood and muzzle flashes.
    const std::string s = "textures\\sprites\\";
    const Rgba blood{120, 10, 8, 255};
    Tga(s + "spr_krew3_05.tga", Blob(32, blood, 305, 0.35f, 0.4f), 32, true);
    Tga(s + "spr_smuga.tga", Streak(), 32, false);
    for (int i = 0; i < 3; ++i) Tga(s + "spr_strzal" + std::to_string(i) + ".tga", Flash(i), 32, i % 2 == 1);
    // Frame 3 turns the star by 1.2 radians, about 0.15 past its own repeat of 1.05, so it does
    // not coincide with frame 0.
    Tga(s + "spr_strzal.tga", Flash(3), 32, false);
    for (int i = 0; i < 3; ++i)
        Tga(s + "spr_bryzg_maly" + std::to_string(i) + ".tga", Blob(16, {150, 20, 15, 255}, 400u + uint32_t(i), 0.5f, 0.6f),
            32, i % 2 == 0);
    for (int i = 1; i <= 4; ++i)
        Tga(s + "spr_krew_podloga" + std::to_string(i) + ".tga", Blob(32, {90, 8, 6, 255}, 500u + uint32_t(i), 0.2f, 0.5f),
            32, i % 2 == 1);
    // The number sets both seed and softness: picture 1 has 0.32, picture 11 has 0.52, so later
    // blobs have smaller solid cores and wider rims.
    for (int i = 1; i <= 11; ++i)
        Tga(s + "spr_krew" + std::to_string(i) + ".tga", Blob(32, blood, 600u + uint32_t(i), 0.3f + 0.02f * float(i), 0.5f),
            32, i % 2 == 0);
}

namespace {

Image Picture(int w, int h, Rgba top, Rgba bottom, uint32_t seed) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float n = Fractal(float(x) / 16, float(y) / 16, 16, 3, seed);
            // The gradient reaches `bottom` exactly on the last row, so h must be above 1.
            img.at(x, y) = Shade(Mix(top, bottom, float(y) / float(h - 1)), 0.8f + 0.3f * n);
        }
    return img;
}

// A simple silhouette of a walled yard across the lower part of a picture.
void Skyline(Image& img, Rgba c) {
    for (int x = 0; x < img.w; ++x) {
        // Every other group of six columns rises by h / 40, forming battlements: at height 192 the
        // wall top alternates between rows 140 and 144.
        const int wall = img.h * 3 / 4 - ((x / 6) % 2 ? 0 : img.h / 40);
        // The ridge stands midway between the house's sides, and the roof drops one row per two
        // columns. Outside the house the value is img.h, so the wall wins the min below.
        const int house = (x > img.w / 5 && x < img.w / 2) ? img.h / 2 + std::abs(x - img.w * 7 / 20) / 2 : img.h;
        for (int y = std::min(wall, house); y < img.h; ++y) img.at(x, y) = c;
    }
}

}  // namespace

void MakePictures() {
    Image console = Picture(256, 128, {30, 34, 40, 255}, {12, 14, 18, 255}, 91);
    for (int x = 0; x < console.w; ++x) console.at(x, console.h - 1) = console.at(x, console.h - 2) = {160, 140, 80, 255};
    WriteOut("misc\\konsola.bmp", EncodeBmp(console));

    Image intro = Picture(256, 192, {70, 90, 130, 255}, {200, 170, 120, 255}, 92);
    // Skyline paints over the finished gradient, so it has to follow Picture.
    Skyline(intro, {35, 30, 30, 255});
    WriteOut("misc\\loading\\loading_intro\\loading_intro.bmp", EncodeBmp(intro));

    // The ten stages of a level's loading screen, each a little further on.
    for (int i = 0; i < 10; ++i) {
        const float t = float(i) / 9.0f;
        Image pic = Picture(128, 96, Mix({60, 70, 110, 255}, {120, 150, 200, 255}, t),
                            Mix({160, 110, 80, 255}, {210, 190, 140, 255}, t), 100u + uint32_t(i));
        Skyline(pic, {30, 28, 26, 255});
        // Drawn after Skyline, which would otherwise cover this row. The bar starts at 12 of 128
        // columns for stage 0 and fills the width at stage 9.
        for (int x = 0; x < int(float(pic.w) * (t * 0.9f + 0.1f)); ++x) pic.at(x, pic.h - 3) = {230, 200, 90, 255};
        WriteOut("misc\\briefing\\" + std::to_string(i) + ".bmp", EncodeBmp(pic));
    }
}

}  // namespace mkdata
