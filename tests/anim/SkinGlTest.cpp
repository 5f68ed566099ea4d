// The soldier drawn on the real device (headless GL), probed at points this
// test projects from the matrices it binds: the uniform, the face and the
// rifle where their faces project; a forearm turned 90 degrees takes the
// hand's texels with it; blended and software skinning give the same
// picture; the helmet net's holes show the background; two characters of one
// model in one frame each wear their own textures.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "anim/character/CharactersMgr.h"
#include "anim/skin/SkinMeshRegistry.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "platform/fs/FileSystem.h"
#include "tests/anim/SkinTestSupport.h"
#include "tests/platform/GfxTestSupport.h"
#include "tests/support/ImageFile.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/effects/EffectMgr.h"

namespace {

using namespace skintest;
namespace fs = std::filesystem;

// The model and texture paths used by the tests are relative, so SetUp makes this folder both the
// working directory and the data root.
const fs::path kData = fs::path(GAME_BINARY_DIR) / "data";
constexpr UINT kW = 320, kH = 240;
// Also the "background" reference in NearestAt, so it has to stay far from the mean colours of the
// textures probed.
constexpr uint32_t kClear = 0xFF2040A0;

struct Colour {
    double r, g, b;
};
// Alpha is dropped and the channels widened to double, so differences can go below zero:
// 0xFF2040A0 becomes (32, 64, 160).
Colour Of(uint32_t c) { return {double((c >> 16) & 255), double((c >> 8) & 255), double(c & 255)}; }
// Sum of the three channel differences, 0 for equal colours and 765 between black and white.
double Dist(Colour a, Colour b) { return std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b); }

// Each texel weighs the same and alpha is ignored, so transparent texels count too. The image must
// not be empty, since the sums are divided by its texel count.
Colour MeanTexel(const d3dximg::ImageLevel& img) {
    Colour s{0, 0, 0};
    for (uint32_t y = 0; y < img.height; ++y)
        for (uint32_t x = 0; x < img.width; ++x) {
            const Colour c = Of(img.Pixel(x, y));
            s.r += c.r, s.g += c.g, s.b += c.b;
        }
    const double n = double(img.width) * img.height;
    return {s.r / n, s.g / n, s.b / n};
}

