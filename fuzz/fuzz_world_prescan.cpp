// The loading screen's pre-scan of a world file (it counts the mesh lines to
// divide the load into stages), then a load that reports more meshes and
// more progress than the scan found.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/console/Console.h"
#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "platform/fs/FileSystem.h"
#include "tests/support/SeamDoubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    static testsupport::InertSeams seams;  // the loading screen with nothing behind the engine
    if (!fuzzbase::WriteInput("fuzz.w", data, size)) return 0;

    Console::BeginLoadingBlock("fuzz.w");
    const Console::LoadingState before = Console::Loading();
    if (before.meshLines < 0 || before.total < before.meshLines) __builtin_trap();
    for (int i = 0; i < before.meshLines + 3 && i < 5000; ++i) {
        Console::OnMeshLoaded();
        Console::AdvanceLoading(1);
        const Console::LoadingState s = Console::Loading();
        if (s.stage < -1 || s.stage > 7) __builtin_trap();
    }
    Console::EndLoadingBlock();
    Engine.m_bQuit = 0;
    pfs::Delete("fuzz.w");
    fuzzbase::RemoveLogs();
    return 0;
}
