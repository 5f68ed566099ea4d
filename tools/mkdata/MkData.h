#pragma once
// Shared pieces of the sample-data generator: the output tree, images and
// their file writers, meshes and the .x writer. Everything here is
// deterministic: no clock, no unseeded randomness, so two runs give the same
// bytes.
#include <cmath>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

using Bytes = std::vector<uint8_t>;

// --- output tree -------------------------------------------------------------

// Writes a file below the output folder. `gamePath` is a game path with '\'
// separators ("misc\fonts\system.tga"); folders are made as needed. Records
// the path so that a failed write ends the run with a message.
bool WriteOut(const std::string& gamePath, const Bytes& bytes);
bool WriteOut(const std::string& gamePath, const std::string& text);
void MakeFolder(const std::string& gamePath);

// --- little-endian helpers ---------------------------------------------------

inline void Put8(Bytes& b, uint32_t v) { b.push_back(uint8_t(v)); }
inline void Put16(Bytes& b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
void PutF32(Bytes& b, float f);
inline void PutText(Bytes& b, const char* s) {
    while (*s) b.push_back(uint8_t(*s++));
}

// --- images ------------------------------------------------------------------

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

struct Image {
    int w = 0, h = 0;
    std::vector<Rgba> px;  // rows top-down
    Image() = default;
    Image(int width, int height, Rgba fill = {}) : w(width), h(height), px(size_t(width) * height, fill) {}
    Rgba& at(int x, int y) { return px[size_t(y) * w + x]; }
    const Rgba& at(int x, int y) const { return px[size_t(y) * w + x]; }
};

// TGA: uncompressed (type 2) or run-length (type 10), 24 or 32 bits, rows
// stored bottom-up as the format's default origin says.
Bytes EncodeTga(const Image& img, int bits, bool rle);
// DDS: DXT5 with the whole mip chain down to 1 x 1 (sides must be multiples
// of 4 at the top level), or uncompressed A8R8G8B8 with one level.
Bytes EncodeDdsDxt5(const Image& img);
Bytes EncodeDdsArgb(const Image& img);
// BMP: 24-bit, bottom-up rows padded to four bytes.
Bytes EncodeBmp(const Image& img);
// One 4 x 4 block (16 texels, rows top-down) as the 16 bytes of DXT5.
std::array<uint8_t, 16> EncodeDxt5Block(const Rgba texels[16]);
// Half-size box filter (odd sides keep their last row or column).
Image Downsample(const Image& img);

// Deterministic noise in [0, 1): a hash of the integer lattice point.
float Hash01(int x, int y, uint32_t seed);
// Smooth value noise with a period of `period` lattice cells (tileable).
float ValueNoise(float x, float y, int period, uint32_t seed);
// Sum of octaves, result roughly in [0, 1).
float Fractal(float x, float y, int period, int octaves, uint32_t seed);

// Procedural textures and pictures (Textures.cpp).
void MakeTextures();
void MakePictures();
// The start-up dialogs' pictures (DialogPictures.cpp); a preview's flat colour.
void MakeDialogPictures();
Rgba PreviewColour(int resource);
// The sprite pictures and ".spr" files (Sprites.cpp).
void MakeSprites();
// Weather.cpp: snow flakes, the snow cloud, the lens flare and its script.
void MakeWeather();
// Fonts under misc\fonts\ (Fonts.cpp); false when a font file is missing.
bool MakeFonts();
// Meshes (Meshes.cpp).
void MakeMeshes();
// The player's body, the yard's steps and ramps (CollisionMeshes.cpp).
void MakeCollisionMeshes();
// The skinned sample soldier and his textures (Soldier.cpp).
void MakeSoldier();
// His rag-doll files (DeathFiles.cpp).
void MakeDeathFiles();

// --- sounds ------------------------------------------------------------------

// The sample waves below "sounds\courtyard\" (Sounds.cpp).
void MakeSounds();
void MakeMusic();
// Interleaved samples -1 .. 1 into a RIFF PCM wave of 8 or 16 bits.
Bytes WaveFile(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<float>& samples);
// The door, the lift and the start trigger of the sample level, with their
// waves (ActionMeshes.cpp).
void MakeActionMeshes();
// tools/mkdata/ShadowMeshes.cpp: the window frame that casts the light ray.
void MakeShadowMeshes();
// The barrier arm and the visibility blocker quad (PathMeshes.cpp).
void MakePathMeshes();
// The broken crate's wreck and texture, and the death waves (Wrecks.cpp).
void MakeWrecks();
// The gun emplacement, its flame and smoke sprites and its shot (Emplacement.cpp).
void MakeEmplacement();
// The loose keg, ball and plank and the pallet, with their pictures (PhysicsMeshes.cpp).
void MakePhysicsMeshes();

// --- meshes ------------------------------------------------------------------

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec3 Normalize(Vec3 v);
inline float Length(Vec3 v) { return std::sqrt(Dot(v, v)); }

struct Material {
    std::string name;
    float diffuse[4] = {1, 1, 1, 1};
    float power = 8;
    float specular[3] = {0.2f, 0.2f, 0.2f};
    float emissive[3] = {0, 0, 0};
    std::string texture;  // file name only; found by the game's texture scan
};

struct Vertex {
    Vec3 p, n;
    float u = 0, v = 0;
};

// A triangle mesh authored in game space (y up). The writer turns it into the
// .x file's axes, which the mesh cache turns back on load.
struct Mesh {
    std::string name;
    std::vector<Vertex> verts;
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<uint32_t> faceMat;
    std::vector<Material> mats;

    uint32_t AddMaterial(const Material& m);
    // A triangle whose front (clockwise as seen from outside, the device's
    // default culling) faces along `n`; the winding is fixed up from `n`.
    void Tri(Vertex a, Vertex b, Vertex c, uint32_t mat);
    // A flat quad a-b-c-d (in order around its edge) with one normal.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, const float uv[8], uint32_t mat);
    // The same quad as a grid of cells no wider than `cell` along either
    // edge (positions and texture coordinates interpolated), so that what the
    // device works out per vertex, point lights and fog, has vertices to use.
    void GridQuad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 n, const float uv[8], uint32_t mat, float cell);
    // An axis-aligned box; `texel` units per texture repeat (0: one repeat a
    // face); `inward` turns the faces to the inside; `skip` bits leave out
    // faces (1 -x, 2 +x, 4 -y, 8 +y, 16 -z, 32 +z); `cell` > 0 splits the
    // faces whose bits `split` has into cells no wider than that (GridQuad).
    void Box(Vec3 lo, Vec3 hi, uint32_t mat, float texel = 0, bool inward = false, unsigned skip = 0,
             float cell = 0, unsigned split = 63);
    // An upright cylinder (axis +y) from `base` up `height`, `sides` facets.
    void Cylinder(Vec3 base, float radius, float height, int sides, uint32_t mat, bool capBottom, bool capTop,
                  float uRepeat = 1, float vRepeat = 1);
    // A cone from a base circle at `base` to an apex `height` above it.
    void Cone(Vec3 base, float radius, float height, int sides, uint32_t mat, bool capBottom);
    // A sphere (or its upper part down to `lowestLat` radians below the
    // equator), `inward` for a sky seen from inside.
    void Sphere(Vec3 centre, float radius, int rings, int sides, uint32_t mat, bool inward, float lowestLat = 1.5707964f,
                float yScale = 1);
};

// .x writer: text ("xof 0302txt 0032") or binary ("xof 0302bin 0032").
Bytes EncodeX(const Mesh& mesh, bool binary);

}  // namespace mkdata