// SetUp loads the soldier and leaves him bound in his rest pose. A test may call Bind again for
// another pose, then Draw, and then probes the returned pixels through Project, MeanAt or
// NearestAt, which use the camera of the last Draw.
class SoldierGl : public gfxtest::DeviceFixture {
protected:
    // GoogleTest runs TearDown even when this skips or stops half way, so TearDown uses `previous`
    // to learn how far it got.
    void SetUp() override {
        if (!fs::exists(kData / "models" / "postacie" / "zolnierz" / "zolnierz.x"))
            GTEST_SKIP() << "needs the sample data in " << kData;
        gfxtest::DeviceFixture::SetUp();
        CreateDevice(Params(true, kW, kH));
        // A fatal assertion inside CreateDevice returns only from CreateDevice, so the failure has
        // to be checked here before the device is used.
        if (HasFatalFailure()) return;
        // A non-empty `previous` also tells TearDown that the global state below was touched and
        // must be put back.
        previous = fs::current_path();
        fs::current_path(kData);
        pfs::SetDataRoot(kData.string().c_str());
        // The settings are global to the test process; the copy is taken before the two material
        // factors are changed and is restored in TearDown.
        saved = g_Settings;
        g_Settings.MeshMaterialAmbient = 1.0f;
        g_Settings.MeshMaterialDiffuse = 1.0f;
        Console::Reset();
        TextureMgr.SetDevice(dev);
        g_EffectMgr.SetDevice(dev);
        TextureMgr.ReadSubstitutes();
        TextureMgr.Init();
        root = new CSkinMesh;
        ASSERT_TRUE(root->Load("models\\postacie\\zolnierz\\zolnierz.x", dev)) << Lines();
        // The key is the bare texture name, which is also the name NearestAt returns for that
        // colour.
        for (const char* t : {"zolnierz_mundur", "zolnierz_glowa", "zolnierz_helm"})
            ASSERT_TRUE(testsupport::DecodeImageFile((kData / "textures" / "postacie" / (std::string(t) + ".tga")).string(),
                                                     tex[t]));
        ASSERT_TRUE(testsupport::DecodeImageFile((kData / "textures" / "weapons" / "mauser.tga").string(), tex["mauser"]));
        // No frame equals null, so nothing is turned and the content of the matrix is not read.
        Bind(nullptr, D3DXMATRIX());
    }
    // The model goes first, while the texture manager still has its textures and device; the
    // managers then let go of the device before the base fixture's teardown.
    void TearDown() override {
        delete root;
        if (!previous.empty()) {
            TextureMgr.DeleteAll();
            TextureMgr.Shutdown();
            TextureMgr.SetDevice(nullptr);
            g_EffectMgr.SetDevice(nullptr);
            g_Settings = saved;
            fs::current_path(previous);
            pfs::SetDataRoot(previous.string().c_str());
        }
        gfxtest::DeviceFixture::TearDown();
    }
    // Every frame's world: its rest chain, the mirror at the root; the
    // subtree of `turned` is further turned by `turn` (engine space).
    void Bind(ZCFrameNode* turned, const D3DXMATRIX& turn) {
        // Negating z at the root carries through every chain below it: a rest point at (0, 78, -8)
        // ends up at (0, 78, 8), on the camera's side.
        D3DXMATRIX mirror;
        D3DXMatrixScaling(&mirror, 1, 1, -1);
        worlds.clear();
        // Frames keep pointers into this vector, so it must not reallocate during the walk. The
        // tree has to stay within 64 frames; a larger one needs a larger reserve.
        worlds.reserve(64);
        // A lambda cannot call itself by name, hence the std::function captured by reference.
        std::function<void(ZCFrameNode*, const D3DXMATRIX&, bool)> walk = [&](ZCFrameNode* f, const D3DXMATRIX& parent,
                                                                           bool inTurn) {
            D3DXMATRIX chain;
            D3DXMatrixMultiply(&chain, &f->m_RestTransform, &parent);
            const bool t = inTurn || f == turned;
            worlds.push_back(chain);
            // Vectors are rows here, so the chain applies first and the turn acts on the result in
            // world space.
            if (t) D3DXMatrixMultiply(&worlds.back(), &chain, &turn);
            f->m_pWorldMatrix = &worlds.back();
            // Children receive the unturned chain and the flag. Handing down the turned matrix as
            // well would turn a child twice, 180 degrees instead of 90.
            for (ZCObject* c = f->m_pFirstChild; c; c = c->m_pNext) walk(static_cast<ZCFrameNode*>(c), chain, t);
        };
        walk(root, mirror, false);
    }
    // The frame drawn by `render`, the test's soldier tree by default.
    std::vector<uint32_t> Draw(const D3DXVECTOR3& eye, const D3DXVECTOR3& at,
                               const std::function<void()>& render = nullptr) {
        // The camera is kept in the members `view` and `proj`, so that Project later works with
        // exactly the matrices this picture was drawn with.
        D3DXVECTOR3 up(0, 1, 0);
        D3DXMatrixLookAtLH(&view, &eye, &at, &up);
        // 60 degrees vertically, left-handed, depth 0 at 1 and 1 at 1000.
        const float ys = 1.0f / std::tan(3.14159265f / 6), zn = 1, zf = 1000;
        // Only five entries are set below. The rest must be zero, _44 included, because w is to be
        // the view depth alone.
        std::memset(&proj, 0, sizeof proj);
        // Scaled by height over width to keep pixels square: 1.732 * 240 / 320 = 1.299.
        proj._11 = ys * float(kH) / float(kW);
        proj._22 = ys;
        proj._33 = zf / (zf - zn);
        proj._34 = 1;
        proj._43 = -zn * zf / (zf - zn);
        dev->SetTransform(D3DTS_VIEW, &view);
        dev->SetTransform(D3DTS_PROJECTION, &proj);
        dev->SetRenderState(D3DRS_LIGHTING, 1);
        // Ambient light does not depend on a face's direction, which keeps the picture comparable
        // with plain texel means.
        dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        // The mirror in Bind reverses the winding of the triangles, so the cull mode is the
        // opposite of Direct3D's default, CCW.
        dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        dev->BeginScene();
        if (render) render();
        else root->Render(dev);
        dev->EndScene();
        std::vector<uint32_t> px = Read();
        // SKIN_TEST_KEEP=<folder> keeps every picture drawn, for a look.
        if (const char* keep = std::getenv("SKIN_TEST_KEEP")) {
            // Static, so the numbering runs on across the tests of one process and a later picture
            // does not overwrite an earlier one.
            static int n = 0;
            std::ofstream((fs::path(keep) / ("skin" + std::to_string(n++) + ".bmp")).string(), std::ios::binary)
                << imgwrite::Bmp(kW, kH, px, 24, true);
        }
        return px;
    }
    // From the eye (0, 60, 150) looking at (0, 60, 0), the point (0, 78, 8) has depth 142 and
    // height 18: 18 * 1.732 / 142 = 0.22, which gives pixel (160, 93). False means behind the eye
    // or outside the picture.
    bool Project(const D3DXVECTOR3& p, int* x, int* y) const {
        D3DXMATRIX vp;
        D3DXMatrixMultiply(&vp, &view, &proj);
        D3DXVECTOR4 c;
        D3DXVec3Transform(&c, &p, &vp);
        // Tested before the division: a point behind the eye would otherwise project to a mirrored
        // but plausible pixel.
        if (c.w <= 0) return false;
        *x = int((c.x / c.w * 0.5f + 0.5f) * float(kW));
        *y = int((0.5f - c.y / c.w * 0.5f) * float(kH));
        return *x >= 0 && *y >= 0 && *x < int(kW) && *y < int(kH);
    }
    // Mean colour of the 5 x 5 pixels around where a world point projects.
    bool MeanAt(const std::vector<uint32_t>& px, const D3DXVECTOR3& p, Colour* out) const {
        int x, y;
        // The whole 5 x 5 block must lie in the picture, so x may run from 2 to 317 and y from 2
        // to 237. On false, `out` is left untouched.
        if (!Project(p, &x, &y) || x < 2 || y < 2 || x + 2 >= int(kW) || y + 2 >= int(kH)) return false;
        *out = {0, 0, 0};
        for (int j = -2; j <= 2; ++j)
            for (int i = -2; i <= 2; ++i) {
                const Colour c = Of(At(px, x + i, y + j));
                out->r += c.r / 25, out->g += c.g / 25, out->b += c.b / 25;
            }
        return true;
    }
    // Which of the named colours the pixel at a world point is nearest to.
    std::string NearestAt(const std::vector<uint32_t>& px, const D3DXVECTOR3& p) {
        int x, y;
        // This text matches no colour name, so a probe expected to show a certain texture fails
        // when its point leaves the picture.
        if (!Project(p, &x, &y)) return "off screen";
        const Colour c = Of(At(px, x, y));
        std::map<std::string, Colour> ref = {{"background", Of(kClear)}};
        // Built from `tex` at each call, so a texture that a test adds becomes a candidate too.
        for (const auto& [name, img] : tex) ref[name] = MeanTexel(img);
        // The rifle's shine is added over its wood: brighter than its texels.
        ref["mauser"] = {ref["mauser"].r * 1.7, ref["mauser"].g * 1.6, ref["mauser"].b * 1.5};
        // MeanTexel ignores alpha and would mix in the texels of the net's holes, so the helmet
        // gets a fixed dark colour.
        ref["zolnierz_helm"] = {34, 36, 30};
        std::string best;
        // Larger than any possible distance, so the first reference is always taken; on a tie the
        // earlier name in map order stays.
        double d = 1e9;
        for (const auto& [name, col] : ref)
            if (Dist(c, col) < d) d = Dist(c, col), best = name;
        return best;
    }

