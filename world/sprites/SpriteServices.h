#pragma once
// The sprite manager's answers to the engine's seams: its lifecycle (world
// entry and exit), its per-frame update before the scene, and its three passes.
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"
#include "world/sprites/SpriteMgr.h"

class LifecycleSpriteMgr : public virtual LifecycleSpriteServices {
public:
    void SpriteMgrInit() override { SpriteMgr.Init(); }
    void SpriteMgrDeleteAll() override { SpriteMgr.DeleteAll(); }
};

class LifeSpriteMgr : public virtual LifeSpriteServices {
public:
    void SpriteMgrUpdate() override { SpriteMgr.Update(); }
};

class RenderSpriteMgr : public virtual RenderSpriteServices {
public:
    void RenderSprites() override { SpriteMgr.Render(); }
    void RenderStainSprites() override { SpriteMgr.RenderStainSprites(); }
    void RenderSkyLitSprites() override { SpriteMgr.RenderSkyLitSprites(); }
};
