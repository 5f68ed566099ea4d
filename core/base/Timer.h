#pragma once
// The program clock: one entry point with seven modes, in seconds.
//
//   0 reset      base time and last-elapsed mark = now; 0
//   1 start      a stopped clock runs again, the base moving forward by the
//                time spent stopped; mark = now; 0
//   2 stop       stop time = now (a stopped clock keeps it); with the
//                high-resolution counter the mark also becomes now; 0
//   3 advance    a stopped clock's stop time moves 0.1 s on; 0
//   4 absolute   the real time in seconds (never the stop time)
//   5 since reset  now - base time
//   6 since last   now - mark, and the mark becomes now
//   other        -1
// "now" is the stop time while the clock is stopped, except in modes 1 and 4.

enum TimerMode {
    TIMER_RESET = 0,
    TIMER_START = 1,
    TIMER_STOP = 2,
    TIMER_ADVANCE = 3,
    TIMER_ABSOLUTE = 4,
    TIMER_SINCE_RESET = 5,
    TIMER_SINCE_LAST = 6,
};

double Timer(int mode);

// The clock uses the high-resolution counter when it is available and the
// millisecond clock otherwise; this picks one explicitly (tests run both) and
// resets the clock's state.
void TimerSelectClock(bool highResolution);
