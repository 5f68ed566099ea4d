// Dialogs 111 and 121 driven through the dialog model as a person would
// (keys, clicks, typing), over a recording session.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/TextKeys.h"
#include "core/console/GlobalSettings.h"
#include "core/program/Dialogs.h"
#include "core/session/MultiSession.h"
#include "platform/sys/VirtualKeys.h"
#include "tests/core/SessionDouble.h"
#include "tests/support/TempDir.h"

namespace {

using testsupport::TempDataDir;

// Opens the launcher and multiplayer dialogs on their templates and dialog procedures, feeds them
// input, and compares what comes out: control contents, three global flag bytes, g_Settings, the
// rewritten vo.cfg and the calls recorded by the session double. The fixture installs that double
// and a small text-key table before a test and removes them afterwards, because both are reached
// through process-wide state. Records and settings have to be in place before Open(), which is
// where the dialogs fill their controls. The last test calls the preview-picture functions
// directly, without a dialog.
class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_Settings = GlobalSettings{};
        SetSessionServices(&session);
        TextKeys::Clear();
        // The file is closed before it is reopened for reading, so the buffered text is on disk
        // when LoadFrom runs.
        FILE* f = std::fopen((dir.path() / "keys.txt").c_str(), "w");
        // The keys are deliberately not in list order: Lm30 belongs to list item 8 and Lm29 to
        // item 9, which the multiplayer test checks.
        std::fputs(">Lm29 Soldier nine\n>Lm30 Soldier eight\n>Lm21 Soldier zero\n", f);
        std::fclose(f);
        f = std::fopen((dir.path() / "keys.txt").c_str(), "r");
        TextKeys::LoadFrom(f);
        std::fclose(f);
        // 7 is a value the tests never expect, so a later match with 0 or 1 proves that the dialog
        // wrote that byte itself.
        g_bShowLauncher = g_bShowMulti = g_bExitGame = 7;
    }
    // The session double is a member of the fixture, so the global pointer to it must be cleared
    // before the fixture is destroyed.
    void TearDown() override {
        SetSessionServices(nullptr);
        TextKeys::Clear();
    }
    TempDataDir dir{"dialogs"};
    RecordingSession session;
};

// Uses EXPECT, so one wrong byte does not hide the others. The triples seen below are 0,0,1 for
// leaving the game, 0,1,0 for going on to the multiplayer dialog, 1,0,0 for returning to the
// launcher and 0,0,0 for starting or joining.
void Bytes(uint8_t launcher, uint8_t multi, uint8_t exitGame) {
    EXPECT_EQ(g_bShowLauncher, launcher);
    EXPECT_EQ(g_bShowMulti, multi);
    EXPECT_EQ(g_bExitGame, exitGame);
}

TEST_F(DialogsTest, LauncherOpensOnTheConfiguredModeAndSwitchesHostingOff) {
    struct Case { int w, h, bits, want; bool line; };
    const Case cases[] = {{800, 600, 32, 5, false}, {1920, 1080, 32, 0, true}, {640, 480, 16, 0, false}};
    for (const Case& c : cases) {
        // The cases share one directory; without this, the line logged for 1920x1080 would still
        // be found in the 640x480 case, which expects none.
        std::remove((dir.path() / "!error.txt").c_str());
        g_Settings.screenwidth = c.w;
        g_Settings.screenheight = c.h;
        g_Settings.bitdepth = c.bits;
        g_Settings.DisableLensFlares = 1;
        session.hasServer = true;
        std::strcpy(session.server.serverName, "Kept name");
        session.server.host = 1;
        pdlg::Dialog dlg(LauncherTemplate(), LauncherDlgProc);
        dlg.Open();
        // Item 0 is both the match for 640x480x16 and the fallback for an unlisted mode, so the
        // log line checked below is what tells the two apart.
        EXPECT_EQ(dlg.ComboSelection(1011), c.want) << c.w;
        EXPECT_EQ(dlg.ComboItem(1011, 5), "800x600x32");
        EXPECT_TRUE(dlg.IsChecked(1008));
        EXPECT_FALSE(dlg.IsChecked(1005));
        EXPECT_EQ(dlg.Focus(), 1011);
        // Opening clears just the host flag of the stored server record and saves it; the name
        // beside it must survive.
        EXPECT_EQ(session.server.host, 0);
        EXPECT_STREQ(session.server.serverName, "Kept name");
        EXPECT_EQ(session.calls.back(), "SaveServerSettings");
        // Nothing has been chosen yet, but the bytes already say exit, so closing the dialog
        // without a choice ends the game.
        Bytes(0, 0, 1);
        EXPECT_EQ(dir.exists("!error.txt") &&
                      dir.read("!error.txt").find("vo.cfg names no launcher mode (1920x1080x32)") != std::string::npos,
                  c.line);
    }
}

