#pragma once
// The game layer's registration with the engine. The program entry calls
// GameStart() once, before the engine starts (before GameMain): it installs
// the hub and the managers outside core as the engine's game and lifecycle
// services and wires the console hooks the game owns.
void GameStart();

#include "core/input/InputServices.h"
#include "core/program/Startup.h"
#include "world/sprites/SpritesEmpty.h"

// The program's life seam as GameStart installs it (runs of the real program
// in tests derive from it to watch or steer the frames).
class ProgramLifeServices : public LifeServices,
                            public CoreLifeServices,
                            public InputLifeServices,
                            public LifeSpriteEmpty {};
