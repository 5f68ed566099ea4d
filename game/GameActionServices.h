#pragma once
// The game side of mesh and light actions: each owner answers its part of
// the action seam (core/engine/GameServices.h).
#include "core/engine/ActionServices.h"

// The game variables, marks and AI actions (Gameai).
class GameaiActionServices : public virtual ActionVarServices {
public:
    bool CheckVariable(const char* name) override;
    void SetVariable(const char* name, EWorldObject* setter) override;
    void UnsetVariable(const char* name, EWorldObject* unsetter) override;
    void RunAiAction(const char* name) override;
    void AddMark(const char* text) override;
    void RemoveMark(const char* objectName) override;
};

// The objectives and the HUD's objective card.
class ObjectiveActionServices : public virtual ActionObjectiveServices {
public:
    void AddPrimaryObjective(const char* name) override;
    void RemoveObjective(const char* name) override;
    void ShowObjectiveHint(const char* name) override;
};

// The hub's player and the mouse look.
class PlayerActionServices : public virtual ActionPlayerServices {
public:
    D3DXVECTOR3 PlayerPosition() override;
    void SetPlayerPosition(const D3DXVECTOR3& pos) override;
    void ChangePlayerHealth(float amount) override;
    void PlayerOnHit(const D3DXVECTOR3& direction, float damage) override;
    void StartDriving(const char* objectName) override;
    void StopDriving(const char* objectName) override;
    void StartFlying(const char* objectName) override;
    void StopFlying(const char* objectName) override;
    void StartRockets(const char* objectName) override;
    void StopRockets(const char* objectName) override;
    void SetMouseYaw(float yaw) override;
};

// The effects manager and the held weapon's impact effects.
class WeaponActionServices : public virtual ActionEffectServices {
public:
    void AddEffect(const ActionEffect& e) override;
    void SpawnImpactDust(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir, bool big) override;
    void SpawnSparks(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir) override;
};

// The characters.
class CharacterActionServices : public virtual ActionCharacterServices {
public:
    void SetFazaByName(const char* character, const char* phase) override;
};

// The hub's music and the sound manager's 2-D sounds.
class SoundActionServices : public virtual ActionSoundServices {
public:
    void StartMusic(const char* name) override;
    void PlaySound2D(const char* wave, float volume, float pan) override;
};

class GameActionServices final : public ActionServices,
                                 public GameaiActionServices,
                                 public ObjectiveActionServices,
                                 public PlayerActionServices,
                                 public WeaponActionServices,
                                 public CharacterActionServices,
                                 public SoundActionServices {};