TEST_F(DialogsTest, LauncherStartStoresTheChoiceAndRewritesTheFile) {
    dir.write("vo.cfg", "ScreenWidth 640\nScreenHeight 480\nBitDepth 16\nEnableAntialiasing 0\nDisableInsects 0\n");
    pdlg::Dialog dlg(LauncherTemplate(), LauncherDlgProc);
    dlg.Open();
    // The default settings open the list on item 0 with the focus in it, so five Down keys reach
    // item 5, 800x600x32.
    for (int i = 0; i < 5; ++i) dlg.KeyDown(psys::VK_DOWN);
    dlg.Click(1006);
    dlg.Click(1009);
    dlg.KeyDown(psys::VK_RETURN);
    ASSERT_TRUE(dlg.Ended());
    Bytes(0, 0, 0);
    EXPECT_EQ(g_Settings.screenwidth, 800);
    EXPECT_EQ(g_Settings.screenheight, 600);
    EXPECT_EQ(g_Settings.bitdepth, 32);
    EXPECT_EQ(g_Settings.EnableAntialiasing, 1);
    EXPECT_EQ(g_Settings.DisableInsects, 1);
    EXPECT_EQ(g_Settings.ForceSmallerTextures, 0);
    EXPECT_FLOAT_EQ(g_Settings.uiScale, 800.0f / 1024.0f);
    // The whole text is compared: lines keep their order, and settings the file did not mention,
    // such as ForceSmallerTextures, are not added.
    EXPECT_EQ(dir.read("vo.cfg"),
              "ScreenWidth 800\nScreenHeight 600\nBitDepth 32\nEnableAntialiasing 1\nDisableInsects 1\n");
}

TEST_F(DialogsTest, LauncherMultiplayerRewritesAndNoSelectionCountsAsTheLastMode) {
    dir.write("vo.cfg", "ScreenWidth 640\n");
    pdlg::Dialog dlg(LauncherTemplate(), LauncherDlgProc);
    dlg.Open();
    // -1 removes the selection; the dialog then takes the last mode of the list, which is 1280
    // wide at 32 bits.
    dlg.ComboSelect(1011, -1);
    dlg.Click(1000);
    Bytes(0, 1, 0);
    EXPECT_EQ(g_Settings.screenwidth, 1280);
    EXPECT_EQ(g_Settings.bitdepth, 32);
    EXPECT_EQ(dir.read("vo.cfg"), "ScreenWidth 1280\n");
}

TEST_F(DialogsTest, LauncherExitEscapeAndCloseLeaveTheFileAlone) {
    for (int way = 0; way < 3; ++way) {
        dir.write("vo.cfg", "ScreenWidth 640\n");
        pdlg::Dialog dlg(LauncherTemplate(), LauncherDlgProc);
        dlg.Open();
        // Moves the selection off the current mode, so there is a pending change that leaving the
        // dialog has to drop.
        dlg.KeyDown(psys::VK_DOWN);
        if (way == 0) dlg.Click(1026);
        if (way == 1) dlg.KeyDown(psys::VK_ESCAPE);
        if (way == 2) dlg.CloseBox();
        EXPECT_TRUE(dlg.Ended());
        Bytes(0, 0, 1);
        EXPECT_EQ(g_Settings.screenwidth, 640);
        EXPECT_EQ(dir.read("vo.cfg"), "ScreenWidth 640\n");
        EXPECT_FALSE(dir.exists("vo.bak"));
    }
}

TEST_F(DialogsTest, MultiplayerOpensOnDefaultsOrTheLoadedRecords) {
    pdlg::Dialog dlg(MultiplayerTemplate(), MultiplayerDlgProc);
    dlg.Open();
    EXPECT_EQ(dlg.GetItemText(1020), "Dravik 2 server");
    EXPECT_EQ(dlg.GetItemText(1021), "Hotshot");
    EXPECT_EQ(dlg.GetItemText(1018), "0");
    EXPECT_EQ(dlg.GetItemText(1019), "0");
    EXPECT_EQ(dlg.ComboSelection(1017), 0);
    EXPECT_EQ(dlg.ComboItem(1011, 8), "Soldier eight");
    EXPECT_EQ(dlg.ComboItem(1011, 9), "Soldier nine");
    EXPECT_EQ(dlg.ComboCount(1022), 26);
    EXPECT_FALSE(dlg.IsEnabled(1013));
    EXPECT_EQ(dlg.Focus(), 1011);
    Bytes(1, 0, 0);

    // Set before the second dialog opens, since the records are read on opening; the first dialog
    // ran without them and showed the defaults.
    session.hasServer = session.hasProfile = true;
    std::strcpy(session.server.serverName, "Yard");
    std::strcpy(session.profile.playerName, "Kestrel");
    session.profile.soldier = 6;
    session.profile.face = 17;
    pdlg::Dialog loaded(MultiplayerTemplate(), MultiplayerDlgProc);
    loaded.Open();
    EXPECT_EQ(loaded.GetItemText(1020), "Yard");
    EXPECT_EQ(loaded.GetItemText(1021), "Kestrel");
    EXPECT_EQ(loaded.ComboSelection(1011), 6);
    EXPECT_EQ(loaded.ComboSelection(1022), 17);
}

