/*
 * Three thin adapters pass the engine's world entry and exit, update and drawing calls straight on
 * to the single global PlantMgr, and so hold no state of their own.
 */
#pragma once
// The plant manager's answers to the engine's seams.
#include "core/engine/EEngine.h"
#include "world/grass/PlantMgr.h"

class EnginePlantMgr : public virtual EnginePlantServices {
public:
    void UpdatePlants() override { PlantMgr.Update(); }
};

class LifecyclePlantMgr : public virtual LifecyclePlantServices {
public:
    void PlantMgrOnEnterWorld() override { PlantMgr.OnEnterWorld(); }
    void PlantMgrOnExitWorld() override { PlantMgr.OnExitWorld(); }
};

class RenderPlantMgr : public virtual RenderPlantServices {
public:
    void RenderPlants() override { PlantMgr.Render(); }
};
