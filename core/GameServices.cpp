/*
 * Answers whether a game runs from the settings block, and supplies shared default instances built
 * on first use.
 */
#include "core/GameServices.h"

#include "core/GlobalSettings.h"

bool GameServices::IsGameRunning() { return g_Settings.GameRunning != 0; }

GameServices& EmptyGameServices() {
    static GameServices services;
    return services;
}

LifecycleServices& EmptyLifecycleServices() {
    static LifecycleServices services;
    return services;
}
