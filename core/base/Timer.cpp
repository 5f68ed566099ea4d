// The program clock. The high-resolution counter is used when it answers; the
// millisecond clock stands in otherwise. Times are kept as 64-bit tick counts
// of whichever source is in use.
#include "core/base/Timer.h"

#include <cstdint>

#include "platform/sys/SysThread.h"
#include "platform/wave/WaveClock.h"

namespace {

struct ClockState {
    bool probed = false;
    bool highResolution = false;
    int64_t frequency = 1000;  // ticks per second
    int64_t base = 0;
    int64_t stopTime = 0;
    bool stopped = false;
    int64_t lastMark = 0;
    // The millisecond clock is 32 bits wide; its wraps are counted here.
    uint32_t lastMs = 0;
    int64_t msHigh = 0;
};

ClockState g_clock;

void Probe(bool highResolution) {
    g_clock = ClockState();
    g_clock.probed = true;
    int64_t freq = 0;
    if (highResolution && psys::QueryPerformanceFrequency(&freq) && freq > 0) {
        g_clock.highResolution = true;
        g_clock.frequency = freq;
    } else {
        g_clock.highResolution = false;
        g_clock.frequency = 1000;
        g_clock.lastMs = pwave::TimeGetTime();
    }
}

int64_t RealNow() {
    if (g_clock.highResolution) {
        int64_t t = 0;
        psys::QueryPerformanceCounter(&t);
        return t;
    }
    uint32_t ms = pwave::TimeGetTime();
    if (ms < g_clock.lastMs) g_clock.msHigh += int64_t(1) << 32;
    g_clock.lastMs = ms;
    return g_clock.msHigh + ms;
}

double Seconds(int64_t ticks) { return static_cast<double>(ticks) / static_cast<double>(g_clock.frequency); }

}  // namespace

void TimerSelectClock(bool highResolution) { Probe(highResolution); }

double Timer(int mode) {
    if (!g_clock.probed) Probe(true);
    if (mode < TIMER_RESET || mode > TIMER_SINCE_LAST) return -1.0;

    if (mode == TIMER_START || mode == TIMER_ABSOLUTE) {
        int64_t real = RealNow();
        if (mode == TIMER_ABSOLUTE) return Seconds(real);
        if (g_clock.stopped) g_clock.base += real - g_clock.stopTime;
        g_clock.stopped = false;
        g_clock.stopTime = 0;
        g_clock.lastMark = real;
        return 0.0;
    }

    int64_t now = g_clock.stopped ? g_clock.stopTime : RealNow();
    switch (mode) {
        case TIMER_RESET:
            g_clock.base = now;
            g_clock.lastMark = now;
            return 0.0;
        case TIMER_STOP:
            if (!g_clock.stopped) {
                g_clock.stopTime = now;
                g_clock.stopped = true;
            }
            if (g_clock.highResolution) g_clock.lastMark = now;
            return 0.0;
        case TIMER_ADVANCE:
            // Steps a stopped clock on by a tenth of a second; a running clock
            // is left alone (it has no stop time to move).
            if (g_clock.stopped) g_clock.stopTime += g_clock.frequency / 10;
            return 0.0;
        case TIMER_SINCE_RESET:
            return Seconds(now - g_clock.base);
        case TIMER_SINCE_LAST: {
            double elapsed = Seconds(now - g_clock.lastMark);
            g_clock.lastMark = now;
            return elapsed;
        }
        default:
            return -1.0;
    }
}
