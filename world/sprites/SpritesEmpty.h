#pragma once
// The sprite manager before it is built: no sprites to prepare or draw.
#include "core/engine/EEngine.h"
#include "core/program/Startup.h"

class LifecycleSpriteEmpty : public virtual LifecycleSpriteServices {
public:
    void SpriteMgrInit() override {}       // SpriteMgr::Init
    void SpriteMgrDeleteAll() override {}  // SpriteMgr::DeleteAll
};

class LifeSpriteEmpty : public virtual LifeSpriteServices {
public:
    void SpriteMgrUpdate() override {}  // SpriteMgr::Update
};

class RenderSpriteEmpty : public virtual RenderSpriteServices {
public:
    void RenderSprites() override {}        // SpriteMgr::Render
    void RenderStainSprites() override {}   // SpriteMgr::RenderStainSprites
    void RenderSkyLitSprites() override {}  // SpriteMgr::RenderSkyLitSprites
};
