// The texture manager: the disk scan, "scripts\textures.txt", twins,
// substitutes, loading (reduced or not), animated textures, companions,
// slots, mesh users and the logs it writes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/base/Random.h"
#include "tests/platform/ImageWriters.h"
#include "tests/support/TempDir.h"
#include "tests/world/FakeTextureDevice.h"
#include "world/texture/ETextureMgr.h"
#include "world/effects/EffectMgr.h"

using namespace pgfx;

namespace {

// Makes a TGA file in memory. A colour of 0 means "keep the test pattern", so 0 itself cannot be
// asked for; any other value fills the whole picture, which lets a test recognise a file by one
// texel.
std::string Tga(uint32_t w, uint32_t h, uint32_t colour = 0) {
    auto pix = imgwrite::Pattern(w, h);
    if (colour)
        for (auto& p : pix) p = colour;
    return imgwrite::Tga(w, h, pix, {2, 32, false, false, 8, 24, ""});
}

// Compares whole lines, so a message with anything added before or after it is not counted. Lines
// that have scrolled out of the console's buffer are not seen either.
int CountConsoleLines(const std::string& text) {
    int n = 0;
    for (int i = 0; i < Console::kScrollLines; ++i) n += text == Console::Line(i);
    return n;
}

// Each test writes its files into the temporary folder, sets what settings it needs and then calls
// Start, because the manager reads scripts and scans the disk as it starts. TearDown shuts the
// manager down and then checks that the fake device has no texture left, so every test is a leak
// test too.
class TextureMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved = g_Settings;
        // Loading a missing file sets this global flag, so it is cleared on both sides of a test;
        // otherwise one test's missing file would show up in the next one's check.
        Engine.m_bQuit = 0;
        Console::Reset();
        g_EffectMgr.SetDevice(&dev);
    }
    void TearDown() override {
        // A test may have shut its manager down and dropped it already, as the frame rate test
        // does, hence the check. The shutdown has to come before the texture count below, since it
        // releases what the manager still holds.
        if (mgr) mgr->Shutdown();
        mgr.reset();
        g_EffectMgr.SetDevice(nullptr);
        g_Settings = saved;
        Engine.m_bQuit = 0;
        EXPECT_EQ(dev.liveTextures, 0) << "every texture released";
    }
    // A manager made after the test's files are written (it reads the
    // substitutes when made) and started.
    ETextureMgr& Start() {
        // The new manager is constructed before the assignment destroys an old one, so a test that
        // starts several shuts down and resets the previous one first. The device is handed over
        // before Init.
        mgr = std::make_unique<ETextureMgr>();
        mgr->SetDevice(&dev);
        mgr->Init();
        return *mgr;
    }
    // Finds how the fake device was asked to create a texture, or null if it did not create it.
    // The result points into dev.created, so read it before loading another texture.
    const testgfx::FakeDevice::Created* CreatedFor(GfxTexture* t) const {
        for (const auto& c : dev.created)
            if (c.texture == t) return &c;
        return nullptr;
    }

    // Members are destroyed in reverse order: the manager goes before the device whose textures it
    // uses, and the folder goes last.
    testsupport::TempDataDir dir{"texmgr"};
    testgfx::FakeDevice dev;
    std::unique_ptr<ETextureMgr> mgr;
    GlobalSettings saved;
};

