#pragma once
// What the world reader asks of the point lights, which are not built yet
// and cannot see the reader's seam: their empty answer lives beside it.
#include "world/reader/EWorldMgr.h"

class ReaderLightEmpty : public virtual ReaderLightServices {
public:
    void SetLightHalo(EWorldObject*, int, const LightHaloParams&) override {}           // ELight's halos
    bool GetLightHalo(EWorldObject*, int, LightHaloParams*) override { return false; }  // ELight's halos
};
