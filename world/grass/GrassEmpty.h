#pragma once
// Grass and insects before they are built: none grows, none is drawn.
#include "core/engine/EEngine.h"

class EnginePlantEmpty : public virtual EnginePlantServices {
public:
    void UpdatePlants() override {}  // PlantMgr::Update
};

class LifecyclePlantEmpty : public virtual LifecyclePlantServices {
public:
    void PlantMgrOnEnterWorld() override {}  // PlantMgr::OnEnterWorld
    void PlantMgrOnExitWorld() override {}   // PlantMgr::OnExitWorld
};

class RenderPlantEmpty : public virtual RenderPlantServices {
public:
    void RenderPlants() override {}  // PlantMgr::Render
};
