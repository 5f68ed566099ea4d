#pragma once
// An inert double of the action seam (the game variables, objectives, player,
// effects, characters and sounds that actions reach): every call answers as a
// game with nothing in it. Tests derive from it and record what they watch.
#include "core/engine/ActionServices.h"

namespace testsupport {

class InertActionServices : public ActionServices {
public:
    bool CheckVariable(const char*) override { return false; }
    void SetVariable(const char*, EWorldObject*) override {}
    void UnsetVariable(const char*, EWorldObject*) override {}
    void RunAiAction(const char*) override {}
    void AddMark(const char*) override {}
    void RemoveMark(const char*) override {}
    void AddPrimaryObjective(const char*) override {}
    void RemoveObjective(const char*) override {}
    void ShowObjectiveHint(const char*) override {}
    D3DXVECTOR3 PlayerPosition() override { return {0, 0, 0}; }
    void SetPlayerPosition(const D3DXVECTOR3&) override {}
    void ChangePlayerHealth(float) override {}
    void PlayerOnHit(const D3DXVECTOR3&, float) override {}
    void StartDriving(const char*) override {}
    void StopDriving(const char*) override {}
    void StartFlying(const char*) override {}
    void StopFlying(const char*) override {}
    void StartRockets(const char*) override {}
    void StopRockets(const char*) override {}
    void SetMouseYaw(float) override {}
    void AddEffect(const ActionEffect&) override {}
    void SpawnImpactDust(const D3DXVECTOR3&, const D3DXVECTOR3&, bool) override {}
    void SpawnSparks(const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void SetFazaByName(const char*, const char*) override {}
    void StartMusic(const char*) override {}
    void PlaySound2D(const char*, float, float) override {}
};

}  // namespace testsupport
