// The sample data as the game will see it: data/ copied and the generator run
// into a fresh folder, twice. The trees must be identical, and every file the
// game names at a world start (the world, its meshes and their textures, the
// preloaded props and sprites, fonts, pictures, settings) must exist and be
// well-formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/ImageDecode.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileObjects.h"
#include "tests/support/TempDir.h"
#include "tests/tools/MkDataImages.h"

namespace fs = std::filesystem;
using mkdatatest::Decoded;

namespace {

// The uint8_t cast matters: tolower is undefined for a negative char, which codes above 0x7F
// become where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}

// Binary mode keeps the bytes as they are. A file that does not open gives "", the same as an
// empty one.
std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream s(line);
    for (std::string x; s >> x;) w.push_back(x);
    return w;
}

// Takes both line endings by dropping every '\r'. A last line without a break is kept, and a final
// break adds no empty line: "a\r\nb" gives "a" and "b", "a\n\n" gives "a" and "".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The game's file-name rule: letters, digits and ! - . \ _ only.
bool IsValidFileName(const std::string& s) {
    // The empty string passes, since there is no character to refuse. A '/' fails, so paths must
    // already have '\' separators.
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(uint8_t(c)) || c == '!' || c == '-' || c == '.' || c == '\\' || c == '_';
    });
}

// Splits at '\' only; a path with '/' would come back whole.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One generated data folder: relative game paths ('\' separators) to bytes.
struct Tree {
    fs::path root;
    std::map<std::string, std::string> files;
    std::set<std::string> folders;
    // Lets the lookups ignore case while `files` keeps the spelling on disk, which the path checks
    // and messages use.
    std::map<std::string, std::string> byLowerPath;  // lower-case path -> path

    // Reads the whole tree into memory, so it must run after the generator has finished; files
    // written later are not seen. The separators are turned round here, once, so that the rest can
    // use game paths throughout.
    void Scan() {
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            std::string rel = fs::relative(e.path(), root).string();
            std::replace(rel.begin(), rel.end(), '/', '\\');
            if (e.is_directory()) folders.insert(rel);
            else {
                files[rel] = ReadAll(e.path());
                byLowerPath[Lower(rel)] = rel;
            }
        }
    }
    // Knows files alone; a folder has to be looked up in `folders`.
    bool Has(const std::string& gamePath) const { return byLowerPath.count(Lower(gamePath)) > 0; }
    // Throws std::out_of_range for a path that is not there, so a test asks Has first where it
    // wants a readable failure. The reference points into `files` and lives as long as the tree's
    // entry.
    const std::string& Bytes(const std::string& gamePath) const { return files.at(byLowerPath.at(Lower(gamePath))); }
    // The texture manager's lookup: by base name (the name less its last four
    // characters) among the .tga and .dds files anywhere in the tree.
    bool HasTexture(const std::string& name) const {
        // "hud\Bar.tga" becomes "bar", which "misc\bar.dds" satisfies too, since folder and
        // extension play no part. For a name under four characters the subtraction wraps to a huge
        // count and substr keeps the whole name.
        const std::string want = Lower(BaseName(name).substr(0, BaseName(name).size() - 4));
        for (const auto& [path, bytes] : files) {
            const std::string low = Lower(path);
            // Leaves at least one character before the extension and keeps the subtraction below
            // from wrapping.
            if (low.size() < 5) continue;
            const std::string ext = low.substr(low.size() - 4);
            if ((ext == ".tga" || ext == ".dds") && BaseName(low).substr(0, BaseName(low).size() - 4) == want) return true;
        }
        return false;
    }
};

// Shared by all tests of the suite and treated as read-only once scanned. Most tests look at g_a;
// g_b serves the comparison of the two runs.
std::unique_ptr<testsupport::TempDataDir> g_dir;
Tree g_a, g_b;

