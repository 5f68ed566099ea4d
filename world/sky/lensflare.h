#pragma once
// The sun's lens flare: the interface the game hub uses. One global instance
// that shares the class's name.
#include <cstdint>

class lensflare {
public:
    lensflare() = default;
    virtual ~lensflare() = default;
    lensflare(const lensflare&) = delete;
    lensflare& operator=(const lensflare&) = delete;

    void Init();      // world entry: builds the flare from the level's script
    void Release();   // world exit
    void Update();

    uint8_t m_bEnabled = 0;  // set by the hub once the world's objects exist
};

extern class lensflare lensflare;
