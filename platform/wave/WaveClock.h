#pragma once
// The multimedia millisecond clock.
#include <cstdint>

namespace pwave {

// Milliseconds since an arbitrary start (the first call), 32 bits wide: it
// wraps to 0 after about 49.7 days, and callers subtract in unsigned 32-bit
// arithmetic.
unsigned int TimeGetTime();

}  // namespace pwave
