#pragma once
// What the engine asks of the HUD before it is built.
#include "core/engine/EngineServices.h"

class EngineHudEmpty : public virtual EngineHudServices {
public:
    void FadeFromBlack() override {}  // c_panel::FadeFromBlack
};
