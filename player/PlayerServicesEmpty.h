#pragma once
// What the camera asks of the player before it is built: no view dip.
#include "core/camera/Camera.h"

class CameraPlayerEmpty : public virtual CameraPlayerServices {
public:
    float PlayerViewDip() override { return 0.0f; }  // Player's view dip
};
