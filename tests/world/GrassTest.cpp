// Grass and insects: the build by rays over small textured meshes, the ".grs"
// side file byte by byte and its refusals, and the window fill, wind and
// insects over hand-made cell grids, with a device double that keeps the
// buffers' bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/base/Random.h"
#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "tests/support/CollisionWorld.h"
#include "tests/support/SeamDoubles.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/TempDir.h"
#include "tests/world/SpriteTestSupport.h"
#include "world/grass/PlantMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

// Both helpers append the raw bytes of the value in the machine's own order. The tests below patch
// counts with hand-written little-endian bytes, so the two agree on a little-endian machine.
void PutF(std::string& s, float f) { s.append(reinterpret_cast<const char*>(&f), 4); }
void PutU(std::string& s, uint32_t u) { s.append(reinterpret_cast<const char*>(&u), 4); }

// A file of cols x rows cells, cell i with values of its own in every field.
std::string GrsFile(uint32_t cols, uint32_t rows, int32_t slot = 7, uint8_t kind = 0) {
    std::string s;
    // The header is 32 bytes: origin x, y, z, then size x, y, z, then the two counts. The columns
    // therefore sit at offset 24 and the rows at 28, where the refusal tests patch them.
    for (float f : {10.5f, 20.25f, -30.0f, 96.0f, 400.0f, 144.0f}) PutF(s, f);
    PutU(s, cols);
    PutU(s, rows);
    // Each record takes 48 bytes: nine floats (36), the slot (4), four single bytes (4) and the
    // phase (4).
    for (uint32_t i = 0; i < cols * rows; ++i) {
        // Position, direction and size follow one another, and the value tells cell and field
        // apart. Cell 5 holds 500.5 in position.x (k = 0), 504.5 in direction.y (k = 4) and 508.5
        // in size.z (k = 8).
        for (int k = 0; k < 9; ++k) PutF(s, float(i) * 100 + float(k) + 0.5f);
        PutU(s, uint32_t(slot + int32_t(i)));
        // The four single bytes are flip, kind, present and edge, in that order. Flip follows the
        // parity of the index and edge is set for cell 0 alone, so a swap of the two shows.
        s += char(i & 1);
        s += char(kind);
        s += char(1);
        s += char(i == 0 ? 1 : 0);
        // Multiples of an eighth are exact in binary and stay below 1, so the phase survives a
        // write and read without rounding. Cell 5 gets 0.625.
        PutF(s, 0.125f * float(i % 8));
    }
    return s;
}

