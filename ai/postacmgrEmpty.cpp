// The characters manager before the characters are built: no descriptions,
// no characters.
#include "ai/postacmgr.h"

void postacmgr::LoadDescriptions() {}
void postacmgr::FreeDescriptions() {}
void postacmgr::OnEnterWorld() {}
void postacmgr::OnExitWorld() {}
void postacmgr::ReadObjects() {}
void postacmgr::Update() {}
void postacmgr::DebugDraw() {}
void postacmgr::OnExplosion(const D3DXVECTOR3& /*position*/, float /*strength*/) {}
void postacmgr::AddPostac(const char* /*description*/, const D3DXVECTOR3& /*position*/,
                          const Orientation& /*orientation*/) {
    m_pLastAdded = nullptr;
}
void postacmgr::FirstUpdate(strpostac* /*character*/) {}
void postacmgr::SetFaza(strpostac* /*character*/, const char* /*phase*/, int /*flag*/) {}
void postacmgr::SetFazaByName(const char* /*character*/, const char* /*phase*/) {}
