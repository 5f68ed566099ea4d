/*
 * Forwards the console and clock calls to the engine's own functions, and supplies one shared
 * default instance, built on first use.
 */
#include "core/EngineServices.h"

#include "core/Console.h"
#include "platform/sys/SysThread.h"

bool EngineServices::IsConsoleOpen() { return Console::IsOpen(); }
void EngineServices::OpenConsole() { Console::Open(); }
uint32_t EngineServices::Milliseconds() { return psys::GetTickCount(); }

EngineServices& EmptyEngineServices() {
    static EngineServices services;
    return services;
}
