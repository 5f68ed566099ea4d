// The launcher (dialog 111) and the multiplayer dialog (dialog 121).
#include "core/program/Dialogs.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/base/TextKeys.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/session/MultiSession.h"

using pdlg::ControlTemplate;
using pdlg::Dialog;
using pdlg::DialogTemplate;
using pdlg::Kind;

namespace {

// ---- dialog 111 -------------------------------------------------------------------
constexpr int kLauncherPicture = 1;  // the picture control (bitmap resource 118)
// Control ids are unique only within one dialog: 1011 is the mode combo here and the soldier combo
// in dialog 121, and 1026 is the exit button here and the back button there. Each dialog procedure
// must use its own group of constants.
constexpr int kModeCombo = 1011;
constexpr int kStart = 1025;
constexpr int kToMulti = 1000;
constexpr int kExit = 1026;

// Ties one check box to its setting in both directions: the dialog reads the present value through
// the member pointer, and the choice is written back by console variable name. Both have to mean
// the same setting, or the box shows one value and stores another.
struct Switch {
    int id;
    const char* variable;
    const char* key;
    unsigned char GlobalSettings::*field;
};
// Row order is screen order, because LauncherTemplate places entry i at y = 90 + 10 * i. That loop
// has its own bound of 6, so a row added here needs the bound raised as well, or the new check box
// is never created.
const Switch kSwitches[] = {
    {1005, "ForceSmallerTextures", ">Lt03", &GlobalSettings::ForceSmallerTextures},
    {1006, "EnableAntialiasing", ">Lt04", &GlobalSettings::EnableAntialiasing},
    {1007, "TrilinearFiltering", ">Lt05", &GlobalSettings::TrilinearFiltering},
    {1008, "DisableLensFlares", ">Lt06", &GlobalSettings::DisableLensFlares},
    {1009, "DisableInsects", ">Lt07", &GlobalSettings::DisableInsects},
    {1010, "TreesAlwaysFullDetail", ">Lt08", &GlobalSettings::TreesAlwaysFullDetail},
};

// ---- dialog 121 -------------------------------------------------------------------
constexpr int kServerName = 1020;
constexpr int kMapCombo = 1017;
constexpr int kTimeLimit = 1018;
constexpr int kFragLimit = 1019;
constexpr int kHost = 1012;
constexpr int kBack = 1026;
constexpr int kPlayerName = 1021;
constexpr int kSoldierCombo = 1011;
constexpr int kSoldierPicture = 1023;
constexpr int kFaceCombo = 1022;
constexpr int kFacePicture = 1024;
constexpr int kServerCombo = 1014;
constexpr int kRefresh = 1016;
constexpr int kJoin = 1013;

// These limits go to the edit controls in the template. The text reads ask for one more than the
// limit, which leaves room for the terminator.
constexpr int kServerNameChars = 61;
constexpr int kPlayerNameChars = 29;
constexpr int kNumberChars = 9;

// Runs parallel to kMapKeys: the map combo is filled from the keys in order, and its selection
// then indexes this array. Reordering one without the other hosts a different map from the one
// shown.
const char* const kMaps[4] = {"worlds\\multi_orkowy.w", "worlds\\multip01.w", "worlds\\multi_okopy.w",
                              "worlds\\multip04.w"};
const char* const kMapKeys[4] = {">Lm1", ">Lm2", ">Lm3", ">Lm4"};
// The position in this list is the soldier number that is stored in the profile and picks the
// preview. The last two keys are out of numeric order, so entry 8 shows >Lm30 and entry 9 >Lm29;
// sorting them would change which name belongs to which number.
const char* const kSoldierKeys[10] = {">Lm21", ">Lm22", ">Lm23", ">Lm24", ">Lm25",
                                      ">Lm26", ">Lm27", ">Lm28", ">Lm30", ">Lm29"};

// Texts of the controls that only show a text key.
struct Label {
    int id;
    const char* key;
};
const Label kLauncherLabels[] = {{1027, ">GameName"}, {1030, ">Lt01"}, {1029, ">Lt02"},
                                 {kStart, ">Lt09"},   {kToMulti, ">Lt10"}, {kExit, ">Lt11"}};
const Label kMultiLabels[] = {
    {1030, ">Lm00"}, {1029, ">Lm01"}, {1031, ">Lm03"}, {1032, ">Lm08"}, {1033, ">Lm09"}, {1034, ">Lm10"},
    {kHost, ">Lm11"}, {kBack, ">Lm12"}, {1035, ">Lm18"}, {1036, ">Lm19"}, {1037, ">Lm20"}, {1038, ">Lm35"},
    {1039, ">Lm62"}, {1040, ">Lm63"}, {kRefresh, ">Lm64"}, {kJoin, ">Lm68"}};

void SetLabels(Dialog& dlg, const Label* labels, size_t n) {
    for (size_t i = 0; i < n; ++i) dlg.SetItemText(labels[i].id, TextKeys::Get(labels[i].key));
}

// Takes the array by reference so that N is the real field size; a plain pointer does not compile.
// strncpy leaves no terminator when the text fills the space, hence the explicit zero: a 4-byte
// field given "abcdef" ends up holding "abc".
template <size_t N>
void CopyName(char (&field)[N], const std::string& text) {
    std::strncpy(field, text.c_str(), N - 1);
    field[N - 1] = 0;
}

// A value outside the range on either side becomes hi, not the nearer bound: Clamp(-1, 0, 9) is 9.
// The pictures and the stored profile both depend on this for a combo without a selection.
int Clamp(int v, int lo, int hi) { return v < lo || v > hi ? hi : v; }

// The launcher's choices into the settings, then the rewrite of "vo.cfg".
void StoreLauncherChoices(Dialog& dlg) {
    for (const Switch& s : kSwitches) Console::Set(s.variable, dlg.IsChecked(s.id) ? "1" : "0", 0);
    int mode = dlg.ComboSelection(kModeCombo);
    // A combo without a selection, or an index outside the table, falls back to the last mode, so
    // the lookup below stays within kModes.
    if (mode < 0 || mode >= launcher::kModeCount) mode = launcher::kModeCount - 1;
    const launcher::ScreenMode& m = launcher::kModes[mode];
    Console::Set("screenheight", std::to_string(m.height).c_str(), 0);
    Console::Set("screenwidth", std::to_string(m.width).c_str(), 0);
    Console::Set("bitdepth", std::to_string(m.bits).c_str(), 0);
    // Scale 1 stands for a width of 1024; a mode 800 wide gives 0.78125.
    g_Settings.uiScale = static_cast<float>(m.width) / 1024.0f;
    RewriteVideoSettings();
}

// The profile as the player part of dialog 121 shows it.
void StoreProfile(Dialog& dlg) {
    // The profile is loaded and read back before it is changed, so that fields this dialog does
    // not show are saved again with the values the session gave, while soldier, face and name come
    // from the controls.
    MultiPlayerInfo p = DefaultProfile();
    Session().LoadProfile();
    Session().GetProfile(&p);
    // The indices are what the previews show: no selection is the last entry.
    p.soldier = Clamp(dlg.ComboSelection(kSoldierCombo), 0, 9);
    p.face = Clamp(dlg.ComboSelection(kFaceCombo), 0, 25);
    CopyName(p.playerName, dlg.GetItemText(kPlayerName, kPlayerNameChars + 1));
    Session().SetProfile(p);
    Session().SaveProfile();
}

// Clears the control first, so a missing or unreadable file leaves it empty and adds a log line
// instead of keeping the previous picture.
void ShowPicture(Dialog& dlg, int control, int resource) {
    dlg.ClearPicture(control);
    char path[64];
    std::snprintf(path, sizeof path, "misc\\dialogs\\%d.bmp", resource);
    pdlg::Picture picture;
    if (pdlg::LoadBitmap(path, picture))
        dlg.SetPicture(control, picture);
    else
        WriteLog((std::string("Dialog picture ") + path + " is missing or not a BMP").c_str());
}

// The outcome of a dialog travels in these three globals, since End gets 1 whichever button was
// pressed. All three are written each time, replacing the values WM_INITDIALOG set for a close
// without a button.
void Leave(Dialog& dlg, uint8_t launcher, uint8_t multi, uint8_t exitGame) {
    g_bShowLauncher = launcher;
    g_bShowMulti = multi;
    g_bExitGame = exitGame;
    dlg.End(1);
}

// Runs until GetMessage returns 0 for the quit message or a negative value for an error. It takes
// out the quit message that the dialog posts in WM_DESTROY, which would otherwise stay queued and
// end the next message loop at once.
void DispatchUntilQuit() {
    psys::MSG msg;
    while (psys::GetMessage(&msg, nullptr, 0, 0) > 0) {
        psys::TranslateMessage(&msg);
        psys::DispatchMessage(&msg);
    }
}

}  // namespace

