#pragma once
// The game layer's registration with the engine. The program entry calls
// GameStart() once, before the engine starts (before GameMain): it installs
// the hub and the managers outside core as the engine's game and lifecycle
// services and wires the console hooks the game owns.
void GameStart();
// The game layer's part of the program's exit, after the engine has stopped:
// the characters still listed are freed.
void GameStop();

#include "anim/character/CharacterServices.h"
#include "anim/collision/CatchTables.h"
#include "core/engine/CoreServices.h"
#include "core/engine/DeathServices.h"
#include "core/input/InputServices.h"
#include "core/lights/EngineLights.h"
#include "core/program/Startup.h"
#include "core/queries/QueryTables.h"
#include "game/GameSoundServices.h"
#include "player/HudEmpty.h"
#include "player/weapmgr.h"
#include "world/grass/PlantServices.h"
#include "world/mesh/EMesh.h"
#include "world/paths/PathServices.h"
#include "world/shadows/ShadowServices.h"
#include "world/sprites/SpriteServices.h"

// The engine's seam as GameStart installs it (runs of the real program in
// tests derive from it to steer a query).
class ProgramEngineServices : public EngineServices,
                              public FocusEngineServices,
                              public ConsoleEngineServices,
                              public ClockEngineServices,
                              public GameEngineServices,
                              public SceneEngineServices,
                              public CameraEngineServices,
                              public DeviceLightEngineServices,
                              public WorldTextureEngineServices,
                              public InputEngineServices,
                              public EngineHudEmpty,
                              public EngineDeathOwn,
                              public EngineLights,
                              public EngineCharactersMgr,
                              public EnginePathsBezier,
                              public EngineShadowWorld,
                              public EnginePlantMgr,
                              public SoundEngineServices,
                              public EngineWeapmgrServices,
                              public EngineCatchTables,
                              public EngineQueryTables {};

// The program's life seam as GameStart installs it (runs of the real program
// in tests derive from it to watch or steer the frames).
class ProgramLifeServices : public LifeServices,
                            public CoreLifeServices,
                            public InputLifeServices,
                            public LifeSpriteMgr {};
