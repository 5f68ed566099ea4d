// The meshes of the sample level "worlds\courtyard.w" and the props the game
// preloads at every world start. Units are engine units (a wall is 300
// high); every mesh names its textures by file name only, since the game
// finds textures by name anywhere below its data folder.
//
// Meshes under "prefabs\" are centred on their box by the mesh cache, so they
// are authored around their own centre and placed by it in the world file;
// "models\" meshes keep their origin (the ground and the courtyard's walls
// are authored around the courtyard's centre at ground level).
#include <string>
#include <vector>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

Material Mat(const char* name, const char* texture, float shine = 4, float specular = 0.1f) {
    Material m;
    m.name = name;
    m.texture = texture;
    m.power = shine;
    m.specular[0] = m.specular[1] = m.specular[2] = specular;
    return m;
}

void Save(const std::string& path, const Mesh& m, bool binary) { WriteOut(path, EncodeX(m, binary)); }

// The widest cell of a face that the yard's lamps light.
constexpr float kLitCell = 50;

// Adds a grid on the ground plane: vertices at every pair of the lines,
// one quad per cell, the cells sharing their corners.
void GroundGrid(Mesh& m, const std::vector<float>& lines, uint32_t mat, bool skipMiddle) {
    const float tex = 256;
    const uint32_t n = uint32_t(lines.size()), base = uint32_t(m.verts.size());
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const float x = lines[i], z = lines[j];
            m.verts.push_back({{x, 0, z}, {0, 1, 0}, x / tex, -z / tex});
        }
    for (uint32_t j = 0; j + 1 < n; ++j)
        for (uint32_t i = 0; i + 1 < n; ++i) {
            if (skipMiddle && i == n / 2 - 1 && j == n / 2 - 1) continue;
            const uint32_t a = base + j * n + i, b = a + 1, c = a + n + 1, d = a + n;  // +x, then +z
            m.faces.push_back({a, d, c});  // wound as Quad winds a face looking up
            m.faces.push_back({a, c, b});
            m.faceMat.push_back(mat);
            m.faceMat.push_back(mat);
        }
}

Mesh Ground() {
    // 16000 x 16000 (out to the fog). The yard (800 either side of its
    // centre), where the lamps stand, in cells of 50: the device lights per
    // vertex, so a pool of light needs vertices. Around it cells of 1000 or
    // so, whose edges meet the yard's under the walls.
    Mesh m;
    m.name = "Ground";
    const uint32_t mat = m.AddMaterial(Mat("GroundGrass", "ground.dds", 2, 0));
    std::vector<float> yard, around;
    for (float x = -800; x <= 800; x += 50) yard.push_back(x);
    for (float x = -8000; x < -800; x += 1000) around.push_back(x);
    around.push_back(-800);
    around.push_back(800);
    for (float x = 1000; x <= 8000; x += 1000) around.push_back(x);
    GroundGrid(m, yard, mat, false);
    GroundGrid(m, around, mat, true);
    return m;
}

Mesh Walls() {
    // The yard is 1600 x 1600 inside; the walls are 40 thick and 300 high.
    // The south side (towards +z, where the default camera stands high up)
    // is a low wall with a gate 240 wide, so the yard can be seen over it.
    Mesh m;
    m.name = "CourtyardWalls";
    const uint32_t brick = m.AddMaterial(Mat("Brick", "bricks.tga"));
    const uint32_t cap = m.AddMaterial(Mat("WallCap", "plaster.tga"));
    const float h = 300, t = 40, in = 800, tex = 128;
    const unsigned noBottom = 4;
    const float low = 90;
    // `inner`: the face towards the yard (Box's face bit), which the lamps light.
    auto wall = [&](Vec3 lo, Vec3 hi, unsigned inner) {
        m.Box(lo, hi, brick, tex, false, noBottom | 8, kLitCell, inner);
        m.Box({lo.x - 4, hi.y, lo.z - 4}, {hi.x + 4, hi.y + 12, hi.z + 4}, cap, tex, false, 0);
    };
    wall({-in - t, 0, -in - t}, {in + t, h, -in}, 32);  // north
    wall({-in - t, 0, in}, {-120, low, in + t}, 16);     // south, west of the gate
    wall({120, 0, in}, {in + t, low, in + t}, 16);       // south, east of the gate
    wall({-in - t, 0, -in}, {-in, h, in}, 2);            // west
    wall({in, 0, -in}, {in + t, h, in}, 1);              // east
    return m;
}