// Ten consecutive pictures, 128 to 137; no selection (-1) gives 137, the last soldier.
int SoldierPictureId(int selection) { return 128 + Clamp(selection, 0, 9); }

// The face pictures are not consecutive, as 140 is skipped: faces 0 and 1 are 138 and 139, face 2
// is 141 and face 25 is 164. No selection gives 164.
int FacePictureId(int selection) {
    const int face = Clamp(selection, 0, 25);
    return face < 2 ? 138 + face : 141 + (face - 2);
}

const DialogTemplate& LauncherTemplate() {
    // Built once, on the first call; later calls return the same object, so the reference stays
    // valid for the rest of the program.
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 111;
        d.cx = 367;
        d.cy = 241;
        d.style = 0x90000ac0;
        d.cancelId = kExit;
        d.controls = {
            {kLauncherPicture, Kind::Picture, 0, 0, 240, 173},
            {1031, Kind::Group, 243, 0, 123, 31},
            {1027, Kind::Static, 246, 7, 117, 10},
            {1028, Kind::Static, 246, 19, 117, 10},
            {1030, Kind::Static, 250, 48, 108, 9},
            {kModeCombo, Kind::Combo, 248, 58, 108, 63},
            {1029, Kind::Static, 250, 79, 108, 9},
        };
        // The six boxes stand at y = 90, 100 and so on to 140, the last one ending at 150, above
        // the start button at 179.
        for (int i = 0; i < 6; ++i) d.controls.push_back({kSwitches[i].id, Kind::Check, 253, 90 + 10 * i, 104, 10});
        d.controls.push_back({kStart, Kind::DefaultButton, 243, 179, 120, 19});
        d.controls.push_back({kToMulti, Kind::Button, 243, 200, 120, 14});
        d.controls.push_back({kExit, Kind::Button, 243, 226, 120, 14});
        return d;
    }();
    return t;
}