// The copy comes first, so the generator runs in a folder that already holds the hand-written
// data. The output path is quoted for the shell. A non-zero status gives false and a reason, while
// a failed copy throws.
bool MakeTree(const fs::path& out, std::string& why) {
    fs::create_directories(out);
    fs::copy(fs::path(GAME_SOURCE_DIR) / "data", out, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string cmd = std::string("\"") + MKDATA_PATH + "\" \"" + out.string() + "\" > /dev/null";
    const int rc = std::system(cmd.c_str());
    if (rc != 0) why = "mkdata exited with " + std::to_string(rc);
    return rc == 0;
}

class MkDataTree : public ::testing::Test {
protected:
    // Builds both trees once, as each costs a copy and a run of the generator. The && stops at the
    // first failure, so `why` belongs to that run, and nothing is scanned unless both succeeded.
    // The directory object also sets the data root, on which the mesh cache test's "a\" paths
    // depend.
    static void SetUpTestSuite() {
        g_dir = std::make_unique<testsupport::TempDataDir>("mkdata");
        g_a.root = g_dir->path() / "a";
        g_b.root = g_dir->path() / "b";
        std::string why;
        s_made = MakeTree(g_a.root, why) && MakeTree(g_b.root, why);
        s_why = why;
        if (s_made) {
            g_a.Scan();
            g_b.Scan();
        }
    }
    // Deletes the folder and restores the working directory while the test program still runs, not
    // during the destruction of globals.
    static void TearDownTestSuite() { g_dir.reset(); }
    // A fatal failure in SetUp keeps the test's body from running, so the bodies can take scanned
    // trees for granted.
    void SetUp() override { ASSERT_TRUE(s_made) << s_why; }

    static bool s_made;
    static std::string s_why;
};
bool MkDataTree::s_made = false;
std::string MkDataTree::s_why;

// `file` is empty for a light and `name` until a name line is met; the tests use both to skip
// entries.
struct Placed {
    std::string file, name;
    float pos[3] = {0, 0, 0};
};

// Mesh and light objects of a world file, with the files their lines name.
struct World {
    std::vector<Placed> objects;
    std::vector<std::string> meshes, textures;
};

// Works line by line: a mesh or light line opens an object, and the position and name lines after
// it apply to the last one opened. Keywords ignore case, unknown ones are passed over, and a
// keyword without a value counts as having "". So "mesh a.x", "xpos 5", "name box" yield one
// object named box at (5, 0, 0) and one entry in `meshes`.
World ReadWorld(const std::string& text) {
    World w;
    for (const std::string& line : Lines(text)) {
        const auto words = Words(line);
        if (words.empty()) continue;
        const std::string key = Lower(words[0]);
        const std::string arg = words.size() > 1 ? words[1] : "";
        if (key == "mesh" || key == "light") {
            w.objects.push_back({key == "mesh" ? arg : "", "", {0, 0, 0}});
            if (key == "mesh") w.meshes.push_back(arg);
        } else if (key == "sky_mesh" || key == "death_params_createmeshondeath" ||
                   key == "death_params_createmeshongroundhit") {
            w.meshes.push_back(arg);
        } else if (key == "death_params_hitemitspritename" || key == "death_params_falldownemitspritename" ||
                   key == "sprite_name" || key == "sprite2_name") {
            w.textures.push_back(arg);
        } else if (!w.objects.empty() && (key == "xpos" || key == "ypos" || key == "zpos")) {
            // The first letter picks the axis: 'x', 'y' and 'z' follow each other, giving 0, 1 and
            // 2.
            w.objects.back().pos[key[0] - 'x'] = std::strtof(arg.c_str(), nullptr);
        } else if (!w.objects.empty() && key == "name") {
            w.objects.back().name = arg;
        } else if (key == "fog" || key == "farz" || key == "global_ambient_light" || key == "background_color") {
            // The blank entry catches position or name lines that follow, which would otherwise
            // change the last real object. Callers pass over it by its empty name or file.
            w.objects.push_back({});  // these end the current object
        }
    }
    return w;
}

// Takes every .x file of the tree, whether or not the world names it, in the sorted order of the
// map.
std::vector<std::string> AllMeshes(const Tree& t) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : t.files)
        if (path.size() > 2 && Lower(path).compare(path.size() - 2, 2, ".x") == 0) out.push_back(path);
    return out;
}

// Parses the bytes and reads the first mesh of the document; further meshes in the file are not
// looked at. Each stage can fail, and `error` then says why.
bool ReadMeshFile(const std::string& bytes, xfile::MeshData& mesh, std::string& error) {
    xfile::Document doc;
    if (!xfile::Parse(bytes.data(), bytes.size(), doc, error)) return false;
    const xfile::DataObject* obj = xfile::FindFirstMesh(doc);
    if (!obj) return error = "no mesh", false;
    return xfile::ReadMesh(*obj, mesh, error);
}

}  // namespace

TEST_F(MkDataTree, TwoRunsGiveIdenticalTrees) {
    ASSERT_EQ(g_a.folders, g_b.folders);
    // With equal counts, finding each path of the first tree in the second proves the two sets
    // equal; no search the other way is needed.
    ASSERT_EQ(g_a.files.size(), g_b.files.size());
    for (const auto& [path, bytes] : g_a.files) {
        auto it = g_b.files.find(path);
        ASSERT_NE(it, g_b.files.end()) << path;
        // Comparing inside EXPECT_TRUE keeps the contents of whole files out of a failure message.
        EXPECT_TRUE(it->second == bytes) << path << " differs between runs";
    }
    size_t total = 0;
    for (const auto& [path, bytes] : g_a.files) total += bytes.size();
    // A few MB: the dialogs' TrueType font alone is three quarters of one.
    EXPECT_LT(total, size_t(5) << 20) << "the sample data should stay a few MB";
    // These are sought among the folders because an empty folder leaves no trace in `files`.
    for (const char* folder : {"save", "!opt", "!textures"}) EXPECT_TRUE(g_a.folders.count(folder)) << folder;
}

