/*
 * Carries the requests of mesh and light actions to the modules that own the affected state: game
 * variables, objectives, the player, effects, characters and sound. The bodies keep nothing of
 * their own; they act on globals or static modules, so a change is visible to the rest of the game
 * as soon as the call returns. Most calls pass their arguments through unchanged. The exceptions
 * are the stop calls, which drop the object's name, SetMouseYaw, which also rewrites the mouse
 * filter, and AddEffect, which repacks its request.
 */
#include "game/GameActionServices.h"

#include "ai/postacmgr.h"
#include "core/input/Mouse.h"
#include "core/sound/SoundMgr.h"
#include "game/CMainGame.h"
#include "game/Gameai.h"
#include "game/c_Objectives.h"
#include "player/c_bronie.h"
#include "player/c_panel.h"
#include "player/weapmgr.h"

bool GameaiActionServices::CheckVariable(const char* name) { return Gameai::CheckVariable(name); }
void GameaiActionServices::SetVariable(const char* name, EWorldObject* setter) { Gameai::Set(name, setter); }
void GameaiActionServices::UnsetVariable(const char* name, EWorldObject* unsetter) { Gameai::Unset(name, unsetter); }
void GameaiActionServices::RunAiAction(const char* name) { Gameai::RunAction(name); }
void GameaiActionServices::AddMark(const char* text) { Gameai::AddMark(text); }
void GameaiActionServices::RemoveMark(const char* objectName) { Gameai::RemoveMark(objectName); }

void ObjectiveActionServices::AddPrimaryObjective(const char* name) { objective.AddPrimary(name); }
void ObjectiveActionServices::RemoveObjective(const char* name) { objective.Remove(name); }
void ObjectiveActionServices::ShowObjectiveHint(const char* name) { panel.ShowObjective(name); }

D3DXVECTOR3 PlayerActionServices::PlayerPosition() { return MainGame.m_Player.m_vPosition; }
// Assigns the field outright, so the player jumps to the point without passing through the space
// between; no other player field is touched here.
void PlayerActionServices::SetPlayerPosition(const D3DXVECTOR3& pos) { MainGame.m_Player.m_vPosition = pos; }
void PlayerActionServices::ChangePlayerHealth(float amount) { MainGame.m_Player.ChangeHealth(amount); }
void PlayerActionServices::PlayerOnHit(const D3DXVECTOR3& direction, float damage) {
    MainGame.m_Player.OnHit(direction, damage);
}
void PlayerActionServices::StartDriving(const char* objectName) { MainGame.m_Player.StartDriving(objectName); }
// The name is ignored: whichever object the action names, the player stops driving the one in use.
// StopFlying and StopRockets follow the same rule.
void PlayerActionServices::StopDriving(const char*) { MainGame.m_Player.StopDriving(); }
void PlayerActionServices::StartFlying(const char* objectName) { MainGame.m_Player.StartFlying(objectName); }
void PlayerActionServices::StopFlying(const char*) { MainGame.m_Player.StopFlying(); }
void PlayerActionServices::StartRockets(const char* objectName) { MainGame.m_Player.StartRockets(objectName); }
void PlayerActionServices::StopRockets(const char*) { MainGame.m_Player.StopRockets(); }
void PlayerActionServices::SetMouseYaw(float yaw) {
    // The filter's history is set too, so that mouse look does not average
    // the old heading back in.
    Mouse.state.yaw = yaw;
    MouseFilter.out[0] = yaw;
    // Index 0 of each entry is the yaw; the other indexes keep their values. Were only one of four
    // entries changed from 0 to 90, a plain mean would give 22.5 instead of 90.
    for (auto& entry : MouseFilter.ring) entry[0] = yaw;
}

// Copies the request field by field into the type the effects manager takes. A field added to
// ActionEffect has to be added here too, or its value stops at this point.
void WeaponActionServices::AddEffect(const ActionEffect& e) {
    EffectDesc d;
    d.kind = e.kind;
    d.position = e.position;
    d.lifetime = e.lifetime;
    d.flag = e.flag;
    d.file = e.texture;
    d.velocity = e.velocity;
    d.gravityClass = e.gravityClass;
    d.scale = e.scale;
    d.colour = e.colour;
    d.damageFactor = e.damageFactor;
    d.damage = e.damage;
    // The descriptor is a local variable, so its address is good only until this call returns.
    weapmgr::AddEffect(&d);
}
void WeaponActionServices::SpawnImpactDust(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir, bool big) {
    bronie.SpawnImpactDust(pos, dir, big);
}
void WeaponActionServices::SpawnSparks(const D3DXVECTOR3& pos, const D3DXVECTOR3& dir) { bronie.SpawnSparks(pos, dir); }

void CharacterActionServices::SetFazaByName(const char* character, const char* phase) {
    postacmgr::SetFazaByName(character, phase);
}

void SoundActionServices::StartMusic(const char* name) { MainGame.StartMusic(name); }
void SoundActionServices::PlaySound2D(const char* wave, float volume, float pan) {
    SoundMgr.PlaySound2D(wave, volume, pan);
}