// The scan knows only wall.tga. Asking for wall.bmp finds that file by its base name, hence the
// width of 8, but the new record keeps the name asked for. Folder and letter case play no part in
// matching a loaded record, so WALL.TGA comes back to the first slot.
TEST_F(TextureMgrTest, NamesFindScannedFilesByBaseNameAndRecordsByWholeName) {
    dir.write("models/tank/wall.tga", Tga(8, 4));
    ETextureMgr& tm = Start();
    const int a = tm.GetTexture("models\\tank\\wall.tga");
    const int b = tm.GetTexture("wall.bmp");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(a, b) << "two records: loaded records match the whole short name";
    EXPECT_EQ(tm.GetTexture("WALL.TGA"), a) << "the same texture again gives the same slot";
    ASSERT_NE(tm.Record(a)->texture, nullptr);
    ASSERT_NE(tm.Record(b)->texture, nullptr);
    EXPECT_EQ(CreatedFor(tm.Record(b)->texture)->width, 8u);
    EXPECT_STREQ(tm.Record(a)->name, "wall.tga");
    EXPECT_STREQ(tm.Record(b)->name, "wall.bmp");
    EXPECT_EQ(Engine.m_bQuit, 0);
}

TEST_F(TextureMgrTest, DdsTwinWinsAndTakesTheTgaProperties) {
    // Same folder: wall.dds is scanned before wall.tga, which then heads the list.
    dir.write("t/wall.tga", Tga(8, 8));
    dir.write("t/wall.dds", imgwrite::DdsArgb(4, 4, 3));
    // The entry is applied to wall.tga, and the .dds twin receives only part of it. The sizes show
    // which file was read: the .dds is 4 wide with 3 levels (4, 2, 1), the .tga is 8 wide.
    dir.write("scripts/textures.txt", "texture wall.tga\ntransparent\nmetal\nbump wallb.tga\n\n");
    ETextureMgr& tm = Start();
    strtexture* r = tm.LoadTexture("wall.tga", false);
    ASSERT_NE(r, nullptr);
    const auto* c = CreatedFor(r->texture);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->width, 4u) << "the .dds file is loaded";
    EXPECT_EQ(c->levels, 3u);
    EXPECT_EQ(r->transparent, 1) << "blending is copied to the twin";
    EXPECT_EQ(r->material, 0) << "the material is not";
    EXPECT_EQ(r->companion, nullptr) << "nor the bump map";
}

TEST_F(TextureMgrTest, FullTableGivesNoSlotAndFreedSlotsAreReused) {
    ETextureMgr& tm = Start();
    // Missing files still take a record (and ask the program to end).
    int last = 0;
    // Slot 0 means "no texture", so the table gives out slots 1 to 1023 and the next request gets
    // 0. None of these files exists, yet each name takes a record of its own.
    for (int i = 1; i <= 1023; ++i) last = tm.GetTexture(("t" + std::to_string(i) + ".tga").c_str());
    EXPECT_EQ(last, 1023);
    EXPECT_EQ(tm.GetTexture("one_more.tga"), 0);
    EXPECT_EQ(Engine.m_bQuit, 1);
    tm.DeleteUnused();  // nothing has mesh users
    EXPECT_EQ(tm.Record(5), nullptr);
    // Forgets earlier bindings, so the check below sees just the one SetTexture call.
    dev.bound.clear();
    tm.SetTexture(0, 5);
    EXPECT_TRUE(dev.bound.empty()) << "a freed slot binds nothing";
    EXPECT_EQ(tm.GetTexture("again.tga"), 1) << "the lowest free slot is reused";
}