const DialogTemplate& MultiplayerTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.id = 121;
        d.cx = 403;
        d.cy = 267;
        d.style = 0x80000ac4;
        d.cancelId = kBack;
        // Three columns in a width of 403: server from x = 7 to 134, player from 136 to 266,
        // client from 269 to 396.
        d.controls = {
            // server part
            {1030, Kind::Group, 7, 8, 127, 239},
            {1029, Kind::Static, 13, 21, 113, 9},
            {kServerName, Kind::Edit, 13, 31, 113, 14, kServerNameChars},
            {1031, Kind::Static, 13, 51, 113, 9},
            {kMapCombo, Kind::Combo, 13, 61, 114, 62},
            {1032, Kind::Static, 13, 79, 113, 9},
            {kTimeLimit, Kind::Edit, 13, 89, 39, 14, kNumberChars},
            {1033, Kind::Static, 56, 92, 70, 9},
            {1034, Kind::Static, 13, 108, 113, 9},
            {kFragLimit, Kind::Edit, 13, 118, 39, 14, kNumberChars},
            {kHost, Kind::Button, 12, 226, 117, 16},
            {kBack, Kind::Button, 12, 251, 117, 14},
            // player part
            {1035, Kind::Static, 143, 9, 120, 9},
            {1036, Kind::Static, 138, 21, 125, 9},
            {kPlayerName, Kind::Edit, 138, 31, 125, 14, kPlayerNameChars},
            {1037, Kind::Group, 136, 48, 130, 128},
            {kSoldierCombo, Kind::Combo, 138, 63, 65, 106},
            {kSoldierPicture, Kind::Picture, 205, 58, 57, 112},
            {1038, Kind::Group, 136, 179, 130, 68},
            {kFaceCombo, Kind::Combo, 138, 191, 65, 72},
            {kFacePicture, Kind::Picture, 205, 186, 57, 57},
            // client part
            {1039, Kind::Group, 269, 8, 127, 239},
            {1040, Kind::Static, 277, 21, 112, 9},
            {kServerCombo, Kind::Combo, 277, 32, 112, 58},
            {kRefresh, Kind::Button, 277, 60, 112, 14},
            {kJoin, Kind::Button, 274, 226, 117, 16},
        };
        return d;
    }();
    return t;
}

