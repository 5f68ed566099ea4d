// The game-variable module before its scripts are built: no variables, no
// level blocks, nothing runs.
#include "game/Gameai.h"

void Gameai::Init() {}
void Gameai::SelectLevel(const char* /*worldName*/) { m_pLevel = nullptr; }
void Gameai::OnEnterWorld() {}
void Gameai::OnExitWorld() {}
void Gameai::Update() {}
bool Gameai::IsSet(const char* /*name*/, EWorldObject** setter) {
    if (setter) *setter = nullptr;
    return false;
}
bool Gameai::CheckVariable(const char* /*name*/) { return false; }
void Gameai::Set(const char* /*name*/, EWorldObject* /*setter*/) {}
void Gameai::Unset(const char* /*name*/, EWorldObject* /*unsetter*/) {}
void Gameai::RunAction(const char* /*name*/) {}
void Gameai::AddMark(const char* /*text*/) {}
void Gameai::RemoveMark(const char* /*objectName*/) {}
