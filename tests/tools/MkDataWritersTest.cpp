// The generator's own file writers, compiled into this test: pictures read
// back texel for texel, DXT5 blocks decode close to their source, and .x
// meshes in both encodings read back through the game's .x reader with their
// axes, windings and materials as authored.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileObjects.h"
#include "tests/tools/MkDataImages.h"
#include "tools/mkdata/MkData.h"

using namespace mkdata;
using mkdatatest::Decoded;

namespace {

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// An image with runs (for the run-length packets), a run longer than one
// packet and single texels between them.
Image Sample(int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool run = x < w / 2;
            img.at(x, y) = run ? Rgba{10, 20, uint8_t(30 + y), 200}
                               : Rgba{uint8_t(x * 7), uint8_t(y * 13), uint8_t(x ^ y), uint8_t(x * 3 + y)};
        }
    return img;
}

}  // namespace

TEST(MkDataWriters, TgaReadsBackInEveryForm) {
    struct Case {
        int w, h, bits;
        bool rle;
    };
    const Case cases[] = {{5, 3, 24, false}, {5, 3, 32, false}, {5, 3, 24, true}, {300, 4, 32, true}, {1, 1, 32, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + std::to_string(c.bits) + (c.rle ? " rle" : ""));
        const Image img = Sample(c.w, c.h);
        const std::string file = Str(EncodeTga(img, c.bits, c.rle));
        EXPECT_EQ(uint8_t(file[2]), c.rle ? 10 : 2);
        Decoded d;
        std::string why;
        ASSERT_TRUE(mkdatatest::ReadTga(file, d, why)) << why;
        ASSERT_EQ(d.w, c.w);
        ASSERT_EQ(d.h, c.h);
        for (int i = 0; i < c.w * c.h; ++i) {
            const Rgba& s = img.px[size_t(i)];
            const mkdatatest::Px want{s.r, s.g, s.b, c.bits == 32 ? s.a : uint8_t(255)};
            ASSERT_EQ(d.px[size_t(i)], want) << "texel " << i;
        }
    }
}

TEST(MkDataWriters, RunLengthFilesAreSmallerWhereThereAreRuns) {
    const Image flat(64, 64, {1, 2, 3, 4});
    EXPECT_LT(EncodeTga(flat, 32, true).size(), EncodeTga(flat, 32, false).size() / 20);
    // A row of 300 equal texels is longer than one packet holds (128): it is
    // split, and reads back whole.
    const Image wide(300, 2, {1, 2, 3, 4});
    const std::string rle = Str(EncodeTga(wide, 32, true));
    EXPECT_EQ(rle.size(), 18u + 2 * 3 * 5);  // the header, then three run packets a row (128, 128, 44)
    Decoded d;
    std::string why;
    ASSERT_TRUE(mkdatatest::ReadTga(rle, d, why)) << why;
    ASSERT_EQ(d.px.size(), 300u * 2u);
    for (size_t i = 0; i < d.px.size(); ++i) ASSERT_EQ(d.px[i], (mkdatatest::Px{1, 2, 3, 4})) << "texel " << i;
}