    // Owned by the fixture; still null when SetUp skips, which delete accepts.
    CSkinMesh* root = nullptr;
    // Storage behind every frame's m_pWorldMatrix; Bind refills it and sets all the pointers
    // again.
    std::vector<D3DXMATRIX> worlds;
    std::map<std::string, d3dximg::ImageLevel> tex;
    // Filled by Draw, so Project is meaningful only after a first Draw.
    D3DXMATRIX view, proj;
    GlobalSettings saved;
    fs::path previous;
};

TEST_F(SoldierGl, UniformFaceAndRifleTexelsWhereTheyProject) {
    // Seen from +z, the world's +x lies in the left half of the picture: the rifle probe at x = 28
    // lands at pixel column 119.
    const auto px = Draw({0, 60, 150}, {0, 60, 0});
    EXPECT_EQ(NearestAt(px, {0, 78, 8}), "zolnierz_mundur") << "chest";
    EXPECT_EQ(NearestAt(px, {-9, 38, 5.5f}), "zolnierz_mundur") << "left thigh";
    EXPECT_EQ(NearestAt(px, {0, 100, 8}), "zolnierz_glowa") << "face";
    EXPECT_EQ(NearestAt(px, {28, 60, 7}), "mauser") << "rifle stock";
    EXPECT_EQ(NearestAt(px, {40, 60, 0}), "background") << "beside him";
    EXPECT_EQ(NearestAt(px, {0, 120, 0}), "background") << "above the helmet";
}

