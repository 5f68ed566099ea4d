#pragma once
// Where mesh and light actions reach the game side (installed at start-up;
// no default answer).
#include "core/engine/GameServices.h"

void SetActionServices(ActionServices* services);
ActionServices& Actions();
bool HasActionServices();

struct ActionParams;

// The steps a mesh's action and a light's action share, in the same words:
// the named object killed at once or on its death timer, the player's
// vehicle modes, and a character's forced phase.
void RunKillStep(const ActionParams& a);
void RunVehicleSteps(const ActionParams& a);
void RunPhaseStep(const ActionParams& a);
