#pragma once
// Modal dialogs from templates, with the rules of the system dialogs the
// game was written for: controls by id, kind and rectangle in dialog units;
// the procedure gets WM_INITDIALOG, WM_SETFOCUS, WM_COMMAND (a click, a
// combo selection, an edit change) and WM_DESTROY; EndDialog closes it.
//
// The model and the keys are plain code (Tab walks the template order,
// Space presses or toggles, the arrows move a combo's selection, Enter is the
// default button, Escape and closing are the template's cancel button), so
// that a dialog is driven and tested without a window. Text is Windows-1250
// bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sys/SysWindow.h"

namespace pdlg {

enum class Kind { Static, Group, Button, DefaultButton, Check, Combo, Edit, Picture };

struct ControlTemplate {
    int id = 0;
    Kind kind = Kind::Static;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    int limit = 0;                     // an edit's most characters (0 = no limit of its own)
};

struct DialogTemplate {
    int id = 0;
    int cx = 0, cy = 0;  // dialog units
    uint32_t style = 0;
    int cancelId = 0;    // the button Escape and closing press
    std::vector<ControlTemplate> controls;
};

// WM_COMMAND's wParam: the control id in the low word, the notification in
// the high word.
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;
constexpr int EN_CHANGE = 0x0300;
inline int CommandId(psys::WPARAM w) { return static_cast<int>(w & 0xFFFF); }
inline int CommandCode(psys::WPARAM w) { return static_cast<int>((w >> 16) & 0xFFFF); }

// A 24-bit picture shown in a picture control (top row first, 0xRRGGBB).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

class Dialog;
using DialogProc = psys::LRESULT (*)(Dialog& dlg, psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam);

struct Control {
    ControlTemplate t;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<std::string> items;  // a combo's list
    int selection = -1;              // -1 = none selected
    Picture picture;
    bool hasPicture = false;
    int pictureVersion = 0;          // counts picture changes, for whoever shows it
};

class Dialog {
public:
    Dialog(const DialogTemplate& t, DialogProc proc);

    const DialogTemplate& Template() const { return m_template; }
    Control* Find(int id);
    const Control* Find(int id) const;
    const std::vector<Control>& Controls() const { return m_controls; }

    // The system dialog calls, by control id (an unknown id does nothing and
    // reads as empty).
    void SetItemText(int id, const std::string& text);
    // At most `max` - 1 characters, as the system call with a buffer of `max`.
    std::string GetItemText(int id, int max = 0x7FFFFFFF) const;
    int GetItemInt(int id, int maxChars) const;  // a leading whole number, else 0
    void CheckButton(int id, bool checked);
    bool IsChecked(int id) const;
    void EnableItem(int id, bool enabled);
    bool IsEnabled(int id) const;
    void ComboReset(int id);
    int ComboAdd(int id, const std::string& text);  // the new item's index
    void ComboSelect(int id, int index);            // outside the list = none (-1)
    int ComboSelection(int id) const;
    int ComboCount(int id) const;
    std::string ComboItem(int id, int index) const;
    void SetPicture(int id, const Picture& picture);
    void ClearPicture(int id);
    void SetFocus(int id);
    int Focus() const { return m_focus; }
    void End(int result);
    bool Ended() const { return m_ended; }
    int Result() const { return m_result; }
    void BringToTop() { m_onTop = true; }
    bool OnTop() const { return m_onTop; }

    // Starting and stopping: WM_INITDIALOG then WM_SETFOCUS; WM_DESTROY.
    void Open();
    void Destroy();

    // What a person does, turned into the procedure's messages.
    void Click(int id);                      // a button, box, combo entry or edit
    void PickComboItem(int id, int index);   // a click in a combo's open list
    void KeyDown(int vk, bool shift = false);
    void TypeText(const std::string& win1250);  // into the focused edit
    void CloseBox();                          // the window's close request

    psys::LRESULT Send(psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam);

private:
    bool Focusable(const Control& c) const;
    void Command(int id, int code);

    DialogTemplate m_template;
    DialogProc m_proc;
    std::vector<Control> m_controls;
    int m_focus = 0;
    bool m_ended = false;
    bool m_destroyed = false;
    bool m_onTop = false;
    int m_result = 0;
};

// Runs the dialog modally over the owner window and returns EndDialog's
// result. The dialog is a borderless window centred on the owner's display,
// in front of it and owned by it, drawn in DejaVu Sans 9 pt (the data's
// "misc\dialogs\DejaVuSans.ttf") with dialog units of that font (DialogUnits.h); it runs
// the message queue while it is open, and its window and OpenGL context are
// gone when this returns. When the input script's next line is "dialog" the
// dialog takes the script (tools/headless-input.txt) until it closes; a
// headless dialog that the script leaves open is answered with its default
// button. Otherwise, headless (no display a person sees, or an input script
// running) the dialog is answered at once with its default button, as
// message boxes are, and no window is made.
//
// The look, in pixels of the control's rectangle: a check box is a 13-pixel
// white square at its left, centred in height, with a black 7-pixel square at
// its middle when checked; a picture is shown texel for texel from the
// rectangle's top-left corner, cut at its edges; enabled text is black and
// disabled text grey (0x808080); a combo box shows a field 12 units high and
// opens its list below it.
int RunModal(const DialogTemplate& t, DialogProc proc, psys::HWND owner);
// Answers a dialog at once with its default button (a dialog without one is
// cancelled); the result of EndDialog.
int AnswerAtOnce(Dialog& dlg);

// A whole file of the data (a game path), read up to about `limit` bytes;
// false when it does not open.
bool ReadGameFile(const char* winPath, std::vector<uint8_t>& out, size_t limit);

// A picture from a BMP file (a game path); false, with nothing changed, when
// it is missing or not a picture.
bool LoadBitmap(const char* winPath, Picture& out);

}  // namespace pdlg
