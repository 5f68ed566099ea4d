#pragma once
// What the render and the camera ask of the weapons before they are built:
// no weapon is held.
#include "core/camera/Camera.h"
#include "core/engine/EEngine.h"

class RenderWeaponEmpty : public virtual RenderWeaponServices {
public:
    bool ScopeViewWanted() override { return false; }  // weapmgr: scope aimed
};

class CameraWeaponEmpty : public virtual CameraWeaponServices {
public:
    bool HeldWeaponHasNightVision() override { return false; }  // weapmgr: "alt_night_vision"
};
