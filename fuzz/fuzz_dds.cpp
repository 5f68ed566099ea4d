// Random bytes into the .dds reader: refused or decoded, never a read outside the input.
#include "fuzz/FuzzImageSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzOneImage(d3dximg::DecodeDds, data, size);
}
