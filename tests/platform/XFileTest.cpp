// .x reader: the fixtures read to the expected objects in every encoding
// (the hand-written text, the binary the writer makes of it with 32- and
// 64-bit floats, and a binary cube assembled token by token); damaged input
// is refused with a message.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileObjects.h"
#include "platform/xfile/XFileTokens.h"
#include "platform/xfile/XFileWriter.h"

namespace {

// Reads in binary mode so that the bytes reach the parser unchanged. A file that cannot be opened
// gives an empty string, which the fixture loop checks for.
std::string Fixture(const char* name) {
    std::ifstream f(std::string(GAME_FIXTURES_DIR) + "/xfile/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool ParseText(const std::string& text, xfile::Document& doc, std::string& err) {
    return xfile::Parse(text.data(), text.size(), doc, err);
}

// Looks through the top-level objects and returns the first of the template, or null. An object
// nested in another, such as a mesh in a frame, is not found this way.
const xfile::DataObject* Top(const xfile::Document& doc, const char* tmpl) {
    for (const xfile::DataObject* o : doc.top)
        if (o->Is(tmpl)) return o;
    return nullptr;
}

// ---- what each fixture must read to

void CheckCube(const xfile::Document& doc) {
    // A failed ASSERT leaves just this function, not the test that called it. This holds for the
    // other Check functions too.
    const xfile::DataObject* mesh = Top(doc, "Mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->name, "Cube");
    xfile::MeshData m;
    std::string err;
    ASSERT_TRUE(xfile::ReadMesh(*mesh, m, err)) << err;
    EXPECT_EQ(m.VertexCount(), 8u);
    ASSERT_EQ(m.FaceCount(), 6u);
    // Six faces of four corners, stored one after another.
    EXPECT_EQ(m.faceIndices.size(), 24u);
    EXPECT_EQ((std::vector<uint32_t>(m.faceIndices.begin(), m.faceIndices.begin() + 4)),
              (std::vector<uint32_t>{0, 3, 2, 1}));
    // Positions are flat x, y, z triples, so this is element 19: the y of vertex 6.
    EXPECT_FLOAT_EQ(m.positions[6 * 3 + 1], 1.0f);
    ASSERT_TRUE(m.hasNormals);
    EXPECT_EQ(m.normals.size(), 18u);
    // The last corner of the last face. Normals have their own indices, and here each face uses
    // one normal for its four corners.
    EXPECT_EQ(m.normalIndices[23], 5u);
    EXPECT_EQ(m.texSets, 1);
    EXPECT_FLOAT_EQ(m.texcoords[0][2 * 2], 1.0f);  // vertex 2: u
    ASSERT_EQ(m.materials.size(), 1u);              // through the reference
    EXPECT_EQ(m.materials[0].name, "CubeSkin");
    EXPECT_EQ(m.materials[0].textureFile, "crate.tga");
    EXPECT_FLOAT_EQ(m.materials[0].power, 8.0f);
    EXPECT_FLOAT_EQ(m.materials[0].specular[1], 0.5f);
    EXPECT_EQ(m.faceMaterial, std::vector<uint32_t>(6, 0));  // one entry stands for all faces
}

TEST(XFileReader, CommonExporterObjectsAreReadAndEmptyListsAccepted) {
    xfile::Document doc;
    std::string err;
    // None of these templates is declared in the text, so the parser must know them by itself. The
    // material list, the vertex data block and others have empty lists, which still carry their
    // closing separators.
    std::string text = "xof 0303txt 0032\nHeader { 1; 0; 1; }\nAnimTicksPerSecond { 4800; }\n"
                       "Mesh { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;;\n"
                       " MeshMaterialList { 0; 0;; }\n"
                       " DeclData { 1; 2;0;5;0;; 3; 1,2,3;; }\n"
                       " FVFData { 258; 0;; }\n"
                       " EffectInstance { \"bump.fx\"; EffectParamDWord { \"passes\"; 2; } } }\n";
    ASSERT_TRUE(xfile::Parse(text.data(), text.size(), doc, err)) << err;
    xfile::MeshData m;
    ASSERT_TRUE(xfile::ReadMesh(*xfile::FindFirstMesh(doc), m, err)) << err;
    EXPECT_TRUE(m.materials.empty());
    // The one face gets index 0 although there is no material 0, so code that uses this list has
    // to check `materials` first.
    EXPECT_EQ(m.faceMaterial, std::vector<uint32_t>{0});
}

void CheckMulti(const xfile::Document& doc) {
    // A template declared by the file, read through the generic access.
    const xfile::DataObject* note = Top(doc, "Note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->name, "Remark");
    xfile::MemberView mv;
    // FindMember fills `mv` with the place where the member's values start in the object's data.
    // The cursor begins there and reads on by type.
    ASSERT_TRUE(xfile::FindMember(*note, "level", mv));
    xfile::Cursor c(*note, mv.first);
    uint32_t level = 0;
    ASSERT_TRUE(c.U32(level));
    EXPECT_EQ(level, 2u);
    ASSERT_TRUE(xfile::FindMember(*note, "text", mv));
    std::string text;
    xfile::Cursor t(*note, mv.first);
    ASSERT_TRUE(t.Str(text));
    EXPECT_EQ(text, "made by hand");
    // An unknown member name is answered with false and is not an error of the document.
    EXPECT_FALSE(xfile::FindMember(*note, "nothing", mv));

    xfile::MeshData m;
    std::string err;
    ASSERT_TRUE(xfile::ReadMesh(*Top(doc, "Mesh"), m, err)) << err;
    EXPECT_EQ(m.VertexCount(), 7u);
    EXPECT_EQ(m.FaceCount(), 3u);
    // One entry per face: the first face uses Red, the other two Blue.
    EXPECT_EQ(m.faceMaterial, (std::vector<uint32_t>{0, 1, 1}));
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.materials[0].name, "Red");
    // A material without a texture gives an empty name.
    EXPECT_EQ(m.materials[0].textureFile, "");
    EXPECT_EQ(m.materials[1].name, "Blue");
    EXPECT_EQ(m.materials[1].textureFile, "textures\\blue.tga");
    ASSERT_TRUE(m.hasColors);
    // Colours are flat groups of four floats for each vertex, red first and alpha last.
    EXPECT_EQ((std::vector<float>(m.colors.begin(), m.colors.begin() + 4)), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ((std::vector<float>(m.colors.begin() + 4, m.colors.begin() + 8)), (std::vector<float>{1, 1, 1, 1}));
    // Element 27: the alpha of vertex 6, the last of the seven.
    EXPECT_FLOAT_EQ(m.colors[6 * 4 + 3], 0.5f);
}

void CheckFrames(const xfile::Document& doc) {
    ASSERT_EQ(doc.top.size(), 1u);
    xfile::FrameData root;
    std::string err;
    ASSERT_TRUE(xfile::ReadFrame(*doc.top[0], root, err)) << err;
    EXPECT_EQ(root.name, "Root");
    EXPECT_TRUE(root.hasTransform);
    // The matrix is stored row by row with the translation in elements 12 to 14, so the root is
    // moved by 10 along y. The arm below is moved by 5 along x.
    EXPECT_FLOAT_EQ(root.transform[13], 10.0f);
    ASSERT_EQ(root.meshes.size(), 1u);
    EXPECT_EQ(root.meshes[0].name, "Top");
    ASSERT_EQ(root.children.size(), 1u);
    // Refers into `root`, so it is valid as long as `root` is neither changed nor destroyed.
    const xfile::FrameData& arm = root.children[0];
    EXPECT_EQ(arm.name, "Arm");
    EXPECT_FLOAT_EQ(arm.transform[2], -1.0f);
    EXPECT_FLOAT_EQ(arm.transform[12], 5.0f);
    ASSERT_EQ(arm.meshes.size(), 1u);
    EXPECT_EQ(arm.meshes[0].name, "Hand");
}

void CheckSkinned(const xfile::Document& doc) {
    const xfile::DataObject* body = xfile::FindFirstMesh(doc);
    ASSERT_NE(body, nullptr);
    xfile::MeshData m;
    std::string err;
    ASSERT_TRUE(xfile::ReadMesh(*body, m, err)) << err;
    EXPECT_TRUE(m.hasSkinHeader);
    EXPECT_EQ(m.maxWeightsPerVertex, 2);
    EXPECT_EQ(m.maxWeightsPerFace, 4);
    EXPECT_EQ(m.boneCount, 2);
    ASSERT_EQ(m.skinWeights.size(), 2u);
    EXPECT_EQ(m.skinWeights[0].boneName, "Bip01_Hips");
    // Vertices and weights are parallel lists: vertex 2 is the third entry and takes the third
    // weight, 0.5. The second bone names vertices 2 and 3 as well, so those two are shared.
    EXPECT_EQ(m.skinWeights[0].vertices, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(m.skinWeights[0].weights, (std::vector<float>{1.0f, 1.0f, 0.5f, 0.5f}));
    // Each bone carries its own offset matrix, with the translation in the same elements as in a
    // frame. This one moves by -1 along y.
    EXPECT_FLOAT_EQ(m.skinWeights[0].offset[13], -1.0f);
    EXPECT_EQ(m.skinWeights[1].boneName, "Bip01_Spine");
    EXPECT_EQ(m.skinWeights[1].vertices, (std::vector<uint32_t>{2, 3}));
    EXPECT_FLOAT_EQ(m.skinWeights[1].offset[13], -1.5f);
    EXPECT_EQ(m.materials.at(0).textureFile, "soldier.tga");
    // The bones are frames of the file.
    xfile::FrameData root;
    ASSERT_TRUE(xfile::ReadFrame(*doc.top[0], root, err)) << err;
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].name, "Bip01_Hips");
    // `at` throws when the list is empty, which fails the test instead of reading past the end.
    EXPECT_EQ(root.children[0].children.at(0).name, "Bip01_Spine");
}

void CheckAnim(const xfile::Document& doc) {
    const xfile::DataObject* set = Top(doc, "AnimationSet");
    ASSERT_NE(set, nullptr);
    xfile::AnimationSetData s;
    std::string err;
    ASSERT_TRUE(xfile::ReadAnimationSet(*set, s, err)) << err;
    EXPECT_EQ(s.name, "Nod");
    ASSERT_EQ(s.animations.size(), 1u);
    const xfile::AnimationData& a = s.animations[0];
    EXPECT_EQ(a.name, "HeadTrack");
    EXPECT_EQ(a.frameName, "Bip01_Head");  // the reference resolves to the frame
    EXPECT_TRUE(a.hasOptions);
    EXPECT_EQ(a.openClosed, 1u);
    EXPECT_EQ(a.positionQuality, 0u);
    // Four blocks of keys, kept in the order of the file: rotation, scale, position, matrix.
    ASSERT_EQ(a.keys.size(), 4u);
    EXPECT_EQ(a.keys[0].keyType, xfile::AnimationKeyData::Rotation);
    ASSERT_EQ(a.keys[0].keys.size(), 2u);
    EXPECT_EQ(a.keys[0].keys[1].time, 4800u);
    // 0.7071068 is the cosine of 45 degrees, the w of a quarter turn.
    EXPECT_FLOAT_EQ(a.keys[0].keys[1].values[0], 0.7071068f);  // w first, as stored
    EXPECT_EQ(a.keys[1].keyType, xfile::AnimationKeyData::Scale);
    EXPECT_EQ(a.keys[2].keyType, xfile::AnimationKeyData::Position);
    EXPECT_FLOAT_EQ(a.keys[2].keys[1].values[1], 2.0f);
    EXPECT_EQ(a.keys[3].keyType, xfile::AnimationKeyData::Matrix);
    EXPECT_EQ(a.keys[3].keys[0].time, 2400u);
    ASSERT_EQ(a.keys[3].keys[0].values.size(), 16u);
    // A matrix key holds 16 values in the layout of a frame's transform, so element 12 is the
    // movement along x.
    EXPECT_FLOAT_EQ(a.keys[3].keys[0].values[12], 3.0f);
}

// A check runs on the text file and again on each rewritten form, so it may test just what
// survives the writer, such as values within 32-bit float precision.
struct FixtureCase {
    const char* file;
    std::function<void(const xfile::Document&)> check;
};

const FixtureCase kFixtures[] = {
    {"cube.x", CheckCube},     {"multi.x", CheckMulti}, {"frames.x", CheckFrames},
    {"skinned.x", CheckSkinned}, {"anim.x", CheckAnim},
};

TEST(XFileReader, FixturesReadAlikeInEveryEncoding) {
    for (const FixtureCase& fc : kFixtures) {
        SCOPED_TRACE(fc.file);
        std::string text = Fixture(fc.file);
        ASSERT_FALSE(text.empty());
        xfile::Document doc;
        std::string err;
        ASSERT_TRUE(ParseText(text, doc, err)) << err;
        EXPECT_FALSE(doc.binary);
        fc.check(doc);

        // The forms the document is written in and read back from. The 64-bit one shows that the
        // reader takes its float width from the header.
        struct Form {
            bool binary;
            int bits;
        } forms[] = {{true, 32}, {true, 64}, {false, 32}};
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(f.binary ? "binary " : "text ") + std::to_string(f.bits));
            xfile::WriteOptions opt;
            opt.binary = f.binary;
            opt.floatBits = f.bits;
            // The new document starts without the templates this file declared. They must be
            // written along, or an object such as the Note of multi.x could not be read again.
            opt.templates = doc.DeclaredTemplates();
            std::vector<uint8_t> bytes;
            ASSERT_TRUE(xfile::Write(doc, opt, bytes, err)) << err;
            xfile::Document again;
            ASSERT_TRUE(xfile::Parse(bytes.data(), bytes.size(), again, err)) << err;
            EXPECT_EQ(again.binary, f.binary);
            EXPECT_EQ(again.floatBits, f.bits);
            // Writing and reading must neither lose a declared template nor add one.
            EXPECT_EQ(again.DeclaredTemplates(), doc.DeclaredTemplates());
            fc.check(again);
        }
    }
}

// ---- a binary file assembled by hand, with its own token grouping

class BinaryBuilder {
public:
    // Copies exactly 16 characters and no terminator, so another header passed in must be at least
    // that long.
    explicit BinaryBuilder(const char* header = "xof 0302bin 0032") { m_b.assign(header, header + 16); }
    // Like the other writing methods it returns the builder, so a file reads as one chain of
    // tokens.
    BinaryBuilder& Tok(uint16_t t) {
        W16(t);
        return *this;
    }
    // The token, a 32-bit length and the characters, with no terminator after them. "Mesh" takes 2
    // + 4 + 4 = 10 bytes.
    BinaryBuilder& Name(const std::string& s) {
        W16(xfile::tok::NAME);
        W32(uint32_t(s.size()));
        m_b.insert(m_b.end(), s.begin(), s.end());
        return *this;
    }
    BinaryBuilder& Str(const std::string& s) {
        W16(xfile::tok::STRING);
        W32(uint32_t(s.size()));
        m_b.insert(m_b.end(), s.begin(), s.end());
        W16(xfile::tok::SEMICOLON);  // a one-word terminator
        return *this;
    }
    BinaryBuilder& Int(uint32_t v) {
        W16(xfile::tok::INTEGER);
        W32(v);
        return *this;
    }
    // One token and one count for the whole list. The count is that of the list and has no tie to
    // the fields of the template being filled.
    BinaryBuilder& Ints(const std::vector<uint32_t>& v) {
        W16(xfile::tok::INTEGER_LIST);
        W32(uint32_t(v.size()));
        for (uint32_t x : v) W32(x);
        return *this;
    }
    // Copies the bit pattern of each float and converts nothing, so NaN and infinity reach the
    // file as they are.
    BinaryBuilder& Floats(const std::vector<float>& v) {
        W16(xfile::tok::FLOAT_LIST);
        W32(uint32_t(v.size()));
        for (float x : v) {
            uint32_t b;
            std::memcpy(&b, &x, 4);
            W32(b);
        }
        return *this;
    }
    // Writes a value without a token before it: the parts of a GUID, or a length that does not fit
    // what follows.
    BinaryBuilder& Raw32(uint32_t v) {
        W32(v);
        return *this;
    }
    const std::vector<uint8_t>& bytes() const { return m_b; }

private:
    void W16(uint16_t v) {
        m_b.push_back(uint8_t(v));
        m_b.push_back(uint8_t(v >> 8));
    }
    // Low byte first whatever the machine's own order: 1000 becomes E8 03 00 00.
    void W32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_b.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t> m_b;
};

TEST(XFileReader, HandAssembledBinaryCubeMatchesTheText) {
    using namespace xfile::tok;
    BinaryBuilder b;
    // A template declared in binary form (a restatement of a standard one).
    b.Tok(TEMPLATE).Name("Coords2d").Tok(OBRACE).Tok(GUID).Raw32(0xF6F23F44).Raw32(0x11cf7686);
    b.Raw32(0x33405200).Raw32(0xA3943594);
    b.Tok(FLOAT).Name("u").Tok(SEMICOLON).Tok(FLOAT).Name("v").Tok(SEMICOLON).Tok(CBRACE);
    // Eleven floats in one list fill several members: four for the face colour, one for the power
    // (8), three specular and three emissive.
    b.Name("Material").Name("CubeSkin").Tok(OBRACE).Floats({1, 1, 1, 1, 8, 0.5f, 0.5f, 0.5f, 0, 0, 0});
    // The first closing brace ends the texture name, the second the material. The material stands
    // at top level so that the mesh can refer to it by name.
    b.Name("TextureFilename").Tok(OBRACE).Str("crate.tga").Tok(CBRACE).Tok(CBRACE);
    b.Name("Mesh").Name("Cube").Tok(OBRACE).Int(8);
    // The 24 coordinates of the eight vertices come in two lists. The reader has to join them,
    // since a list may end anywhere within an array.
    b.Floats({-1, -1, -1, 1, -1, -1, 1, 1, -1, -1, 1, -1});
    b.Floats({-1, -1, 1, 1, -1, 1, 1, 1, 1, -1, 1, 1});
    // The face count, then for each face its corner count and its indices. The three lists hold
    // one, two and two faces.
    b.Int(6).Ints({4, 0, 3, 2, 1}).Ints({4, 4, 5, 6, 7, 4, 0, 1, 5, 4}).Ints({4, 3, 7, 6, 2, 4, 0, 4, 7, 3});
    // The sixth face as single integers: four corners, 1, 2, 6 and 5. Lists and single tokens may
    // be mixed within one array.
    b.Int(4).Int(1).Int(2).Int(6).Int(5);
    b.Name("MeshNormals").Tok(OBRACE).Int(6).Floats({0, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, -1, 0, 0, 1, 0, 0});
    // Starts with the face count 6, then gives each face four corners that use the same normal.
    b.Ints({6, 4, 0, 0, 0, 0, 4, 1, 1, 1, 1, 4, 2, 2, 2, 2, 4, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5});
    b.Tok(CBRACE);
    b.Name("MeshTextureCoords").Tok(OBRACE).Ints({8}).Floats({0, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0});
    b.Tok(CBRACE);
    // One material, one face entry, index 0. The braces around the name make it a reference to the
    // material above and not a new object.
    b.Name("MeshMaterialList").Tok(OBRACE).Ints({1, 1, 0}).Tok(OBRACE).Name("CubeSkin").Tok(CBRACE).Tok(CBRACE);
    b.Tok(CBRACE);

    xfile::Document doc;
    std::string err;
    ASSERT_TRUE(xfile::Parse(b.bytes().data(), b.bytes().size(), doc, err)) << err;
    EXPECT_TRUE(doc.binary);
    CheckCube(doc);

    // Field for field the same mesh as the text file.
    xfile::Document textDoc;
    ASSERT_TRUE(ParseText(Fixture("cube.x"), textDoc, err)) << err;
    xfile::MeshData a, t;
    ASSERT_TRUE(xfile::ReadMesh(*Top(doc, "Mesh"), a, err)) << err;
    ASSERT_TRUE(xfile::ReadMesh(*Top(textDoc, "Mesh"), t, err)) << err;
    // Compared exactly: the cube's coordinates are whole numbers that text and binary both hold
    // without rounding.
    EXPECT_EQ(a.positions, t.positions);
    EXPECT_EQ(a.faceStart, t.faceStart);
    EXPECT_EQ(a.faceIndices, t.faceIndices);
    EXPECT_EQ(a.normals, t.normals);
    EXPECT_EQ(a.normalIndices, t.normalIndices);
    EXPECT_EQ(a.texcoords[0], t.texcoords[0]);
    EXPECT_EQ(a.faceMaterial, t.faceMaterial);
}

// A string in the binary form: the STRING token, its length, its bytes and a
// one-word terminator; readers also meet the terminator as a double word
// (files written before, such as old mesh cache files) and without a zero
// high word from other writers.
TEST(XFileBinary, StringsEndWithOneTerminatorWordAndBothWidthsRead) {
    xfile::Document doc;
    std::string err;
    ASSERT_TRUE(ParseText("xof 0302txt 0032\nTextureFilename { \"wood\\oak.tga\"; }\n", doc, err)) << err;
    xfile::WriteOptions opt;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(xfile::Write(doc, opt, bytes, err)) << err;
    // name token (2 + 4 + 15), '{', then the string and '}'.
    const std::vector<uint8_t> want = {2, 0, 12, 0, 0, 0, 'w', 'o', 'o', 'd', '\\', 'o', 'a', 'k', '.', 't', 'g', 'a',
                                       20, 0, 11, 0};
    // 16 bytes of header, 21 for the name token, 2 for the brace and 22 for the rest. The total
    // shows that nothing else is written, such as a template.
    ASSERT_EQ(bytes.size(), 16 + 21 + 2 + want.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.end() - std::ptrdiff_t(want.size()), bytes.end()), want);

