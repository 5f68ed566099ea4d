// The dialog model: controls, the procedure's messages and the keys.
#include "platform/dialog/Dialog.h"

#include <cstdio>
#include <string>

#include "platform/d3dx/ImageDecode.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/VirtualKeys.h"

namespace pdlg {

namespace {
// The inverse of CommandId and CommandCode: id 5 with EN_CHANGE gives 0x03000005. The mask keeps a
// negative or large id out of the code's half, so only an id's low 16 bits reach the procedure.
psys::WPARAM MakeCommand(int id, int code) {
    return static_cast<psys::WPARAM>((static_cast<uint32_t>(code) << 16) | (static_cast<uint32_t>(id) & 0xFFFF));
}
}  // namespace

// Copies the template and makes one control per entry in the same order, which is the order Tab
// walks. The procedure hears nothing until Open.
Dialog::Dialog(const DialogTemplate& t, DialogProc proc) : m_template(t), m_proc(proc) {
    for (const ControlTemplate& c : t.controls) {
        Control control;
        control.t = c;
        m_controls.push_back(control);
    }
}

// With duplicate ids the first in template order wins. The pointer stays valid because m_controls
// grows only in the constructor.
Control* Dialog::Find(int id) {
    for (Control& c : m_controls)
        if (c.t.id == id) return &c;
    return nullptr;
}

const Control* Dialog::Find(int id) const { return const_cast<Dialog*>(this)->Find(id); }

// Sends no EN_CHANGE; that comes only from typing and Backspace. The limit cuts an edit's text,
// while other kinds keep it whole.
void Dialog::SetItemText(int id, const std::string& text) {
    Control* c = Find(id);
    if (!c) return;
    c->text = text;
    if (c->t.kind == Kind::Edit && c->t.limit > 0 && static_cast<int>(c->text.size()) > c->t.limit)
        c->text.resize(static_cast<size_t>(c->t.limit));
}

std::string Dialog::GetItemText(int id, int max) const {
    const Control* c = Find(id);
    if (!c || max <= 0) return "";
    std::string text = c->text;
    // max counts a terminator as a system buffer would, so max = 5 returns at most 4 characters.
    if (static_cast<int>(text.size()) > max - 1) text.resize(static_cast<size_t>(max - 1));
    return text;
}

int Dialog::GetItemInt(int id, int maxChars) const {
    // The extra 1 makes up for the terminator GetItemText allows for: maxChars = 3 reads "123"
    // from "12345".
    const std::string text = GetItemText(id, maxChars + 1);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The sign is compared and then stepped over, so the digits start at the next character; with
    // enough maxChars " -42px" gives -42.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long v = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        v = v * 10 + (text[i] - '0');
        // Checking after each digit also keeps v far from overflowing. The bound applies before
        // the sign, so -2147483648 gives 0 as well.
        if (v > 0x7FFFFFFF) return 0;  // not a number the field can hold
    }
    if (!any) return 0;
    return static_cast<int>(negative ? -v : v);
}

// Sets the state silently; only Click tells the procedure with BN_CLICKED.
void Dialog::CheckButton(int id, bool checked) {
    if (Control* c = Find(id)) c->checked = checked;
}
bool Dialog::IsChecked(int id) const {
    const Control* c = Find(id);
    return c && c->checked;
}
void Dialog::EnableItem(int id, bool enabled) {
    if (Control* c = Find(id)) c->enabled = enabled;
}
bool Dialog::IsEnabled(int id) const {
    const Control* c = Find(id);
    return c && c->enabled;
}
void Dialog::ComboReset(int id) {
    if (Control* c = Find(id)) {
        c->items.clear();
        // The old index would point into a list that is now empty.
        c->selection = -1;
    }
}
int Dialog::ComboAdd(int id, const std::string& text) {
    Control* c = Find(id);
    if (!c) return -1;
    c->items.push_back(text);
    return static_cast<int>(c->items.size()) - 1;
}
// Sends no CBN_SELCHANGE, unlike PickComboItem, so the procedure can call it while handling that
// very message.
void Dialog::ComboSelect(int id, int index) {
    if (Control* c = Find(id)) c->selection = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
}
int Dialog::ComboSelection(int id) const {
    const Control* c = Find(id);
    return c ? c->selection : -1;
}
int Dialog::ComboCount(int id) const {
    const Control* c = Find(id);
    return c ? static_cast<int>(c->items.size()) : 0;
}
std::string Dialog::ComboItem(int id, int index) const {
    const Control* c = Find(id);
    if (!c || index < 0 || index >= static_cast<int>(c->items.size())) return "";
    return c->items[static_cast<size_t>(index)];
}
void Dialog::SetPicture(int id, const Picture& picture) {
    if (Control* c = Find(id)) {
        c->picture = picture;
        c->hasPicture = true;
        ++c->pictureVersion;
    }
}
void Dialog::ClearPicture(int id) {
    if (Control* c = Find(id)) {
        c->picture = Picture{};
        c->hasPicture = false;
        ++c->pictureVersion;
    }
}
void Dialog::SetFocus(int id) {
    const Control* c = Find(id);
    if (c && Focusable(*c)) m_focus = id;
}
// Only records the result. From here on clicks, keys and typing do nothing, but Send still works,
// so Destroy can deliver WM_DESTROY. A later call replaces the result.
void Dialog::End(int result) {
    m_ended = true;
    m_result = result;
}

