#pragma once
// Where mesh and light actions reach the game side (installed at start-up;
// no default answer).
#include "core/engine/GameServices.h"

void SetActionServices(ActionServices* services);
ActionServices& Actions();
bool HasActionServices();