Mesh House() {
    // A plastered house with a gabled roof; origin at the middle of its floor.
    Mesh m;
    m.name = "House";
    const uint32_t plaster = m.AddMaterial(Mat("HouseWall", "plaster.tga"));
    const uint32_t roof = m.AddMaterial(Mat("HouseRoof", "roof.tga"));
    const uint32_t door = m.AddMaterial(Mat("HouseDoor", "planks.tga", 8, 0.2f));
    const float w = 200, d = 150, h = 260, ridge = 400, over = 25, tex = 128;
    m.Box({-w, 0, -d}, {w, h, d}, plaster, tex, false, 4 | 8, kLitCell);
    // Door on the front (+z) wall, a little proud of it.
    const float duv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    m.Quad({-40, 160, d + 2}, {40, 160, d + 2}, {40, 0, d + 2}, {-40, 0, d + 2}, {0, 0, 1}, duv, door);
    // Roof: two slopes from the eaves to the ridge along x.
    const float ex = w + over, ez = d + over;
    const Vec3 nFront = Normalize({0, ez, ridge - h}), nBack = Normalize({0, ez, -(ridge - h)});
    const float ruv[8] = {0, 0, 3.5f, 0, 3.5f, 1.6f, 0, 1.6f};
    m.Quad({-ex, ridge, 0}, {ex, ridge, 0}, {ex, h, ez}, {-ex, h, ez}, nFront, ruv, roof);
    m.Quad({ex, ridge, 0}, {-ex, ridge, 0}, {-ex, h, -ez}, {ex, h, -ez}, nBack, ruv, roof);
    // Roof undersides, so the overhang is not see-through from below.
    m.Quad({-ex, ridge, 0}, {ex, ridge, 0}, {ex, h, ez}, {-ex, h, ez}, nFront * -1.0f, ruv, roof);
    m.Quad({ex, ridge, 0}, {-ex, ridge, 0}, {-ex, h, -ez}, {ex, h, -ez}, nBack * -1.0f, ruv, roof);
    // Gable ends.
    for (float sx : {-w, w}) {
        const Vec3 n{sx > 0 ? 1.0f : -1.0f, 0, 0};
        m.Tri({{sx, h, -d}, n, 0, 1}, {{sx, h, d}, n, 1, 1}, {{sx, ridge, 0}, n, 0.5f, 0}, plaster);
    }
    return m;
}

Mesh Crate() {
    Mesh m;
    m.name = "Crate";
    const uint32_t mat = m.AddMaterial(Mat("CratePlanks", "planks.tga", 8, 0.2f));
    m.Box({-40, -40, -40}, {40, 40, 40}, mat);
    return m;
}

Mesh MarkedCrate() {
    // One box, three materials: plank sides, a lid and a painted front.
    Mesh m;
    m.name = "MarkedCrate";
    const uint32_t sides = m.AddMaterial(Mat("MarkedSides", "planks.tga", 8, 0.2f));
    const uint32_t lid = m.AddMaterial(Mat("MarkedLid", "crate_top.tga", 8, 0.2f));
    const uint32_t front = m.AddMaterial(Mat("MarkedFront", "crate_mark.tga", 8, 0.2f));
    const Vec3 lo{-60, -60, -60}, hi{60, 60, 60};
    m.Box(lo, hi, sides, 0, false, 8 | 32);
    m.Box(lo, hi, lid, 0, false, 63 & ~8u);
    m.Box(lo, hi, front, 0, false, 63 & ~32u);
    return m;
}

Mesh Pane() {
    Mesh m;
    m.name = "WindowPane";
    Material glass = Mat("Glass", "glass.tga", 40, 0.8f);
    glass.diffuse[3] = 0.5f;
    const uint32_t mat = m.AddMaterial(glass);
    m.Box({-100, -75, -2}, {100, 75, 2}, mat);
    return m;
}

Mesh Tree() {
    Mesh m;
    m.name = "Tree";
    const uint32_t bark = m.AddMaterial(Mat("Bark", "bark.tga", 2, 0));
    const uint32_t leaves = m.AddMaterial(Mat("Leaves", "leaves.tga", 2, 0));
    m.Cylinder({0, 0, 0}, 18, 240, 8, bark, false, false, 2, 3);
    m.Sphere({0, 300, 0}, 110, 6, 10, leaves, false, 1.5707964f, 1.2f);
    return m;
}