TEST_F(MkDataTree, FilesPreloadedAtEveryWorldStartExist) {
    // Meshes are looked up by their full path, the sprites below by base name, so a sprite may lie
    // in any folder and be a .dds.
    for (const char* mesh : {"prefabs\\special\\luska.x", "prefabs\\bronie\\panzerfaust_granat.x"})
        EXPECT_TRUE(g_a.Has(mesh)) << mesh;
    std::vector<std::string> sprites = {"spr_krew3_05.tga", "spr_smuga.tga", "spr_strzal0.tga", "spr_strzal1.tga",
                                        "spr_strzal2.tga", "spr_strzal.tga", "spr_bryzg_maly0.tga",
                                        "spr_bryzg_maly1.tga", "spr_bryzg_maly2.tga"};
    for (int i = 1; i <= 4; ++i) sprites.push_back("spr_krew_podloga" + std::to_string(i) + ".tga");
    for (int i = 1; i <= 11; ++i) sprites.push_back("spr_krew" + std::to_string(i) + ".tga");
    for (const std::string& s : sprites) EXPECT_TRUE(g_a.HasTexture(s)) << s;
    // Either lookup will do: the exact path, or a texture with the same base name.
    for (const char* f : {"misc\\konsola.bmp", "hud_progress_bar.tga", "misc\\loading\\loading_intro\\loading_intro.bmp"})
        EXPECT_TRUE(g_a.Has(f) || g_a.HasTexture(f)) << f;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(g_a.Has("misc\\briefing\\" + std::to_string(i) + ".bmp")) << i;
}

TEST_F(MkDataTree, SettingsStartTheSampleWorldAndItsMeshesAndTexturesExist) {
    std::string runworld;
    // A line counts when it has exactly two words; if several set the world, the last one holds.
    for (const std::string& line : Lines(g_a.Bytes("vo.cfg"))) {
        const auto w = Words(line);
        if (w.size() == 2 && Lower(w[0]) == "runworld") runworld = w[1];
    }
    ASSERT_FALSE(runworld.empty());
    ASSERT_TRUE(g_a.Has(runworld)) << runworld;
    const World world = ReadWorld(g_a.Bytes(runworld));
    // A floor on the count, so that a world read as empty cannot pass the loops below unchecked.
    ASSERT_GE(world.meshes.size(), 10u);
    for (const std::string& t : world.textures) EXPECT_TRUE(g_a.HasTexture(t)) << t;

    // The preloaded props are read the same way as the world's meshes.
    std::vector<std::string> meshes = world.meshes;
    meshes.push_back("prefabs\\special\\luska.x");
    meshes.push_back("prefabs\\bronie\\panzerfaust_granat.x");
    // Gathers the first 16 bytes of each mesh, which state the format version and encoding. The
    // check after the loop wants both the text and the binary form, so that the meshes put both
    // kinds of parsing to use.
    std::set<std::string> encodings;
    for (const std::string& path : meshes) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(g_a.Has(path));
        const std::string& bytes = g_a.Bytes(path);
        encodings.insert(bytes.substr(0, 16));
        xfile::MeshData mesh;
        std::string error;
        ASSERT_TRUE(ReadMeshFile(bytes, mesh, error)) << error;
        ASSERT_TRUE(mesh.hasNormals);
        ASSERT_EQ(mesh.texSets, 1);
        ASSERT_FALSE(mesh.materials.empty());
        for (const auto& m : mesh.materials) EXPECT_TRUE(g_a.HasTexture(m.textureFile)) << m.textureFile;
        // Every face is wound clockwise towards its vertex normals (front
        // faces survive the device's counter-clockwise culling). The file's
        // axes are a rotation of the game's, so the test holds in either.
        for (size_t f = 0; f < mesh.FaceCount(); ++f) {
            // faceStart holds one entry more than there are faces, so the difference is the corner
            // count. The arithmetic below takes three corners for granted.
            ASSERT_EQ(mesh.faceStart[f + 1] - mesh.faceStart[f], 3u);
            // The two index lists run side by side: corner k of the face has position idx[k] and
            // normal nid[k], and the two numbers may differ.
            const uint32_t* idx = &mesh.faceIndices[mesh.faceStart[f]];
            const uint32_t* nid = &mesh.normalIndices[mesh.faceStart[f]];
            auto p = [&](int k, int c) { return mesh.positions[3 * idx[k] + c]; };
            const float e1[3] = {p(1, 0) - p(0, 0), p(1, 1) - p(0, 1), p(1, 2) - p(0, 2)};
            const float e2[3] = {p(2, 0) - p(0, 0), p(2, 1) - p(0, 1), p(2, 2) - p(0, 2)};
            // The cross product e1 x e2 gives the side the winding faces: corners (0,0,0),
            // (1,0,0), (0,1,0) give (0,0,1), so their normals must lean towards +z.
            const float fn[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            // Adds up the products with all three corner normals, so smooth shading may tilt a
            // single normal as long as the sum stays positive.
            float dot = 0;
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c) dot += fn[c] * mesh.normals[3 * nid[k] + c];
            ASSERT_GT(dot, 0) << "face " << f;
            // No face without area: the mesh cache's validation refuses them.
            // (the sine of its corner at the first vertex stays clear of 0).
            const float l1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
            const float l2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
            // The cross product's length is l1 * l2 times the sine of the angle between them, so
            // the bound scales with the face: the sine must exceed 0.001, about 0.06 degrees,
            // whatever the size of the mesh.
            ASSERT_GT(std::sqrt(fn[0] * fn[0] + fn[1] * fn[1] + fn[2] * fn[2]), 1e-3f * l1 * l2) << "face " << f;
        }
    }
    // Also fails on a third header, such as another format version.
    EXPECT_EQ(encodings, (std::set<std::string>{"xof 0302txt 0032", "xof 0302bin 0032"}));
}

