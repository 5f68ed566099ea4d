// The console's drawing, the loading screen with its stages and progress bar,
// and the counter line, on the real device at 1024 x 768 (uiScale 1, so the
// layout's numbers are pixels).
#include <string>

#include "core/engine/GameServices.h"
#include "tests/core/Draw2DSupport.h"
#include "tests/support/SeamDoubles.h"

using namespace draw2dtest;
using namespace pgfx;

namespace {

// Draws the console, the loading screen and the counter line into a real device and checks
// rectangles of the resulting pixels, together with the state Console::Loading() reports. The
// fixtures build on one another: the base supplies device and textures, ConsoleDrawTest adds
// solid-cell fonts and the console picture, and LoadingTest adds the bar and intro pictures and
// writes world files. Console and counter tests draw through Frame() and read the result, while
// loading tests open a block, advance it and read the front buffer. Font, console and settings
// state is global, so the order of setup and teardown matters.
constexpr uint32_t kBackground = 0xFF000080u;
constexpr uint32_t kConsolePicture = 0xFF306090u;
constexpr uint32_t kLineColor = 0xFFC8E6F0u;
constexpr uint32_t kInputColor = 0xFFF0E6A0u;

// Every printable character of the three fonts is a solid cell, so a text
// shows as a box of its colour: font 0 cells are 11 x 20 pixels, font 1
// cells 15 x 30.
class ConsoleDrawTest : public Draw2DFixture {
protected:
    // The size is set in the constructor because the base SetUp reads it to create the device and
    // to compute uiScale, here 1024 / 1024 = 1.
    ConsoleDrawTest() {
        kW = 1024;
        kH = 768;
    }
    void SetUp() override {
        Draw2DFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // tested here before the device is used.
        if (HasFatalFailure()) return;
        std::string printable;
        // The range starts at the space, so spaces are opaque cells too and a text with several
        // words gives one unbroken box.
        for (int c = 0x20; c < 0x7F; ++c) printable.push_back(char(c));
        const std::string tga = FontTexture(printable);
        for (const char* name : {"system", "hand", "neat"}) WriteFont(dir, name, tga, FontLayout(), FontWidths());
        dir.write("misc/konsola.bmp", SolidBmp(64, 32, kConsolePicture));
        // Comes after the font files are written, because it reads them from the data directory.
        EFont::LoadFonts();
        ASSERT_TRUE(EFont::GetSlot(0).loaded);
        ASSERT_FLOAT_EQ(g_Settings.uiScale, 1.0f);
    }
    // Clears to a known background first, so pixels that draw() leaves alone can be recognised. It
    // takes a plain function pointer, so a draw function must need no object.
    std::vector<uint32_t> Frame(void (*draw)()) {
        Clear(kBackground);
        dev->BeginScene();
        draw();
        dev->EndScene();
        return Read();
    }
};

TEST_F(ConsoleDrawTest, OpenConsoleShowsPictureLinesInputAndBuildLabel) {
    Console::InitDrawing();
    Console::Print("AAAA");        // the newest line: row 15
    Console::Print("");            // an empty line moves it up to row 14
    Console::Open();
    Console::OnKey('B');
    Console::OnKey(0x25);          // caret before the 'b': "|b"
    const auto px = Frame(Console::Render);
    EXPECT_TRUE(Covers(px, 600, 10, 700, 200, kConsolePicture)) << "the picture over the top half";
    EXPECT_TRUE(Covers(px, 10, 400, 1000, 760, kBackground)) << "the lower half is the frame's";
    // Rows are 21 pixels apart, so row 14 starts at y 294. Four cells of 11 pixels span x 4 to 48;
    // the checked box stays a pixel inside, clear of the edges.
    EXPECT_TRUE(Covers(px, 5, 14 * 21 + 1, 47, 14 * 21 + 19, kLineColor)) << "\"AAAA\" at x 4, row 14";
    EXPECT_TRUE(Covers(px, 50, 14 * 21 + 1, 100, 14 * 21 + 19, kConsolePicture));
    EXPECT_TRUE(Covers(px, 5, 15 * 21 + 1, 100, 15 * 21 + 19, kConsolePicture)) << "row 15 is empty";
    // Row 16: the prompt at x 4 and "|b" at x 16, y = 16 x 21 + 8.
    const int y = 16 * 21 + 8;
    EXPECT_TRUE(Covers(px, 5, y + 1, 14, y + 19, kInputColor)) << "the prompt";
    // Caret and letter are two solid cells, 22 pixels from x 16 to 38, so they show as one box.
    EXPECT_TRUE(Covers(px, 17, y + 1, 37, y + 19, kInputColor)) << "the caret and the typed letter";
    EXPECT_TRUE(Covers(px, 40, y + 1, 100, y + 19, kConsolePicture));
    // The build label: font 1 at 0.8 (12 x 24 cells) at (780, 384 - 36).
    EXPECT_TRUE(Covers(px, 781, 349, 1000, 371, 0xFF9B0000u)) << "the label's cells";
    EXPECT_TRUE(Covers(px, 700, 349, 779, 371, kConsolePicture));

    Console::Close();
    g_Settings.uiScale = 1.0f;
}

TEST_F(ConsoleDrawTest, ClosedConsoleShowsTheNewestLinesWithAShadow) {
    Console::Print("AB");
    Console::Print("ABCD");
    // Sets the overlay's line count through the console variable, the way a typed command would
    // name it.
    Console::Set("numconsolelines", "2", 0);
    ASSERT_EQ(Console::OverlayLines(), 2);
    auto px = Frame(Console::Render);
    // Line 126 in row 0: text at x 2 (22 pixels wide), its shadow at (3, 1).
    EXPECT_TRUE(Covers(px, 3, 1, 23, 19, kLineColor));
    // The shadow is the same box moved one pixel right and down. The text covers y 0 to 19 and x 2
    // to 23, so the shadow shows just at y 20 and x 24.
    EXPECT_TRUE(Covers(px, 3, 20, 25, 21, 0xFF000000u)) << "the shadow's bottom row shows";
    EXPECT_TRUE(Covers(px, 24, 1, 25, 21, 0xFF000000u)) << "and its right column";
    // Line 127 in row 1.
    EXPECT_TRUE(Covers(px, 3, 22, 45, 40, kLineColor));
    EXPECT_TRUE(Covers(px, 50, 0, 400, 60, kBackground));
    // Row 1 starts at y 21 and its shadow ends at y 41, so from y 43 on a third line would be
    // noticed.
    EXPECT_TRUE(Covers(px, 0, 43, 400, 100, kBackground)) << "only two lines";

    Console::Set("numconsolelines", "0", 0);
    px = Frame(Console::Render);
    EXPECT_TRUE(Covers(px, 0, 0, 400, 100, kBackground)) << "no lines while the count is 0";
}

// ---- the loading screen -------------------------------------------------------------

class LevelRecord : public testsupport::InertGameServices {
public:
    // Hands out a copy of info and returns true to say that the level has a record; a null target
    // is refused with false.
    bool GetLevelLoadingInfo(LevelLoadingInfo* out) override {
        if (!out) return false;
        *out = info;
        return true;
    }
    LevelLoadingInfo info;
};

class LoadingTest : public ConsoleDrawTest {
protected:
    void SetUp() override {
        ConsoleDrawTest::SetUp();
        if (HasFatalFailure()) return;
        dir.write("hud_progress_bar.tga", SolidTga(8, 8, 0xFFFFFFFFu));
        // This is the picture the loading screen uses when no level record names one.
        dir.write("misc/loading/loading_intro/loading_intro.bmp", SolidBmp(32, 24, 0xFF20A020u));
    }
    // The block is ended first, while the device its picture and buffers belong to still exists. A
    // test may have ended it already, so ending a closed block must do no harm.
    void TearDown() override {
        Console::EndLoadingBlock();
        ConsoleDrawTest::TearDown();
    }
    // Writes a world with meshes + 1 counted lines. Despite their wording, the "meshes are
    // counted" lines do not count, since the word must be exactly "mesh"; the last line does, in
    // upper case and without a line end. An argument of 15 therefore gives 16.
    void WriteWorld(const char* path, int meshes) {
        std::string w = "# a world\r\nlight sun\r\n";
        for (int i = 0; i < meshes; ++i) w += "mesh models\\box" + std::to_string(i) + ".x\r\nmeshes are counted\r\n";
        w += "MESH upper case counts too";
        dir.write(path, w);
    }
};

TEST_F(LoadingTest, MeshesMoveThroughEightStages) {
    WriteWorld("worlds/w.w", 15);  // and the last line: 16 mesh lines
    Console::BeginLoadingBlock("worlds\\w.w");
    Console::LoadingState s = Console::Loading();
    ASSERT_TRUE(s.open);
    EXPECT_EQ(s.meshLines, 16);
    EXPECT_EQ(s.total, 321 + 16);
    EXPECT_EQ(s.done, 0);
    EXPECT_EQ(s.stage, -1);

    // Advancing draws a screen although no mesh has been loaded yet, so the stage is still -1.
    Console::AdvanceLoading(5);
    s = Console::Loading();
    EXPECT_EQ(s.done, 5);
    EXPECT_EQ(s.screensDrawn, 1);
    EXPECT_EQ(s.maxStage, 0) << "before the first mesh stage 0 is drawn, not -1";
    EXPECT_STREQ(s.pictureName, "misc\\loading\\loading_intro\\loading_intro.bmp");
    EXPECT_TRUE(s.pictureLoaded);

    // Stage after each mesh, and whether that mesh redrew the screen.
    struct Step {
        int stage;
        bool redraw;
    };
    // The stage is meshes done x 8 / 16, rounded down and held at 7: mesh 3 gives 1, mesh 4 gives
    // 2, mesh 14 gives 7. A screen is drawn when the stage changes. From mesh 16 on the quotient
    // is 8 or more, and each further mesh draws again although the stage stays 7. The table runs
    // two meshes past the 16 lines to show this.
    const Step steps[] = {{0, true}, {1, true},  {1, false}, {2, true},  {2, false}, {3, true},
                          {3, false}, {4, true}, {4, false}, {5, true},  {5, false}, {6, true},
                          {6, false}, {7, true}, {7, false}, {7, true},  {7, true},  {7, true}};
    int drawn = s.screensDrawn;
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        Console::OnMeshLoaded();
        s = Console::Loading();
        EXPECT_EQ(s.meshesDone, int(i) + 1);
        EXPECT_EQ(s.stage, steps[i].stage) << "mesh " << i + 1;
        EXPECT_EQ(s.screensDrawn - drawn, steps[i].redraw ? 1 : 0) << "mesh " << i + 1;
        drawn = s.screensDrawn;
    }
    Console::AddLoadingTotal(10);
    EXPECT_EQ(Console::Loading().total, 321 + 16 + 10);