TEST_F(TextureMgrTest, TexturesTxtRulesAndDuplicateEntries) {
    dir.write("t/wall.tga", Tga(4, 4));
    dir.write("t/floor.tga", Tga(4, 4));
    dir.write("t/sky.tga", Tga(4, 4));
    dir.write("t/clouds.tga", Tga(4, 4));
    // The properties after a texture line belong to that texture until the next texture line. The
    // second entry for wall.tga, in another letter case, adds to the first instead of replacing
    // it: no_fog comes from one and no_light from the other.
    dir.write("scripts/textures.txt",
              "additive\n"                       // before any texture line: nothing
              "texture nothere.tga\n"
              "translucent\n"                    // after an unknown file: nothing
              "texture wall.tga\n"
              "no_fog\n"
              "wood\n"
              "FPS 12.5\n"
              "cloud_shadow clouds.tga\n"
              "texture WALL.tga\n"               // named a second time
              "no_light\n"
              "texture floor.tga\n"
              "ice\n"
              "texture sky.tga\n"
              "additive");                       // last line without a line break: not read
    ETextureMgr& tm = Start();
    // The duplicate is reported once, under the lower case name.
    EXPECT_EQ(CountConsoleLines("wall.tga - Kolejny wpis!"), 1);
    strtexturepaths* wall = tm.FindPath("wall.tga");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(wall->no_fog, 1);
    EXPECT_EQ(wall->no_light, 1);
    EXPECT_EQ(wall->material, 2);
    EXPECT_FLOAT_EQ(wall->FPS, 12.5f);
    EXPECT_EQ(wall->additive, 0);
    EXPECT_EQ(wall->translucent, 0);
    EXPECT_STREQ(wall->cloud_shadow, "") << "two blend stages: cloud_shadow ignored";
    // The material words become numbers: wood gives 2 above and ice gives 7 here.
    EXPECT_EQ(tm.FindPath("floor.tga")->material, 7);
    EXPECT_EQ(tm.FindPath("sky.tga")->additive, 0);
}

TEST_F(TextureMgrTest, CloudShadowAndGrowAreLoadedForTheFirstUserAndKept) {
    // With two blend stages cloud_shadow is ignored, as the test of the textures.txt rules shows,
    // so a third is needed here. TearDown puts the setting back.
    g_Settings.g_iMaxTextureBlendStages = 3;
    dir.write("t/ground.tga", Tga(4, 4));
    dir.write("t/clouds.tga", Tga(4, 4));
    dir.write("t/grass.tga", Tga(4, 4));
    dir.write("t/other.tga", Tga(4, 4));
    dir.write("scripts/textures.txt", "texture ground.tga\ncloud_shadow clouds.tga\ngrow grass.tga\nemboss\n");
    ETextureMgr& tm = Start();
    EMesh* mesh = reinterpret_cast<EMesh*>(&tm);  // only compared, never used
    uint8_t emboss = 0;
    // Being a mesh user is what keeps a texture through DeleteUnused. The call also reports the
    // texture's emboss property through its last argument.
    const int slot = tm.AddMeshUser("ground.tga", mesh, 2, &emboss);
    ASSERT_GT(slot, 0);
    EXPECT_EQ(emboss, 1);
    strtexture* r = tm.Record(slot);
    ASSERT_NE(r->cloudShadow, nullptr);
    ASSERT_NE(r->grow, nullptr);
    EXPECT_EQ(r->cloudShadow->do_not_render, 1);
    EXPECT_EQ(r->grow->do_not_render, 1);
    // The counterexample: loaded without a mesh user and tied to no other texture, so the next
    // DeleteUnused frees it.
    const int other = tm.GetTexture("other.tga");
    tm.DeleteUnused();
    EXPECT_EQ(tm.Record(other), nullptr);
    ASSERT_EQ(tm.Record(slot), r);
    EXPECT_NE(tm.Record(r->cloudShadow->slot), nullptr) << "kept while the ground texture lives";
    EXPECT_NE(tm.Record(r->grow->slot), nullptr);
    tm.RemoveMesh(mesh);
    // Removing the mesh empties the user list but leaves the record in its slot, so r can still be
    // read here. The record goes at the next DeleteUnused.
    EXPECT_EQ(r->meshUsers, nullptr);
    tm.DeleteUnused();
    EXPECT_EQ(tm.Record(slot), nullptr);
}