TEST_F(MkDataTree, TheYardLiesInTheDefaultCameraView) {
    // Camera at (1, 1600, -128) looking along -z (yaw -pi): right = (-1, 0, 0),
    // up = (0, 1, 0); vertical field of view 54 degrees, the horizontal one
    // widened by 4/3 as the projection does.
    const World world = ReadWorld(g_a.Bytes("worlds\\courtyard.w"));
    const float fov = 0.9424779f;
    // Scales that map the edge of the view to 1. The angles are 72 degrees across and 54 up, so sx
    // is 1 / tan(36) = 1.376 and sy is 1 / tan(27) = 1.963.
    const float sx = 1.0f / std::tan(fov * 4 / 3 * 0.5f), sy = 1.0f / std::tan(fov * 0.5f);
    int seen = 0;
    for (const Placed& o : world.objects) {
        if (o.name.empty() || o.name.rfind("tree_", 0) == 0) continue;  // trees may stand outside the view
        if (o.name == "start_trigger") continue;  // not drawn: the box around the camera itself
        SCOPED_TRACE(o.name);
        // Offsets from the camera; looking along -z makes depth the negated z offset. An object at
        // (1, 1600, -1128) has dz = -1000, so it lies 1000 deep in the middle of the picture.
        const float dx = o.pos[0] - 1, dy = o.pos[1] - 1600, dz = o.pos[2] + 128;
        const float depth = -dz;
        // Fatal, because the next lines divide by the depth; an object behind the camera would
        // give figures without meaning.
        ASSERT_GT(depth, 100);
        // At 1 the object would sit on the edge of the picture; 0.95 leaves a margin. At a depth
        // of 1000 that allows about 690 units to either side. The object's position is what is
        // tested, not its extent.
        EXPECT_LT(std::fabs(-dx * sx / depth), 0.95f);
        EXPECT_LT(std::fabs(dy * sy / depth), 0.95f);
        EXPECT_LT(depth, 9000) << "beyond the fog";
        ++seen;
    }
    // Unnamed objects were skipped, so this makes sure that enough named ones, lights included,
    // were really tested.
    EXPECT_GE(seen, 10);

    // Triangles of the level's fixed meshes (walls, house, ground) in world
    // space: the file's (x, y, z) is the game's (x, -z, y), then placed.
    struct Tri {
        // Corners in world space, with the normal of the first corner standing for the whole face.
        float p[3][3];
        float n[3];
    };
    std::vector<Tri> fixed;
    for (const Placed& o : world.objects) {
        // Lights and the blank entries have no file and drop out here as well.
        if (Lower(o.file).rfind("models\\courtyard\\", 0) != 0) continue;
        // Neither drawn nor solid; the blocker is gone once the world is read.
        if (o.name == "start_trigger" || o.name == "tree_shadow" || o.name == "house_blocker") continue;
        xfile::MeshData mesh;
        std::string error;
        ASSERT_TRUE(ReadMeshFile(g_a.Bytes(o.file), mesh, error)) << error;
        for (size_t f = 0; f < mesh.FaceCount(); ++f) {
            Tri t;
            for (int k = 0; k < 3; ++k) {
                const float* v = &mesh.positions[3 * mesh.faceIndices[mesh.faceStart[f] + k]];
                // Turns the file's axes into the game's and adds the object's position: vertex (1,
                // 2, 3) of an object at (10, 0, 0) lands at (11, -3, 2). A mesh placed twice adds
                // its triangles at both places.
                t.p[k][0] = v[0] + o.pos[0];
                t.p[k][1] = -v[2] + o.pos[1];
                t.p[k][2] = v[1] + o.pos[2];
            }
            const float* nv = &mesh.normals[3 * mesh.normalIndices[mesh.faceStart[f]]];
            // The same turn of axes, but without the position, since a normal is a direction.
            t.n[0] = nv[0], t.n[1] = -nv[2], t.n[2] = nv[1];
            fixed.push_back(t);
        }
    }
    // With no triangles nothing could block the view, and the checks that follow would prove
    // little.
    ASSERT_FALSE(fixed.empty());
    // Segment from the eye to a point against a triangle (Moller-Trumbore).
    const float eye[3] = {1, 1600, -128};
    // Tells whether a triangle cuts the segment from the eye to `to`. The direction is not
    // normalised, so the distance tt runs from 0 at the eye to 1 at the target.
    auto blocked = [&](const float to[3]) {
        const float d[3] = {to[0] - eye[0], to[1] - eye[1], to[2] - eye[2]};
        for (const Tri& t : fixed) {
            float e1[3], e2[3], s[3];
            for (int i = 0; i < 3; ++i) e1[i] = t.p[1][i] - t.p[0][i], e2[i] = t.p[2][i] - t.p[0][i], s[i] = eye[i] - t.p[0][i];
            const float h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
            const float a = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
            // The segment runs almost parallel to the triangle, and dividing by a would blow up.
            if (std::fabs(a) < 1e-9f) continue;
            // u and v are the hit's coordinates along the two edges; it lies inside the triangle
            // when neither is negative and their sum is at most 1.
            const float u = (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]) / a;
            if (u < 0 || u > 1) continue;
            const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
            const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / a;
            if (v < 0 || u + v > 1) continue;
            const float tt = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / a;
            // Stopping just short of 1 means that a surface the object stands on or touches does
            // not count as hiding it.
            if (tt > 0 && tt < 0.999f) return true;
        }
        return false;
    };
    // The props in the yard are not hidden behind its walls or the house.
    for (const Placed& o : world.objects) {
        if (o.name == "crate_outside") continue;  // outside the east wall, behind it by design
        if (o.name == "crate_in_house") continue; // inside the house, behind it by design
        // Props are told from the level by their folder; trees are left out, as in the view check
        // above.
        if (Lower(o.file).rfind("prefabs\\courtyard\\", 0) == 0 && o.name.rfind("tree_", 0) != 0) {
            // One ray to the object's position decides, so a prop partly covered elsewhere still
            // passes.
            EXPECT_FALSE(blocked(o.pos)) << o.name << " is hidden from the default camera";
        }
    }

    // One wall face turned to the camera is lit by the sky light, another
    // turned to the camera faces away from it.
    float pitch = 0, yaw = 0;
    for (const std::string& line : Lines(g_a.Bytes("worlds\\courtyard.w"))) {
        const auto w = Words(line);
        if (w.size() == 3 && Lower(w[0]) == "sky_light_direction") pitch = std::stof(w[1]), yaw = std::stof(w[2]);
    }
    // Degrees to radians; `toward` is then a unit vector pointing at the light. Pitch 90 gives (0,
    // 1, 0), straight up, and pitch 0 with yaw 0 gives (0, 0, -1).
    const float rp = pitch * 3.14159265f / 180, ry = yaw * 3.14159265f / 180;
    const float toward[3] = {-std::cos(rp) * std::sin(ry), std::sin(rp), -std::cos(rp) * std::cos(ry)};
    bool lit = false, dark = false;
    for (const Tri& t : fixed) {
        const float c[3] = {t.p[0][0] - eye[0], t.p[0][1] - eye[1], t.p[0][2] - eye[2]};
        // c runs from the eye to the face, so a product of 0 or more means the face is edge-on or
        // turned away. A normal with a y part beyond 0.5, tilted over 30 degrees up or down,
        // belongs to ground or roof.
        if (c[0] * t.n[0] + c[1] * t.n[1] + c[2] * t.n[2] >= 0 || std::fabs(t.n[1]) > 0.5f) continue;  // walls facing the eye
        const float l = t.n[0] * toward[0] + t.n[1] * toward[1] + t.n[2] * toward[2];
        // The product is the cosine of the angle to the light. Faces between 0 and 0.3 count as
        // neither lit nor dark, so a wall that barely catches the light cannot satisfy the check.
        lit = lit || l > 0.3f;
        dark = dark || l < 0;
    }
    EXPECT_TRUE(lit);
    EXPECT_TRUE(dark);
}

