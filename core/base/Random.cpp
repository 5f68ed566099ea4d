/*
 * Keeps one 32-bit state, wrapping on overflow, that GameRand steps and GameSrand replaces.
 */
#include "core/base/Random.h"

#include <cstdint>

namespace {
uint32_t g_state = 1;
}

int GameRand() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7FFF);
}

void GameSrand(unsigned int seed) {
    g_state = seed;
}