class Grass : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings, camera and world name are globals shared with other tests, so they are copied
        // here and put back in TearDown.
        saved = g_Settings;
        savedPos = Camera.position;
        std::memcpy(savedWorld, Engine.m_szWorldName, sizeof savedWorld);
        // The side file's name is the world's name with ".grs" added, so this name decides which
        // file the read and write tests touch.
        std::snprintf(Engine.m_szWorldName, sizeof Engine.m_szWorldName, "worlds\\yard.w");
        TextureMgr.SetDevice(&dev);
        TextureMgr.Init();
        PlantMgr.SetDevice(&dev);
        // The wind moves the sway matrices with four blend matrices but not with three, so the
        // fixture starts on the side where it blows.
        g_Settings.g_iMaxVertexBlendMatrices = 4;
        Engine.m_fFrameTime = 0.05f;
        GameSrand(3);
    }
    void TearDown() override {
        // The grass goes while the device double is still set, since the buffers came from it and
        // dev itself lives until the fixture is destroyed.
        PlantMgr.OnExitWorld();
        // PlantMgr outlives the fixture. Without this reset the next test would start with the
        // window width this one left, and a count of newly made buffers would depend on the order
        // of the tests.
        PlantMgr.m_iWindowWidth = 0;
        PlantMgr.SetDevice(nullptr);
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        g_Settings = saved;
        Camera.position = savedPos;
        std::memcpy(Engine.m_szWorldName, savedWorld, sizeof savedWorld);
    }
    // A grid of cols x rows cells 48 apart round the origin at height 0,
    // present where `present` says ('#').
    void Grid(unsigned cols, unsigned rows, const char* present = nullptr) {
        // Any earlier grid is released first, because the pointer to its cells is overwritten
        // below.
        PlantMgr.FreeGrass();
        PlantMgr.m_uColumns = cols;
        PlantMgr.m_uRows = rows;
        PlantMgr.m_vOrigin = {0, 0, 0};
        PlantMgr.m_vSize = {float(cols * 48), 100, float(rows * 48)};
        // The array is handed to PlantMgr, which frees it; no test deletes it. The empty
        // parentheses value-initialise the cells, so the fields the loop leaves alone, such as
        // flip, have defined values.
        PlantMgr.m_pCells = new GrassCell[size_t(cols) * rows]();
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < cols; ++c) {
                GrassCell& cell = PlantMgr.m_pCells[size_t(r) * cols + c];
                // The map is one string without separators, row after row, and must hold at least
                // cols x rows characters.
                cell.present = present ? present[r * cols + c] == '#' : 1;
                // The 24 puts the position at the cell's centre: with 8 columns x runs from -168
                // to 168. Height 32 is half the cell's 64, so the grass stands on y = 0 and ends
                // at 64.
                cell.position = {float(c * 48) - float(cols * 24) + 24, 32, float(r * 48) - float(rows * 24) + 24};
                cell.direction = {1, 0, 0};
                cell.size = {128, 64, 128};
                cell.phase = 0.25f;
                cell.texture = 1;
            }
        // The grid is made without AssignKinds, so kind 0 gets the cells' texture slot by hand.
        PlantMgr.m_Kinds[0].texture = 1;
    }
    // Valid once an Update has made the buffer. A change of width makes another buffer, so the
    // pointer has to be fetched again after one.
    const GrassVertex* Vertices() const {
        return reinterpret_cast<const GrassVertex*>(static_cast<spritetest::MemVB*>(PlantMgr.m_Kinds[0].buffer)->bytes.get());
    }

    testsupport::InertSeams seams;
    testsupport::TempDataDir dir{"grass"};
    spritetest::SpriteDevice dev;
    GlobalSettings saved;
    D3DXVECTOR3 savedPos;
    char savedWorld[256];
};

TEST_F(Grass, GrsBytesReadIntoEveryFieldAndWrittenBackTheSame) {
    // Two columns and three rows differ, so a reader that mixes up the counts fails. Cell(1, 2) is
    // then index 2 x 2 + 1 = 5.
    const std::string file = GrsFile(2, 3);
    std::string why;
    ASSERT_TRUE(PlantMgr.ParseGrassFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), &why)) << why;
    EXPECT_EQ(PlantMgr.m_uColumns, 2u);
    EXPECT_EQ(PlantMgr.m_uRows, 3u);
    EXPECT_FLOAT_EQ(PlantMgr.m_vOrigin.y, 20.25f);
    EXPECT_FLOAT_EQ(PlantMgr.m_vSize.z, 144.0f);
    const GrassCell* c = PlantMgr.Cell(1, 2);  // index 5
    ASSERT_NE(c, nullptr);
    EXPECT_FLOAT_EQ(c->position.x, 500.5f);
    EXPECT_FLOAT_EQ(c->direction.y, 504.5f);
    EXPECT_FLOAT_EQ(c->size.z, 508.5f);
    EXPECT_EQ(c->texture, 12);
    EXPECT_EQ(c->flip, 1);
    EXPECT_EQ(c->present, 1);
    EXPECT_EQ(c->edge, 0);
    EXPECT_EQ(PlantMgr.Cell(0, 0)->edge, 1);
    EXPECT_FLOAT_EQ(c->phase, 0.625f);
    // Comparing whole strings also covers the fields not looked at one by one above.
    EXPECT_EQ(PlantMgr.GrassFileBytes(), file);
}

TEST_F(Grass, GrsFileRoundTripsThroughTheWorldsSideFile) {
    // The file is written with a forward slash while the world's name has a backslash; both
    // spellings have to reach the same file.
    dir.write("worlds/yard.w.grs", GrsFile(3, 2, 9));
    ASSERT_TRUE(PlantMgr.ReadGrassFile());
    EXPECT_EQ(PlantMgr.GrassFileName(), "worlds\\yard.w.grs");
    // This cell came from the file with phase 0.5, so finding 0.75 afterwards proves that the file
    // was written anew.
    PlantMgr.m_pCells[4].phase = 0.75f;
    PlantMgr.WriteGrassFile();
    const std::string back = dir.read("worlds/yard.w.grs");
    ASSERT_EQ(back.size(), 32u + 6 * 48);
    float phase = 0;
    // The phase is the last four bytes of a record: 32 for the header, 4 x 48 for the cells before
    // it and 44 within it give offset 268.
    std::memcpy(&phase, back.data() + 32 + 4 * 48 + 44, 4);
    EXPECT_FLOAT_EQ(phase, 0.75f);
}

