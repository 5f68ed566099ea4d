// The sample level's loose physics props and the pallet a crate rests on:
//   prefabs\courtyard\keg.x     an upright keg 48 wide and 70 high of eight
//                               red staves (a cylinder body)
//   prefabs\courtyard\ball.x    a yellow ball 40 across, a coarse one of 32
//                               faces (a sphere body)
//   prefabs\courtyard\plank.x   a plank 120 x 12 x 30, six faces of four
//                               vertices each: 24 split vertices that weld
//                               into its eight corners (a welded body)
//   prefabs\courtyard\pallet.x  a low pallet 160 x 12 x 160 of planks
//   textures\courtyard\keg.tga, ball.tga   their pictures
// Each is centred on its box by the mesh cache (a "prefabs" path).
#include <cmath>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

Material Flat(const char* name, const char* texture) {
    Material m;
    m.name = name;
    m.texture = texture;
    m.power = 6;
    return m;
}

// Red staves with two dark hoops.
Image KegPicture() {
    Image img(16, 16);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const bool hoop = y == 3 || y == 12;
            const float f = (x % 2 == 0) ? 0.7f : 0.9f + 0.1f * Hash01(x, y / 2, 71);
            img.at(x, y) = hoop ? Rgba{40, 36, 34, 255}
                                : Rgba{uint8_t(200 * f), uint8_t(48 * f), uint8_t(36 * f), 255};
        }
    return img;
}

// Bright yellow with a blue band round the middle.
Image BallPicture() {
    Image img(64, 32);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x)
            img.at(x, y) = (y >= 14 && y < 18) ? Rgba{30, 60, 200, 255} : Rgba{240, 210, 30, 255};
    return img;
}

Mesh Keg() {
    Mesh m;
    m.name = "Keg";
    const uint32_t mat = m.AddMaterial(Flat("KegStaves", "keg.tga"));
    m.Cylinder({0, 0, 0}, 24, 70, 8, mat, true, true);
    return m;
}

Mesh Ball() {
    Mesh m;
    m.name = "Ball";
    const uint32_t mat = m.AddMaterial(Flat("BallSkin", "ball.tga"));
    m.Sphere({0, 0, 0}, 20, 4, 8, mat, false);
    return m;
}

Mesh Plank() {
    Mesh m;
    m.name = "Plank";
    const uint32_t mat = m.AddMaterial(Flat("PlankWood", "planks.tga"));
    m.Box({-60, -6, -15}, {60, 6, 15}, mat);
    return m;
}

Mesh Pallet() {
    Mesh m;
    m.name = "Pallet";
    const uint32_t mat = m.AddMaterial(Flat("PalletWood", "planks.tga"));
    m.Box({-80, -6, -80}, {80, 6, 80}, mat, 40);
    return m;
}

}  // namespace

void MakePhysicsMeshes() {
    WriteOut("prefabs\\courtyard\\keg.x", EncodeX(Keg(), true));
    WriteOut("prefabs\\courtyard\\ball.x", EncodeX(Ball(), true));
    WriteOut("prefabs\\courtyard\\plank.x", EncodeX(Plank(), false));
    WriteOut("prefabs\\courtyard\\pallet.x", EncodeX(Pallet(), true));
    WriteOut("textures\\courtyard\\keg.tga", EncodeTga(KegPicture(), 24, false));
    WriteOut("textures\\courtyard\\ball.tga", EncodeTga(BallPicture(), 24, true));
}

}  // namespace mkdata
