#pragma once
// The program's one random generator: the classic 15-bit linear congruential
// generator (state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF),
// seeded with 1 at start. Every random draw of the game goes through it so
// that runs can be replayed.

// 0 to 32767.
int GameRand();
void GameSrand(unsigned int seed);
