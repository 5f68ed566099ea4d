#include "core/engine/EngineServices.h"

#include "core/console/Console.h"
#include "platform/wave/WaveClock.h"

bool EngineServices::IsConsoleOpen() { return Console::IsOpen(); }
void EngineServices::OpenConsole() { Console::Open(); }
// Handle time stamps come from the multimedia millisecond clock.
uint32_t EngineServices::Milliseconds() { return pwave::TimeGetTime(); }

EngineServices& EmptyEngineServices() {
    static EngineServices services;
    return services;
}
