// The effects manager before effects are built: requests are dropped.
#include "player/weapmgr.h"

void weapmgr::AddEffect(const EffectDesc* /*request*/) {}
void weapmgr::ClearAll() {}
void weapmgr::Update() {}
