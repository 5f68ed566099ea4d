/*
 * Gives storage to the settings block that other sources reach through the extern declaration.
 */
#include "core/console/GlobalSettings.h"

GlobalSettings g_Settings;
