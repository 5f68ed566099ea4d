#pragma once
// Program start-up helpers.

namespace startup {

// The game's window class name and title (one string for both).
inline constexpr const char* kWindowName = "Dravik 2 Kaldwen";

// True when another copy of the game already runs: a window of the game's
// class and title exists in this process, or another process holds the
// instance lock of this data directory. When it returns false this process
// holds the lock until it ends.
bool IsAnotherInstanceRunning();

}  // namespace startup