    using namespace xfile::tok;
    for (int width : {2, 4}) {
        for (uint16_t term : {SEMICOLON, COMMA}) {
            SCOPED_TRACE(std::to_string(width) + " bytes, token " + std::to_string(term));
            BinaryBuilder b;
            b.Name("Material").Tok(OBRACE).Floats({1, 0.5f, 0.25f, 1, 7, 0, 0, 0, 0, 0, 0});
            // The string is put together by hand because Str would add its own one-word
            // terminator, and the terminator is what varies here.
            b.Name("TextureFilename").Tok(OBRACE).Tok(STRING).Raw32(5);
            std::vector<uint8_t> raw = b.bytes();
            for (char c : std::string("a.tga")) raw.push_back(uint8_t(c));
            // The token as a word, low byte first. Its value fits in one byte, so the high byte is
            // zero.
            raw.insert(raw.end(), {uint8_t(term), 0});
            // Widens the terminator to a double word. A reader that takes just one word here would
            // meet the zero word as the next token.
            if (width == 4) raw.insert(raw.end(), {0, 0});
            // Closes the texture name and the material. Both braces are found only if the
            // terminator was skipped at its right width.
            raw.insert(raw.end(), {uint8_t(CBRACE), 0, uint8_t(CBRACE), 0});
            xfile::Document d;
            ASSERT_TRUE(xfile::Parse(raw.data(), raw.size(), d, err)) << err;
            xfile::MaterialData m;
            ASSERT_TRUE(xfile::ReadMaterial(*Top(d, "Material"), m, err)) << err;
            EXPECT_EQ(m.textureFile, "a.tga");
            EXPECT_FLOAT_EQ(m.power, 7.0f);
        }
    }
}

