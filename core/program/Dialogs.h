#pragma once
// The start-up dialogs: the launcher (screen mode and graphics options, or on
// to multiplayer) and the multiplayer dialog (host or join). Each runs
// modally before the graphics device exists and tells the start-up loop of
// WinMain what comes next through the three bytes below.
#include <cstdint>

#include "platform/sys/SysWindow.h"

// What the start-up loop does after a dialog (cleared at program start).
extern uint8_t g_bShowLauncher;  // show the launcher (again)
extern uint8_t g_bShowMulti;     // show the multiplayer dialog
extern uint8_t g_bExitGame;      // leave the program without starting the device

// Run the dialog over the owner window and return when it is closed.
//
// Until the dialogs are built these return at once with all three bytes clear
// (the game starts with the settings of "vo.cfg"): they store no variable,
// change no mode, leave "vo.cfg" as it is and post nothing to the queue.
void RunLauncherDialog(psys::HWND owner);
void RunMultiplayerDialog(psys::HWND owner);
