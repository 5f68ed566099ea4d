#pragma once
// The item manager and the item descriptions: the interface the hub and the
// engine use. One global module with static operations.
#include <cstdint>

struct stritemdsc;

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