TEST_F(Grass, BadGrsFilesAreRefusedWithALogLineAndTheGrassIsBuiltAgain) {
    struct Case { const char* what; std::string bytes; } cases[] = {
        {"one byte short", GrsFile(2, 2).substr(0, 32 + 4 * 48 - 1)},
        {"one byte long", GrsFile(2, 2) + "x"},
        {"shorter than the header", GrsFile(1, 1).substr(0, 31)},
        {"empty", ""},
        {"over 2048 columns", [] {
             std::string s = GrsFile(0, 0);
             // Bytes 01 08 00 00 are 0x0801, one more than the limit of 2048.
             std::memcpy(&s[24], "\x01\x08\x00\x00", 4);  // 2049
             return s;
         }()},
        {"counts whose product overflows 32 bits", [] {
             std::string s = GrsFile(0, 0);
             // 65536 x 65536 is 2 to the 32nd, which is 0 in 32 bits. A size worked out that way
             // would be the bare 32-byte header, exactly the length of this file, so the length
             // check alone would let it pass.
             std::memcpy(&s[24], "\x00\x00\x01\x00", 4);  // 65536 x 65536 x 48
             std::memcpy(&s[28], "\x00\x00\x01\x00", 4);
             return s;
         }()},
    };
    for (const Case& k : cases) {
        dir.write("worlds/yard.w.grs", k.bytes);
        // The log of the case before is removed, or its line would satisfy the search below for a
        // case that logged nothing.
        std::remove((dir.path() / "!error.txt").string().c_str());
        PlantMgr.BuildGrass();  // no "grass" object: nothing to build again
        EXPECT_EQ(PlantMgr.m_pCells, nullptr) << k.what;
        EXPECT_EQ(PlantMgr.m_uColumns, 0u) << k.what;
        // A missing log reads as empty text, so a refusal without a log line fails the check
        // instead of the read.
        const std::string log = dir.exists("!error.txt") ? dir.read("!error.txt") : "";
        EXPECT_NE(log.find("worlds\\yard.w.grs refused"), std::string::npos) << k.what << ": " << log;
    }
    // A grid of 2048 on a side is the limit itself: accepted.
    std::string s = GrsFile(0, 0);
    std::memcpy(&s[24], "\x00\x08\x00\x00", 4);
    std::memcpy(&s[28], "\x01\x00\x00\x00", 4);
    // The added bytes are zero, so the 2048 cells are all marked absent; the length has to fit the
    // counts exactly for the file to be accepted.
    s.resize(32 + 2048 * 48);
    dir.write("worlds/yard.w.grs", s);
    EXPECT_TRUE(PlantMgr.ReadGrassFile());
    EXPECT_EQ(PlantMgr.m_uColumns, 2048u);
}

TEST_F(Grass, CellSlotsOutsideTheTableAndOtherKindsAreNoRecordAndNoKind) {
    // The two cells get slots 5000 and 5001, and the second is changed to -9 below, so both ends
    // of the slot range are overstepped.
    dir.write("worlds/yard.w.grs", GrsFile(2, 1, 5000, 3));
    ASSERT_TRUE(PlantMgr.ReadGrassFile());
    PlantMgr.m_pCells[1].texture = -9;
    PlantMgr.AssignKinds();  // looks up no slot outside 1..1023
    EXPECT_EQ(PlantMgr.m_pCells[0].kind, 3);
    PlantMgr.m_Kinds[0].texture = 1;
    g_Settings.grasswidth = 8;
    // Cell 0 stands at (0.5, 1.5, 2.5), about 34 away in the plane and well inside the radius of
    // 192 that width 8 gives. Distance is therefore not what leaves the buffer without quads.
    Camera.position = {10, 20, -30};
    PlantMgr.Update();
    EXPECT_EQ(PlantMgr.m_Kinds[0].quads, 0) << "a cell of kind 3 has no kind to be drawn with";
}

