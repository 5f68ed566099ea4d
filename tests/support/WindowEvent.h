#pragma once
// A window's focus and size notifications, delivered as the window layer's
// event pump delivers them.
#include <SDL2/SDL.h>

#include "platform/sys/SdlWindow.h"

namespace testsupport {

inline void SendWindowEvent(psys::HWND hwnd, Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = SDL_GetWindowID(psys::GetSdlWindow(hwnd));
    psys::HandleSdlEvent(e);
}

}  // namespace testsupport
