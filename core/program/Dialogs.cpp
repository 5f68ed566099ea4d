// The start-up dialogs' entry points (see Dialogs.h): for now the game starts
// straight away with the settings read from "vo.cfg".
#include "core/program/Dialogs.h"

void RunLauncherDialog(psys::HWND /*owner*/) {
    g_bShowLauncher = 0;
    g_bShowMulti = 0;
    g_bExitGame = 0;
}

void RunMultiplayerDialog(psys::HWND /*owner*/) {
    g_bShowLauncher = 0;
    g_bShowMulti = 0;
    g_bExitGame = 0;
}