TEST_F(SoldierGl, TurnedForearmTakesTheHandAlong) {
    const D3DXVECTOR3 elbow(21, 61, 1), hand(21, 36, 4.3f);
    D3DXMATRIX to, rot, back, turn;
    // Turning about the elbow takes three steps in this order: elbow to the origin, rotate, elbow
    // back. The hand is (0, -25, 3.3) from the elbow, becomes (0, 3.3, 25), and ends at (21, 64.3,
    // 26).
    D3DXMatrixTranslation(&to, -elbow.x, -elbow.y, -elbow.z);
    D3DXMatrixRotationX(&rot, -3.14159265f / 2);
    D3DXMatrixTranslation(&back, elbow.x, elbow.y, elbow.z);
    D3DXMatrixMultiply(&turn, &to, &rot);
    D3DXMatrixMultiply(&turn, &turn, &back);
    D3DXVECTOR3 moved;
    D3DXVec3TransformCoord(&moved, &hand, &turn);
    ASSERT_GT(moved.z, 20.0f) << "the forearm now points at the camera";

    auto rest = Draw({0, 60, 150}, {0, 60, 0});
    // The hands take their texels from the head texture, hence the face's name here.
    EXPECT_EQ(NearestAt(rest, hand), "zolnierz_glowa") << "the hand at rest";
    // Were the frame not found, Bind would turn nothing and the last check would still see the
    // hand in its old place.
    Bind(root->FindFrame("Bip01_R_Forearm"), turn);
    auto turned = Draw({0, 60, 150}, {0, 60, 0});
    EXPECT_EQ(NearestAt(turned, moved), "zolnierz_glowa") << "the hand where the turn takes it";
    EXPECT_EQ(NearestAt(turned, hand), "background") << "nothing left where it hung";
}

TEST_F(SoldierGl, BlendedAndSoftwarePicturesAgree) {
    ZCMeshNode* m = Meshes(root).at(0);
    // Makes sure the first picture really comes from the blended path.
    ASSERT_EQ(m->m_bSoftware, 0);
    // Software skinning draws every subset plainly: the helmet is hidden and
    // the rifle worn in the uniform's texture, so both paths draw the same.
    root->m_iHiddenTexture = m->m_VoTextureID[2];
    // In this mesh slot 0 is the uniform, 2 the helmet and 3 the rifle. The model is loaded anew
    // for each test, so the change ends with this one.
    m->m_VoTextureID[3] = m->m_VoTextureID[0];
    // A pose off the rest: the left forearm raised sideways at the elbow.
    D3DXMATRIX to, rot, back, turn;
    // The left elbow is at (-21, 61, 1); the same move, rotate and move back as for the right
    // forearm.
    D3DXMatrixTranslation(&to, 21, -61, -1);
    D3DXMatrixRotationZ(&rot, -0.9f);
    D3DXMatrixTranslation(&back, -21, 61, 1);
    D3DXMatrixMultiply(&turn, &to, &rot);
    D3DXMatrixMultiply(&turn, &turn, &back);
    Bind(root->FindFrame("Bip01_L_Forearm"), turn);
    const auto blended = Draw({30, 70, 140}, {0, 55, 0});
    ASSERT_TRUE(m->PrepareSoftwareSkinning(m->rgiAdjacency.data()));
    // No Bind in between: pose and camera are the same, and only the skinning path differs.
    const auto software = Draw({30, 70, 140}, {0, 55, 0});
    size_t differ = 0, drawn = 0;
    for (size_t i = 0; i < blended.size(); ++i) {
        if ((blended[i] & 0xFFFFFF) != (kClear & 0xFFFFFF)) ++drawn;
        // The limit is on the sum of the channels, so being 10 off in each of the three still
        // passes as rounding.
        if (Dist(Of(blended[i]), Of(software[i])) > 30) ++differ;
    }
    EXPECT_GT(drawn, blended.size() / 20) << "the soldier covers part of the picture";
    // One percent of the drawn pixels plus 10: with 5000 drawn, up to 59 may differ. Pixels drawn
    // only by the software path count as differing too.
    EXPECT_LT(differ, drawn / 100 + 10) << "pixels that differ, of " << drawn << " drawn";
}

