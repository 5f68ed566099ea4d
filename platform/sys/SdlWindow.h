#pragma once
// Platform-internal: what the other platform layers (graphics, input, dialogs)
// need of the SDL window behind a psys::HWND. Game code never includes this.
#include <SDL2/SDL.h>

#include "platform/sys/SysWindow.h"

namespace psys {

// The SDL window of a psys window, null for an unknown handle.
SDL_Window* GetSdlWindow(HWND hwnd);
// The psys window of an SDL window id, null if none.
HWND WindowFromSdlId(uint32_t windowId);

// OpenGL attributes applied before every window is created (on X11 the window
// visual is chosen then, so depth and stencil must be asked for up front).
// The defaults: 3.3 core, RGBA 8-8-8-8, depth 24, stencil 8, double buffered.
struct GLRequest {
    int major = 3;
    int minor = 3;
    bool coreProfile = true;
    int redBits = 8, greenBits = 8, blueBits = 8, alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 8;
    bool doubleBuffer = true;
};
void SetGLRequest(const GLRequest& request);
GLRequest GetGLRequest();
// Sets SDL's OpenGL attributes to the request (a layer that makes a window or
// context of its own leaves them as every other window expects them).
void ApplyGLRequest();

// Makes sure SDL's video is up (offscreen when there is no display). False when
// no video driver works; then no window can be created.
bool EnsureVideo();

// Every SDL event the queue pumps is shown to the observers first, in the
// order they were added, including the key events that the input script makes
// (SDL's own keyboard state does not see those, so a keyboard layer should keep
// its key state from these events). An observer that returns true consumes the
// event: it is not turned into a window message.
using SdlEventObserver = bool (*)(const SDL_Event& event, void* user);
void AddSdlEventObserver(SdlEventObserver observer, void* user);
void RemoveSdlEventObserver(SdlEventObserver observer, void* user);

// The key table: SDL key to virtual-key code (0 when the key has none) and back
// (the scancode of the key that types the code, SDL_SCANCODE_UNKNOWN if none).
// Letters and digits follow the keyboard layout (the keycode); every other key
// follows its position (the scancode).
int VirtualKeyFromSdl(SDL_Scancode scancode, SDL_Keycode keycode);
SDL_Scancode SdlScancodeFromVirtualKey(int vk);
// The same table's keyboard-device column (the input layer's 256-key state):
// the set-1 scan code of the key's position, with 0x80 added for the extended
// keys (keypad Enter 156, right Ctrl 157, right Alt 184, the cursor block
// 199-211); 0 for a key without one. And back: the SDL key at that position,
// SDL_SCANCODE_UNKNOWN for 0 and for codes no key has.
int DeviceKeyFromSdl(SDL_Scancode scancode);
SDL_Scancode SdlScancodeFromDeviceKey(int code);

// The input script and the start-up dialogs. A dialog that opens while the
// script's next line is "dialog" takes the script: that line is passed over
// and the following lines go to the dialog's sink, as the message queue runs
// them, until the dialog gives the script back.
class ScriptSink;
bool ScriptWantsDialog();
bool TakeScriptForDialog(ScriptSink* sink);  // false when the next line is no dialog line
void ReleaseScriptFromDialog(ScriptSink* sink);

// Turns one SDL event into window messages as the pump does (for tests and for
// layers that read events themselves).
void HandleSdlEvent(const SDL_Event& event);

}  // namespace psys