Mesh Cart() {
    // A hand cart that rolls along the yard (the world file moves it).
    Mesh m;
    m.name = "Cart";
    const uint32_t wood = m.AddMaterial(Mat("CartWood", "planks.tga", 8, 0.2f));
    const uint32_t iron = m.AddMaterial(Mat("CartIron", "metal.dds", 20, 0.5f));
    m.Box({-80, 20, -45}, {80, 60, 45}, wood, 80);
    m.Box({-80, 60, -45}, {80, 90, -39}, wood, 80);
    m.Box({-80, 60, 39}, {80, 90, 45}, wood, 80);
    for (float x : {-50.0f, 50.0f})
        for (float z : {-50.0f, 45.0f}) m.Box({x - 18, 0, z}, {x + 18, 36, z + 5}, iron);
    return m;
}

Mesh Barrel(bool broken) {
    Mesh m;
    m.name = broken ? "BrokenBarrel" : "Barrel";
    const uint32_t metal = m.AddMaterial(Mat("BarrelMetal", "metal.dds", 20, 0.4f));
    m.Cylinder({0, 0, 0}, 30, broken ? 35.0f : 90.0f, 12, metal, true, !broken, 2, broken ? 0.4f : 1.0f);
    if (broken) {
        // The inside wall, seen through the open top.
        Mesh inner;
        inner.Cylinder({0, 0, 0}, 29, 35, 12, 0, false, false, 2, 0.4f);
        for (size_t f = 0; f < inner.faces.size(); ++f) {
            Vertex a = inner.verts[inner.faces[f][0]], b = inner.verts[inner.faces[f][1]], c = inner.verts[inner.faces[f][2]];
            a.n = a.n * -1.0f, b.n = b.n * -1.0f, c.n = c.n * -1.0f;
            m.Tri(a, b, c, metal);
        }
    }
    return m;
}

Mesh Sky() {
    // A flattened dome seen from inside, reaching a little below the horizon;
    // the engine keeps it centred on the eye.
    Mesh m;
    m.name = "SkyDome";
    Material sky = Mat("Sky", "sky.dds", 0, 0);
    sky.emissive[0] = sky.emissive[1] = sky.emissive[2] = 1;
    const uint32_t mat = m.AddMaterial(sky);
    m.Sphere({0, 0, 0}, 6000, 8, 16, mat, true, 0.35f, 0.5f);
    return m;
}

Mesh Casing() {
    Mesh m;
    m.name = "Casing";
    const uint32_t mat = m.AddMaterial(Mat("Brass", "brass.tga", 30, 0.7f));
    m.Cylinder({0, 0, 0}, 1.5f, 6, 6, mat, true, true);
    return m;
}

Mesh RocketGrenade() {
    Mesh m;
    m.name = "RocketGrenade";
    const uint32_t body = m.AddMaterial(Mat("RocketBody", "rocket.tga", 10, 0.3f));
    m.Cylinder({0, 0, 0}, 4, 30, 8, body, true, false);
    m.Cone({0, 30, 0}, 8, 20, 8, body, true);
    return m;
}

}  // namespace

void MakeMeshes() {
    Save("models\\courtyard\\ground.x", Ground(), true);
    Save("models\\courtyard\\walls.x", Walls(), true);
    Save("models\\courtyard\\house.x", House(), true);
    Save("models\\sky\\sky.x", Sky(), false);
    Save("prefabs\\courtyard\\crate.x", Crate(), true);
    Save("prefabs\\courtyard\\markedcrate.x", MarkedCrate(), false);
    Save("prefabs\\courtyard\\pane.x", Pane(), false);
    Save("prefabs\\courtyard\\tree.x", Tree(), true);
    Save("prefabs\\courtyard\\cart.x", Cart(), true);
    Save("prefabs\\courtyard\\barrel.x", Barrel(false), false);
    Save("prefabs\\courtyard\\barrelbroken.x", Barrel(true), true);
    // Preloaded by the game at every world start.
    Save("prefabs\\special\\luska.x", Casing(), true);
    Save("prefabs\\bronie\\panzerfaust_granat.x", RocketGrenade(), false);
}

}  // namespace mkdata
