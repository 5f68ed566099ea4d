// The item manager before items are built: no descriptions, no items.
#include "player/itemmgr.h"

void itemmgr::LoadItems() {}
void itemmgr::ReadObjects() {}
void itemmgr::Update() {}
void itemmgr::DeleteLying() {}
void itemmgr::Release() {}
void itemmgr::FreeDescriptions() {}
stritemdsc* itemmgr::FindDesc(const char* /*name*/) { return nullptr; }