// Fills the controls on WM_INITDIALOG, stores the choices and sets the outcome flags on a button,
// and posts the quit message on WM_DESTROY, which lets RunLauncherDialog return. A handled button
// returns 1, an unknown command 0.
psys::LRESULT LauncherDlgProc(Dialog& dlg, psys::UINT message, psys::WPARAM wParam, psys::LPARAM /*lParam*/) {
    switch (message) {
        case psys::WM_INITDIALOG: {
            dlg.BringToTop();
            g_bShowMulti = 0;
            g_bShowLauncher = 0;
            g_bExitGame = 1;  // closing it any other way ends the program
            for (const Switch& s : kSwitches) dlg.CheckButton(s.id, g_Settings.*s.field != 0);
            // Modes are added in table order because StoreLauncherChoices uses the combo selection
            // directly as an index into kModes.
            for (const launcher::ScreenMode& m : launcher::kModes) dlg.ComboAdd(kModeCombo, m.text);
            const int mode = launcher::CurrentModeIndex();
            const launcher::ScreenMode& chosen = launcher::kModes[mode];
            // A difference in any of the three values means that the configured mode is not the
            // one preselected. Starting without touching the combo then stores the offered mode in
            // its place.
            if (chosen.width != g_Settings.screenwidth || chosen.height != g_Settings.screenheight ||
                chosen.bits != g_Settings.bitdepth) {
                char line[160];
                std::snprintf(line, sizeof line, "vo.cfg names no launcher mode (%dx%dx%d): %s is offered",
                              g_Settings.screenwidth, g_Settings.screenheight, g_Settings.bitdepth, chosen.text);
                WriteLog(line);
            }
            // Every launcher run starts with hosting switched off.
            Session().LoadServerSettings();
            // Only the host flag is changed: the saved settings are loaded, read into this copy,
            // altered and written back, so the server name and the rest survive.
            ServerSettings server = DefaultServerSettings();
            Session().GetServerSettings(&server);
            server.host = 0;
            Session().SetServerSettings(server);
            Session().SaveServerSettings();
            dlg.ComboSelect(kModeCombo, mode);
            SetLabels(dlg, kLauncherLabels, std::size(kLauncherLabels));
            dlg.SetItemText(1028, " build 0.324, September 10, 2004.");
            for (const Switch& s : kSwitches) dlg.SetItemText(s.id, TextKeys::Get(s.key));
            ShowPicture(dlg, kLauncherPicture, 118);
            return 1;
        }
        case psys::WM_SETFOCUS:
            dlg.SetFocus(kModeCombo);
            return 0;
        case psys::WM_COMMAND:
            switch (pdlg::CommandId(wParam)) {
                case kStart:
                    // The controls are read before Leave ends the dialog. The exit button skips
                    // this step, so changed boxes and modes are dropped.
                    StoreLauncherChoices(dlg);
                    Leave(dlg, 0, 0, 0);
                    return 1;
                case kToMulti:
                    StoreLauncherChoices(dlg);
                    Leave(dlg, 0, 1, 0);
                    return 1;
                case kExit:
                    Leave(dlg, 0, 0, 1);
                    return 1;
                default:
                    return 0;
            }
        case psys::WM_DESTROY:
            dlg.ClearPicture(kLauncherPicture);
            psys::PostQuitMessage(0);
            return 0;
        default:
            return 0;
    }
}

// An empty selection shows the last soldier and face, the same entries StoreProfile would save.
void ShowPreviewBitmaps(Dialog& dlg) {
    ShowPicture(dlg, kSoldierPicture, SoldierPictureId(dlg.ComboSelection(kSoldierCombo)));
    ShowPicture(dlg, kFacePicture, FacePictureId(dlg.ComboSelection(kFaceCombo)));
}