TEST_F(MkDataTree, PathsAreValidAndNamesUnambiguous) {
    std::map<std::string, std::string> textureBases, cacheNames;
    for (const auto& [path, bytes] : g_a.files) {
        // The texture scan ends the game on a bad path, the mesh cache refuses one.
        EXPECT_TRUE(IsValidFileName(path)) << path;
        const std::string low = Lower(path);
        const std::string ext = low.size() > 4 ? low.substr(low.size() - 4) : "";
        if (ext == ".tga" || ext == ".dds") {
            // A texture is found by its base name alone: one file per name.
            const std::string base = BaseName(low).substr(0, BaseName(low).size() - 4);
            // emplace keeps the first entry when the key is taken, so the message names the
            // earlier file beside the new one.
            EXPECT_TRUE(textureBases.emplace(base, path).second) << path << " and " << textureBases[base];
        } else if (low.size() > 2 && low.compare(low.size() - 2, 2, ".x") == 0) {
            // The optimised-mesh cache file: "!opt\" + path with '\' -> '_' + "y.x".
            std::string cache = low;
            // Flattening can make two paths meet: "a\b.x" and "a_b.x" would both be cached as
            // "!opt\a_b.xy.x".
            std::replace(cache.begin(), cache.end(), '\\', '_');
            cache = "!opt\\" + cache + "y.x";
            EXPECT_TRUE(cacheNames.emplace(cache, path).second) << path << " and " << cacheNames[cache];
        }
    }
    // Pins the naming scheme to one known result, so that a slip in building the names above shows
    // up.
    EXPECT_EQ(cacheNames.count("!opt\\prefabs_special_luska.xy.x"), 1u);
}

