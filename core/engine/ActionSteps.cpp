// Action steps shared by meshes and lights.
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EWorldObject.h"
#include "core/engine/ParamBlocks.h"

namespace {
bool Debug() { return g_Settings.Debug != 0; }
}  // namespace

void RunKillStep(const ActionParams& a) {
    // An empty name skips the search, and a name that is not found ends the step silently.
    EWorldObject* obj = a.m_szKillObject[0] ? Engine.FindObjectByName(a.m_szKillObject, false) : nullptr;
    if (!obj) return;
    // A positive delay only starts the object's death timer; zero or a negative delay kills it at
    // once.
    if (a.m_fKillDelay > 0) {
        if (Debug()) Console::Print2("Wlaczam oczekiwanie na smierc dla ", a.m_szKillObject);
        obj->m_fDeathTimer = a.m_fKillDelay;
    } else {
        if (Debug()) Console::Print2("Zabijam obiekt ", a.m_szKillObject);
        Engine.Services().HandleObjectDeath(obj);
    }
}

// Each mode is independent and runs only if its name is filled in. When both names of a mode are
// given, start comes before stop, so the order matters if they name the same object.
void RunVehicleSteps(const ActionParams& a) {
    ActionServices& game = Actions();
    if (a.m_szStartDriving[0]) game.StartDriving(a.m_szStartDriving);
    if (a.m_szStopDriving[0]) game.StopDriving(a.m_szStopDriving);
    if (a.m_szStartFlying[0]) game.StartFlying(a.m_szStartFlying);
    if (a.m_szStopFlying[0]) game.StopFlying(a.m_szStopFlying);
    if (a.m_szStartRockets[0]) game.StartRockets(a.m_szStartRockets);
    if (a.m_szStopRockets[0]) game.StopRockets(a.m_szStopRockets);
}

void RunPhaseStep(const ActionParams& a) {
    // Needs both the character and the phase; with either name empty nothing is forced.
    if (!a.m_szSetPhaseFor[0] || !a.m_szPhaseName[0]) return;
    if (Debug()) Console::Print4("Wymuszam postaci ", a.m_szSetPhaseFor, " faze o nazwie ", a.m_szPhaseName);
    Actions().SetFazaByName(a.m_szSetPhaseFor, a.m_szPhaseName);
}
