#pragma once
// The multiplayer session as the start-up dialogs see it: the server block
// and the local profile they edit, and the host search they start.
//
// The records are the game's own shapes of "scripts\sp.bin" (204 bytes) and
// "scripts\pp.bin" (276 bytes); the multiplayer module reads and writes them
// field by field. The module installs its SessionServices at start-up.
#include <cstdint>

// The server block: "scripts\sp.bin", the hosted session's reserved data and
// a found host's copy.
struct ServerSettings {
    char serverName[64] = {};  // NUL-terminated; the dialog keeps 61 characters
    int32_t fragLimit = 0;     // 0 = none
    int32_t timeLimit = 0;     // minutes, 0 = none
    char mapName[128] = {};    // world file path
    uint8_t host = 0;          // 1 = this machine hosts
};

// One player of the session; also the local profile ("scripts\pp.bin").
struct MultiPlayerInfo {
    uint8_t active = 0;
    uint8_t introduced = 0;
    uint8_t spawned = 0;
    uint32_t playerId = 0;       // 0 = none
    char playerName[32] = {};    // NUL-terminated; the dialog keeps 29 characters
    int32_t soldier = 0;         // 0..9
    int32_t face = 0;            // 0..25
    float netPos[3] = {};        // the feet, as last reported
    float yaw = 0;
    float shownPos[3] = {};      // where the body stands (smoothed)
    float orientQuat[4] = {};    // x, y, z, w
    float orientAxes[9] = {};    // forward, right, up (length 100)
    int32_t stance = -1;         // -1 before the first report
    int32_t weapon = -1;         // -1 before the first report, 0 none held
    char weaponSocket[32] = {};
    char muzzleSocket[32] = {};
    uint8_t animChanged = 0;
    uint8_t weaponChanged = 0;
    char animName[34] = {};
    int32_t frags = 0;
    int32_t deaths = 0;
    float weaponPos[3] = {};
    float pitch = 0;
};

// What the dialogs call in the multiplayer module. Pure: the owner installs
// it before the first dialog runs (a start-up check finds a missing one).
class SessionServices {
public:
    virtual ~SessionServices() = default;
    virtual void LoadServerSettings() = 0;  // a file that does not open leaves them as they were
    virtual void GetServerSettings(ServerSettings* out) = 0;
    virtual void SetServerSettings(const ServerSettings& in) = 0;
    virtual void SaveServerSettings() = 0;
    virtual void LoadProfile() = 0;
    virtual void GetProfile(MultiPlayerInfo* out) = 0;
    virtual void SetProfile(const MultiPlayerInfo& in) = 0;
    virtual void SaveProfile() = 0;
    virtual void EnumHosts() = 0;  // returns when the search has finished
    virtual int HostCount() = 0;
    // The found host's session name (Windows-1250 bytes, NUL-terminated,
    // cut to fit `size`); an index without a host gives "".
    virtual void HostName(int index, char* out, int size) = 0;
    virtual void ChooseHost(int index) = 0;  // an index without a host does nothing
};

// The records as the program starts them and as the dialogs fill them
// before reading the module's copies: "Dravik 2 server" with limits 0, no map
// and the host flag clear; "Hotshot" with soldier 0 and face 0.
ServerSettings DefaultServerSettings();
MultiPlayerInfo DefaultProfile();

void SetSessionServices(SessionServices* services);
bool HasSessionServices();
SessionServices& Session();  // the installed services (installed before use)