TEST(MkDataWriters, Dxt5BlocksDecodeCloseToTheirTexels) {
    Rgba uniform[16], ramp[16], twoTone[16];
    for (int i = 0; i < 16; ++i) {
        uniform[i] = {200, 100, 50, 255};
        ramp[i] = {uint8_t(i * 16), uint8_t(i * 16), uint8_t(i * 16), uint8_t(255 - i * 17)};
        twoTone[i] = i % 3 ? Rgba{250, 10, 10, 0} : Rgba{10, 10, 250, 255};
    }
    const struct {
        const char* name;
        const Rgba* t;
        int tolerance, alphaTolerance;
    } cases[] = {
        {"uniform", uniform, 8, 0},
        // A ramp over the whole range: four colours (steps of 80) and eight
        // alphas (steps of 36) leave at most half a step plus 5:6:5 rounding.
        {"ramp", ramp, 48, 19},
        {"two tones", twoTone, 8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto block = EncodeDxt5Block(c.t);
        // Four-colour mode: the first endpoint is the larger 5:6:5 value,
        // unless both are equal.
        const uint32_t c0 = block[8] | uint32_t(block[9]) << 8, c1 = block[10] | uint32_t(block[11]) << 8;
        EXPECT_GE(c0, c1);
        mkdatatest::Px out[16];
        mkdatatest::DecodeDxt5(block.data(), out);
        // The block's darkest and brightest texels are its endpoints.
        EXPECT_NEAR(out[0].r, c.t[0].r, 8);
        EXPECT_NEAR(out[15].g, c.t[15].g, 8);
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(out[i].r, c.t[i].r, c.tolerance) << i;
            EXPECT_NEAR(out[i].g, c.t[i].g, c.tolerance) << i;
            EXPECT_NEAR(out[i].b, c.t[i].b, c.tolerance) << i;
            EXPECT_NEAR(out[i].a, c.t[i].a, c.alphaTolerance) << i;
        }
    }
}

TEST(MkDataWriters, DdsHoldsTheWholeMipChainOrOneArgbLevel) {
    const Image img = Sample(16, 8);
    Decoded d;
    std::string why;
    ASSERT_TRUE(mkdatatest::ReadDds(Str(EncodeDdsDxt5(img)), d, why)) << why;
    EXPECT_TRUE(d.dxt5);
    EXPECT_EQ(d.mips, 5);  // 16x8, 8x4, 4x2, 2x1, 1x1
    EXPECT_NEAR(d.px[0].b, img.px[0].b, 10);

    Decoded a;
    ASSERT_TRUE(mkdatatest::ReadDds(Str(EncodeDdsArgb(img)), a, why)) << why;
    EXPECT_FALSE(a.dxt5);
    for (size_t i = 0; i < img.px.size(); ++i) {
        const Rgba& s = img.px[i];
        ASSERT_EQ(a.px[i], (mkdatatest::Px{s.r, s.g, s.b, s.a})) << i;
    }
}

TEST(MkDataWriters, BmpRowsAreBottomUpAndPadded) {
    const Image img = Sample(5, 3);  // 15 bytes a row, padded to 16
    const std::string file = Str(EncodeBmp(img));
    EXPECT_EQ(file.size(), 54u + 16 * 3);
    Decoded d;
    std::string why;
    ASSERT_TRUE(mkdatatest::ReadBmp(file, d, why)) << why;
    for (size_t i = 0; i < img.px.size(); ++i) {
        const Rgba& s = img.px[i];
        ASSERT_EQ(d.px[i], (mkdatatest::Px{s.r, s.g, s.b, 255})) << i;
    }
    // The top-left texel is the first of the last stored row.
    EXPECT_EQ(uint8_t(file[54 + 32 + 2]), img.at(0, 0).r);
}

namespace {

Mesh Props() {
    Mesh m;
    m.name = "Props";
    Material a;
    a.name = "First";
    a.texture = "one.tga";
    Material b;
    b.name = "Second";
    b.texture = "two.dds";
    b.diffuse[3] = 0.5f;
    const uint32_t ma = m.AddMaterial(a), mb = m.AddMaterial(b);
    m.Box({-1, 0, -2}, {1, 3, 2}, ma, 0.5f);
    m.Cylinder({4, 0, 0}, 1, 2, 6, mb, true, true);
    m.Cone({8, 0, 0}, 1, 2, 5, mb, true);
    m.Sphere({0, 10, 0}, 2, 4, 6, ma, false);
    m.Sphere({0, 20, 0}, 2, 4, 6, mb, true, 0.3f, 0.5f);  // seen from inside
    return m;
}

}  // namespace

