#include "core/GlobalSettings.h"

GlobalSettings g_Settings;
