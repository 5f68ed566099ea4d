// The level sequences before they are built: no level has any.
#include "game/c_LevelAction.h"

c_LevelAction LA;

void c_LevelAction::OnEnterWorld() {}
void c_LevelAction::OnExitWorld() {}
void c_LevelAction::Update() {}
