// The cutscene player before its scripts are built: no scene ever plays.
#include "game/CutsceneMgr.h"

void CutsceneMgr::Init() {}
void CutsceneMgr::Release() {}
void CutsceneMgr::OnEnterWorld() {}
void CutsceneMgr::OnExitWorld() {}
void CutsceneMgr::Start(const char* /*scene*/) {}
void CutsceneMgr::Update() {}
void CutsceneMgr::Render() {}
