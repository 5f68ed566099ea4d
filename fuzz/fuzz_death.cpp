// Death blocks from outside: the bytes give a small world of meshes, each
// with a death block read from its 1776-byte stored image field by field
// (texts ended with a NUL, as the save reader does), names that chain the
// objects' deaths and actions into one another, then hits, a blast and a
// second of frames with falling objects. Nothing may crash, overrun or loop
// without end.
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Base.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ActionServices.h"
#include "core/engine/EEngine.h"
#include "core/engine/EffectDesc.h"
#include "fuzz/FuzzBaseSupport.h"
#include "tests/support/SeamDoubles.h"

namespace {

struct Bytes : fuzzbase::ByteCursor {
    float S(float unit) { return (float(U8()) - 128.0f) * unit; }
    D3DXVECTOR3 V(float unit) {
        const float x = S(unit), y = S(unit);
        return D3DXVECTOR3(x, y, S(unit));
    }
};

EEngine* g_engine = nullptr;
double g_now = 0;
double Clock() { return g_now; }

// A mesh that holds its placement; its action kills the object it names
// (the mesh action's kill_object), so deaths nest through actions.
class FuzzMesh : public MeshPayload {
public:
    bool Create(const char* file, bool) override { return file[0] != 'x'; }
    void SetOwner(EWorldObject* o) override { owner = o; }
    void SetPosition(const D3DXVECTOR3& p) override { pos = p; }
    void GetPosition(D3DXVECTOR3* out) const override { *out = pos; }
    void SetOrientation(const Orientation& o) override { rot = o; }
    void GetOrientation(Orientation* out) const override { *out = rot; }
    void HandleAction(uint8_t) override {
        if (EWorldObject* victim = g_engine->FindObjectByName(kill.c_str()))
            g_engine->HandleObjectDeath(victim, nullptr, nullptr);
    }
    EWorldObject* owner = nullptr;
    D3DXVECTOR3 pos{0, 0, 0};
    Orientation rot;
    std::string kill;
};

class FuzzPane : public PanePayload {};

class FuzzFactory : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new FuzzMesh; }
    PanePayload* NewPane(EWorldObject*, const D3DXVECTOR3&, const D3DXVECTOR3&) override { return new FuzzPane; }
};

// Timers and falls run the engine's own handling; explosions deal their
// damage as the effects manager does; traces hit by a pattern of the bytes.
class FuzzServices : public testsupport::InertEngineServices {
public:
    void HandleObjectDeath(EWorldObject* o) override { g_engine->HandleObjectDeath(o, nullptr, nullptr); }
    void UpdateFallingMeshes() override { g_engine->UpdateFallingMeshes(); }
    void AddEffect(const EffectDesc& e) override {
        if (IsExplosionKind(e.kind) && e.damage) g_engine->ApplyExplosion(e.position);
    }
    bool TraceSegment(D3DXVECTOR3* start, D3DXVECTOR3* end, EWorldObject*) override {
        const bool hit = (pattern >> (traces++ % 8)) & 1;
        if (hit) *end = D3DXVECTOR3(0, 1, 0), *start = *start + D3DXVECTOR3(0, 0.5f, 0);
        return hit;
    }
    uint8_t pattern = 0;
    int traces = 0;
};

class FuzzGame : public testsupport::InertGameServices {
public:
    bool IsGameRunning() override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();  // console and trace files go there
    Bytes in{{data, size}};
    static testsupport::InertActionServices actions;
    static FuzzFactory factory;
    static FuzzGame game;
    FuzzServices services;
    // The table is large: one engine for every input, emptied after each.
    static auto engine = std::make_unique<EEngine>();
    g_engine = engine.get();
    engine->m_iDeathDepth = 0;
    engine->SetPayloadFactory(&factory);
    engine->SetServices(&services);
    engine->SetGameServices(&game);
    SetActionServices(&actions);
    g_now = 10;
    engine->SetClock(&Clock);
    engine->m_dLastTime = 10;
    engine->m_bInitialised = 1;
    engine->m_bWorldStarted = 1;
    engine->m_bKeyboardAcquired = 1;
    services.pattern = in.U8();

    const int count = 1 + in.U8() % 10;
    std::vector<EWorldObject*> objects;
    for (int i = 0; i < count; ++i) {
        ObjectDesc d;
        std::snprintf(d.fileName, sizeof d.fileName, "m%d.x", i);
        d.position = in.V(8);
        EWorldObject* o = engine->AddObject(&d);
        if (!o) continue;
        engine->SetObjectName(o, ("o" + std::to_string(i)).c_str());
        objects.push_back(o);
    }
    for (EWorldObject* o : objects) {
        const uint8_t links = in.U8();
        uint8_t image[DeathParams::kImageSize] = {};
        for (uint8_t& b : image) b = in.U8();
        DeathParams dp;
        DecodeDeathParams(image, dp);
        // Names of this world, so that deaths and actions reach each other.
        const std::string a = "o" + std::to_string(in.U8() % count), b = "o" + std::to_string(in.U8() % count);
        if (links & 1) StrCopy(dp.m_szDestroyObjectName, a.c_str());
        if (links & 2) StrCopy(dp.m_szActivateObjectName, b.c_str());
        if (links & 4) StrCopy(dp.m_szCreateMeshOnDeath, (links & 8) ? "xfails.x" : "wreck.x");
        engine->SetDeathParams(o, dp);
        static_cast<FuzzMesh*>(o->m_pObject)->kill = "o" + std::to_string(in.U8() % count);
    }

    engine->ApplyExplosion(in.V(8));
    for (int hit = 0; hit < 32 && in.n > 0 && !objects.empty(); ++hit) {
        EWorldObject* o = objects[in.U8() % objects.size()];
        const D3DXVECTOR3 point = in.V(8), dir = in.V(1);
        engine->ApplyDamage(o, point, dir, float(in.U8()) / 16.0f, in.U8() % 3);
    }
    // A second of frames: death timers, falls, their landings.
    for (int frame = 0; frame < 30; ++frame) {
        g_now += 1.0 / 30;
        engine->Update();
    }

    engine->DeleteWorldObjects(true);
    for (PanePayload*& pane : engine->m_pPanes) {
        delete pane;
        pane = nullptr;
    }
    SetActionServices(nullptr);
    g_engine = nullptr;
    return 0;
}
