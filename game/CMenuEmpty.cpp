// The menu before its pages are built: it never opens.
#include "game/CMenu.h"

CMenu Menu;

void CMenu::OnKeyDown(int /*key*/) {}
void CMenu::EnterMenuScene() {}
void CMenu::OnEnterWorld() {}
void CMenu::OnExitWorld() {}
void CMenu::Update() {}
void CMenu::Render() {}