TEST_F(TextureMgrTest, AnimatedFramesWithoutLeadingZerosAndTheirClock) {
    // The low byte of the colour numbers the files 1 to 4. Frame names are built from the number
    // without its leading zero, so the run starts at fire7 and ends where fire10 is missing;
    // fire07 itself, number 1, is not among the frames.
    dir.write("fx/fire07.tga", Tga(4, 4, 0xFF000001));
    dir.write("fx/fire7.tga", Tga(4, 4, 0xFF000002));
    dir.write("fx/fire8.tga", Tga(4, 4, 0xFF000003));
    dir.write("fx/fire9.tga", Tga(4, 4, 0xFF000004));
    dir.write("fx/smoke.tga", Tga(4, 4));
    dir.write("scripts/textures.txt", "texture fire07.tga\nanimated\nFPS 30\ntexture smoke.tga\nanimated\n\n");
    ETextureMgr& tm = Start();
    strtexture* fire = tm.LoadTexture("fire07.tga", false);
    ASSERT_NE(fire, nullptr);
    // An animated texture has its pictures in frames and leaves the single texture pointer empty.
    EXPECT_EQ(fire->texture, nullptr);
    ASSERT_EQ(fire->frameCount, 3u);
    // The frames are fire7, fire8 and fire9: their first texel tells them apart.
    for (int i = 0; i < 3; ++i) {
        auto* t = static_cast<testgfx::FakeTexture*>(fire->frames[i]);
        EXPECT_EQ(t->data[0][0], 2 + i);
    }
    strtexture* smoke = tm.LoadTexture("smoke.tga", false);
    EXPECT_EQ(smoke->frameCount, 0u) << "no digits: no frames";
    EXPECT_EQ(Engine.m_bQuit, 0);

    // 30 FPS, 3 frames: restarts after 0.1 s of drawn frames.
    tm.m_fAnimationStep = 0.04f;
    std::vector<GfxBaseTexture*> seq;
    for (int i = 0; i < 4; ++i) seq.push_back(tm.BindRecord(0, fire));
    EXPECT_EQ(seq[0], fire->frames[1]);  // 0.04 s
    EXPECT_EQ(seq[1], fire->frames[2]);  // 0.08 s
    EXPECT_EQ(seq[2], fire->frames[0]);  // 0.12 s: past 0.1, back to the start
    // The clock restarts from zero and does not keep the 0.02 s it ran over: 0.04 s gives frame 1
    // again, where 0.02 + 0.04 = 0.06 s would have given the same but the frame at 0.12 s is 0
    // either way.
    EXPECT_EQ(seq[3], fire->frames[1]);
    EXPECT_EQ(tm.m_pStageTextures[0], fire->frames[1]);
}

// A frame rate that is not a finite float is reported and the texture keeps
// its rate (30 a second), so the clock never turns a NaN or an infinity into
// a frame number; huge and negative rates that are numbers stay on frame 0.
TEST_F(TextureMgrTest, FrameRatesThatAreNoFiniteNumberAreRefused) {
    // The largest finite float is about 3.4028e38, so 3.4e38 is still accepted, while 1e39 and
    // -3.5e38 overflow to infinities and are refused along with the values spelled nan and inf.
    const struct {
        const char* fps;
        float kept;
        bool refused;
    } cases[] = {
        {"nan", 30.0f, true},       {"-nan", 30.0f, true},   {"inf", 30.0f, true},
        {"-inf", 30.0f, true},      {"1e39", 30.0f, true},   {"-3.5e38", 30.0f, true},
        {"3.4e38", 3.4e38f, false}, {"1e30", 1e30f, false}, {"-2", -2.0f, false},
    };
    dir.write("fx/fire1.tga", Tga(4, 4, 0xFF000001));
    dir.write("fx/fire2.tga", Tga(4, 4, 0xFF000002));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fps);
        // Each case gets an empty console, a rewritten script and a new manager, so a report or a
        // rate from the case before cannot be counted again.
        Console::Reset();
        dir.write("scripts/textures.txt", std::string("texture fire1.tga\nanimated\nFPS ") + c.fps + "\n\n");
        ETextureMgr& tm = Start();
        EXPECT_EQ(CountConsoleLines(std::string("fire1.tga - bad FPS: ") + c.fps), c.refused ? 1 : 0);
        EXPECT_FLOAT_EQ(tm.FindPath("fire1.tga")->FPS, c.kept);
        strtexture* fire = tm.LoadTexture("fire1.tga", false);
        ASSERT_NE(fire, nullptr);
        ASSERT_EQ(fire->frameCount, 2u);
        // At 30 a second, 0.04 s steps show frames 1, 0 (past the 2 frames' 0.067 s), 1.
        tm.m_fAnimationStep = 0.04f;
        const int expected[3] = {c.refused ? 1 : 0, 0, c.refused ? 1 : 0};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(tm.BindRecord(0, fire), fire->frames[expected[i]]) << "step " << i;
        // Done inside the loop because the next Start replaces the manager; the last round leaves
        // none for TearDown.
        mgr->Shutdown();
        mgr.reset();
    }
}