TEST_F(Grass, WidthIsClampedAndAChangeMakesANewBufferAndRefills) {
    Grid(8, 8);
    Camera.position = {0, 40, 0};
    struct Case { int set, stored; bool remade; } cases[] = {
        {200, 128, true}, {3, 8, true}, {8, 8, false}, {128, 128, true}, {40, 40, true}};
    // The cases build on one another: 8 makes no new buffer because the 3 before it was already
    // raised to 8.
    for (const Case& k : cases) {
        g_Settings.grasswidth = k.set;
        const size_t buffers = dev.buffers.size();
        PlantMgr.Update();
        // The clamped width is written back into the setting itself.
        EXPECT_EQ(g_Settings.grasswidth, k.stored);
        ASSERT_EQ(dev.buffers.size(), buffers + (k.remade ? 1 : 0)) << k.set;
        // The length grows with the square of the width, at 384 bytes for each cell of the window;
        // width 40 gives 614400.
        EXPECT_EQ(dev.buffers.back().length, unsigned(k.stored * k.stored * 384));
        EXPECT_EQ(dev.buffers.back().fvf, PlantMgr::kGrassFvf);
        EXPECT_GT(PlantMgr.m_Kinds[0].quads, 0) << k.set;
    }
}

TEST_F(Grass, CheckerboardFadeAndOneQuadBeyondHalfTheRadius) {
    Grid(40, 1);  // a row along x from -936 to 936
    g_Settings.grasswidth = 16;  // R = 384, R2 = 192
    g_Settings.detailedgrass = 0;
    Camera.position = {0, 32, 0};
    PlantMgr.Update();
    int near = 0, farQuads = 0;
    const GrassVertex* v = Vertices();
    for (int q = 0; q < PlantMgr.m_Kinds[0].quads; ++q) {
        const GrassVertex& top = v[q * 6];
        // The first two vertices of a quad are its two upper corners, so their middle is the
        // centre of the cell.
        const float cx = (v[q * 6].x + v[q * 6 + 1].x) / 2, cz = (v[q * 6].z + v[q * 6 + 1].z) / 2;
        const float d = std::sqrt(cx * cx + cz * cz);
        // The row begins at x -960. A centre at 264 gives 1224 / 48 = 25.5, so truncation finds
        // column 25 with half a cell to spare either way.
        const unsigned column = unsigned((cx + 960) / 48);
        ASSERT_LE(d, 384.0f);
        if (d <= 192) {
            ++near;
            EXPECT_EQ(top.color, 0xFFFFFFFFu);
        } else {
            ++farQuads;
            EXPECT_EQ(column & 1, 1u) << "beyond R2 only odd cells";
            // The alpha falls in a straight line from 255 at R2 to 0 at R. At distance 264 it is
            // (384 - 264) / 192 x 255 = 159.375, cut to 159.
            EXPECT_EQ(top.color, (uint32_t(int((384 - d) / 192 * 255)) << 24) | 0xFFFFFFu);
        }
    }
    // Within R2: 8 cells x 2 quads; beyond it up to R: odd cells, 1 quad.
    EXPECT_EQ(near, 16);
    // Eight cells lie between R2 and R, at 216, 264, 312 and 360 on both sides. Columns 13, 15, 25
    // and 27 are the odd ones.
    EXPECT_EQ(farQuads, 4);
    g_Settings.detailedgrass = 1;
    // The camera has not moved, so a block it cannot be in is stored to force a refill with the
    // changed setting.
    PlantMgr.m_iBlockX = 999999999;
    PlantMgr.Update();
    // With detailed grass the even cells beyond R2 are kept too: 8 x 2 + 8 x 1 = 24.
    EXPECT_EQ(PlantMgr.m_Kinds[0].quads, 24);
}

