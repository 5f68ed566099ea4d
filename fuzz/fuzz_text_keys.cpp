// The text-key file reader: any bytes load into well-formed entries that the
// look-ups and the expansion handle.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/TextKeys.h"
#include "fuzz/FuzzBaseSupport.h"

// Loads the bytes into the shared key table, then checks up to 64 entries for their lengths, for
// being found by their own key and for expanding within the line. The table is cleared before and
// after, so inputs don't mix.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    TextKeys::Clear();
    {
        fuzzbase::MemFile file(data, size);
        TextKeys::LoadFrom(file.f);
    }
    int checked = 0;
    for (strtext* n = TextKeys::Head(); n && checked < 64; n = n->next, ++checked) {
        if (n->key[0] != '>' || std::strlen(n->key) > 255 || std::strlen(n->text) > 511) std::abort();
        if (!TextKeys::Find(n->key)) std::abort();
        char line[256];
        // Each key is cut to 100 characters, so the line starts at 2 + 100 + 2 + 100 = 204 at
        // most.
        std::snprintf(line, sizeof line, "a %.100s b%.100s", n->key, n->key);
        int len = TextKeys::Expand(line, sizeof line);
        if (len < 0 || len > 255 || static_cast<size_t>(len) != std::strlen(line)) std::abort();
    }
    TextKeys::Clear();
    fuzzbase::RemoveLogs();
    return 0;
}