TEST(MkDataWriters, MeshesReadBackInBothEncodings) {
    const Mesh src = Props();
    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        const Bytes file = EncodeX(src, binary);
        ASSERT_EQ(std::string(file.begin(), file.begin() + 16), binary ? "xof 0302bin 0032" : "xof 0302txt 0032");
        xfile::Document doc;
        std::string error;
        ASSERT_TRUE(xfile::Parse(file.data(), file.size(), doc, error)) << error;
        const xfile::DataObject* obj = xfile::FindFirstMesh(doc);
        ASSERT_NE(obj, nullptr);
        xfile::MeshData mesh;
        ASSERT_TRUE(xfile::ReadMesh(*obj, mesh, error)) << error;

        ASSERT_EQ(mesh.VertexCount(), src.verts.size());
        ASSERT_EQ(mesh.FaceCount(), src.faces.size());
        ASSERT_TRUE(mesh.hasNormals);
        ASSERT_EQ(mesh.texSets, 1);
        ASSERT_EQ(mesh.materials.size(), 2u);
        EXPECT_EQ(mesh.materials[0].textureFile, "one.tga");
        EXPECT_EQ(mesh.materials[1].textureFile, "two.dds");
        EXPECT_FLOAT_EQ(mesh.materials[1].diffuse[3], 0.5f);
        // The file holds game point (X, Y, Z) as (X, Z, -Y): the game's load
        // turn (x, y, z) -> (x, -z, y) gives it back.
        for (size_t i = 0; i < src.verts.size(); ++i) {
            const Vec3 p = src.verts[i].p;
            ASSERT_NEAR(mesh.positions[3 * i + 0], p.x, 1e-3) << i;
            ASSERT_NEAR(-mesh.positions[3 * i + 2], p.y, 1e-3) << i;
            ASSERT_NEAR(mesh.positions[3 * i + 1], p.z, 1e-3) << i;
            ASSERT_NEAR(mesh.texcoords[0][2 * i], src.verts[i].u, 1e-3) << i;
        }
        for (size_t f = 0; f < src.faces.size(); ++f) {
            ASSERT_EQ(mesh.faceStart[f + 1] - mesh.faceStart[f], 3u);
            ASSERT_EQ(mesh.faceMaterial[f], src.faceMat[f]) << f;
        }
    }
}

TEST(MkDataWriters, FrontFacesAreWoundClockwiseTowardsTheirNormals) {
    // With the device's left-handed axes and counter-clockwise culling, a
    // front face has cross(b - a, c - a) along its outward normal.
    const Mesh m = Props();
    size_t inward = 0, sky = 0;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const Vertex& a = m.verts[m.faces[f][0]];
        const Vertex& b = m.verts[m.faces[f][1]];
        const Vertex& c = m.verts[m.faces[f][2]];
        const Vec3 fn = Cross(b.p - a.p, c.p - a.p);
        ASSERT_GT(Dot(fn, a.n + b.n + c.n), 0) << "face " << f;
        // Outward: away from the sphere's centre except on the inside-out one.
        if (a.p.y > 15) {
            const Vec3 mid = (a.p + b.p + c.p) * (1.0f / 3);
            ++sky;
            if (Dot(fn, mid - Vec3{0, 20, 0}) < 0) ++inward;
        }
    }
    EXPECT_GT(sky, 0u);
    EXPECT_EQ(inward, sky);
    // A box's top faces up and its sides face away from it.
    Mesh box;
    box.Box({0, 0, 0}, {2, 2, 2}, 0);
    for (size_t f = 0; f < box.faces.size(); ++f) {
        const Vec3 a = box.verts[box.faces[f][0]].p, b = box.verts[box.faces[f][1]].p, c = box.verts[box.faces[f][2]].p;
        const Vec3 mid = (a + b + c) * (1.0f / 3);
        EXPECT_GT(Dot(Cross(b - a, c - a), mid - Vec3{1, 1, 1}), 0) << f;
    }
}
