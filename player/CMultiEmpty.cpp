// Multiplayer before the session is built: never in a session.
#include "player/CMulti.h"

CMulti Multi;

void CMulti::OnEngineStart() {}
void CMulti::OnEngineShutdown() {}
void CMulti::OnEngineInitialized() {}
void CMulti::OnEngineTerm() {}
void CMulti::OnEnterWorld() {}
void CMulti::OnExitWorld() {}
void CMulti::Update() {}
void CMulti::Render() {}
void CMulti::Say(const char* /*text*/) {}
