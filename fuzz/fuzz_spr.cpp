// Random bytes as a ".spr" sprite file: the texture name it gives stays
// inside the 256-byte name, ends, and never comes from past the file's end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzBaseSupport.h"
#include "world/sprites/SpriteMgr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    if (!fuzzbase::WriteInput("in.spr", data, size)) return 0;
    char name[256 + 16];
    std::memset(name, 0x5A, sizeof name);  // a guard past the name's 256 bytes
    std::snprintf(name, 256, "%s", "in.spr");
    if (!SpriteMgr::ReadSprFile(name)) std::abort();  // the file is there
    if (std::memchr(name, 0, 256) == nullptr) std::abort();
    for (size_t i = 256; i < sizeof name; ++i)
        if (name[i] != 0x5A) std::abort();
    SpriteMgr::IsTga(name);
    return 0;
}
