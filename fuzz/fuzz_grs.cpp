// The grass side file (".grs"): read, then the grass kinds and one window
// fill round the file's own origin, with the insects' first update.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "tests/world/SpriteTestSupport.h"
#include "world/grass/PlantMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static spritetest::SpriteDevice dev;
    PlantMgr.SetDevice(&dev);
    PlantMgr.FreeGrass();
    std::string why;
    if (PlantMgr.ParseGrassFile(data, size, &why)) {
        PlantMgr.AssignKinds();
        PlantMgr.m_Kinds[0].texture = 1;
        g_Settings.grasswidth = 16;
        g_Settings.g_iMaxVertexBlendMatrices = 4;
        PlantMgr.m_iWindowWidth = 0;
        const D3DXVECTOR3 o = PlantMgr.m_vOrigin;
        Camera.position = (std::isfinite(o.x) && std::fabs(o.x) < 1e6f && std::isfinite(o.z) && std::fabs(o.z) < 1e6f)
                              ? D3DXVECTOR3{o.x, 0, o.z}
                              : D3DXVECTOR3{0, 0, 0};
        PlantMgr.InitInsects();
        PlantMgr.Update();
        PlantMgr.Update();
    }
    PlantMgr.OnExitWorld();
    dev.buffers.clear();
    return 0;
}
