// The world file reader on random bytes: the input is written as a world file
// into a private data directory and read with meshes and lights that keep
// every value handed to them; every object is deleted again afterwards.
#include <cstdint>
#include <cstdio>

#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/SeamDoubles.h"
#include "tests/world/EWorldMgrFakes.h"
#include "world/reader/EWorldMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    static worldtest::RecFactory factory;
    static worldtest::RecServices services;
    static testsupport::InertSeams seams;  // the engine with nothing behind it
    Engine.SetPayloadFactory(&factory);
    WorldMgr.SetServices(&services);

    if (!fuzzbase::WriteInput("fuzz.w", data, size)) return 0;

    WorldMgr.LoadWorld("fuzz.w");

    Engine.DeleteWorldObjects(true);
    Engine.DeleteSkyMesh();
    services.halos.clear();
    services.angles.clear();
    pfs::Delete("fuzz.w");
    fuzzbase::RemoveLogs();
    return 0;
}