psys::LRESULT MultiplayerDlgProc(Dialog& dlg, psys::UINT message, psys::WPARAM wParam, psys::LPARAM /*lParam*/) {
    switch (message) {
        case psys::WM_INITDIALOG: {
            ServerSettings server = DefaultServerSettings();
            MultiPlayerInfo profile = DefaultProfile();
            Session().LoadServerSettings();
            Session().GetServerSettings(&server);
            Session().LoadProfile();
            Session().GetProfile(&profile);
            dlg.SetItemText(kServerName, server.serverName);
            SetLabels(dlg, kMultiLabels, std::size(kMultiLabels));
            for (const char* key : kMapKeys) dlg.ComboAdd(kMapCombo, TextKeys::Get(key));
            // Of the saved server settings only the name is shown again; the map goes back to the
            // first entry and both limits to 0 each time the dialog opens.
            dlg.ComboSelect(kMapCombo, 0);
            dlg.SetItemText(kTimeLimit, "0");
            dlg.SetItemText(kFragLimit, "0");
            dlg.SetItemText(kPlayerName, profile.playerName);
            for (const char* key : kSoldierKeys) dlg.ComboAdd(kSoldierCombo, TextKeys::Get(key));
            dlg.ComboSelect(kSoldierCombo, profile.soldier);
            // The 26 face names use consecutive keys, >Lm36 for face 0 up to >Lm61 for face 25.
            // The loop bound has to agree with the limit of 25 in FacePictureId and StoreProfile.
            for (int i = 0; i < 26; ++i) dlg.ComboAdd(kFaceCombo, TextKeys::Get((">Lm" + std::to_string(36 + i)).c_str()));
            dlg.ComboSelect(kFaceCombo, profile.face);
            // Joining needs a host from the list, so the button stays off until a refresh has
            // found at least one.
            dlg.EnableItem(kJoin, false);
            ShowPreviewBitmaps(dlg);
            g_bShowLauncher = 1;  // closing it returns to the launcher
            g_bShowMulti = 0;
            g_bExitGame = 0;
            return 1;
        }
        case psys::WM_SETFOCUS:
            dlg.SetFocus(kSoldierCombo);
            return 0;
        case psys::WM_COMMAND:
            // Runs before the command is examined, so a changed soldier or face selection updates
            // its picture without a case of its own. Button presses reload both pictures too.
            ShowPreviewBitmaps(dlg);
            switch (pdlg::CommandId(wParam)) {
                case kHost: {
                    // Starts from the defaults, not from the saved settings, so any field not
                    // assigned below is saved with its default value.
                    ServerSettings server = DefaultServerSettings();
                    CopyName(server.serverName, dlg.GetItemText(kServerName, kServerNameChars + 1));
                    server.host = 1;
                    // No selection (typed text) hosts the first map, the one offered at start.
                    int map = dlg.ComboSelection(kMapCombo);
                    if (map < 0 || map > 3) map = 0;
                    CopyName(server.mapName, kMaps[map]);
                    // The world to run and the map name in the server settings come from the same
                    // entry, which keeps the two in agreement.
                    Console::Set("runworld", kMaps[map], 0);
                    // At most 9 characters are read, so the largest entry, 999999999, still fits a
                    // 32-bit int.
                    server.fragLimit = dlg.GetItemInt(kFragLimit, kNumberChars);
                    server.timeLimit = dlg.GetItemInt(kTimeLimit, kNumberChars);
                    g_Settings.StartMenu = 0;
                    StoreProfile(dlg);
                    Session().SetServerSettings(server);
                    Session().SaveServerSettings();
                    Leave(dlg, 0, 0, 0);
                    return 1;
                }
                case kRefresh: {
                    // The button is off while the search runs and the list is rebuilt, and is
                    // enabled again at the end whether or not a host was found.
                    dlg.EnableItem(kRefresh, false);
                    dlg.ComboReset(kServerCombo);
                    Session().EnumHosts();
                    // Hosts are added in session order, so a position in the combo is also the
                    // index that the join button hands to ChooseHost.
                    const int count = Session().HostCount();
                    for (int i = 0; i < count; ++i) {
                        char name[256];
                        Session().HostName(i, name, sizeof name);
                        dlg.ComboAdd(kServerCombo, name);
                    }
                    dlg.ComboSelect(kServerCombo, 0);
                    dlg.EnableItem(kJoin, count > 0);
                    dlg.EnableItem(kRefresh, true);
                    return 1;
                }
                case kJoin: {
                    const int idx = dlg.ComboSelection(kServerCombo);
                    // The cast turns -1, no selection, into a huge number, so one comparison
                    // rejects both a missing selection and an index past the end. With no hosts
                    // every index fails. The dialog then stays open with nothing stored.
                    if (static_cast<unsigned>(idx) >= static_cast<unsigned>(Session().HostCount())) return 1;
                    StoreProfile(dlg);
                    Session().ChooseHost(idx);
                    g_Settings.StartMenu = 0;
                    Leave(dlg, 0, 0, 0);
                    return 1;
                }
                case kBack:
                    // Going back saves neither the profile nor the server settings; the first flag
                    // asks for the launcher again.
                    Leave(dlg, 1, 0, 0);
                    return 1;
                default:
                    return 0;
            }
        case psys::WM_DESTROY:
            dlg.ClearPicture(kSoldierPicture);
            dlg.ClearPicture(kFacePicture);
            psys::PostQuitMessage(0);
            return 0;
        default:
            return 0;
    }
}

// Returns only after the dialog's quit message has been taken from the queue; the outcome is then
// in the three globals set by Leave or WM_INITDIALOG.
void RunLauncherDialog(psys::HWND owner) {
    pdlg::RunModal(LauncherTemplate(), LauncherDlgProc, owner);
    DispatchUntilQuit();
}

void RunMultiplayerDialog(psys::HWND owner) {
    pdlg::RunModal(MultiplayerTemplate(), MultiplayerDlgProc, owner);
    DispatchUntilQuit();
}
