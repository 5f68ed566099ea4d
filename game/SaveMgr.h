#pragma once
// The save-game manager: the interface the hub and the engine use. One
// global module with static operations.
#include <cstdint>

class SaveMgr {
public:
    static bool SaveGame(const char* slot, const char* description);
    static bool LoadGame(const char* slot);
    static void ReleaseThumbnail();

    static inline uint8_t m_bLoading = 0;       // blocks are being read
    static inline uint8_t m_bInputBlocked = 0;  // keyboard and mouse ignored during a load
    static inline uint8_t m_bRestored = 0;      // the world was entered from a save
};
