#pragma once
// The settings block: every console variable that lives outside the console's
// own list. Constructed before start-up with the built-in defaults.
//
// (Seed version: the console-variable work fills in the whole table.)

struct GlobalSettings {
    unsigned char raporttechs = 0;  // trace lines go to "!techs.txt"
};

extern GlobalSettings g_Settings;