TEST_F(TextureMgrTest, ReducedLoadsHalveLargeTexturesWithTheirMipLevels) {
    // Both settings are needed for reduced loads: the first switches them on, the second is what
    // the sides are divided by.
    g_Settings.ForceSmallerTextures = 1;
    g_Settings.g_iTextureDivisor = 2;
    dir.write("t/big.tga", Tga(512, 128));
    dir.write("t/small.tga", Tga(256, 64));
    dir.write("t/font.tga", Tga(512, 64));
    dir.write("t/keep.tga", Tga(512, 64));
    dir.write("scripts/textures.txt", "texture small.tga\nmipmaps 2\ntexture keep.tga\npriority\n\n");
    ETextureMgr& tm = Start();
    // 512 x 128 divided by 2 gives 256 x 64. A full chain for that size would have 9 levels, so
    // the 4 levels show that a reduced load sets its own number.
    const auto* big = CreatedFor(tm.LoadTexture("big.tga", false)->texture);
    EXPECT_EQ(big->width, 256u);
    EXPECT_EQ(big->height, 64u);
    EXPECT_EQ(big->levels, 4u);
    EXPECT_EQ(big->format, D3DFMT_A8R8G8B8);
    strtexture* small = tm.LoadTexture("small.tga", false);
    // 256 is the limit itself and still counts as small enough; the two levels come from the
    // "mipmaps 2" line of the script.
    EXPECT_EQ(CreatedFor(small->texture)->width, 256u) << "no side above 256: not divided";
    EXPECT_EQ(CreatedFor(small->texture)->levels, 2u);
    EXPECT_EQ(small->width, 256u);
    EXPECT_EQ(CreatedFor(tm.LoadTexture("font.tga", true)->texture)->levels, 1u) << "no-mipmaps flag";
    const auto* keep = CreatedFor(tm.LoadTexture("keep.tga", false)->texture);
    EXPECT_EQ(keep->width, 512u) << "priority: never reduced";
    // From 512 down to 1 by halves is 10 levels.
    EXPECT_EQ(keep->levels, 10u) << "the default load has a full chain";
}

TEST_F(TextureMgrTest, MissingAndBadFilesAreLoggedAndEndTheProgram) {
    dir.write("pic.bmp", imgwrite::Bmp(2, 2, imgwrite::Pattern(2, 2), 24, false));
    ETextureMgr& tm = Start();
    // A missing file still gets a slot above 0, so the caller cannot tell from the slot; the quit
    // flag and the log carry the failure.
    EXPECT_GT(tm.GetTexture("gone.tga"), 0);
    EXPECT_EQ(Engine.m_bQuit, 1);
    // Cleared so that the next check proves pic.bmp sets the flag by itself: that file exists, but
    // its kind is not accepted.
    Engine.m_bQuit = 0;
    EXPECT_GT(tm.GetTexture("pic.bmp"), 0);
    EXPECT_EQ(Engine.m_bQuit, 1);
    EXPECT_GT(tm.GetTexture("gone.bmp"), 0);  // missing and of another kind: both lines
    EXPECT_EQ(dir.read("!error.txt"),
              "gone.tga\nTexture does not exist!\npic.bmp\nBad Format!\n"
              "gone.bmp\nTexture does not exist!\ngone.bmp\nBad Format!\n");
}