TEST_F(Grass, TopsCarryThePhaseWeightsByParityAndBottomsNone) {
    Grid(2, 1);
    g_Settings.grasswidth = 8;
    Camera.position = {0, 32, 0};
    PlantMgr.m_pCells[0].phase = 0.2f;
    PlantMgr.m_pCells[1].phase = 0.7f;
    PlantMgr.m_pCells[1].flip = 1;
    PlantMgr.Update();
    ASSERT_EQ(PlantMgr.m_Kinds[0].quads, 4);
    const GrassVertex* v = Vertices();
    for (int q = 0; q < 4; ++q) {
        const GrassVertex* k = v + q * 6;
        const bool odd = k[0].x + k[1].x > 0;  // column 1, parity 1
        // Column 0 turns its phase of 0.2 into weights 0.8 and 0.2, while column 1 takes its 0.7
        // as the first weight. Neighbours thus lean on the two sways differently, and a top's
        // weights add up to 1.
        EXPECT_FLOAT_EQ(k[0].w0, odd ? 0.7f : 0.8f);
        EXPECT_FLOAT_EQ(k[0].w1, odd ? 0.3f : 0.2f);
        // Zero weights keep the two sway matrices from moving the foot of the grass.
        EXPECT_FLOAT_EQ(k[2].w0, 0.0f);
        EXPECT_FLOAT_EQ(k[4].w1, 0.0f);
        EXPECT_FLOAT_EQ(k[0].y, 64.0f);
        EXPECT_FLOAT_EQ(k[2].y, 0.0f);
        // The two cells read different halves of the texture: v runs from 0.51 to 0.97 in column 0
        // and from 0.01 to 0.47 in the flipped column 1.
        EXPECT_FLOAT_EQ(k[0].v, odd ? 0.01f : 0.51f);
        EXPECT_FLOAT_EQ(k[4].v, odd ? 0.47f : 0.97f);
    }
}

TEST_F(Grass, CellsFarAboveOrBelowTheCameraAreHidden) {
    Grid(4, 4);
    // The wide radius makes sure that the height limit of 512, and not the distance, decides here.
    g_Settings.grasswidth = 128;  // a radius of 3072
    for (float y : {32.0f + 511, 32.0f - 511}) {
        Camera.position = {0, y, 0};
        // Changing the height alone leaves the camera in its block, so the refill is forced.
        PlantMgr.m_iBlockX = 999999999;
        PlantMgr.Update();
        EXPECT_GT(PlantMgr.m_Kinds[0].quads, 0) << y;
    }
    for (float y : {32.0f + 513, 32.0f - 513}) {
        Camera.position = {0, y, 0};
        PlantMgr.m_iBlockX = 999999999;
        PlantMgr.Update();
        EXPECT_EQ(PlantMgr.m_Kinds[0].quads, 0) << y;
    }
}

TEST_F(Grass, NoRefillWithinABlockAndTheWindOnlyWithFourMatrices) {
    Grid(8, 8);
    g_Settings.grasswidth = 8;
    // Blocks are 192 wide, so x 10 and 191 share block 0 and x 193 is in the next.
    Camera.position = {10, 32, 10};
    PlantMgr.Update();
    // The width stays at 8 throughout, so this buffer is kept and its lock count counts the
    // refills.
    auto* vb = static_cast<spritetest::MemVB*>(PlantMgr.m_Kinds[0].buffer);
    const int locks = vb->locks;
    Camera.position = {191, 32, 180};  // same block (0, 0)
    PlantMgr.Update();
    EXPECT_EQ(vb->locks, locks);
    Camera.position = {193, 32, 180};
    PlantMgr.Update();
    EXPECT_EQ(vb->locks, locks + 1);
    Camera.position = {-1, 32, 180};  // floor: block -192
    PlantMgr.Update();
    // Truncation towards zero would give block 0 for x -1 and join the blocks on both sides of the
    // origin.
    EXPECT_EQ(PlantMgr.m_iBlockX, -192);
    // The clock is read after the Update, as the matrices are worked out from its advanced value.
    const float t = PlantMgr.m_fWindClock;
    EXPECT_NEAR(PlantMgr.m_SwayA._41, 3 * std::sin(2.25f * t), 1e-5);
    EXPECT_NEAR(PlantMgr.m_SwayA._43, -4 * std::sin(1.35f * t), 1e-5);
    EXPECT_NEAR(PlantMgr.m_SwayB._41, -3 * std::cos(2.35f * t), 1e-5);
    EXPECT_NEAR(PlantMgr.m_SwayB._43, 4 * std::cos(2.0f * t), 1e-5);
    // Three matrices: the sway stays where it is.
    g_Settings.g_iMaxVertexBlendMatrices = 3;
    const float a = PlantMgr.m_SwayA._41;
    PlantMgr.Update();
    EXPECT_FLOAT_EQ(PlantMgr.m_SwayA._41, a);
}

