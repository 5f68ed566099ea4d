// Object snapshots and stored parameter blocks from a saved game: random
// bytes read as a run of snapshots (each re-creates an object), then as the
// four parameter-block images and a slot record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/ObjectRef.h"
#include "core/engine/SlotRecord.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/SeamDoubles.h"

namespace {

// Reads the same input several times: first as a stream of object snapshots into an engine, then
// from its first byte again as each parameter block and as a slot record. The engine is built once
// and kept between inputs, so the objects one input creates are deleted before the call ends. The
// payloads here report success for any mesh or animation name, so no model files are needed.
class Mesh : public MeshPayload {
public:
    bool Create(const char*, bool) override { return true; }
};

class Character : public CharacterPayload {
public:
    bool SetAnimation(const char*, bool, float) override { return true; }
};

class Factory : public PayloadFactory {
public:
    MeshPayload* NewMesh() override { return new Mesh; }
    LightPayload* NewLight() override { return new LightPayload; }
    CharacterPayload* NewCharacter(const char*, EWorldObject*) override { return new Character; }
    ShadowPayload* NewShadowProjected(EWorldObject*) override { return new ShadowPayload; }
    RigidBodyPayload* NewRigidBody() override { return new RigidBodyPayload; }
};

// mkdtemp fills in the X's in place, so this must stay a writable array, and the exit handler
// reads it again.
char g_dir[] = "/tmp/fuzz_object_ref-XXXXXX";

EEngine& TestEngine() {
    static Factory factory;
    static testsupport::InertEngineServices services;  // nothing behind the engine
    static std::unique_ptr<EEngine> engine = [] {
        if (mkdtemp(g_dir)) {
            pfs::SetDataRoot(g_dir);
            atexit([] { rmdir(g_dir); });  // nothing is written into it with the logs off
        }
        g_Settings.consolelog = 0;
        g_Settings.raporttechs = 0;
        auto e = std::make_unique<EEngine>();
        e->SetPayloadFactory(&factory);
        e->SetServices(&services);
        return e;
    }();
    return *engine;
}

template <class Block, class Decode> void DecodeFrom(const uint8_t* data, size_t size, Decode decode) {
    // The decoder gets a bare pointer and no length, so this test alone keeps short input away
    // from it.
    if (size < static_cast<size_t>(Block::kImageSize)) return;
    Block b;
    decode(data, b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EEngine& engine = TestEngine();
    if (size > 0) {
        // The stream is opened for reading only, which is why casting away const does no harm.
        FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (f) {
            EWorldObject* obj = nullptr;
            // feof turns true only after a read has hit the end, so input that stops exactly on a
            // snapshot boundary can lead to one more call, which then finds no bytes.
            for (int i = 0; i < 64 && ReadObjectRef(f, &obj, &engine); ++i)
                if (std::feof(f)) break;
            std::fclose(f);
        }
    }
    engine.DeleteWorldObjects(true);

    DecodeFrom<ActionParams>(data, size, DecodeActionParams);
    DecodeFrom<DeathParams>(data, size, DecodeDeathParams);
    DecodeFrom<SpriteEmitterParams>(data, size, DecodeSpriteEmitterParams);
    DecodeFrom<RigidBodyParams>(data, size, DecodeRigidBodyParams);
    if (size >= static_cast<size_t>(kSlotRecordSize)) {
        EWorldObject o;
        DecodeSlotRecord(data, o);
    }
    return 0;
}
