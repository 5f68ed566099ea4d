// The lens flare's script on arbitrary bytes: the eleven elements are read
// from it (missing lines empty, texture names of any bytes, numbers of any
// size), made as sprite objects through the engine, then the flare is
// updated for a few frames with the sun ahead, to one side and behind, and
// released. Nothing may crash, overrun or leave an element behind.
#include <cstdint>
#include <cstdlib>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "tests/support/SeamDoubles.h"
#include "tests/world/SpriteTestSupport.h"
#include "world/mesh/EMesh.h"
#include "world/sky/lensflare.h"
#include "world/sprites/SpriteMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

class FlareWorldPayloads final : public WorldPayloadFactory {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static spritetest::SpriteDevice dev;
    static testsupport::InertEngineServices engine;
    static testsupport::InertGameServices game;
    static FlareWorldPayloads payloads;
    static bool ready = false;
    fuzzbase::UsePrivateDataRoot();
    if (!ready) {
        ready = true;
        pfs::MakeDirectory("scripts");
        pfs::MakeDirectory("scripts\\cs");
        Engine.SetServices(&engine);
        Engine.SetGameServices(&game);
        Engine.SetPayloadFactory(&payloads);
    }
    if (!fuzzbase::WriteInput(lensflare::kDefaultScript, data, size)) return 0;
    TextureMgr.SetDevice(&dev);
    TextureMgr.Init();
    SpriteMgr.SetDevice(&dev);
    SpriteMgr.Init();
    g_Settings.DisableLensFlares = 0;
    lensflare.Init();
    if (!lensflare.m_bActive) std::abort();

    // The sun ahead, then beside the view, then behind it.
    Engine.SetSkyShadowsDirection(D3DXVECTOR3{0.2f, -0.5f, 1});
    Camera.position = {10, 200, -30};
    const D3DXVECTOR3 views[3] = {{-0.2f, 0.5f, -1}, {1, 0.1f, -0.2f}, {0.2f, -0.5f, 1}};
    for (const D3DXVECTOR3& f : views) {
        Camera.forwardAxis = f;
        Engine.m_fFrameTime = 0.3f;  // past the occlusion timer each frame
        lensflare.Update();
        lensflare.Update();
    }
    lensflare.Release();
    for (EWorldObject* e : lensflare.m_pElements)
        if (e) std::abort();
    Engine.DeleteWorldObjects(true);
    SpriteMgr.DeleteAll();
    SpriteMgr.SetDevice(nullptr);
    TextureMgr.Shutdown();
    TextureMgr.SetDevice(nullptr);
    dev.buffers.clear();
    fuzzbase::RemoveLogs();
    return 0;
}
