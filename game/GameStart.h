#pragma once
// The game layer's registration with the engine. The program entry calls
// GameStart() once, before the engine starts (before GameMain): it installs
// the hub and the managers outside core as the engine's game and lifecycle
// services and wires the console hooks the game owns.
void GameStart();
