// A point light's save block from a saved game: random bytes loaded into a
// live light of the one engine. A block that loads must save again and load
// back to a block of the same length (the halos' handles are new ones); one
// that is refused must leave no halo behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/engine/ObjectDesc.h"
#include "core/lights/ELight.h"
#include "fuzz/FuzzBaseSupport.h"
#include "tests/support/SeamDoubles.h"

namespace {

class Mesh : public MeshPayload {
public:
    bool Create(const char*, bool) override { return true; }
};

// Lights are the real ones; halo snapshots may name any kind of object.
class Factory : public PayloadFactory {
public:
    LightPayload* NewLight() override { return new ELight; }
    MeshPayload* NewMesh() override { return new Mesh; }
    SpritePayload* AddSprite(EWorldObject*, const ObjectDesc&, int32_t* slot) override {
        *slot = 1;
        return new SpritePayload;
    }
    CharacterPayload* NewCharacter(const char*, EWorldObject*) override { return new CharacterPayload; }
    ShadowPayload* NewShadowProjected(EWorldObject*) override { return new ShadowPayload; }
    RigidBodyPayload* NewRigidBody() override { return new RigidBodyPayload; }
};

ELight& TestLight() {
    static Factory factory;
    static testsupport::InertEngineServices services;  // nothing behind the engine
    static ELight* light = [] {
        fuzzbase::UsePrivateDataRoot();
        g_Settings.consolelog = 0;
        g_Settings.raporttechs = 0;
        Engine.SetPayloadFactory(&factory);
        Engine.SetServices(&services);
        ObjectDesc d;
        d.type = OBJ_POINT_LIGHT;
        d.position = D3DXVECTOR3(10, 20, 30);
        EWorldObject* o = Engine.AddObject(&d);
        if (!o) std::abort();
        return static_cast<ELight*>(o->m_pObject);
    }();
    return *light;
}

std::vector<uint8_t> Save(const ELight& l) {
    std::vector<uint8_t> out;
    FILE* f = std::tmpfile();
    if (!f || !l.SaveGame(f)) std::abort();
    out.resize(size_t(std::ftell(f)));
    std::rewind(f);
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) std::abort();
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ELight& light = TestLight();
    const int objects = Engine.ObjectCount();  // the light and its halos
    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!f) return 0;
    const bool loaded = light.LoadGame(f);
    std::fclose(f);
    if (!loaded) {
        if (light.m_pHalo[0] || light.m_pHalo[1] || Engine.ObjectCount() > objects) std::abort();
        return 0;
    }
    // What was loaded saves again and loads back.
    const std::vector<uint8_t> once = Save(light);
    FILE* g = fmemopen(const_cast<uint8_t*>(once.data()), once.size(), "rb");
    if (!g || !light.LoadGame(g)) std::abort();
    std::fclose(g);
    if (Save(light).size() != once.size()) std::abort();
    return 0;
}