TEST_F(Grass, BoxedInInsectDiesAndOneWithANeighbourFliesThere) {
    Grid(3, 3,
         "..."
         ".#."
         "...");  // the middle cell alone
    PlantMgr.InitInsects();
    // The reference stays on slot 0, so the changes PickInsectDirection(0) makes show through it.
    Insect& in = PlantMgr.m_Insects[0];
    in.alive = 1;
    in.column = 1;
    in.row = 1;
    PlantMgr.PickInsectDirection(0);
    EXPECT_EQ(in.alive, 0);
    // A neighbour: the leg leads there, one cell along +x.
    PlantMgr.m_pCells[5].present = 1;
    in.alive = 1;
    PlantMgr.PickInsectDirection(0);
    EXPECT_EQ(in.alive, 1);
    EXPECT_EQ(in.nextColumn, 2u);
    EXPECT_FLOAT_EQ(in.direction.x, 1.0f);
}

}  // namespace

// ---- the build by rays ----------------------------------------------------------------

namespace {

// The shape as a text .x file whose every face has one material of `texture`.
std::string TexturedShapeText(const testsupport::Shape& shape, const char* texture) {
    std::string t = testsupport::ShapeText(shape);
    // The shape's points are an unshared list, three for each face.
    const size_t faces = shape.points.size() / 3;
    std::string list = " MeshMaterialList {\n 1;\n " + std::to_string(faces) + ";\n ";
    // The indices are parted by commas and the last ends with a semicolon, as the .x text format
    // wants.
    for (size_t f = 0; f < faces; ++f) list += f + 1 < faces ? "0," : "0;\n";
    list += " Material {\n 1.0;1.0;1.0;1.0;;\n 8.0;\n 0.0;0.0;0.0;;\n 0.0;0.0;0.0;;\n TextureFilename { \"" +
            std::string(texture) + "\"; }\n }\n }\n";
    // The last closing brace ends the mesh, so inserting in front of it nests the material list
    // inside.
    return t.insert(t.rfind('}'), list);
}

// Which cells of a 10 x 8 grid round the origin hold grass, row by row.
std::string CellMap() {
    std::string out;
    for (unsigned r = 0; r < PlantMgr.m_uRows; ++r) {
        for (unsigned c = 0; c < PlantMgr.m_uColumns; ++c) out += PlantMgr.Cell(c, r)->present ? '#' : '.';
        out += '\n';
    }
    return out;
}

}  // namespace