TEST_F(TextureMgrTest, DamagedPictureIsLoggedAndLeavesTheTextureEmpty) {
    std::string bad = Tga(4, 4);
    // A TGA header takes 18 bytes, which leaves 12 for the 16 pixels of this picture.
    bad.resize(30);  // pixel data cut short
    dir.write("t/broken.tga", bad);
    ETextureMgr& tm = Start();
    const int slot = tm.GetTexture("broken.tga");
    ASSERT_GT(slot, 0);
    EXPECT_EQ(tm.Record(slot)->texture, nullptr);
    EXPECT_EQ(Engine.m_bQuit, 0) << "the file exists: the game goes on";
    EXPECT_EQ(dir.read("!error.txt"), "t\\broken.tga: truncated TGA pixel data\n");
    dev.bound.clear();
    tm.SetTexture(0, slot);
    // Unlike a freed slot, which binds nothing at all, this record is alive: one bind call reaches
    // the device, with a null texture.
    ASSERT_EQ(dev.bound.size(), 1u);
    EXPECT_EQ(dev.bound[0], nullptr) << "binding it binds no texture";
}

TEST_F(TextureMgrTest, InvalidScannedNameIsLoggedAndNotRecorded) {
    // The space in the folder's name sets this path apart. The file is left out of the scanned
    // list during Start, with its whole path in the log, before any texture is asked for.
    dir.write("bad dir/wall.tga", Tga(2, 2));
    ETextureMgr& tm = Start();
    EXPECT_EQ(tm.FindPath("wall.tga"), nullptr);
    EXPECT_EQ(Engine.m_bQuit, 1);
    EXPECT_EQ(dir.read("!error.txt"), ".\\bad dir\\wall.tga\n");
}

TEST_F(TextureMgrTest, SubstitutesAreLoadedWithTheirTextureAndPicked) {
    dir.write("t/skin.tga", Tga(2, 2));
    dir.write("t/skin_a.tga", Tga(2, 2));
    dir.write("t/skin_b.tga", Tga(2, 2));
    // The first line has no texture line before it and is dropped, which leaves two substitutes.
    // Unlike textures.txt, this file may end without a line break.
    dir.write("scripts/texture_substitutes.txt",
              "substitute ignored.tga\n"
              "texture skin.tga\n"
              "substitute skin_a.tga\n"
              "substitute skin_b.tga");  // a last line without a line break is read
    ETextureMgr& tm = Start();
    const int skin = tm.GetTexture("skin.tga");
    strtexture* r = tm.Record(skin);
    ASSERT_NE(r->substitutes, nullptr);
    EXPECT_EQ(r->substitutes->count, 2u);
    const int a = tm.GetTexture("skin_a.tga"), b = tm.GetTexture("skin_b.tga");
    EXPECT_EQ(a, skin + 1) << "loaded with the texture";
    // A fixed seed makes the picks repeatable. Three equal choices over 3000 picks give about 1000
    // each with a standard deviation near 26, so 120 leaves a wide margin while still catching a
    // choice that is left out or favoured.
    GameSrand(1234);
    int same = 0, toA = 0, toB = 0;
    for (int i = 0; i < 3000; ++i) {
        const int s = tm.PickSubstitute(skin);
        same += s == skin;
        toA += s == a;
        toB += s == b;
    }
    EXPECT_EQ(same + toA + toB, 3000);
    EXPECT_NEAR(same, 1000, 120) << "the slot asked about comes back one time in three";
    EXPECT_NEAR(toA, 1000, 120);
    EXPECT_EQ(tm.PickSubstitute(a), a) << "no entry: unchanged";
}

