// The one key table: SDL keys, virtual-key codes (window messages) and
// keyboard-device codes (the input layer's key state, "save\keys.cfg").
#include "platform/sys/SdlWindow.h"
#include "platform/sys/VirtualKeys.h"

namespace psys {
namespace {

struct KeyRow {
    SDL_Scancode scancode;
    int vk;   // virtual-key code, 0 = none
    int dik;  // keyboard-device code: the set-1 scan code, +0x80 for extended keys; 0 = none
};

// By key position. Letters and digits are listed too (for the way back from a
// code to a key); on the way in their virtual-key codes follow the layout, see
// VirtualKeyFromSdl, while their device codes always follow the position.
// Where two SDL keys share a code (the ISO hash key and backslash, the two
// Enter keys' virtual key), the first row is the way back.
constexpr KeyRow kKeys[] = {
    {SDL_SCANCODE_A, 'A', 30}, {SDL_SCANCODE_B, 'B', 48}, {SDL_SCANCODE_C, 'C', 46},
    {SDL_SCANCODE_D, 'D', 32}, {SDL_SCANCODE_E, 'E', 18}, {SDL_SCANCODE_F, 'F', 33},
    {SDL_SCANCODE_G, 'G', 34}, {SDL_SCANCODE_H, 'H', 35}, {SDL_SCANCODE_I, 'I', 23},
    {SDL_SCANCODE_J, 'J', 36}, {SDL_SCANCODE_K, 'K', 37}, {SDL_SCANCODE_L, 'L', 38},
    {SDL_SCANCODE_M, 'M', 50}, {SDL_SCANCODE_N, 'N', 49}, {SDL_SCANCODE_O, 'O', 24},
    {SDL_SCANCODE_P, 'P', 25}, {SDL_SCANCODE_Q, 'Q', 16}, {SDL_SCANCODE_R, 'R', 19},
    {SDL_SCANCODE_S, 'S', 31}, {SDL_SCANCODE_T, 'T', 20}, {SDL_SCANCODE_U, 'U', 22},
    {SDL_SCANCODE_V, 'V', 47}, {SDL_SCANCODE_W, 'W', 17}, {SDL_SCANCODE_X, 'X', 45},
    {SDL_SCANCODE_Y, 'Y', 21}, {SDL_SCANCODE_Z, 'Z', 44},
    {SDL_SCANCODE_1, '1', 2}, {SDL_SCANCODE_2, '2', 3}, {SDL_SCANCODE_3, '3', 4},
    {SDL_SCANCODE_4, '4', 5}, {SDL_SCANCODE_5, '5', 6}, {SDL_SCANCODE_6, '6', 7},
    {SDL_SCANCODE_7, '7', 8}, {SDL_SCANCODE_8, '8', 9}, {SDL_SCANCODE_9, '9', 10},
    {SDL_SCANCODE_0, '0', 11},
    {SDL_SCANCODE_RETURN, VK_RETURN, 28}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 1},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 14}, {SDL_SCANCODE_TAB, VK_TAB, 15},
    {SDL_SCANCODE_SPACE, VK_SPACE, 57},
    {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 12}, {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 13},
    {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 26}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 27},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 43}, {SDL_SCANCODE_NONUSHASH, VK_OEM_5, 43},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 39}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 40},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 41}, {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 51},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 52}, {SDL_SCANCODE_SLASH, VK_OEM_2, 53},
    {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, 86}, {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 58},
    {SDL_SCANCODE_F1, VK_F1, 59}, {SDL_SCANCODE_F2, VK_F2, 60}, {SDL_SCANCODE_F3, VK_F3, 61},
    {SDL_SCANCODE_F4, VK_F4, 62}, {SDL_SCANCODE_F5, VK_F5, 63}, {SDL_SCANCODE_F6, VK_F6, 64},
    {SDL_SCANCODE_F7, VK_F7, 65}, {SDL_SCANCODE_F8, VK_F8, 66}, {SDL_SCANCODE_F9, VK_F9, 67},
    {SDL_SCANCODE_F10, VK_F10, 68}, {SDL_SCANCODE_F11, VK_F11, 87}, {SDL_SCANCODE_F12, VK_F12, 88},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 183}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 70},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 197}, {SDL_SCANCODE_INSERT, VK_INSERT, 210},
    {SDL_SCANCODE_HOME, VK_HOME, 199}, {SDL_SCANCODE_PAGEUP, VK_PRIOR, 201},
    {SDL_SCANCODE_DELETE, VK_DELETE, 211}, {SDL_SCANCODE_END, VK_END, 207},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 209}, {SDL_SCANCODE_RIGHT, VK_RIGHT, 205},
    {SDL_SCANCODE_LEFT, VK_LEFT, 203}, {SDL_SCANCODE_DOWN, VK_DOWN, 208}, {SDL_SCANCODE_UP, VK_UP, 200},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 69}, {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 181},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 55}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 74},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 78}, {SDL_SCANCODE_KP_ENTER, VK_RETURN, 156},
    {SDL_SCANCODE_KP_1, VK_NUMPAD1, 79}, {SDL_SCANCODE_KP_2, VK_NUMPAD2, 80},
    {SDL_SCANCODE_KP_3, VK_NUMPAD3, 81}, {SDL_SCANCODE_KP_4, VK_NUMPAD4, 75},
    {SDL_SCANCODE_KP_5, VK_NUMPAD5, 76}, {SDL_SCANCODE_KP_6, VK_NUMPAD6, 77},
    {SDL_SCANCODE_KP_7, VK_NUMPAD7, 71}, {SDL_SCANCODE_KP_8, VK_NUMPAD8, 72},
    {SDL_SCANCODE_KP_9, VK_NUMPAD9, 73}, {SDL_SCANCODE_KP_0, VK_NUMPAD0, 82},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 83},
    {SDL_SCANCODE_APPLICATION, VK_APPS, 221}, {SDL_SCANCODE_HELP, VK_HELP, 0},
    {SDL_SCANCODE_SELECT, VK_SELECT, 0}, {SDL_SCANCODE_EXECUTE, VK_EXECUTE, 0},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 29}, {SDL_SCANCODE_LSHIFT, VK_SHIFT, 42},
    {SDL_SCANCODE_LALT, VK_MENU, 56}, {SDL_SCANCODE_LGUI, VK_LWIN, 219},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 157}, {SDL_SCANCODE_RSHIFT, VK_SHIFT, 54},
    {SDL_SCANCODE_RALT, VK_MENU, 184}, {SDL_SCANCODE_RGUI, VK_RWIN, 220},
};

}  // namespace

