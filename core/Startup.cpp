// Program start-up helpers.
#include "core/Startup.h"

#include "platform/sys/InstanceLock.h"
#include "platform/sys/SysWindow.h"

namespace startup {

bool IsAnotherInstanceRunning() {
    // This process already has the game's window (a second start from inside).
    if (psys::FindWindow(kWindowName, kWindowName)) return true;
    // Another process runs in this data directory.
    return !psys::AcquireInstanceLock(kWindowName);
}

}  // namespace startup
