// A mesh's "!opt\" cache file through the mesh manager's cached load: the
// format check, the preparation (optimisation, attribute table, draw
// ranges), the bounds and the materials. There is no .x beside it, so a cache
// that is refused cannot be rebuilt and the load fails with its log line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "fuzz/FuzzMeshSupport.h"
#include "platform/fs/FileSystem.h"
#include "world/mesh/EMeshMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    static char cache[300];
    if (!cache[0]) {
        mkdir((fuzzbase::PrivateDir() + "/!opt").c_str(), 0755);
        EMeshMgr::CacheFileName("models\\fuzz.x", cache, sizeof cache);
    }
    if (!fuzzbase::WriteInput(cache, data, size)) return 0;

    static EMeshMgr* mgr = new EMeshMgr;
    const int slot = mgr->AddMesh("models\\fuzz.x", 0, 0);
    if (strmesh* r = mgr->GetRecord(slot)) {
        if (r->pMesh) fuzzmesh::TouchMesh(r->pMesh, r->pAdjacency, r->pMaterials, r->numMaterials);
        if (r->pDrawMesh) fuzzmesh::TouchMesh(r->pDrawMesh, nullptr, nullptr, 0);
        mgr->RebuildDrawMesh(slot);
        for (uint32_t a = 0; a <= r->numMaterials && a < 4; ++a) mgr->DrawSubset(slot, a);
    }
    mgr->DeleteAll();
    Engine.m_bQuit = 0;
    pfs::Delete(cache);
    fuzzbase::RemoveLogs();
    return 0;
}