psys::LRESULT Dialog::Send(psys::UINT message, psys::WPARAM wParam, psys::LPARAM lParam) {
    return m_proc ? m_proc(*this, message, wParam, lParam) : 0;
}

void Dialog::Open() {
    // The first control that takes the focus has it unless the procedure moves it.
    for (const Control& c : m_controls)
        if (Focusable(c)) {
            m_focus = c.t.id;
            break;
        }
    // The focus is chosen before this so that a SetFocus made by the procedure during
    // WM_INITDIALOG stands.
    Send(psys::WM_INITDIALOG, 0, 0);
    // The procedure may end the dialog while initialising, and then it gets no WM_SETFOCUS.
    if (!m_ended) Send(psys::WM_SETFOCUS, 0, 0);
}

void Dialog::Destroy() {
    if (m_destroyed) return;
    // Set before sending, so a Destroy called from within WM_DESTROY returns at once and the
    // message goes out only once.
    m_destroyed = true;
    Send(psys::WM_DESTROY, 0, 0);
}

bool Dialog::Focusable(const Control& c) const {
    switch (c.t.kind) {
        case Kind::Button:
        case Kind::DefaultButton:
        case Kind::Check:
        case Kind::Combo:
        case Kind::Edit:
            return c.enabled;
        default:
            return false;
    }
}

void Dialog::Command(int id, int code) {
    if (!m_ended) Send(psys::WM_COMMAND, MakeCommand(id, code), 0);
}

void Dialog::Click(int id) {
    Control* c = Find(id);
    if (!c || !c->enabled || m_ended) return;
    // The focus moves before the command goes out, so the procedure already sees it on the clicked
    // control. For a combo or an edit this is all a click does.
    if (Focusable(*c)) m_focus = id;
    switch (c->t.kind) {
        case Kind::Check:
            // Toggled first, so that IsChecked gives the new state while the procedure handles the
            // click.
            c->checked = !c->checked;
            Command(id, BN_CLICKED);
            break;
        case Kind::Button:
        case Kind::DefaultButton:
            Command(id, BN_CLICKED);
            break;
        default:
            break;
    }
}

void Dialog::PickComboItem(int id, int index) {
    Control* c = Find(id);
    if (!c || !c->enabled || c->t.kind != Kind::Combo || m_ended) return;
    // The combo takes the focus even when the index is outside the list or already selected;
    // neither of those sends a message.
    m_focus = id;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return;
    if (c->selection == index) return;
    c->selection = index;
    Command(id, CBN_SELCHANGE);
}

