// The engine's block of a save game from outside: the bytes are loaded as
// the engine block into a small world of three meshes (one with a rigid
// body), a point light, a spot light and a glass pane, and the world is
// saved again. Nothing may crash, overrun or leave a slot half made.
//
// With FUZZ_ENGINE_SAVE_SEEDS=<dir> in the environment the target writes
// its seeds there instead (saves of the fixture world: whole, with its
// first mesh gone from the disk, without level objects) and ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "tests/support/WorldSeamDoubles.h"
#include "world/mesh/EMesh.h"

namespace {

// A block of at most 64 bytes behind its length.
bool SaveSmallBlock(FILE* f, const uint8_t* bytes, int32_t n) {
    return WriteInt(f, n) && WriteBytes(f, bytes, n) == n;
}
bool LoadSmallBlock(FILE* f, uint8_t* bytes) {
    int32_t n = 0;
    return ReadInt(f, &n) && n >= 0 && n <= 64 && ReadBytes(f, bytes, n) == n;
}

class FuzzLight : public LightPayload {
public:
    bool SaveGame(FILE* f) const override { return SaveSmallBlock(f, block, 12); }
    bool LoadGame(FILE* f) override { return LoadSmallBlock(f, block); }
    uint8_t block[64] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
};

class FuzzPane : public PanePayload {
public:
    bool SaveGame(FILE* f) const override { return SaveSmallBlock(f, block, 20); }
    bool LoadGame(FILE* f) override { return LoadSmallBlock(f, block); }
    uint8_t block[64] = {};
};

class FuzzBody : public RigidBodyPayload {
public:
    bool SaveGame(FILE* f) const override { return SaveSmallBlock(f, block, 16); }
    bool LoadGame(FILE* f) override { return LoadSmallBlock(f, block); }
    uint8_t block[64] = {};
};

// Meshes are real mesh objects; none can be made from a file here, so a
// saved mesh that is missing reads its block into a scratch mesh.
class FuzzFactory : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new EMesh(); }
    LightPayload* NewLight() override { return new FuzzLight; }
    RigidBodyPayload* NewRigidBody() override { return new FuzzBody; }
    PanePayload* NewPaneForLoad() override { return new FuzzPane; }
};

// A level mesh in `slot`, placed as the world reader leaves it.
void PlaceMesh(int slot, const char* file, const char* name, bool body) {
    EWorldObject* o = Engine.Slot(slot);
    o->Reset();
    o->m_iSlot = slot;
    o->m_Handle = ObjectHandle{1000u + uint32_t(slot), 7 * slot, slot};
    o->m_bActive = 1;
    o->m_bLevelObject = 1;
    o->m_iType = OBJ_MESH;
    o->m_dwState = STATE_DEFAULT;
    StrCopy(o->m_szFileName, file);
    StrCopy(o->m_szName, name);
    EMesh* m = new EMesh();
    m->SetOwner(o);
    StrCopy(m->m_szPath, file);
    m->m_ActionParams.m_bEnabled = 1;
    m->m_vBasePosition = D3DXVECTOR3(float(slot) * 100, 0, 50);
    m->RebuildTransform();
    o->m_vPos = m->m_vPosition;
    o->m_pObject = m;
    if (body) {
        o->m_dwFlags = FLAG_RIGID_BODY;
        o->m_pRigidBody = new FuzzBody;
    }
    ++Engine.m_iObjectCount;
}

void BuildWorld() {
    Engine.DeleteWorldObjects(true);
    Engine.DestroyPanes();
    PlaceMesh(0, "models\\gate.x", "gate", false);
    PlaceMesh(1, "models\\crate.x", "crate", true);
    PlaceMesh(2, "models\\lamp_post.x", "post", false);
    ObjectDesc light;
    light.type = OBJ_POINT_LIGHT;
    light.position = D3DXVECTOR3(10, 120, -40);
    if (EWorldObject* o = Engine.AddObject(&light)) o->m_bLevelObject = 1;
    light.type = OBJ_SPOT_LIGHT;
    if (EWorldObject* o = Engine.AddObject(&light)) o->m_bLevelObject = 1;
    Engine.m_pPanes[4] = new FuzzPane;
    Engine.m_fPaneLife[4] = 60;
}

void Setup() {
    static bool done = false;
    if (done) return;
    done = true;
    fuzzbase::UsePrivateDataRoot();
    static testsupport::InertWorldSeams seams;
    static FuzzFactory factory;
    Engine.SetPayloadFactory(&factory);
}

void WriteSeed(const std::string& dir, const char* name) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (!f) return;
    Engine.SaveGame(f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("FUZZ_ENGINE_SAVE_SEEDS");
    if (!dir) return 0;
    Setup();
    BuildWorld();
    WriteSeed(dir, "world.bin");
    // The gate is renamed on the disk: its entry names a file that is gone.
    StrCopy(Engine.Slot(0)->m_szFileName, "models\\gone.x");
    Engine.Slot(0)->m_Handle.time = 5;
    WriteSeed(dir, "missing_first.bin");
    Engine.DeleteWorldObjects(true);
    Engine.DestroyPanes();
    WriteSeed(dir, "no_objects.bin");
    std::exit(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Setup();
    BuildWorld();
    FILE* f = std::tmpfile();
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    Engine.LoadGame(f);
    std::fclose(f);

    // Whatever was read, the world saves whole again.
    FILE* out = std::tmpfile();
    if (out) {
        if (!Engine.SaveGame(out)) std::abort();
        std::fclose(out);
    }
    Engine.DeleteWorldObjects(true);
    Engine.DestroyPanes();
    return 0;
}