TEST(GrassBuild, RaysKeepFlatGrowingGroundAndOneErosionStepTakesTheEdges) {
    // The grass area: 480 x 384 (10 x 8 cells) round the origin, the rays
    // from 999 down to -1001. The first column's ray stands at x -240, the
    // first row's at z -192, 48 apart, each moved by at most 16.
    const std::string interior = "..........\n.########.\n.########.\n.########.\n"
                                 ".########.\n.########.\n.########.\n..........\n";
    std::string none;
    for (int r = 0; r < 8; ++r) none += "..........\n";
    // A ramp rising along x whose normal's y is ny.
    auto ramp = [](float ny) {
        // A plane of slope k has a normal with y = 1 / sqrt(1 + k x k), solved here for k. For
        // 0.46 that is about 1.93, so the ramp's ends at +-579 stay within the rays' reach.
        const float k = std::sqrt(1 / (ny * ny) - 1);
        return testsupport::Shape().Quad({-300, -300 * k, -250}, {-300, -300 * k, 250}, {300, 300 * k, 250},
                                         {300, 300 * k, -250});
    };
    // The floor is larger than the grass area on every side, so even a moved ray hits it and the
    // empty border comes from the erosion.
    const testsupport::Shape flat = testsupport::Shape().Floor(-300, -250, 300, 250, 0);
    struct Case {
        const char* what;
        testsupport::Shape ground;
        float ny;  // the ground's normal y
        const char* texture;
        std::string cells;
    } cases[] = {
        {"flat growing ground: all but the edge", flat, 1, "meadow.tga", interior},
        {"the ground's texture grows nothing", flat, 1, "bare.tga", none},
        {"a strip two cells wide erodes away", testsupport::Shape().Floor(-110, -250, -20, 250, 0), 1, "meadow.tga",
         none},
        {"an isolated cell erodes away", testsupport::Shape().Floor(-70, -30, -30, 30, 0), 1, "meadow.tga", none},
        {"normal y 0.46 grows", ramp(0.46f), 0.46f, "meadow.tga", interior},
        {"normal y 0.44 is too steep", ramp(0.44f), 0.44f, "meadow.tga", none},
    };
    for (const Case& k : cases) {
        testsupport::CollisionWorld world("grass-build");
        spritetest::SpriteDevice dev;
        // Grass grows through the "grow" line: meadow names tuft as its grass, while bare has no
        // such line.
        world.dir().write("scripts/textures.txt", "texture meadow.tga\ngrow tuft.tga\n\ntexture bare.tga\ncement\n");
        for (const char* t : {"meadow.tga", "tuft.tga", "bare.tga"})
            world.dir().write(std::string("textures/") + t,
                              imgwrite::Tga(2, 2, std::vector<uint32_t>(4, 0xFF408040u), {2, 32, false, false, 8, 24, ""}));
        // The shape by itself names no texture, so the ground's model file gets the text with the
        // material list.
        world.dir().write("models/fixture/ground.x", TexturedShapeText(k.ground, k.texture));
        // The build writes its side file into this directory, which is read back below.
        pfs::MakeDirectory("worlds");
        TextureMgr.SetDevice(&dev);
        TextureMgr.Init();
        PlantMgr.SetDevice(&dev);
        char savedWorld[256];
        std::memcpy(savedWorld, Engine.m_szWorldName, sizeof savedWorld);
        std::snprintf(Engine.m_szWorldName, sizeof Engine.m_szWorldName, "worlds\\build.w");
        ASSERT_NE(world.Add("ground", k.ground, {0, 0, 0}), nullptr) << k.what;
        EWorldObject* marker = world.Add("marker", testsupport::Shape().Box({-1, -1, -1}, {1, 1, 1}), {0, 0, 0},
                                         STATE_DEFAULT, FLAG_NO_TABLES);
        ASSERT_NE(marker, nullptr);
        Engine.SetObjectName(marker, "grass");
        // The area comes from the object named "grass": 480 / 48 gives 10 columns and 384 / 48
        // gives 8 rows.
        Engine.SetObjectScale(marker, {480, 2000, 384});
        GameSrand(11);
        PlantMgr.BuildGrass();
        // The counts are asserted before the cells are looked at, since CellMap and Cell(4, 3)
        // rely on a built grid.
        ASSERT_EQ(PlantMgr.m_uColumns, 10u) << k.what;
        ASSERT_EQ(PlantMgr.m_uRows, 8u) << k.what;
        EXPECT_EQ(CellMap(), k.cells) << k.what;
        // A kept cell stands on its hit, raised by half its height less
        // (1 - ny) x 16, with the grow texture's slot.
        if (const GrassCell* c = PlantMgr.Cell(4, 3); c && c->present) {
            // The ramp passes through the origin, so its height is x times the slope; on flat
            // ground, with ny 1, this is 0.
            const float groundY = c->position.x * std::sqrt(1 / (k.ny * k.ny) - 1);
            // On the ramp of 0.46 the sinking is 0.54 x 16 = 8.64, which keeps the downhill side
            // of a quad from hanging in the air.
            EXPECT_NEAR(c->position.y, groundY + (k.ny - 1) * 16 + c->size.y / 2, 0.05f) << k.what;
            EXPECT_EQ(c->texture, TextureMgr.GetTexture("tuft.tga")) << k.what;
            EXPECT_NEAR(c->size.y, 64, 16) << k.what;
            EXPECT_NEAR(std::hypot(c->direction.x, c->direction.z), 1.0f, 1e-5) << k.what;
        }
        // The side file holds what was built.
        EXPECT_EQ(world.dir().read("worlds/build.w.grs"), PlantMgr.GrassFileBytes()) << k.what;
        // Every case sets up its own world and device, so the grass, objects and textures are
        // released before the next case replaces them.
        PlantMgr.FreeGrass();
        PlantMgr.SetDevice(nullptr);
        Engine.DeleteWorldObjects(true);
        TextureMgr.Shutdown();
        TextureMgr.SetDevice(nullptr);
        std::memcpy(Engine.m_szWorldName, savedWorld, sizeof savedWorld);
    }
}