TEST_F(MkDataTree, EveryPictureIsWellFormed) {
    // Collects the kinds of texture met; the final check wants all six, so the sample data keeps
    // every reading path in use. Bitmaps are checked but not counted.
    std::set<std::string> kinds;
    for (const auto& [path, bytes] : g_a.files) {
        const std::string low = Lower(path);
        const std::string ext = low.size() > 4 ? low.substr(low.size() - 4) : "";
        Decoded d;
        std::string why;
        if (ext == ".tga") {
            ASSERT_TRUE(mkdatatest::ReadTga(bytes, d, why)) << path << ": " << why;
            // Byte 2 of a TGA is its type; ReadTga has let through 2 and 10 alone, and 10 is
            // run-length packed.
            kinds.insert("tga" + std::to_string(d.bits) + (bytes[2] == 10 ? " rle" : ""));
        } else if (ext == ".dds") {
            ASSERT_TRUE(mkdatatest::ReadDds(bytes, d, why)) << path << ": " << why;
            kinds.insert(d.dxt5 ? "dds dxt5" : "dds argb");
        } else if (ext == ".bmp") {
            ASSERT_TRUE(mkdatatest::ReadBmp(bytes, d, why)) << path << ": " << why;
        } else {
            continue;
        }
        // The game's own decoder reads the same picture.
        d3dximg::Image game;
        // Two independent decoders are set against each other, so an error in one of them shows as
        // a difference.
        ASSERT_TRUE(d3dximg::DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), game, why,
                                         path.c_str()))
            << path << ": " << why;
        ASSERT_EQ(game.info.width, uint32_t(d.w)) << path;
        ASSERT_EQ(game.info.height, uint32_t(d.h)) << path;
        // The test reader leaves mips at 0 for TGA and BMP, which stands for a single level here.
        ASSERT_EQ(game.levels.size(), size_t(std::max(1, d.mips))) << path;
        // For DXT5 the comparison ends with the size and the number of levels; texels are compared
        // for the uncompressed kinds.
        if (!d.dxt5) {
            for (int y = 0; y < d.h; ++y)
                for (int x = 0; x < d.w; ++x) {
                    const mkdatatest::Px& p = d.px[size_t(y) * d.w + x];
                    // Packs the texel as alpha, red, green, blue from the top byte down; pictures
                    // without alpha carry 255 there.
                    const uint32_t want = uint32_t(p.a) << 24 | uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
                    ASSERT_EQ(game.levels[0].Pixel(uint32_t(x), uint32_t(y)), want) << path << " at " << x << "," << y;
                }
        }
        // Textures keep power-of-two sides (pictures are stretched to the screen).
        if (ext == ".bmp") continue;
        // A power of two has a single bit set, which the subtraction clears: 64 & 63 is 0, while
        // 96 & 95 is 64.
        EXPECT_EQ(d.w & (d.w - 1), 0) << path;
        EXPECT_EQ(d.h & (d.h - 1), 0) << path;
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"tga24", "tga24 rle", "tga32", "tga32 rle", "dds dxt5", "dds argb"}));
}