void Dialog::KeyDown(int vk, bool shift) {
    if (m_ended) return;
    Control* focused = Find(m_focus);
    switch (vk) {
        case psys::VK_TAB: {
            const int n = static_cast<int>(m_controls.size());
            // Tab counts from the first control when no control has the focused id.
            int at = 0;
            for (int i = 0; i < n; ++i)
                if (m_controls[static_cast<size_t>(i)].t.id == m_focus) at = i;
            for (int step = 1; step <= n; ++step) {
                // Adding n makes up for % keeping the sign: from 0 with Shift among 4 controls, -1
                // % 4 is -1, and adding 4 gives 3, the last one. Step n comes back to the start,
                // so a lone focusable control keeps the focus.
                const int i = ((at + (shift ? -step : step)) % n + n) % n;
                if (Focusable(m_controls[static_cast<size_t>(i)])) {
                    m_focus = m_controls[static_cast<size_t>(i)].t.id;
                    break;
                }
            }
            break;
        }
        case psys::VK_SPACE:
            if (focused && (focused->t.kind == Kind::Check || focused->t.kind == Kind::Button ||
                            focused->t.kind == Kind::DefaultButton))
                Click(focused->t.id);
            break;
        case psys::VK_UP:
        case psys::VK_DOWN:
        case psys::VK_LEFT:
        case psys::VK_RIGHT:
            if (focused && focused->t.kind == Kind::Combo && !focused->items.empty()) {
                const int last = static_cast<int>(focused->items.size()) - 1;
                const bool back = vk == psys::VK_UP || vk == psys::VK_LEFT;
                // With nothing selected, Down or Right starts at the first entry and Up or Left at
                // the last. The ends do not wrap: Down on the last entry picks it again, and
                // PickComboItem then sends nothing.
                int sel = focused->selection < 0 ? (back ? last : 0)
                                                 : focused->selection + (back ? -1 : 1);
                if (sel < 0) sel = 0;
                if (sel > last) sel = last;
                PickComboItem(focused->t.id, sel);
            }
            break;
        case psys::VK_RETURN:
            for (const Control& c : m_controls)
                if (c.t.kind == Kind::DefaultButton) {
                    // Enter leaves the focus where it is, unlike Click. Only the first default
                    // button counts, and if it is disabled nothing happens.
                    if (c.enabled) Command(c.t.id, BN_CLICKED);
                    break;
                }
            break;
        case psys::VK_ESCAPE:
            CloseBox();
            break;
        case psys::VK_BACK:
            if (focused && focused->t.kind == Kind::Edit && !focused->text.empty()) {
                // Windows-1250 has one byte per character, so this removes a whole one.
                focused->text.pop_back();
                Command(focused->t.id, EN_CHANGE);
            }
            break;
        default:
            break;
    }
}

void Dialog::TypeText(const std::string& win1250) {
    Control* c = Find(m_focus);
    if (!c || c->t.kind != Kind::Edit || m_ended) return;
    bool changed = false;
    for (char ch : win1250) {
        // Without the cast, letters from 0x80 up would be negative where char is signed and would
        // be dropped here.
        if (static_cast<unsigned char>(ch) < 0x20) continue;  // control characters are keys, not text
        if (c->t.limit > 0 && static_cast<int>(c->text.size()) >= c->t.limit) break;
        c->text.push_back(ch);
        changed = true;
    }
    // One message covers the whole string, and none is sent if nothing was added.
    if (changed) Command(c->t.id, EN_CHANGE);
}

// Closing is only a request: the procedure gets the cancel button's click and decides whether to
// call End. With cancelId 0 nothing is sent and the dialog stays open.
void Dialog::CloseBox() {
    if (m_ended) return;
    if (m_template.cancelId) Command(m_template.cancelId, BN_CLICKED);
}

int AnswerAtOnce(Dialog& dlg) {
    // Nobody can answer: the default button, as message boxes do (a dialog
    // without one is cancelled).
    bool hasDefault = false;
    for (const Control& c : dlg.Controls()) hasDefault = hasDefault || c.t.kind == Kind::DefaultButton;
    // The procedure may already have ended the dialog, for instance in WM_INITDIALOG; that result
    // is then kept.
    if (!dlg.Ended()) {
        if (hasDefault)
            dlg.KeyDown(psys::VK_RETURN);
        else
            dlg.CloseBox();
    }
    if (!dlg.Ended()) dlg.End(0);  // a default button that did not end the dialog
    return dlg.Result();
}

// Appends to out, and bytes already there count towards the limit. A read error stops the loop
// just as the end of the file does, and still returns true.
bool ReadGameFile(const char* winPath, std::vector<uint8_t>& out, size_t limit) {
    FILE* f = pfs::Open(winPath, "rb");
    if (!f) return false;
    uint8_t chunk[4096];
    size_t n;
    while (out.size() < limit && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.insert(out.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}

bool LoadBitmap(const char* winPath, Picture& out) {
    std::vector<uint8_t> bytes;
    if (!ReadGameFile(winPath, bytes, 64u << 20)) return false;
    d3dximg::Image img;
    std::string error;
    if (!d3dximg::DecodeBmp(bytes.data(), bytes.size(), img, error) || img.levels.empty()) return false;
    // Only the first level is shown.
    const d3dximg::ImageLevel& level = img.levels[0];
    Picture p;
    p.width = static_cast<int>(level.width);
    p.height = static_cast<int>(level.height);
    p.pixels.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    // Copied row by row without gaps: with width 4, x = 2 and y = 1 land at index 6. The mask
    // drops the top byte, so 0xFF102030 becomes 0x102030.
    for (uint32_t y = 0; y < level.height; ++y)
        for (uint32_t x = 0; x < level.width; ++x)
            p.pixels[static_cast<size_t>(y) * level.width + x] = level.Pixel(x, y) & 0xFFFFFF;
    // Assigned only once everything has worked, which leaves out untouched on each false return.
    out = std::move(p);
    return true;
}

}  // namespace pdlg