TEST_F(DialogsTest, HostCutsTheNamesReadsTheLimitsAndStartsTheMap) {
    pdlg::Dialog dlg(MultiplayerTemplate(), MultiplayerDlgProc);
    dlg.Open();
    // Clears the default name so the typed text is not added to it. The click then gives the field
    // the focus, which is where TypeText sends its characters.
    dlg.SetItemText(1020, "");
    dlg.Click(1020);
    dlg.TypeText(std::string(70, 'S'));
    dlg.SetItemText(1021, "");
    dlg.Click(1021);
    dlg.TypeText(std::string(40, 'P'));
    // Limits are read from their leading digits: "12abc" gives 12, and "x", which has none, gives
    // 0.
    dlg.SetItemText(1019, "12abc");
    dlg.SetItemText(1018, "x");
    dlg.PickComboItem(1017, 2);
    dlg.PickComboItem(1011, 3);
    dlg.PickComboItem(1022, 21);
    // Set to 1 so that the 0 expected below shows that hosting switched the start menu off.
    g_Settings.StartMenu = 1;
    dlg.Click(1012);
    ASSERT_TRUE(dlg.Ended());
    Bytes(0, 0, 0);
    EXPECT_EQ(std::string(session.server.serverName), std::string(61, 'S'));
    EXPECT_EQ(std::string(session.profile.playerName), std::string(29, 'P'));
    EXPECT_EQ(session.server.fragLimit, 12);
    EXPECT_EQ(session.server.timeLimit, 0);
    EXPECT_EQ(session.server.host, 1);
    EXPECT_STREQ(session.server.mapName, "worlds\\multi_okopy.w");
    EXPECT_STREQ(g_Settings.runworld, "worlds\\multi_okopy.w");
    EXPECT_EQ(g_Settings.StartMenu, 0);
    EXPECT_EQ(session.profile.soldier, 3);
    EXPECT_EQ(session.profile.face, 21);
    // Compares the last four calls, leaving out those made on opening. Each record is set before
    // it is saved, the profile ahead of the server.
    const std::vector<std::string> tail(session.calls.end() - 4, session.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetProfile", "SaveProfile", "SetServerSettings", "SaveServerSettings"}));
}

TEST_F(DialogsTest, RefreshFillsTheListAndJoinTakesTheChosenHost) {
    pdlg::Dialog dlg(MultiplayerTemplate(), MultiplayerDlgProc);
    dlg.Open();
    dlg.Click(1016);
    EXPECT_EQ(dlg.ComboCount(1014), 0);
    EXPECT_FALSE(dlg.IsEnabled(1013));
    EXPECT_TRUE(dlg.IsEnabled(1016));
    dlg.Click(1013);  // disabled: nothing
    session.hostsAfterSearch = 3;
    dlg.Click(1016);
    dlg.Click(1016);  // twice: the list is emptied first
    EXPECT_EQ(dlg.ComboCount(1014), 3);
    EXPECT_EQ(dlg.ComboItem(1014, 2), "Host 2");
    EXPECT_EQ(dlg.ComboSelection(1014), 0);
    EXPECT_TRUE(dlg.IsEnabled(1013));
    dlg.ComboSelect(1014, -1);
    dlg.Click(1013);  // no selection: nothing
    // Covers both ignored clicks above, the one on the disabled button and the one without a
    // selection.
    EXPECT_FALSE(dlg.Ended());
    dlg.PickComboItem(1014, 2);
    dlg.Click(1013);
    ASSERT_TRUE(dlg.Ended());
    EXPECT_EQ(session.calls.back(), "ChooseHost 2");
    Bytes(0, 0, 0);
}

TEST_F(DialogsTest, BackReturnsToTheLauncher) {
    pdlg::Dialog dlg(MultiplayerTemplate(), MultiplayerDlgProc);
    dlg.Open();
    dlg.KeyDown(psys::VK_ESCAPE);
    EXPECT_TRUE(dlg.Ended());
    Bytes(1, 0, 0);
    EXPECT_FALSE(session.hasServer);
}

TEST_F(DialogsTest, PreviewPicturesOfTheSelections) {
    struct Case { int selection, soldier, face; };
    // Soldier pictures run from 128 to 137, so selection 9 gives 137 and 25 stays there. Face
    // pictures are 138 + n for 0 and 1, but 139 + n from 2 on, skipping 140: 2 gives 141 and 25
    // gives 164. No selection (-1) gives the same pictures as 25.
    const Case cases[] = {{-1, 137, 164}, {0, 128, 138}, {1, 129, 139}, {2, 130, 141}, {25, 137, 164}, {9, 137, 148}};
    for (const Case& c : cases) {
        EXPECT_EQ(SoldierPictureId(c.selection), c.soldier) << c.selection;
        EXPECT_EQ(FacePictureId(c.selection), c.face) << c.selection;
    }
}

}  // namespace