    // Taken just before the block ends, so the check counts what the block releases and not what
    // else is alive.
    const int live = g_iLiveIndirectA;
    Console::EndLoadingBlock();
    s = Console::Loading();
    EXPECT_FALSE(s.open);
    EXPECT_FALSE(s.pictureLoaded);
    EXPECT_EQ(g_iLiveIndirectA, live - 2) << "the frame and the bar's buffers are released";
    Console::OnMeshLoaded();
    Console::AdvanceLoading(1);
    EXPECT_EQ(Console::Loading().screensDrawn, drawn) << "a closed block draws nothing";
}

TEST_F(LoadingTest, BlocksWithoutMeshesOrWorldDrawNoStages) {
    // "nomesh" must not count, as the word has to start the line. That leaves zero mesh lines,
    // which the stage calculation cannot divide by.
    dir.write("worlds/empty.w", "light sun\r\nnomesh here\r\n");
    Console::BeginLoadingBlock("worlds\\empty.w");
    ASSERT_TRUE(Console::Loading().open);
    EXPECT_EQ(Console::Loading().meshLines, 0);
    for (int i = 0; i < 3; ++i) Console::OnMeshLoaded();
    Console::LoadingState s = Console::Loading();
    EXPECT_EQ(s.meshesDone, 3);
    EXPECT_EQ(s.stage, -1) << "no mesh lines: the stage stays";
    EXPECT_EQ(s.screensDrawn, 0);
    Console::EndLoadingBlock();

    // A world that cannot be read leaves the block closed with the bare total of 321. Progress is
    // still counted, but no screen is drawn.
    Console::BeginLoadingBlock("worlds\\missing.w");
    s = Console::Loading();
    EXPECT_FALSE(s.open);
    EXPECT_EQ(s.total, 321);
    Console::AdvanceLoading(3);
    Console::OnMeshLoaded();
    EXPECT_EQ(Console::Loading().screensDrawn, 0);
    EXPECT_EQ(Console::Loading().done, 3);
    Console::BeginLoadingBlock(nullptr);
    EXPECT_FALSE(Console::Loading().open);
}

