// The HUD before it is built: nothing is drawn; the game-running flag keeps
// its start value.
#include "player/c_panel.h"

c_panel panel;
uint8_t g_bInCutscene = 0;
uint8_t g_bActionsHeld = 0;

void c_panel::LoadTextures() {}
void c_panel::Release() { g_bInCutscene = 0; }
void c_panel::Update() {}
void c_panel::Render() {}
void c_panel::SetCenterMessage(const char* /*text*/) {}
void c_panel::FadeFromBlack() {}
void c_panel::ShowObjective(const char* /*name*/) {}