TEST_F(SoldierGl, HelmetNetHolesShowTheBackground) {
    const D3DXVECTOR3 eye(0, 109.5f, 60);
    const auto px = Draw(eye, {0, 109.5f, 0});
    const d3dximg::ImageLevel& net = tex["zolnierz_helm"];
    // A texel is clearly strand or hole when its 3 x 3 neighbours agree.
    auto clear = [&](float u, float v, bool* strand) {
        // u and v run from 0 to 1 across the image; neighbours past its border are clamped to the
        // edge texel.
        const int tx = int(u * float(net.width)), ty = int(v * float(net.height));
        int on = 0;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                const uint32_t x = uint32_t(std::clamp(tx + i, 0, int(net.width) - 1));
                const uint32_t y = uint32_t(std::clamp(ty + j, 0, int(net.height) - 1));
                on += (net.Pixel(x, y) >> 24) >= 128;
            }
        *strand = on == 9;
        // With 1 to 8 opaque texels the spot lies on a strand's edge, where filtering could show
        // either colour, so the caller leaves it out.
        return on == 0 || on == 9;
    };
    int holes = 0, holesRight = 0, strands = 0, strandsRight = 0;
    for (float y = 108.6f; y <= 110.6f; y += 0.1f)
        for (float x = -8.8f; x <= 8.8f; x += 0.2f) {
            // The helmet box runs from (-10, 102, -11) to (10, 111, 11).
            const D3DXVECTOR3 front(x, y, 11);
            bool frontStrand, backStrand;
            // Maps the front face onto the image: x = 0, y = 109.5 gives u = 0.5 and v = 1.5 / 9 =
            // 0.167.
            if (!clear((x + 10) / 20, (111 - y) / 9, &frontStrand)) continue;
            const D3DXVECTOR3 dir = front - eye;
            // Follows the line of sight on to the back wall at z = -11. The factor is -71 / -49 =
            // 1.449, so x = 5 in front meets the back at 7.24.
            const D3DXVECTOR3 back = eye + dir * ((-11 - eye.z) / dir.z);
            // Such a ray leaves through the top, or comes too close to a side wall, before it
            // reaches the back.
            if (back.y >= 111 || std::fabs(back.x) > 9.5f) continue;
            // The back wall's u runs the other way, from x = 10 down to -10.
            if (!clear((10 - back.x) / 20, (111 - back.y) / 9, &backStrand)) continue;
            const std::string seen = NearestAt(px, front);
            // A strand in either wall stops the view; the background shows only where both walls
            // have a hole.
            if (frontStrand || backStrand) {
                ++strands;
                strandsRight += seen == "zolnierz_helm";
            } else {
                ++holes;
                holesRight += seen == "background";
            }
        }
    // Enough probes of both kinds, so that the nine in ten below cannot pass on an empty or tiny
    // sample.
    ASSERT_GT(holes, 20);
    ASSERT_GT(strands, 20);
    EXPECT_GT(holesRight, holes * 9 / 10) << holesRight << " of " << holes << " holes";
    EXPECT_GT(strandsRight, strands * 9 / 10) << strandsRight << " of " << strands << " strands";
}

