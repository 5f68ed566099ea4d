// Named actions: an object's action by object or by name, and the seam the
// actions reach the game side through.
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectPayloads.h"

namespace {
ActionServices* g_pActionServices = nullptr;
}

// Stores the pointer as given, and passing null makes HasActionServices report false again.
void SetActionServices(ActionServices* services) { g_pActionServices = services; }
// Dereferences the pointer unchecked, so SetActionServices must have been given a real object
// before the first call.
ActionServices& Actions() { return *g_pActionServices; }
bool HasActionServices() { return g_pActionServices != nullptr; }

void EEngine::HandleAction(EWorldObject* obj, int byPlayer) {
    if (!obj || !obj->m_pObject) return;
    // Whatever non-zero value comes in, the payload sees just 0 or 1.
    const uint8_t how = byPlayer ? 1 : 0;
    if (MeshPayload* mesh = MeshOf(obj)) mesh->HandleAction(how);
    else if (LightPayload* light = LightOf(obj); light && obj->m_iType == OBJ_POINT_LIGHT) light->HandleAction(how);
}

bool EEngine::RunAction(const char* name, int byPlayer) {
    if (!name || !name[0]) return false;
    // An object found by name goes to HandleAction, which ignores it if it has no payload.
    EWorldObject* obj = FindObjectByName(name, true);
    if (!obj) {
        if (g_Settings.Debug) Console::Print2("EEngine chce akcje, ale nie znaleziono obiektu ", name);
        return false;
    }
    if (g_Settings.Debug) Console::Print2("EEngine: Odpalam akcje na ", name);
    HandleAction(obj, byPlayer);
    return false;
}