TEST_F(MkDataTree, FontsFollowTheCellLayoutAndWidthFormats) {
    const uint8_t polish[] = {0xA5, 0xB9, 0xC6, 0xE6, 0xCA, 0xEA, 0xA3, 0xB3, 0xD1,
                              0xF1, 0xD3, 0xF3, 0x8C, 0x9C, 0x8F, 0x9F, 0xAF, 0xBF};
    for (const char* name : {"system", "hand", "neat"}) {
        SCOPED_TRACE(name);
        const std::string base = std::string("misc\\fonts\\") + name;
        Decoded tex;
        std::string why;
        ASSERT_TRUE(mkdatatest::ReadTga(g_a.Bytes(base + ".tga"), tex, why)) << why;
        ASSERT_EQ(tex.w, tex.h);
        ASSERT_EQ(tex.w % 16, 0);
        ASSERT_EQ(tex.bits, 32);
        // The texture is a grid of 16 by 16 cells, one for each byte value: a side of 256 gives
        // cells of 16 texels.
        const int cell = tex.w / 16;
        // Counts the texels of one cell that are more than half opaque; the comparison adds 1 or 0
        // to n.
        auto ink = [&](int row, int col) {
            int n = 0;
            for (int y = 0; y < cell; ++y)
                for (int x = 0; x < cell; ++x) n += tex.px[size_t(row * cell + y) * tex.w + col * cell + x].a > 128;
            return n;
        };

        const std::string layout = g_a.Bytes(base + ".txt");
        const auto rows = Lines(layout);
        ASSERT_EQ(rows.size(), 16u);
        ASSERT_EQ(layout.back(), '\n');
        std::map<uint8_t, std::pair<int, int>> cellOf;
        for (int r = 0; r < 16; ++r) {
            ASSERT_EQ(rows[r].size(), 16u) << "row " << r;
            for (int c = 0; c < 16; ++c) {
                const uint8_t ch = uint8_t(rows[r][c]);
                ASSERT_GE(ch, 0x20) << "a control code cannot stand in a text line";
                // A character that occurs again keeps its last cell. Since codes below 0x20 are
                // refused and everything but 0x7F must stand at its own code, the first two rows
                // can hold nothing but 0x7F.
                cellOf[ch] = {r, c};
                // Each character stands in the cell of its own code.
                if (ch != 0x7F) {
                    EXPECT_EQ(r * 16 + c, ch);
                }
            }
        }
        EXPECT_EQ(cellOf.at(' '), std::make_pair(2, 0));
        // 'A' is code 65, which is 4 * 16 + 1: row 4, column 1.
        EXPECT_EQ(cellOf.at('A'), std::make_pair(4, 1));
        EXPECT_GT(ink(4, 1), cell / 2) << "'A' has a glyph";
        EXPECT_EQ(ink(2, 0), 0) << "the blank has none";
        EXPECT_EQ(ink(0, 0), 0) << "control-code cells stay empty";
        for (uint8_t ch : polish) {
            ASSERT_TRUE(cellOf.count(ch)) << int(ch);
            // The code itself gives the cell, as the layout check has shown: 0xA5 is row 10,
            // column 5.
            EXPECT_GT(ink(ch / 16, ch % 16), 2) << int(ch);
        }

        const auto widthRows = Lines(g_a.Bytes(base + "_s.txt"));
        ASSERT_EQ(widthRows.size(), 16u);
        int w[256] = {};
        for (int r = 0; r < 16; ++r) {
            const auto nums = Words(widthRows[r]);
            ASSERT_EQ(nums.size(), 16u) << "row " << r;
            for (int c = 0; c < 16; ++c) {
                // atoi gives 0 for a word that is no number, which the lower bound then refuses.
                const int v = std::atoi(nums[c].c_str());
                ASSERT_GE(v, 1);
                ASSERT_LE(v, 32);
                // The widths stand in the same order as the layout file, so the character at that
                // place in the layout says whose width it is.
                w[uint8_t(rows[r][c])] = v;
            }
        }
        if (std::string(name) == "neat") EXPECT_EQ(w['i'], w['W']) << "the fixed-pitch font";
        else EXPECT_LT(w['i'], w['W']);
        EXPECT_GT(w[' '], 1);
    }
}