int VirtualKeyFromSdl(SDL_Scancode scancode, SDL_Keycode keycode) {
    // Letters and digits are named by what the key types in the current layout.
    if (keycode >= SDLK_a && keycode <= SDLK_z) return int('A' + (keycode - SDLK_a));
    if (keycode >= SDLK_0 && keycode <= SDLK_9) {
        // The digit row only: the number pad keeps its own codes.
        if (scancode < SDL_SCANCODE_KP_DIVIDE || scancode > SDL_SCANCODE_KP_PERIOD)
            return int('0' + (keycode - SDLK_0));
    }
    for (const KeyRow& k : kKeys)
        if (k.scancode == scancode) {
            // A letter or digit key that types something else in this layout
            // (a non-Latin letter, a symbol on the digit row) keeps its position's code.
            return k.vk;
        }
    return 0;
}

SDL_Scancode SdlScancodeFromVirtualKey(int vk) {
    if (vk == 0) return SDL_SCANCODE_UNKNOWN;
    for (const KeyRow& k : kKeys)
        if (k.vk == vk) return k.scancode;
    switch (vk) {  // side-specific codes name one side's key
        case VK_LSHIFT: return SDL_SCANCODE_LSHIFT;
        case VK_RSHIFT: return SDL_SCANCODE_RSHIFT;
        case VK_LCONTROL: return SDL_SCANCODE_LCTRL;
        case VK_RCONTROL: return SDL_SCANCODE_RCTRL;
        case VK_LMENU: return SDL_SCANCODE_LALT;
        case VK_RMENU: return SDL_SCANCODE_RALT;
        default: return SDL_SCANCODE_UNKNOWN;
    }
}

int DeviceKeyFromSdl(SDL_Scancode scancode) {
    for (const KeyRow& k : kKeys)
        if (k.scancode == scancode) return k.dik;
    return 0;
}

SDL_Scancode SdlScancodeFromDeviceKey(int code) {
    if (code <= 0 || code > 255) return SDL_SCANCODE_UNKNOWN;
    for (const KeyRow& k : kKeys)
        if (k.dik == code) return k.scancode;
    return SDL_SCANCODE_UNKNOWN;
}

}  // namespace psys