TEST_F(LoadingTest, ScreenShowsPictureFrameAndBar) {
    WriteWorld("worlds/w.w", 0);
    Console::BeginLoadingBlock("worlds\\w.w");
    ASSERT_TRUE(Console::Loading().open);
    // One mesh line: total 322; half of it done.
    Console::AdvanceLoading(161);
    // The loading screen presents itself, without a Frame() call from the test, so the picture is
    // read from the front buffer.
    const auto px = Read(GFX_PIXELS_FRONTBUFFER);
    EXPECT_TRUE(Covers(px, 10, 10, 1000, 700, 0xFF20A020u)) << "the intro picture over the screen";
    // 161 of 322 is half, so the bar covers 312 of its 624 pixels, from x 200 to 512. The full bar
    // would end at 824.
    EXPECT_TRUE(Covers(px, 201, 751, 510, 763, 0xFFFFFFFFu)) << "the bar over half of 624 pixels";
    EXPECT_TRUE(Covers(px, 515, 751, 825, 763, 0xFF4B4B1Eu)) << "the frame behind the rest";
    EXPECT_TRUE(Covers(px, 199, 749, 825, 750, 0xFF4B4B1Eu)) << "the frame's border";
    EXPECT_TRUE(Covers(px, 150, 740, 196, 767, 0xFF20A020u));

    // Done beyond the total fills the bar and no further.
    Console::AdvanceLoading(1000);
    // 161 + 1000 is cut to the total of 322, so the bar cannot run past its frame.
    EXPECT_EQ(Console::Loading().done, Console::Loading().total);
    EXPECT_TRUE(Covers(Read(GFX_PIXELS_FRONTBUFFER), 201, 751, 822, 763, 0xFFFFFFFFu));
}

