#include "world/shadows/ShadowServices.h"

#include "world/shadows/EShadowVolume.h"

MeshShadowVolume* MeshShadowWorld::NewShadowVolume() { return new EShadowVolume(); }
