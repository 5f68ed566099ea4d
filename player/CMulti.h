#pragma once
// Multiplayer: the interface the program entry, the engine and the hub use.
#include <cstdint>

#include "core/session/MultiSession.h"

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

    // --- settings and profile of the start-up dialogs ----------------------------
    void LoadServerSettings();   // a file that does not open leaves them as they were
    void GetServerSettings(ServerSettings* out) const;
    void SetServerSettings(const ServerSettings& in);
    void SaveServerSettings();
    void LoadProfile();
    void GetProfile(MultiPlayerInfo* out) const;
    void SetProfile(const MultiPlayerInfo& in);
    void SaveProfile();
    void EnumHosts();            // fills the host list (synchronous search)
    int HostCount() const;
    void HostName(int index, char* out, int size) const;  // "" without a host
    void ChooseHost(int index);  // indices without a host do nothing

    ServerSettings m_ServerSettings = DefaultServerSettings();
    MultiPlayerInfo m_Profile = DefaultProfile();

    int32_t m_iRole = 0;             // 0 no session, 1 host, 2 client
    uint8_t m_bLocalSpawned = 0;     // the local player is spawned in the session
};

extern CMulti Multi;