TEST_F(LoadingTest, LevelRecordGivesStagePicturesAndHints) {
    LevelRecord level;
    for (int i = 0; i < LevelLoadingInfo::kStages; ++i) {
        const std::string pic = "misc\\loading\\stage" + std::to_string(i) + ".bmp";
        std::snprintf(level.info.pictures[i], sizeof(level.info.pictures[i]), "%s", pic.c_str());
        // Each stage gets its own green value, 20 times its number, so a pixel tells which picture
        // is shown; stage 9 has 180.
        dir.write("misc/loading/stage" + std::to_string(i) + ".bmp", SolidBmp(16, 12, 0xFF000000u | (i * 20u << 8)));
    }
    level.info.hintX[9] = 100;
    level.info.hintY[9] = 200;
    std::snprintf(level.info.hints[9][0], LevelLoadingInfo::kHintSize, "%s", "AAA");
    std::snprintf(level.info.hints[9][2], LevelLoadingInfo::kHintSize, "%s", "AAAAAA");
    Engine.SetGameServices(&level);

    WriteWorld("worlds/w.w", 3);  // and the last line: 4 mesh lines
    Console::BeginLoadingBlock("worlds\\w.w");
    // Stages 8 and 9 are reached by a direct call like this one; loaded meshes stop at 7.
    Console::DrawLoadingScreen(9);
    EXPECT_STREQ(Console::Loading().pictureName, "misc\\loading\\stage9.bmp");
    auto px = Read(GFX_PIXELS_FRONTBUFFER);
    const uint32_t stage9 = 0xFF000000u | (180u << 8);
    EXPECT_TRUE(Covers(px, 500, 100, 1000, 700, stage9));
    // Hints of font 1 (15 x 30 cells) at (100, 200), every 38.8 pixels; the
    // empty second line draws nothing.
    EXPECT_TRUE(Covers(px, 101, 201, 144, 229, 0xFF404038u));
    EXPECT_TRUE(Covers(px, 101, 240, 144, 276, stage9));
    // The third line starts at 200 + 2 x 38.8 = 277.6, and six cells of 15 pixels reach from x 100
    // to 190.
    EXPECT_TRUE(Covers(px, 101, 279, 189, 306, 0xFF404038u));

    // The picture never goes back within a block, and stages past the record
    // show its last one.
    Console::DrawLoadingScreen(3);
    EXPECT_STREQ(Console::Loading().pictureName, "misc\\loading\\stage9.bmp");
    Console::OnMeshLoaded();
    // This mesh gives stage 1 x 8 / 4 = 2, which must not lower the highest stage reached.
    EXPECT_EQ(Console::Loading().maxStage, 9);
    Console::DrawLoadingScreen(40);
    EXPECT_STREQ(Console::Loading().pictureName, "misc\\loading\\stage9.bmp");

    // A new block starts again from stage 0.
    Console::EndLoadingBlock();
    Console::BeginLoadingBlock("worlds\\w.w");
    Console::OnMeshLoaded();  // 4 mesh lines: 1 x 8 / 4 = stage 2
    // Had the highest stage outlived the old block, this would still be the picture of stage 9.
    EXPECT_STREQ(Console::Loading().pictureName, "misc\\loading\\stage2.bmp");
}

