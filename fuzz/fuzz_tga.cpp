// Random bytes into the .tga reader: refused or decoded, never a read outside the input.
#include "fuzz/FuzzImageSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzOneImage(d3dximg::DecodeTga, data, size);
}
