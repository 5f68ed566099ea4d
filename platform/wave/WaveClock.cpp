/*
 * Counts milliseconds on the steady clock, so a change to the system time does not make the count
 * jump.
 */
#include "platform/wave/WaveClock.h"

#include <chrono>

namespace pwave {

unsigned int TimeGetTime() {
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    return static_cast<unsigned int>(static_cast<uint64_t>(ms) & 0xFFFFFFFFu);
}

}  // namespace pwave