TEST_F(LoadingTest, IntroTextsAreCentredInWhite) {
    LevelRecord level;
    // This flag makes the screen draw the ExI texts over the picture.
    level.info.intro = 1;
    std::snprintf(level.info.pictures[0], sizeof(level.info.pictures[0]), "%s", "misc\\loading\\loading_intro\\loading_intro.bmp");
    Engine.SetGameServices(&level);
    // ExI02 is left out on purpose, to check that a missing text leaves a gap and does not move
    // the third one up.
    dir.write("scripts/text_keys.txt", ">ExI01 AAAA\r\n>ExI03 AAAAAAAA\r\n");
    ASSERT_EQ(TextKeys::Load("scripts\\text_keys.txt"), 2);
    WriteWorld("worlds/w.w", 0);
    Console::BeginLoadingBlock("worlds\\w.w");
    Console::DrawLoadingScreen(0);
    // The screen is already drawn, so the keys can go; they are global and would otherwise remain
    // for later tests.
    TextKeys::Clear();
    EXPECT_TRUE(Console::Loading().pictureLoaded) << Console::Loading().pictureName;
    const auto px = Read(GFX_PIXELS_FRONTBUFFER);
    // Font 0 at 1.1: cells 12.1 x 22 pixels; "AAAA" is 48.4 wide, so it
    // starts at (1024 - 48.4) / 2, truncated to 487; the third line 57.6 lower.
    EXPECT_TRUE(Covers(px, 489, 141, 533, 161, 0xFFFFFFFFu));
    EXPECT_TRUE(Covers(px, 470, 141, 485, 161, 0xFF20A020u));
    EXPECT_TRUE(Covers(px, 540, 141, 560, 161, 0xFF20A020u));
    // Eight cells of 12.1 pixels are 96.8 wide, so the text starts at (1024 - 96.8) / 2, truncated
    // to 463, and ends near 560.
    EXPECT_TRUE(Covers(px, 465, 199, 557, 218, 0xFFFFFFFFu)) << "the third text at y 197.6";
    EXPECT_TRUE(Covers(px, 465, 170, 557, 195, 0xFF20A020u)) << "the missing second text draws nothing";
}

// ---- the counter line -----------------------------------------------------------------

TEST_F(ConsoleDrawTest, CounterLineOnlyWhileSystemDebugIsSet) {
    g_Settings.SystemDebug = 0;
    auto px = Frame(MemTracker::DrawCounters);
    EXPECT_TRUE(Covers(px, 0, 700, 600, 768, kBackground));
    g_Settings.SystemDebug = 1;
    px = Frame(MemTracker::DrawCounters);
    g_Settings.SystemDebug = 0;
    // "Engine: ..." from (16, 768 - 48) in opaque yellow, font 0.
    EXPECT_TRUE(Covers(px, 17, 721, 60, 739, 0xFFFFFF00u));
    EXPECT_TRUE(Covers(px, 0, 700, 15, 768, kBackground));
    EXPECT_TRUE(Covers(px, 0, 742, 600, 768, kBackground));
    // The counter line must close the font block it opens, or the next text drawn would find one
    // still open.
    EXPECT_FALSE(EFont::InBlock());
}

}  // namespace
