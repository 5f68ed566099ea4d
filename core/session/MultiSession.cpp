/*
 * Supplies the starting values of the session records and holds the one pointer through which the
 * multiplayer module is reached. The pointer is borrowed and not deleted here; SetSessionServices
 * must run before Session, which logs and aborts on null.
 */
#include "core/session/MultiSession.h"

#include <cstdlib>
#include <cstring>

#include "core/base/Base.h"

namespace {
SessionServices* g_pSessionServices = nullptr;
}

ServerSettings DefaultServerSettings() {
    ServerSettings s;
    std::strcpy(s.serverName, "Dravik 2 server");
    return s;
}

MultiPlayerInfo DefaultProfile() {
    MultiPlayerInfo p;
    std::strcpy(p.playerName, "Hotshot");
    return p;
}

void SetSessionServices(SessionServices* services) { g_pSessionServices = services; }
bool HasSessionServices() { return g_pSessionServices != nullptr; }

SessionServices& Session() {
    if (!g_pSessionServices) {
        // The start-up check runs before any dialog; reaching here is a wiring fault.
        WriteLog("SessionServices used before the multiplayer module installed them");
        std::abort();
    }
    return *g_pSessionServices;
}