TEST_F(TextureMgrTest, SubstituteFreedAtAWorldChangeIsReported) {
    dir.write("t/skin.tga", Tga(2, 2));
    dir.write("t/skin_a.tga", Tga(2, 2));
    dir.write("scripts/texture_substitutes.txt", "texture skin.tga\nsubstitute skin_a.tga\n");
    ETextureMgr& tm = Start();
    EMesh* mesh = reinterpret_cast<EMesh*>(&tm);  // only compared
    const int skin = tm.AddMeshUser("skin.tga", mesh, 0, nullptr);
    // Skin stays because of its mesh user, while skin_a is freed although skin's entry still names
    // it.
    tm.DeleteUnused();  // the substitute has no mesh user of its own
    GameSrand(7);
    int kept = 0;
    // A pick that lands on the freed substitute falls back to the slot asked about and writes the
    // console line. Over 40 picks between two choices, one that never lands there is practically
    // impossible.
    for (int i = 0; i < 40; ++i) kept += tm.PickSubstitute(skin) == skin;
    EXPECT_EQ(kept, 40);
    EXPECT_GT(CountConsoleLines("Substitute skin_a.tga not found!"), 0);
}

TEST_F(TextureMgrTest, ExtractsUsedTexturesExceptFromMiscAndReportsLoads) {
    g_Settings.extractusedtextures = 1;
    g_Settings.raporttextures = 1;
    dir.write("models/crate.tga", Tga(2, 2));
    dir.write("MISC/Logo.tga", Tga(2, 2));
    // An empty file, written so that the !textures folder exists before anything is copied into
    // it.
    dir.write("!textures/.keep", "");
    ETextureMgr& tm = Start();
    tm.GetTexture("crate.tga");
    tm.GetTexture("logo.tga");
    EXPECT_TRUE(dir.exists("!textures/crate.tga"));
    // Both spellings are checked because the file on disk is Logo.tga while the request says
    // logo.tga. The report below still lists it: the misc folder is left out of the copying, not
    // of the report.
    EXPECT_FALSE(dir.exists("!textures/logo.tga"));
    EXPECT_FALSE(dir.exists("!textures/Logo.tga"));
    EXPECT_EQ(dir.read("!textures.txt"), "texture crate.tga\ntexture logo.tga\n");
}

TEST_F(TextureMgrTest, CompanionsSetWeaponOrEffectAndStageRecords) {
    dir.write("t/gun.tga", Tga(2, 2));
    dir.write("t/shine.tga", Tga(2, 2));
    dir.write("t/rock.tga", Tga(2, 2));
    dir.write("t/rock_n.tga", Tga(2, 2));
    dir.write("scripts/textures.txt", "texture gun.tga\nweapon shine.tga\ntexture rock.tga\nbump rock_n.tga\n\n");
    ETextureMgr& tm = Start();
    strtexture* gun = tm.LoadTexture("gun.tga", false);
    // Both script words load a companion, but they mark the record differently: weapon sets a
    // flag, bump chooses an effect.
    EXPECT_EQ(gun->weapon, 1);
    EXPECT_NE(gun->companion, nullptr);
    strtexture* rock = tm.LoadTexture("rock.tga", false);
    EXPECT_NE(rock->companion, nullptr);
    EXPECT_EQ(rock->effect, tm.m_hBump) << "the Bump effect (none here: no effect files)";
    // Binding reaches the device and also fills the manager's own per-stage notes of texture and
    // companion.
    tm.SetTexture(0, rock->slot);
    EXPECT_EQ(dev.stages[0], rock->texture);
    EXPECT_EQ(tm.m_pStageTextures[0], rock->texture);
    EXPECT_EQ(tm.m_pStageCompanions[0], rock->companion);
    tm.SetTexture(0, 0);
    EXPECT_EQ(tm.m_pStageTextures[0], rock->texture) << "slot 0 changes nothing";
}

}  // namespace
