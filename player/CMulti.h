#pragma once
// Multiplayer: the interface the program entry, the engine and the hub use.
#include <cstdint>

class CMulti {
public:
    CMulti() = default;
    virtual ~CMulti() = default;

    void OnEngineStart();        // before the device exists
    void OnEngineShutdown();     // after the engine and the device are released
    void OnEngineInitialized();  // end of EEngine::Init
    void OnEngineTerm();         // during EEngine::Release
    void OnEnterWorld();
    void OnExitWorld();
    void Update();
    void Render();
    void Say(const char* text);  // chat; nothing outside a session

    int32_t m_iRole = 0;             // 0 no session, 1 host, 2 client
    uint8_t m_bLocalSpawned = 0;     // the local player is spawned in the session
};

extern CMulti Multi;
