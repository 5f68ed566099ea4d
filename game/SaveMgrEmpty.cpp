// The save-game manager before its files are built: nothing is saved or loaded.
#include "game/SaveMgr.h"

bool SaveMgr::SaveGame(const char* /*slot*/, const char* /*description*/) { return false; }
bool SaveMgr::LoadGame(const char* /*slot*/) { return false; }
void SaveMgr::ReleaseThumbnail() {}