TEST_F(MkDataTree, TextKeysAndTexturePropertiesAreConsistent) {
    // Labels compare case-insensitively for the duplicate check.
    std::set<std::string> labels;
    for (const std::string& line : Lines(g_a.Bytes("scripts\\text_keys.txt"))) {
        if (line.empty() || line[0] != '>') continue;
        // The label ends at the first space; without one, find returns npos and substr takes the
        // whole line.
        const std::string label = line.substr(0, line.find(' '));
        EXPECT_TRUE(labels.insert(Lower(label)).second) << "duplicate label " << label;
    }
    // Labels that must be present. The loops below build the numbered ones with two digits, such
    // as ">Lt01" to ">Lt11"; a missing number shows up by name in the failure.
    std::vector<std::string> used = {">GameName", ">MMOK", ">MMCancel", ">MYes", ">MNo", ">P01", ">P02", ">P03", ">M001"};
    for (int i = 1; i <= 11; ++i) used.push_back(">Lt" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (int i = 0; i <= 52; ++i) used.push_back(">M" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (int i = 0; i <= 22; ++i) used.push_back(">S" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (int i = 1; i <= 15; ++i) used.push_back(">ExI" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    for (int i = 36; i <= 61; ++i) used.push_back(">Lm" + std::to_string(i));
    for (const char* k : {">CMDSpace", ">CMDA", ">CMDMButton0", ">CMDUpArrow", ">CMDNumEnter", ">CMDLeftShift"}) used.push_back(k);
    for (const std::string& l : used) EXPECT_TRUE(labels.count(Lower(l))) << l;

    // Every entry of "scripts\textures.txt" names a file of the tree; the
    // reader drops a last line without a line break, so the file ends with one.
    const std::string props = g_a.Bytes("scripts\\textures.txt");
    ASSERT_EQ(props.back(), '\n');
    int entries = 0;
    for (const std::string& line : Lines(props)) {
        const auto w = Words(line);
        // Lines of another shape are passed over, so the count after the loop guards against a
        // file in which no entry was recognised.
        if (w.size() == 2 && Lower(w[0]) == "texture") {
            EXPECT_TRUE(g_a.HasTexture(w[1])) << w[1];
            ++entries;
        }
    }
    EXPECT_GT(entries, 10);
}

TEST_F(MkDataTree, EveryMeshPassesTheMeshCacheFirstLoad) {
    // The cache's first build: load into system memory, clean, weld with zero
    // epsilons, then validate; a mesh failing any step is not loaded at all.
    using namespace pgfx;
    // Lets unique_ptr release the COM objects, so an ASSERT that leaves the test early does not
    // leak them. One deleter serves both meshes and buffers.
    struct Release {
        void operator()(ID3DXMesh* m) const { m->Release(); }
        void operator()(ID3DXBuffer* b) const { b->Release(); }
    };
    const std::vector<std::string> meshes = AllMeshes(g_a);
    ASSERT_GE(meshes.size(), 12u);
    for (const std::string& path : meshes) {
        SCOPED_TRACE(path);
        // The library opens the file itself, so the path has to hold from the data root, where the
        // tree lies in "a".
        const std::string game = "a\\" + path;  // below the test's data folder
        ID3DXMesh* raw = nullptr;
        ID3DXBuffer *adjRaw = nullptr, *matsRaw = nullptr;
        DWORD count = 0;
        ASSERT_EQ(D3DXLoadMeshFromX(game.c_str(), D3DXMESH_SYSTEMMEM, nullptr, &adjRaw, &matsRaw, &count, &raw), D3D_OK)
            << D3DXGetLastMeshError();
        std::unique_ptr<ID3DXMesh, Release> mesh(raw);
        std::unique_ptr<ID3DXBuffer, Release> adj(adjRaw), mats(matsRaw);
        ASSERT_EQ(mesh->GetFVF() & DWORD(D3DFVF_NORMAL), DWORD(D3DFVF_NORMAL));
        ASSERT_GE(count, 1u);
        // Points into the buffer owned by `adj`, which must therefore outlive every use of it. It
        // holds three entries per face, the neighbours across its edges.
        DWORD* a = static_cast<DWORD*>(adj->GetBufferPointer());
        ID3DXMesh* cleaned = nullptr;
        // The same array serves as input and output, so it describes the cleaned mesh afterwards,
        // as the weld and the validation need.
        ASSERT_EQ(D3DXCleanMesh(mesh.get(), a, &cleaned, a, nullptr), D3D_OK);
        std::unique_ptr<ID3DXMesh, Release> clean(cleaned);
        // Equal counts show that cleaning removed no face; the array also still has the right
        // length for the next steps.
        ASSERT_EQ(clean->GetNumFaces(), mesh->GetNumFaces()) << "clean-up dropped faces";
        // Updates the adjacency in place once more, so that the validation judges the welded mesh
        // by its current neighbours.
        ASSERT_EQ(D3DXWeldVertices(clean.get(), nullptr, a, a, nullptr, nullptr), D3D_OK);
        EXPECT_EQ(D3DXValidMesh(clean.get(), a), D3D_OK);
    }
}
