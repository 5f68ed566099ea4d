#pragma once
// The start-up dialogs: the launcher (screen mode and graphics options, or on
// to multiplayer) and the multiplayer dialog (host or join). Each runs
// modally before the graphics device exists and tells the start-up loop of
// WinMain what comes next through the three bytes below.
#include <cstdint>

#include "core/program/VideoModes.h"
#include "platform/dialog/Dialog.h"
#include "platform/sys/SysWindow.h"

// What the start-up loop does after a dialog (cleared at program start).
extern uint8_t g_bShowLauncher;  // show the launcher (again)
extern uint8_t g_bShowMulti;     // show the multiplayer dialog
extern uint8_t g_bExitGame;      // leave the program without starting the device

// Run dialog 111 or 121 over the owner window, then take and dispatch
// messages until the quit that the dialog's WM_DESTROY posts.
void RunLauncherDialog(psys::HWND owner);
void RunMultiplayerDialog(psys::HWND owner);

// The two templates (dialog units, controls in tab order).
const pdlg::DialogTemplate& LauncherTemplate();     // dialog 111
const pdlg::DialogTemplate& MultiplayerTemplate();  // dialog 121

psys::LRESULT LauncherDlgProc(pdlg::Dialog& dlg, psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam);
psys::LRESULT MultiplayerDlgProc(pdlg::Dialog& dlg, psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam);
// Shows the soldier (1023) and face (1024) pictures of the two selections.
void ShowPreviewBitmaps(pdlg::Dialog& dlg);

// The bitmap resource shown for a soldier or face selection (outside the
// lists: the last soldier, 9, and the last face, 25).
int SoldierPictureId(int selection);
int FacePictureId(int selection);