// Two characters of the one registry model in one frame: the left one wears
// the uniform's substitute and carries the rifle, the right one wears the
// uniform and has the rifle hidden. The probes follow each one's own bones
// and sockets in the standing pose.
TEST_F(SoldierGl, TwoCharactersOfOneModelWearTheirOwnTextures) {
    ASSERT_TRUE(testsupport::DecodeImageFile((kData / "textures" / "postacie" / "zolnierz_mundur_b.tga").string(),
                                             tex["zolnierz_mundur_b"]));
    testsupport::InertWorldSeams seams;
    SkinMeshRegistry.SetDevice(dev);
    Engine.m_pDevice = dev;
    Engine.m_fWorldTime = 3.0f;
    Engine.m_fFrameTime = 0.02f;
    // The characters are given these stack objects' addresses, so RemoveAll has to run before they
    // leave scope.
    EWorldObject ownerA, ownerB;
    ownerA.m_dwState = ownerB.m_dwState = STATE_ENABLED;
    const char* model = "models\\postacie\\zolnierz\\zolnierz.x";
    ZCharacterObject* a = CharactersMgr.AddCharacter(model, &ownerA);
    ZCharacterObject* b = CharactersMgr.AddCharacter(model, &ownerB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // With the mesh and its texture ids shared, any difference in the picture must come from
    // settings kept per character.
    ASSERT_EQ(a->m_pModel, b->m_pModel) << "one model from the registry";
    ZCMeshNode* m = Meshes(a->m_pModel->root).at(0);
    const int32_t uniform = m->m_VoTextureID[0], rifle = m->m_VoTextureID[3];
    const int32_t substitute = TextureMgr.GetTexture("textures\\postacie\\zolnierz_mundur_b.tga");
    ASSERT_GT(substitute, 0);
    ASSERT_NE(substitute, uniform);
    a->SetTextureSwap(uniform, substitute);
    // An id of -1 matches no texture, so nothing is hidden.
    a->SetHiddenTexture(-1);
    b->SetTextureSwap(0, 0);
    b->SetHiddenTexture(rifle);
    a->SetPosition({-32, 0, 0});
    b->SetPosition({32, 0, 0});
    for (ZCharacterObject* c : {a, b}) {
        ASSERT_TRUE(c->SetAnimation("stoi", true, 0));
        c->UpdateCharacter();
    }
    // Passing a render function replaces the fixture's own soldier, so only the two characters are
    // in this picture.
    const auto px = Draw({0, 60, 190}, {0, 60, 0}, [&] { CharactersMgr.RenderAllCharacters(); });

    struct Probes {
        D3DXVECTOR3 chest, face, rifle;
    };
    // Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
    // returns one.
    auto probesOf = [](ZCharacterObject* c) {
        Probes p;
        p.chest = c->m_pSkeleton->FindBone("Bip01_Spine1")->WorldPosition();
        EXPECT_TRUE(c->GetSocket("oczy", &p.face, nullptr));
        D3DXVECTOR3 muzzle;
        EXPECT_TRUE(c->GetSocket("blik_mp40", &muzzle, nullptr));
        const D3DXVECTOR3 grip = c->m_pSkeleton->FindBone("mauser")->WorldPosition();
        // Half way between the rifle's bone and its muzzle socket, so the probe lands on the
        // weapon's body.
        p.rifle = (grip + muzzle) * 0.5f;
        return p;
    };
    const Probes pa = probesOf(a), pb = probesOf(b);
    EXPECT_LT(pa.chest.x, -20.0f);
    EXPECT_GT(pb.chest.x, 20.0f);
    const Colour worn = MeanTexel(tex["zolnierz_mundur"]), swapped = MeanTexel(tex["zolnierz_mundur_b"]);
    Colour ca, cb;
    // The mean of a block evens out the cloth's pattern, which a single pixel would not.
    ASSERT_TRUE(MeanAt(px, pa.chest, &ca));
    ASSERT_TRUE(MeanAt(px, pb.chest, &cb));
    EXPECT_LT(Dist(ca, swapped), Dist(ca, worn)) << "the left one's chest wears the substitute";
    EXPECT_LT(Dist(cb, worn), Dist(cb, swapped)) << "the right one's chest wears the uniform";
    EXPECT_LT(Dist(ca, swapped), 20.0);
    EXPECT_LT(Dist(cb, worn), 20.0);
    EXPECT_EQ(NearestAt(px, pa.face), "zolnierz_glowa");
    EXPECT_EQ(NearestAt(px, pb.face), "zolnierz_glowa");
    EXPECT_EQ(NearestAt(px, pa.rifle), "mauser") << "the left one's rifle";
    // Whatever lies behind the hidden rifle may show here, background or uniform.
    EXPECT_NE(NearestAt(px, pb.rifle), "mauser") << "the right one's rifle is hidden";

    // The registry must be empty once the last character is gone; the globals are then cleared
    // before TearDown ends the device's use.
    CharactersMgr.RemoveAll();
    EXPECT_EQ(SkinMeshRegistry.First(), nullptr);
    Engine.m_pDevice = nullptr;
    Engine.m_fWorldTime = Engine.m_fFrameTime = 0;
    SkinMeshRegistry.SetDevice(nullptr);
}

}  // namespace
