// The Bezier path side file (".bzr"): loaded, linked and measured, then the
// walk from every node at a spread of distances (inside the first segment,
// past a lap, huge, negative, not finite).
#include <cmath>
#include <cstdint>
#include <limits>

#include "fuzz/FuzzBaseSupport.h"
#include "world/paths/BezierMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each node costs two passes of 40,000 chords; keep inputs to a few hundred nodes.
    if (size > 16384) return 0;
    fuzzbase::UsePrivateDataRoot();
    if (!fuzzbase::WriteInput("paths.bzr", data, size)) return 0;
    BezierMgr::DeleteAll();
    if (BezierMgr::Load("paths.bzr")) {
        const double inf = std::numeric_limits<double>::infinity();
        for (BezierNode* n = BezierMgr::First(); n; n = n->next) {
            const double probes[] = {0, n->length * 0.37, n->length, n->length * 2.5 + 1, 1e7, 1e300,
                                     -3,  inf,              std::nan("")};
            for (double p : probes) {
                double d = p;
                float speed = 0, roll = 0;
                D3DXVECTOR3 pos, rot;
                uint8_t follow = 0, end = 0;
                int bombs = 0, blockers = 0;
                BezierNode* at = nullptr;
                BezierMgr::Locate(n, &d, &speed, &roll, &pos, &follow, &end, &bombs, &at, &blockers, &rot);
                // The walk always names the node it stopped on.
                if (!at) __builtin_trap();
            }
        }
    }
    BezierMgr::DeleteAll();
    pfs::Delete("paths.bzr");
    return 0;
}
