// The modal message box: the system's box with a display, standard error without.
#include <cstdio>

#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysWindow.h"

namespace psys {

// Shows a modal box through SDL, or prints the text to standard error and answers at once when the
// run is headless, a script is running or video cannot start. The low four bits of the flags
// choose the buttons and the next four the icon. The unattended answer, also given when SDL fails
// to show the box, is Yes for a Yes/No box and OK otherwise.
int MessageBox(HWND owner, const char* text, const char* caption, uint32_t flags) {
    if (!text) text = "";
    if (!caption) caption = "";
    const uint32_t buttons = flags & 0xF;
    const int first = buttons == MB_YESNO ? IDYES : IDOK;

    // Headless runs must never wait for a person.
    if (IsHeadless() || InputScriptRunning() || !EnsureVideo()) {
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return first;
    }

    uint32_t kind = SDL_MESSAGEBOX_INFORMATION;
    switch (flags & 0xF0) {
        case MB_ICONERROR: kind = SDL_MESSAGEBOX_ERROR; break;
        case MB_ICONWARNING: kind = SDL_MESSAGEBOX_WARNING; break;
        default: break;
    }
    SDL_MessageBoxButtonData data[2] = {};
    int count = 1;
    if (buttons == MB_OKCANCEL) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
        count = 2;
    } else if (buttons == MB_YESNO) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        count = 2;
    } else {
        // The only button takes both keys, so Escape closes the box as well as Enter.
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
    }
    SDL_MessageBoxData box = {};
    box.flags = kind;
    box.window = GetSdlWindow(owner);
    box.title = caption;
    box.message = text;
    box.numbuttons = count;
    box.buttons = data;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        std::fprintf(stderr, "[%s] %s\n", caption, text);
        return first;
    }
    // SDL leaves -1 when the box is closed without a button; this counts as the declining answer
    // where there is one.
    if (pressed < 0) return buttons == MB_YESNO ? IDNO : (buttons == MB_OKCANCEL ? IDCANCEL : IDOK);
    return pressed;
}

}  // namespace psys
