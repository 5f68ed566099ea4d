// Names of virtual-key codes, for the input script and for messages.
#include "platform/sys/VirtualKeys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace psys {
namespace {

// One row of the name table; the name points at a string literal, so it can be handed out without
// copying.
struct NamedKey {
    int vk;
    const char* name;
};

// Both lookups scan this table from the top and stop at the first match, so for a repeated code or
// name the earlier row wins. Letters and digits have no rows, since both functions work them out
// from the character itself.
constexpr NamedKey kNames[] = {
    {VK_LBUTTON, "VK_LBUTTON"}, {VK_RBUTTON, "VK_RBUTTON"}, {VK_CANCEL, "VK_CANCEL"},
    {VK_MBUTTON, "VK_MBUTTON"}, {VK_BACK, "VK_BACK"}, {VK_TAB, "VK_TAB"},
    {VK_CLEAR, "VK_CLEAR"}, {VK_RETURN, "VK_RETURN"}, {VK_SHIFT, "VK_SHIFT"},
    {VK_CONTROL, "VK_CONTROL"}, {VK_MENU, "VK_MENU"}, {VK_PAUSE, "VK_PAUSE"},
    {VK_CAPITAL, "VK_CAPITAL"}, {VK_ESCAPE, "VK_ESCAPE"}, {VK_SPACE, "VK_SPACE"},
    {VK_PRIOR, "VK_PRIOR"}, {VK_NEXT, "VK_NEXT"}, {VK_END, "VK_END"}, {VK_HOME, "VK_HOME"},
    {VK_LEFT, "VK_LEFT"}, {VK_UP, "VK_UP"}, {VK_RIGHT, "VK_RIGHT"}, {VK_DOWN, "VK_DOWN"},
    {VK_SELECT, "VK_SELECT"}, {VK_PRINT, "VK_PRINT"}, {VK_EXECUTE, "VK_EXECUTE"},
    {VK_SNAPSHOT, "VK_SNAPSHOT"}, {VK_INSERT, "VK_INSERT"}, {VK_DELETE, "VK_DELETE"},
    {VK_HELP, "VK_HELP"}, {VK_LWIN, "VK_LWIN"}, {VK_RWIN, "VK_RWIN"}, {VK_APPS, "VK_APPS"},
    {VK_NUMPAD0, "VK_NUMPAD0"}, {VK_NUMPAD1, "VK_NUMPAD1"}, {VK_NUMPAD2, "VK_NUMPAD2"},
    {VK_NUMPAD3, "VK_NUMPAD3"}, {VK_NUMPAD4, "VK_NUMPAD4"}, {VK_NUMPAD5, "VK_NUMPAD5"},
    {VK_NUMPAD6, "VK_NUMPAD6"}, {VK_NUMPAD7, "VK_NUMPAD7"}, {VK_NUMPAD8, "VK_NUMPAD8"},
    {VK_NUMPAD9, "VK_NUMPAD9"}, {VK_MULTIPLY, "VK_MULTIPLY"}, {VK_ADD, "VK_ADD"},
    {VK_SEPARATOR, "VK_SEPARATOR"}, {VK_SUBTRACT, "VK_SUBTRACT"}, {VK_DECIMAL, "VK_DECIMAL"},
    {VK_DIVIDE, "VK_DIVIDE"}, {VK_F1, "VK_F1"}, {VK_F2, "VK_F2"}, {VK_F3, "VK_F3"},
    {VK_F4, "VK_F4"}, {VK_F5, "VK_F5"}, {VK_F6, "VK_F6"}, {VK_F7, "VK_F7"}, {VK_F8, "VK_F8"},
    {VK_F9, "VK_F9"}, {VK_F10, "VK_F10"}, {VK_F11, "VK_F11"}, {VK_F12, "VK_F12"},
    {VK_NUMLOCK, "VK_NUMLOCK"}, {VK_SCROLL, "VK_SCROLL"}, {VK_LSHIFT, "VK_LSHIFT"},
    {VK_RSHIFT, "VK_RSHIFT"}, {VK_LCONTROL, "VK_LCONTROL"}, {VK_RCONTROL, "VK_RCONTROL"},
    {VK_LMENU, "VK_LMENU"}, {VK_RMENU, "VK_RMENU"}, {VK_OEM_1, "VK_OEM_1"},
    {VK_OEM_PLUS, "VK_OEM_PLUS"}, {VK_OEM_COMMA, "VK_OEM_COMMA"}, {VK_OEM_MINUS, "VK_OEM_MINUS"},
    {VK_OEM_PERIOD, "VK_OEM_PERIOD"}, {VK_OEM_2, "VK_OEM_2"}, {VK_OEM_3, "VK_OEM_3"},
    {VK_OEM_4, "VK_OEM_4"}, {VK_OEM_5, "VK_OEM_5"}, {VK_OEM_6, "VK_OEM_6"}, {VK_OEM_7, "VK_OEM_7"},
    {VK_OEM_102, "VK_OEM_102"},
};

// Names of the letters and digits ("A", "7"), one static string each.
constexpr char kAlnum[] = "0\0" "1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0" "9\0"
                          "A\0" "B\0" "C\0" "D\0" "E\0" "F\0" "G\0" "H\0" "I\0" "J\0"
                          "K\0" "L\0" "M\0" "N\0" "O\0" "P\0" "Q\0" "R\0" "S\0" "T\0"
                          "U\0" "V\0" "W\0" "X\0" "Y\0" "Z";

}  // namespace

// The pointer returned is to static text, which the caller must not free. A code that is neither a
// letter or digit nor in the table gives null.
const char* VirtualKeyName(int vk) {
    // Each entry of kAlnum is one character and its terminator, two bytes in all: '7' gives offset
    // 14, where "7" starts.
    if (vk >= '0' && vk <= '9') return kAlnum + 2 * (vk - '0');
    // The letters follow the ten digits, so 'C' gives 2 * (10 + 2) = 24, the start of "C".
    if (vk >= 'A' && vk <= 'Z') return kAlnum + 2 * (10 + vk - 'A');
    for (const NamedKey& k : kNames)
        if (k.vk == vk) return k.name;
    return nullptr;
}

// Tries a single character first, then the table, then a number, and gives -1 when nothing fits.
// The order decides what "7" means: it is the digit key, code 55, while code 7 has to be written
// "07" or "0x7".
int VirtualKeyFromName(const char* name) {
    if (!name || !*name) return -1;
    if (name[1] == '\0') {
        char c = name[0];
        // Letter keys use the uppercase ASCII codes. Without this step "a" would return 97, which
        // is the code of VK_NUMPAD1, rather than 65.
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
        return -1;
    }
    for (const NamedKey& k : kNames)
        if (strcasecmp(k.name, name) == 0) return k.vk;
    // A number: decimal or 0x hex, nothing after it, within 1..255.
    if (name[0] >= '0' && name[0] <= '9') {
        // strtol sets errno on overflow but does not clear it on success, so an old error would
        // make a good number fail below.
        errno = 0;
        char* end = nullptr;
        const bool hex = name[0] == '0' && (name[1] == 'x' || name[1] == 'X');
        // The fixed base 10 keeps a leading zero from meaning octal: "010" is 10, not 8.
        long v = hex ? std::strtol(name + 2, &end, 16) : std::strtol(name, &end, 10);
        if (hex && end == name + 2) return -1;
        // "0x41" gives 65; "12a" stops at the 'a' and "256" is out of range, so both fall through
        // to -1.
        if (errno == 0 && end && *end == '\0' && v >= 1 && v <= 255) return int(v);
    }
    return -1;
}

}  // namespace psys
