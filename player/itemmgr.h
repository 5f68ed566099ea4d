#pragma once
// The item manager and the item descriptions: the interface the hub and the
// engine use. One global module with static operations.
#include <cstdint>

// An item description ("scripts\items.txt"), as far as the engine side reads
// it: the shot of a weapon that the tank turret's machine gun borrows.
struct stritemdsc {
    char name[40] = {};
    char sound_shoot[80] = {};
    char sound_shoot_enemy[8][128] = {};
    int32_t enemySoundCount = 0;
    float glosnosc = 0;                  // loudness: the shot is heard 6 times as far
    char sprite_lezacy_oko_0[80] = {};   // set: a shot shows a muzzle flash
    float skala_sprite_lezacy_oko_0 = 0; // that flash's size, 64 when 0
};

class itemmgr {
public:
    static void LoadItems();          // "scripts\items.txt", on each world entry
    static void ReadObjects();        // items from their placeholders
    static void Update();
    static void DeleteLying();
    static void Release();
    static void FreeDescriptions();
    static stritemdsc* FindDesc(const char* name);

    static inline uint8_t m_bEnabled = 0;
};
