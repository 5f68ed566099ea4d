#include "core/session/MultiSession.h"

#include <cstdlib>

#include "core/base/Base.h"

namespace {
SessionServices* g_pSessionServices = nullptr;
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