// A data object's template name in another letter case: read as the one
// template it matches; an exact match always wins, and a name that matches
// several templates without regard to case is refused.
TEST(XFileReader, TemplateNamesInAnotherCaseFallBackToTheOnlyMatch) {
    // Differs from the standard MeshFaceWraps in the case of one letter. With its own spelling the
    // declared template is meant, while a third spelling matches both and cannot be decided.
    const std::string declared =
        "template meshFaceWraps { <11111111-2222-3333-4444-555555555555> DWORD one; DWORD two; }\n";
    struct Case {
        const char* what;
        std::string body;
        const char* tmpl;  // the template read, or null when refused
        // Number of values stored for the object. The empty mesh has two, its vertex count and its
        // face count, as the empty arrays add none.
        size_t items;
    } cases[] = {
        {"standard name in another case", "TextureFileName { \"a.tga\"; }\n", "TextureFilename", 1},
        {"all capitals", "MESH { 0;; 0;; }\n", "Mesh", 2},
        {"exact standard match", "TextureFilename { \"a.tga\"; }\n", "TextureFilename", 1},
        {"exact declared match", declared + "meshFaceWraps { 4; 5; }\n", "meshFaceWraps", 2},
        {"two matches without case", declared + "MeshFACEWraps { 4; 5; }\n", nullptr, 0},
        {"no match at all", "TextureFile { \"a.tga\"; }\n", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xfile::Document doc;
        std::string err;
        bool ok = ParseText("xof 0302txt 0032\n" + c.body, doc, err);
        if (!c.tmpl) {
            EXPECT_FALSE(ok);
            EXPECT_NE(err.find("unknown template"), std::string::npos) << err;
            continue;
        }
        ASSERT_TRUE(ok) << err;
        ASSERT_EQ(doc.top.size(), 1u);
        // The object reports the template's own spelling and not the one used in the file.
        EXPECT_EQ(doc.top[0]->TemplateName(), c.tmpl);
        EXPECT_EQ(doc.top[0]->data.size(), c.items);
    }
}

// ---- damaged input

enum class Stage { Parse, Mesh };

// `stage` tells where the refusal must come from. For Mesh the parser has to accept the input
// first, because the fault is in what the numbers mean and not in the form of the file.
struct Damaged {
    const char* what;
    std::string bytes;
    Stage stage;
    const char* message;  // part of the expected message
};

std::string Txt(const std::string& body) { return "xof 0302txt 0032\n" + body; }

// Built from iterators and not from a C string, since binary files are full of zero bytes.
std::string Bin(const BinaryBuilder& b) { return std::string(b.bytes().begin(), b.bytes().end()); }

std::vector<Damaged> DamagedCases() {
    using namespace xfile::tok;
    std::vector<Damaged> v;
    // Three valid vertices with their count, shared by the mesh cases, which add a face list and
    // one fault.
    const std::string tri = "3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;;\n";
    v.push_back({"no header", "hello, world, not a mesh", Stage::Parse, "not a .x file"});
    v.push_back({"short header", "xof 0302", Stage::Parse, "not a .x file"});
    v.push_back({"zip text", "xof 0302tzip0032........", Stage::Parse, "compressed"});
    v.push_back({"zip binary", "xof 0302bzip0032........", Stage::Parse, "compressed"});
    v.push_back({"float size", "xof 0302txt 0016\n", Stage::Parse, "float size"});
    v.push_back({"unknown template", Txt("Bogus { 1; }"), Stage::Parse, "unknown template 'Bogus'"});
    v.push_back({"unterminated string", Txt("TextureFilename { \"crate.tga; }\n"), Stage::Parse,
                 "unterminated string"});
    // Three coordinates stand where a million vertices are announced. A count from the file has to
    // be held against the data behind it.
    v.push_back({"count larger than the data", Txt("Mesh { 1000000; 1.0;2.0;3.0;; }"), Stage::Parse,
                 "data shorter than its counts"});
    v.push_back({"missing brace", Txt("Frame A { Frame B { }"), Stage::Parse, "file ends inside Frame"});
    v.push_back({"text where a number belongs", Txt("Mesh { abc; }"), Stage::Parse, "integer expected"});
    // A 16-bit word ends at 65535.
    v.push_back({"word out of range", Txt("Boolean { 70000; }"), Stage::Parse, "out of range"});
    v.push_back({"unknown reference", Txt("Frame A { { Nobody } }"), Stage::Parse, "unknown object 'Nobody'"});
    // Reading such an object would need another one inside it without end, so the declaration
    // itself is refused.
    v.push_back({"template holds itself", Txt("template Loop { <00000000-0000-0000-0000-000000000001> Loop l; }"),
                 Stage::Parse, "contains itself"});
    // The size is read from the data before the elements, so it must come from a member declared
    // earlier.
    v.push_back({"template size from a later member",
                 Txt("template Bad { <00000000-0000-0000-0000-000000000002> array DWORD a[n]; DWORD n; }"),
                 Stage::Parse, "not an earlier integer member"});
    v.push_back({"template of unknown type",
                 Txt("template Bad { <00000000-0000-0000-0000-000000000003> Missing m; }"), Stage::Parse,
                 "unknown type 'Missing'"});
    // Four billion empty elements cost no input: the parser must stop, not loop.
    v.push_back({"empty elements without end",
                 Txt("template E { <00000000-0000-0000-0000-000000000004> }\n"
                     "template Big { <00000000-0000-0000-0000-000000000005> DWORD n; array E e[n]; }\n"
                     "Big { 4000000000; }"),
                 Stage::Parse, "larger than the data"});
    {
        std::string deep;
        // A hundred frames, each closed properly, so the depth is the one fault.
        for (int i = 0; i < 100; ++i) deep += "Frame {";
        for (int i = 0; i < 100; ++i) deep += "}";
        v.push_back({"nesting", Txt(deep), Stage::Parse, "nested too deeply"});
    }
    // Three vertices allow the indices 0 to 2.
    v.push_back({"face index past the vertices", Txt("Mesh {" + tri + "1; 3;0,1,7;; }"), Stage::Mesh,
                 "face index past the vertex count"});
    v.push_back({"two-corner face", Txt("Mesh {" + tri + "1; 2;0,1;; }"), Stage::Mesh, "fewer than three"});
    v.push_back({"normal index past the normals",
                 Txt("Mesh {" + tri + "1; 3;0,1,2;; MeshNormals { 1; 0.0;0.0;1.0;; 1; 3;0,0,4;; } }"), Stage::Mesh,
                 "normal index past"});
    // The mesh has one face and the normals are given for two. Corners and normals are matched
    // face by face, so the counts must agree.
    v.push_back({"normals for other faces",
                 Txt("Mesh {" + tri + "1; 3;0,1,2;; MeshNormals { 1; 0.0;0.0;1.0;; 2; 3;0,0,0;, 3;0,0,0;; } }"),
                 Stage::Mesh, "face normal count"});
    v.push_back({"material index past the materials",
                 Txt("Mesh {" + tri +
                     "1; 3;0,1,2;; MeshMaterialList { 1; 1; 3;; Material { 1.0;1.0;1.0;1.0;; 0.0; "
                     "0.0;0.0;0.0;; 0.0;0.0;0.0;; } } }"),
                 Stage::Mesh, "material index past"});
    // Two materials are announced and none follows.
    v.push_back({"fewer materials than counted", Txt("Mesh {" + tri + "1; 3;0,1,2;; MeshMaterialList { 2; 1; 0;; } }"),
                 Stage::Mesh, "fewer materials"});
    v.push_back({"texture coordinates for other vertices",
                 Txt("Mesh {" + tri + "1; 3;0,1,2;; MeshTextureCoords { 2; 0.0;0.0;, 1.0;1.0;; } }"), Stage::Mesh,
                 "differs from the vertex count"});
    // The weight and the matrix are in order. The fault is the vertex number 9 in a mesh of three.
    v.push_back({"weighted vertex past the vertices",
                 Txt("Mesh {" + tri +
                     "1; 3;0,1,2;; SkinWeights { \"Bone\"; 1; 9; 1.0; 1.0,0.0,0.0,0.0, 0.0,1.0,0.0,0.0, "
                     "0.0,0.0,1.0,0.0, 0.0,0.0,0.0,1.0;; } }"),
                 Stage::Mesh, "weighted vertex index past"});
    // Numbers no float holds, in the text and the binary forms: the vertex,
    // matrix and material readers refuse them with their own lines.
    for (const char* n : {"1e39", "-3.5e38", "1e300"})
        v.push_back({n, Txt("Mesh { 3; " + std::string(n) + ";0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; }"),
                     Stage::Mesh, "bad vertex data"});
    // Binary floats are taken over bit for bit, so these values can arrive without any number
    // having been converted.
    const std::pair<const char*, float> binary[] = {{"binary NaN", std::numeric_limits<float>::quiet_NaN()},
                                                    {"binary -inf", -std::numeric_limits<float>::infinity()}};
    for (const auto& [what, f] : binary)
        v.push_back({what,
                     Bin(BinaryBuilder().Name("Mesh").Tok(OBRACE).Int(3).Floats({0, 0, 0, 1, f, 0, 0, 1, 0})
                             .Int(1).Ints({3, 0, 1, 2}).Tok(CBRACE)),
                     Stage::Mesh, "bad vertex data"});
    // Binary damage.
    v.push_back({"name longer than the file", Bin(BinaryBuilder().Tok(NAME).Raw32(1000)), Stage::Parse,
                 "past the end"});
    // 0x40000000 floats of four bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. The length
    // check must not be fooled by that.
    v.push_back({"list longer than the file",
                 Bin(BinaryBuilder().Name("Mesh").Tok(OBRACE).Tok(FLOAT_LIST).Raw32(0x40000000)), Stage::Parse,
                 "longer than the file"});
    v.push_back({"unknown token", Bin(BinaryBuilder().Tok(99)), Stage::Parse, "unknown token 99"});
    // One byte after the header, where a token needs two.
    v.push_back({"half a token", Bin(BinaryBuilder()) + "\x01", Stage::Parse, "past the end"});
    // Five vertices need fifteen coordinates, but a single value follows before the file ends.
    v.push_back({"binary data cut short", Bin(BinaryBuilder().Name("Mesh").Tok(OBRACE).Ints({5, 1})), Stage::Parse,
                 "file ends inside data"});
    return v;
}

TEST(XFileReader, DamagedInputIsRefusedWithAMessage) {
    for (const Damaged& d : DamagedCases()) {
        SCOPED_TRACE(d.what);
        xfile::Document doc;
        std::string err;
        bool parsed = xfile::Parse(d.bytes.data(), d.bytes.size(), doc, err);
        if (d.stage == Stage::Parse) {
            EXPECT_FALSE(parsed);
        } else {
            // An ASSERT ends the whole test at this case, because the mesh check below would mean
            // nothing without a parsed document. The EXPECT lines let the remaining cases run.
            ASSERT_TRUE(parsed) << err;
            const xfile::DataObject* mesh = xfile::FindFirstMesh(doc);
            ASSERT_NE(mesh, nullptr);
            xfile::MeshData m;
            EXPECT_FALSE(xfile::ReadMesh(*mesh, m, err));
        }
        // Checked for both stages: `err` holds the message of whichever step refused.
        EXPECT_NE(err.find(d.message), std::string::npos) << "message: " << err;
    }
}

// The largest floats are still floats: read as they stand.
TEST(XFileReader, VerticesAtTheEdgeOfTheFloatRangeAreRead) {
    xfile::Document doc;
    std::string err;
    // 3.4e38 lies just below the largest float, about 3.4028e38. 1e-40 is below the smallest
    // normal one and is kept as a denormal.
    ASSERT_TRUE(ParseText(Txt("Mesh { 3; 3.4e38;0.0;-3.4e38;, 1.0;0.0;0.0;, 0.0;1.0;1e-40;; 1; 3;0,1,2;; }"), doc, err))
        << err;
    xfile::MeshData m;
    ASSERT_TRUE(xfile::ReadMesh(*xfile::FindFirstMesh(doc), m, err)) << err;
    ASSERT_EQ(m.positions.size(), 9u);
    EXPECT_FLOAT_EQ(m.positions[0], 3.4e38f);
    EXPECT_FLOAT_EQ(m.positions[2], -3.4e38f);
    // The comparison allows a few steps between neighbouring floats, and zero is many thousands
    // away, so flushing the value to zero would fail.
    EXPECT_FLOAT_EQ(m.positions[8], 1e-40f);
}

// Text numbers in a list, however they are written, read as the full
// conversion reads them, to the bit: the one-pass shapes (up to 15 digits
// with a point, up to 18 without), the sizes just past them, exponents,
// signs and zeros, and seeded random decimals.
TEST(XFileReader, TextNumbersReadAsTheFullConversionReadsThem) {
    std::vector<std::string> numbers = {"0.1", "-0.1", "+4.25", "-0.0", "0.0", "7", "-12", "123456789012.345",
                                        "1234567890123.456", "0.000000000000001", "0.0000000000000001",
                                        "9007199254740.993", "1.5e3", "-2.5E-3", "999999999999999999",
                                        "1000000000000000000", "3.40282e38", "0.30000000000000004"};
    // A fixed seed, and the generator's sequence is set by the C++ standard, so a failure comes
    // back with the same numbers.
    std::mt19937 rng(17);
    for (int i = 0; i < 3000; ++i) {
        std::string n = (rng() % 3 == 0) ? "-" : "";
        // Two to nineteen digits in total, so the random numbers fall on both sides of the
        // 15-digit limit.
        const int whole = 1 + int(rng() % 9), frac = 1 + int(rng() % 10);
        for (int k = 0; k < whole; ++k) n += char('0' + rng() % 10);
        n += '.';
        for (int k = 0; k < frac; ++k) n += char('0' + rng() % 10);
        numbers.push_back(n);
    }
    while (numbers.size() % 3) numbers.push_back("0.5");
    // The numbers are passed in as vertex coordinates, three to a vertex, which is why their count
    // was filled up to a multiple of three.
    std::string text = "Mesh { " + std::to_string(numbers.size() / 3) + ";\n";
    for (size_t i = 0; i < numbers.size(); ++i) text += numbers[i] + (i % 3 == 2 ? ";,\n" : ";");
    // Turns the last newline into a semicolon. With the one added next it closes the vertex array.
    text.back() = ';';
    text += "; 1; 3;0,1,2;; }";
    xfile::Document doc;
    std::string err;
    ASSERT_TRUE(ParseText(Txt(text), doc, err)) << err;
    const xfile::DataObject* mesh = xfile::FindFirstMesh(doc);
    ASSERT_NE(mesh, nullptr);
    ASSERT_GE(mesh->data.size(), numbers.size() + 1);
    // Item 0 of the mesh's data is the vertex count, so number `i` of the list is item `i + 1`.
    for (size_t i = 0; i < numbers.size(); ++i) {
        const std::string& n = numbers[i];
        // std::from_chars accepts a minus sign but no plus, so the plus is stepped over.
        const char* b = n.data() + (n[0] == '+' ? 1 : 0);
        double want = 0;
        // A number without point or exponent is read as an integer and then converted:
        // 999999999999999999 fits in 64 bits but not in a double, and is rounded in that one
        // conversion.
        if (n.find_first_of(".eE") == std::string::npos) {
            int64_t v = 0;
            std::from_chars(b, n.data() + n.size(), v);
            want = double(v);
        } else {
            std::from_chars(b, n.data() + n.size(), want);
        }
        const double got = mesh->data[i + 1].d;
        // Compares the bytes because == treats -0.0 and 0.0 as equal, and the sign of a zero has
        // to survive.
        EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << n << " read as " << got;
    }
}

TEST(XFileReader, ReferencesByGuidAndByName) {
    xfile::Document doc;
    std::string err;
    std::string text = Txt("Frame Neck <11111111-2222-3333-4444-555555555555> {}\n"
                           "Frame Head {}\n"
                           "Animation ByGuid { { <11111111-2222-3333-4444-555555555555> } }\n"
                           "Animation ByName { { Head } }\n");
    ASSERT_TRUE(ParseText(text, doc, err)) << err;
    xfile::AnimationData a;
    // Objects keep the order of the file: the two frames are 0 and 1, the animations 2 and 3.
    ASSERT_TRUE(xfile::ReadAnimation(*doc.top[2], a, err)) << err;
    EXPECT_EQ(a.frameName, "Neck");
    // Reuses `a`, which still holds the first animation's frame name. The read must start afresh
    // and not take this for a second reference.
    ASSERT_TRUE(xfile::ReadAnimation(*doc.top[3], a, err)) << err;
    EXPECT_EQ(a.frameName, "Head");
    xfile::Document bad;
    // No object has this GUID, and the parser itself refuses that, before any animation is read.
    EXPECT_FALSE(ParseText(Txt("Animation A { { <11111111-2222-3333-4444-555555555555> } }"), bad, err));
}

TEST(XFileReader, AnimationKeyErrors) {
    // Key type 3 is none of the accepted types. In the second case a rotation, type 0, has three
    // values where a quaternion needs four.
    struct Case {
        const char* what;
        const char* body;
        const char* message;
    } cases[] = {
        {"unknown key type", "AnimationKey { 3; 1; 0;3;1.0,1.0,1.0;;; }", "unexpected animation key type"},
        {"too few values", "AnimationKey { 0; 1; 0;3;1.0,0.0,0.0;;; }", "too few values"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        xfile::Document doc;
        std::string err;
        std::string text = Txt(std::string("Frame F {}\nAnimation A { {F} ") + c.body + " }");
        ASSERT_TRUE(ParseText(text, doc, err)) << err;
        xfile::AnimationData a;
        EXPECT_FALSE(xfile::ReadAnimation(*Top(doc, "Animation"), a, err));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
    // Two blocks of one key type and two frame references.
    xfile::Document doc;
    std::string err;
    // The parser accepts both animations, since the form is correct. The duplicates are found when
    // the objects are read as animations.
    ASSERT_TRUE(ParseText(Txt("Frame F {}\nAnimation A { {F} {F} }\nAnimation B { {F} AnimationKey { 1; 0;; } "
                              "AnimationKey { 1; 0;; } }"),
                          doc, err))
        << err;
    xfile::AnimationData a;
    EXPECT_FALSE(xfile::ReadAnimation(*doc.top[1], a, err));
    EXPECT_NE(err.find("frame name reference duplicated"), std::string::npos) << err;
    // Both blocks are empty, yet the second is still refused: the key type counts, not the number
    // of keys.
    EXPECT_FALSE(xfile::ReadAnimation(*doc.top[2], a, err));
    EXPECT_NE(err.find("key type duplicated"), std::string::npos) << err;
}

}  // namespace
