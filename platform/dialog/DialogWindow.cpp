// The modal dialog on screen: a borderless SDL window of its own with an
// OpenGL context, drawn with Dear ImGui's draw lists. Clicks, keys and typed
// text are turned into the dialog model's own events here (the model decides
// what they do), so the same paths serve a person and the input script.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "platform/dialog/Dialog.h"
#include "platform/dialog/DialogUnits.h"
#include "platform/fs/FileSystem.h"
#include "platform/sys/CodePage.h"
#include "platform/sys/InputScript.h"
#include "platform/sys/SdlWindow.h"
#include "platform/sys/SysThread.h"
#include "platform/sys/VirtualKeys.h"

namespace pdlg {

namespace {

constexpr const char* kFontPath = "misc\\dialogs\\DejaVuSans.ttf";
// Base units of the font when it cannot be read (it is part of the data).
constexpr BaseUnits kFallbackUnits{7, 14};

// Colours (0xRRGGBB).
constexpr uint32_t kFace = 0xD4D0C8;
constexpr uint32_t kLight = 0xFFFFFF;
constexpr uint32_t kShadow = 0x808080;
constexpr uint32_t kDark = 0x404040;
constexpr uint32_t kText = 0x000000;
constexpr uint32_t kGreyText = 0x808080;
constexpr uint32_t kField = 0xFFFFFF;
constexpr uint32_t kHighlight = 0x0A246A;

// The box shrinks to the control's height when that is under 13. At full size the 7-pixel mark
// leaves (13 - 7) / 2 = 3 pixels free on each side.
constexpr int kCheckSide = 13;
constexpr int kCheckMark = 7;
// In dialog units, not pixels. A combo's template height includes the room for its open list, so
// FieldOf cuts the closed field to this height.
constexpr int kComboFieldUnits = 12;

// The channels are split by shifting and the alpha is set to opaque: 0x0A246A becomes 10, 36, 106,
// 255.
ImU32 Col(uint32_t rgb) {
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, 0xFF);
}

ImVec2 V(int x, int y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); }

// The characters the code page has, as ImGui glyph ranges (pairs, 0-ended).
const ImWchar* GlyphRanges() {
    // ImGui keeps the pointer to the ranges and reads it when the atlas is built, so the table has
    // to outlive the call in Open. Being static, it is built once and stays in place.
    static std::vector<ImWchar> ranges = [] {
        std::vector<ImWchar> r = {0x20, 0x7E};
        for (int b = 0x80; b < 0x100; ++b) {
            const char16_t c = psys::Cp1250ToUnicode(static_cast<unsigned char>(b));
            // Bytes that map below 0xA0 are control codes with nothing to draw. Each remaining
            // character goes in as a range of one, first and last being the same value.
            if (c >= 0xA0) {
                r.push_back(static_cast<ImWchar>(c));
                r.push_back(static_cast<ImWchar>(c));
            }
        }
        r.push_back(0);
        return r;
    }();
    return ranges.data();
}

// Expects four bytes a pixel (red, green, blue, alpha) with the bottom row first. That is the
// order glReadPixels delivers and also the order of a BMP with a positive height, so the rows are
// not flipped.
bool WriteBmp(const std::string& path, int w, int h, const std::vector<uint8_t>& rgbBottomUp) {
    // BMP rows are padded to a multiple of four bytes: with w = 5, 15 bytes of colour give (15 +
    // 3) & ~3 = 16. The padding stays zero from the vector's construction.
    const uint32_t row = static_cast<uint32_t>((w * 3 + 3) & ~3);
    const uint32_t image = row * static_cast<uint32_t>(h);
    std::vector<uint8_t> out(54 + image, 0);
    // Writes the low byte first whatever the byte order of the machine, as the BMP header wants
    // it.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, static_cast<uint32_t>(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    out[26] = 1;
    out[28] = 24;
    put32(34, image);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &rgbBottomUp[(static_cast<size_t>(y) * w + x) * 4];
            uint8_t* q = &out[54 + y * row + x * 3];
            // BMP stores blue first, so red and blue change places; the alpha byte is dropped.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Buffered bytes may reach the disk only on closing, so a failing fclose makes the whole write
    // a failure too.
    if (f && std::fclose(f) != 0) ok = false;
    return ok;
}

// Holds only what belongs to the picture on screen: the open list, its scroll position, the
// pressed control and the textures. SDL events arrive through Observe and script lines through the
// ScriptSink overrides; both end in ClickAt, KeyDown, Scroll or the model's TypeText, and Render
// reads the model's controls afresh for each frame.
class DialogWindow final : public psys::ScriptSink {
public:
    // The font decides the base units and these decide every pixel rectangle, so the layout is
    // complete before a window exists. That lets a script click and type even when Open has
    // failed.
    explicit DialogWindow(pdlg::Dialog& dlg) : m_dlg(dlg) {
        if (!ReadGameFile(kFontPath, m_font, 16u << 20) || !FontBaseUnits(m_font, kDialogFontEmPixels, m_units)) {
            std::fprintf(stderr, "dialog: the font \"%s\" is missing or not a font; using the built-in one\n", kFontPath);
            m_font.clear();
            m_units = kFallbackUnits;
        }
        const DialogTemplate& t = dlg.Template();
        const PixelRect size = MapDialogRect(0, 0, t.cx, t.cy, m_units);
        // A template with no extent still gives a window of at least one pixel each way.
        m_width = std::max(1, size.right);
        m_height = std::max(1, size.bottom);
    }
    // RunModal has normally closed the window already. Close resets each handle it frees, so this
    // second run finds nothing left to free.
    ~DialogWindow() override { Close(); }

    // The window, its context and the drawing; false (with a line) when any fails.
    bool Open(psys::HWND owner);
    void Close();
    bool Shown() const { return m_sdl != nullptr; }

    // One frame drawn and shown.
    void Frame() {
        if (!m_sdl) return;
        Render();
        SDL_GL_SwapWindow(m_sdl);
    }

    void ClickAt(int x, int y);
    void KeyDown(int vk, bool shift);

    // What the input script does to the dialog. Once the dialog has ended
    // every line waits for the window it goes to next.
    bool Key(int vk, bool down) override {
        if (m_dlg.Ended()) return false;
        // The script presses Shift as a key of its own, so its state is remembered here and handed
        // to KeyDown with the keys that follow. Events from SDL carry their own modifier state and
        // do not use m_shift.
        if (vk == psys::VK_SHIFT) m_shift = down;
        if (down) KeyDown(vk, m_shift);
        return true;
    }
    bool MouseMove(int, int) override { return !m_dlg.Ended(); }
    bool MouseWheel(int notches) override {
        if (m_dlg.Ended()) return false;
        // A positive notch turns the wheel away from the user and moves the list towards its
        // start, hence the sign: one notch takes m_top from 3 to 2.
        Scroll(-notches);
        return true;
    }
    // Taken without effect while the dialog is open; the script presses controls through Click
    // instead.
    bool MouseButton(int, bool) override { return !m_dlg.Ended(); }
    bool CloseWindow() override {
        if (m_dlg.Ended()) return false;
        m_dropped = 0;
        m_dlg.CloseBox();
        return true;
    }
    bool Dialog() override { return false; }  // the next dialog's line
    bool Click(int x, int y) override {
        if (m_dlg.Ended()) return false;
        ClickAt(x, y);
        return true;
    }
    bool Type(const std::string& utf8) override {
        if (m_dlg.Ended()) return false;
        m_dlg.TypeText(psys::Utf8ToCp1250(utf8));
        return true;
    }
    bool Shot(const std::string& path) override {
        if (m_dlg.Ended()) return false;
        // A shot that cannot be written is only reported. The line still counts as done, so the
        // script does not wait on it.
        if (!WriteShot(path)) std::fprintf(stderr, "dialog: cannot write the shot \"%s\"\n", path.c_str());
        return true;
    }

    // The plain function the observer list can call. Open registers it together with `this`, and
    // Close has to remove exactly the same pair.
    static bool Observe(const SDL_Event& e, void* self) { return static_cast<DialogWindow*>(self)->OnEvent(e); }

private:
    PixelRect RectOf(const Control& c) const { return MapDialogRect(c.t.x, c.t.y, c.t.cx, c.t.cy, m_units); }
    // A combo's closed field, and its open list below it.
    PixelRect FieldOf(const Control& c) const {
        PixelRect r = RectOf(c);
        r.bottom = std::min(r.bottom, r.top + MapDialogRect(0, 0, 0, kComboFieldUnits, m_units).bottom);
        return r;
    }
    int RowHeight() const { return m_units.y; }
    int VisibleRows(const Control& c) const {
        // The room below the field, less 2 pixels of border, is divided into whole rows: 100
        // pixels at a row height of 14 give 98 / 14 = 7. A shorter list shows only its own rows,
        // and an empty one still keeps a single row.
        const PixelRect all = RectOf(c), field = FieldOf(c);
        const int rows = std::max(1, (all.bottom - field.bottom - 2) / RowHeight());
        return std::min(rows, std::max(1, static_cast<int>(c.items.size())));
    }
    PixelRect ListOf(const Control& c) const {
        // The 2 extra pixels are the same border that VisibleRows subtracts and ClickAt and Render
        // step over, so the four have to change together.
        const PixelRect field = FieldOf(c);
        PixelRect r{field.left, field.bottom, field.right, field.bottom + VisibleRows(c) * RowHeight() + 2};
        return r;
    }
    void KeepSelectionShown(const Control& c) {
        // Moves the first row no further than needed. With 5 rows shown from 0 and item 7
        // selected, m_top becomes 7 - 5 + 1 = 3, which shows items 3 to 7. A selection of -1
        // leaves the position alone apart from the final clamp.
        const int rows = VisibleRows(c);
        if (c.selection >= 0 && c.selection < m_top) m_top = c.selection;
        if (c.selection >= m_top + rows) m_top = c.selection - rows + 1;
        m_top = std::clamp(m_top, 0, std::max(0, static_cast<int>(c.items.size()) - rows));
    }
    void Scroll(int rows) {
        const Control* c = m_dropped ? m_dlg.Find(m_dropped) : nullptr;
        if (!c) return;
        // The last item stops at the bottom row: 10 items with 4 rows shown let m_top run from 0
        // to 6. Without an open list there is nothing to scroll.
        m_top = std::clamp(m_top + rows, 0, std::max(0, static_cast<int>(c->items.size()) - VisibleRows(*c)));
    }

    bool OnEvent(const SDL_Event& e);
    void Render();
    bool WriteShot(const std::string& path);
    void UploadPictures();

    // Drawing helpers.
    void Fill(const PixelRect& r, uint32_t rgb) { m_list->AddRectFilled(V(r.left, r.top), V(r.right, r.bottom), Col(rgb)); }
    void Frame3D(const PixelRect& r, uint32_t topLeft, uint32_t bottomRight);
    void Text(const std::string& win1250, int x, int y, uint32_t rgb, float wrap = 0.0f);
    float TextWidth(const std::string& win1250) const;
    void DrawControl(const Control& c);

    // Only a reference, so the dialog has to outlive the window. RunModal declares the dialog
    // first for this.
    pdlg::Dialog& m_dlg;
    // The atlas is given these bytes without owning them, so they must not be changed or freed
    // while the ImGui context lives.
    std::vector<uint8_t> m_font;
    BaseUnits m_units;
    int m_width = 0, m_height = 0;
    psys::HWND m_owner = nullptr;
    SDL_Window* m_sdl = nullptr;
    SDL_GLContext m_gl = nullptr;
    ImGuiContext* m_imgui = nullptr;
    // True once the OpenGL backend has started; Close shuts the backend down only then.
    bool m_backend = false;
    // Set only inside Render, between the start of the ImGui frame and its end. The drawing
    // helpers use it unchecked and may not be called at another time.
    ImDrawList* m_list = nullptr;
    // Zero means that no list is open.
    int m_dropped = 0;  // the combo whose list is open
    int m_top = 0;      // its first row shown
    // Kept as the control's id plus one, so that 0 can mean "no control" even if some control has
    // the id 0.
    int m_pressed = 0;  // the control a mouse button went down on
    bool m_shift = false;  // the script holds Shift
    // An id of 0 means no texture has been made yet; the version is that of the picture last
    // looked at by UploadPictures.
    struct Texture {
        GLuint id = 0;
        int version = -1;
    };
    std::map<int, Texture> m_textures;
};

// Builds up in the order window, GL context, ImGui context, font, backend, observer, each needing
// the ones before it. A failure after the window exists goes through Close, which copes with a
// half-built state.
bool DialogWindow::Open(psys::HWND owner) {
    if (!psys::EnsureVideo()) return false;
    // Remembered before anything can fail, since Close gives the input back to this window.
    m_owner = owner;
    SDL_Window* ownerSdl = psys::GetSdlWindow(owner);
    // SDL reports an error as a negative index; that falls back to display 0, as does having no
    // owner window.
    const int display = ownerSdl ? std::max(0, SDL_GetWindowDisplayIndex(ownerSdl)) : 0;
    // SDL reads its GL attributes when the window and the context are created, so the request has
    // to come first.
    psys::ApplyGLRequest();
    // Named after its template, so that a desktop tool can find it.
    const std::string title = "dialog " + std::to_string(m_dlg.Template().id);
    m_sdl = SDL_CreateWindow(title.c_str(), static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)),
                             static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), m_width, m_height,
                             SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
    if (!m_sdl) {
        std::fprintf(stderr, "dialog: cannot make its window (%s)\n", SDL_GetError());
        return false;
    }
    if (ownerSdl) SDL_SetWindowModalFor(m_sdl, ownerSdl);  // owned by the game window where the system knows owners
    m_gl = SDL_GL_CreateContext(m_sdl);
    if (!m_gl) {
        std::fprintf(stderr, "dialog: no OpenGL context for its window (%s)\n", SDL_GetError());
        Close();
        return false;
    }
    SDL_GL_MakeCurrent(m_sdl, m_gl);
    // With a window shown for a script, RunModal's loop does not sleep and the wait for the
    // display in the swap is what paces it. Headless there is no display worth waiting for.
    SDL_GL_SetSwapInterval(psys::IsHeadless() ? 0 : 1);
    IMGUI_CHECKVERSION();
    m_imgui = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_imgui);
    ImGuiIO& io = ImGui::GetIO();
    // Null names keep ImGui from writing its settings and log files into the current folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    if (!m_font.empty()) {
        ImFontConfig cfg;
        // By default the atlas frees the font data itself. Here the bytes belong to the vector
        // m_font, so the atlas must leave them alone.
        cfg.FontDataOwnedByAtlas = false;
        cfg.OversampleH = 1;
        cfg.PixelSnapH = true;
        // ImGui sizes a font by its ascent plus descent: the character height.
        const float size = static_cast<float>(m_units.y);
        io.Fonts->AddFontFromMemoryTTF(m_font.data(), static_cast<int>(m_font.size()), size, &cfg, GlyphRanges());
    } else {
        io.Fonts->AddFontDefault();
    }
    m_backend = ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!m_backend) {
        std::fprintf(stderr, "dialog: cannot start its drawing\n");
        Close();
        return false;
    }
    SDL_RaiseWindow(m_sdl);
    // SDL sends SDL_TEXTINPUT only while text input is on, and OnEvent takes typed characters from
    // nothing else.
    SDL_StartTextInput();
    // Registered last, so that no event can reach a window that is only partly set up.
    psys::AddSdlEventObserver(&DialogWindow::Observe, this);
    return true;
}

// May be called at any stage of Open and more than once. The order runs backwards: events stop
// first, then textures and backend go while their GL context is current, then ImGui's context, the
// GL context and finally the window.
void DialogWindow::Close() {
    psys::RemoveSdlEventObserver(&DialogWindow::Observe, this);
    if (m_gl && m_sdl) SDL_GL_MakeCurrent(m_sdl, m_gl);
    for (auto& [id, t] : m_textures)
        if (t.id) glDeleteTextures(1, &t.id);
    m_textures.clear();
    if (m_imgui) {
        ImGui::SetCurrentContext(m_imgui);
        if (m_backend) ImGui_ImplOpenGL3_Shutdown();
        ImGui::DestroyContext(m_imgui);
    }
    m_backend = false;
    m_imgui = nullptr;
    if (m_gl) {
        SDL_GL_MakeCurrent(m_sdl, nullptr);
        SDL_GL_DeleteContext(m_gl);
    }
    m_gl = nullptr;
    if (m_sdl) {
        SDL_DestroyWindow(m_sdl);
        // As a system dialog hands the activation back to its owner.
        if (SDL_Window* owner = psys::GetSdlWindow(m_owner)) {
            SDL_RaiseWindow(owner);
            SDL_SetWindowInputFocus(owner);
        }
    }
    m_sdl = nullptr;
}

// True means the event was this window's and has been dealt with, even if it had no effect. Events
// carrying another window's id are left for others by returning false.
bool DialogWindow::OnEvent(const SDL_Event& e) {
    if (!m_sdl) return false;
    const uint32_t mine = SDL_GetWindowID(m_sdl);
    switch (e.type) {
        case SDL_WINDOWEVENT:
            if (e.window.windowID != mine) return false;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) CloseWindow();
            return true;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.windowID != mine) return false;
            if (e.button.button == SDL_BUTTON_LEFT) {
                m_pressed = 0;
                // The loop runs to the end, so where controls overlap the last one in the list
                // counts. The release below uses the same rule, which makes the two results
                // comparable.
                for (const Control& c : m_dlg.Controls())
                    if (RectOf(c).Contains(e.button.x, e.button.y)) m_pressed = c.t.id + 1;
            }
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID != mine) return false;
            // A click is a press and a release on the same control, as a button wants it.
            if (e.button.button == SDL_BUTTON_LEFT) {
                int over = 0;
                for (const Control& c : m_dlg.Controls())
                    if (RectOf(c).Contains(e.button.x, e.button.y)) over = c.t.id + 1;
                // An open list covers other controls, so with one open the press and the release
                // need not agree and ClickAt sorts out the position by itself.
                if (over == m_pressed || m_dropped) ClickAt(e.button.x, e.button.y);
                m_pressed = 0;
            }
            return true;
        case SDL_MOUSEWHEEL:
            if (e.wheel.windowID != mine) return false;
            Scroll(-e.wheel.y);
            return true;
        case SDL_MOUSEMOTION:
            return e.motion.windowID == mine;
        case SDL_KEYDOWN: {
            if (e.key.windowID != mine) return false;
            const int vk = psys::VirtualKeyFromSdl(e.key.keysym.scancode, e.key.keysym.sym);
            // Keys without a virtual key code are dropped here; the characters they type still
            // arrive as SDL_TEXTINPUT.
            if (vk > 0) KeyDown(vk, (e.key.keysym.mod & KMOD_SHIFT) != 0);
            return true;
        }
        case SDL_KEYUP:
            return e.key.windowID == mine;
        case SDL_TEXTINPUT:
            if (e.text.windowID != mine) return false;
            m_dlg.TypeText(psys::Utf8ToCp1250(e.text.text));
            return true;
        default:
            return false;
    }
}

void DialogWindow::KeyDown(int vk, bool shift) {
    if (m_dropped) {
        // An open list takes Enter and Escape to close itself.
        if (vk == psys::VK_RETURN || vk == psys::VK_ESCAPE) {
            m_dropped = 0;
            return;
        }
        // Tab closes the list but, unlike Enter and Escape, still goes on to the model.
        if (vk == psys::VK_TAB) m_dropped = 0;
    }
    m_dlg.KeyDown(vk, shift);
    // The key may have changed the selection in the open combo, so the visible rows follow it. The
    // combo is looked up again after the model has handled the key.
    if (const Control* c = m_dropped ? m_dlg.Find(m_dropped) : nullptr) KeepSelectionShown(*c);
    if (m_dlg.Ended()) m_dropped = 0;
}

void DialogWindow::ClickAt(int x, int y) {
    if (m_dropped) {
        // A click with the list open picks from it or only closes it.
        const Control* c = m_dlg.Find(m_dropped);
        // The id is saved because m_dropped is cleared before the pick: the list closes whether or
        // not the click hits an item.
        const int id = m_dropped;
        m_dropped = 0;
        if (!c) return;
        const PixelRect list = ListOf(*c);
        if (list.Contains(x, y)) {
            // One pixel is the list's top border. With the list at 40, rows of 14 and m_top = 2, a
            // click at y = 70 gives (70 - 40 - 1) / 14 = 2 and so item 4. The range check covers a
            // list without items, where row 0 does not exist.
            const int row = m_top + (y - list.top - 1) / RowHeight();
            if (row >= 0 && row < static_cast<int>(c->items.size())) m_dlg.PickComboItem(id, row);
        }
        return;
    }
    // The first clickable control under the point takes the click. Statics, groups and pictures
    // are passed over, so a group box does not swallow clicks meant for the controls inside it.
    for (const Control& c : m_dlg.Controls()) {
        switch (c.t.kind) {
            case Kind::Combo:
                // Only the closed field counts; the room the template reserves for the list stays
                // free for controls lying there. The `continue` goes on with the loop over the
                // controls.
                if (!FieldOf(c).Contains(x, y)) continue;
                if (!c.enabled) return;
                m_dlg.SetFocus(c.t.id);
                m_dropped = c.t.id;
                // Starts from the top and then moves just far enough to show the current
                // selection, so no scroll position is left over from another combo.
                m_top = 0;
                KeepSelectionShown(c);
                return;
            case Kind::Button:
            case Kind::DefaultButton:
            case Kind::Check:
            case Kind::Edit:
                if (!RectOf(c).Contains(x, y)) continue;
                m_dlg.Click(c.t.id);
                if (m_dlg.Ended()) m_dropped = 0;
                return;
            default:
                continue;
        }
    }
}

// Draws four edges one pixel thick, inside the rectangle. The bottom and right edges come last and
// so own the shared corners. Light above and dark below looks raised, the reverse sunken.
void DialogWindow::Frame3D(const PixelRect& r, uint32_t topLeft, uint32_t bottomRight) {
    Fill({r.left, r.top, r.right, r.top + 1}, topLeft);
    Fill({r.left, r.top, r.left + 1, r.bottom}, topLeft);
    Fill({r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
    Fill({r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

void DialogWindow::Text(const std::string& win1250, int x, int y, uint32_t rgb, float wrap) {
    if (win1250.empty()) return;
    const std::string utf8 = psys::Cp1250ToUtf8(win1250);
    ImFont* font = ImGui::GetFont();
    // ImGui takes UTF-8 while the model keeps code page text, hence the conversion. A wrap of 0
    // leaves lines unbroken; a positive value is the width at which they wrap.
    m_list->AddText(font, font->FontSize, V(x, y), Col(rgb), utf8.c_str(), utf8.c_str() + utf8.size(), wrap);
}

float DialogWindow::TextWidth(const std::string& win1250) const {
    const std::string utf8 = psys::Cp1250ToUtf8(win1250);
    ImFont* font = ImGui::GetFont();
    return font->CalcTextSizeA(font->FontSize, 1e9f, 0.0f, utf8.c_str(), utf8.c_str() + utf8.size()).x;
}

void DialogWindow::DrawControl(const Control& c) {
    const PixelRect r = RectOf(c);
    const uint32_t ink = c.enabled ? kText : kGreyText;
    const int line = RowHeight();
    const bool focused = m_dlg.Focus() == c.t.id;
    // Keeps long text inside its control. Each case ends in `break` and reaches the one
    // PopClipRect at the end; a `return` from inside the switch would leave the clip stack
    // unbalanced.
    m_list->PushClipRect(V(r.left, r.top), V(r.right, r.bottom), true);
    switch (c.t.kind) {
        case Kind::Static:
            Text(c.text, r.left, r.top, ink, static_cast<float>(r.Width()));
            break;
        case Kind::Group: {
            const int mid = r.top + line / 2;
            // Two frames one pixel apart, dark and light, make the etched line. It starts half a
            // text row down so that the caption sits across it.
            Frame3D({r.left, mid, r.right - 1, r.bottom - 1}, kShadow, kShadow);
            Frame3D({r.left + 1, mid + 1, r.right, r.bottom}, kLight, kLight);
            if (!c.text.empty()) {
                const int w = static_cast<int>(TextWidth(c.text)) + 4;
                // Wipes the line behind the caption, with 2 pixels to spare on either side, which
                // is where the 4 added to the width comes from.
                Fill({r.left + m_units.x - 2, r.top, r.left + m_units.x - 2 + w, r.top + line}, kFace);
                Text(c.text, r.left + m_units.x, r.top, ink);
            }
            break;
        }
        case Kind::Button:
        case Kind::DefaultButton: {
            PixelRect b = r;
            if (c.t.kind == Kind::DefaultButton) {
                Frame3D(b, kText, kText);
                b = {b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
            }
            Fill(b, kFace);
            Frame3D(b, kLight, kDark);
            Frame3D({b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, kFace, kShadow);
            const int tx = r.left + (r.Width() - static_cast<int>(TextWidth(c.text))) / 2;
            const int ty = r.top + (r.Height() - line) / 2;
            // A light copy one pixel down and right, drawn first, gives grey text its engraved
            // look.
            if (!c.enabled) Text(c.text, tx + 1, ty + 1, kLight);
            Text(c.text, tx, ty, ink);
            if (focused) Frame3D({b.left + 3, b.top + 3, b.right - 3, b.bottom - 3}, kDark, kDark);
            break;
        }
        case Kind::Check: {
            const int side = std::min(kCheckSide, r.Height());
            const int top = r.top + (r.Height() - side) / 2;
            const PixelRect box{r.left, top, r.left + side, top + side};
            Fill(box, c.enabled ? kField : kFace);
            Frame3D(box, kShadow, kLight);
            if (c.checked) {
                const int m = (side - kCheckMark) / 2;
                Fill({box.left + m, box.top + m, box.left + m + kCheckMark, box.top + m + kCheckMark}, ink);
            }
            const int tx = r.left + side + 4;
            const int ty = r.top + (r.Height() - line) / 2;
            Text(c.text, tx, ty, ink);
            if (focused) {
                const int w = static_cast<int>(TextWidth(c.text));
                Frame3D({tx - 1, ty, std::min(r.right, tx + w + 2), std::min(r.bottom, ty + line)}, kDark, kDark);
            }
            break;
        }
        case Kind::Edit: {
            Fill(r, c.enabled ? kField : kFace);
            Frame3D(r, kShadow, kLight);
            const int ty = r.top + (r.Height() - line) / 2;
            Text(c.text, r.left + 3, ty, ink);
            if (focused) {
                // The caret stands behind the whole text, since it is placed by the full text
                // width. The 3 pixels match the inset of the text above.
                const int cx = r.left + 3 + static_cast<int>(TextWidth(c.text));
                Fill({cx, ty, cx + 1, ty + line}, kText);
            }
            break;
        }
        case Kind::Combo: {
            const PixelRect f = FieldOf(c);
            // The control's rectangle also spans the list's room, so the clip is changed for one
            // around the field. One pop and one push keep the stack depth right for the pop at the
            // end.
            m_list->PopClipRect();
            m_list->PushClipRect(V(f.left, f.top), V(f.right, f.bottom), true);
            Fill(f, c.enabled ? kField : kFace);
            Frame3D(f, kShadow, kLight);
            const int arrow = f.Height() - 4;
            const PixelRect a{f.right - 2 - arrow, f.top + 2, f.right - 2, f.bottom - 2};
            Fill(a, kFace);
            Frame3D(a, kLight, kDark);
            const float cx = (a.left + a.right) / 2.0f, cy = (a.top + a.bottom) / 2.0f;
            m_list->AddTriangleFilled(ImVec2(cx - 3.5f, cy - 1.5f), ImVec2(cx + 3.5f, cy - 1.5f), ImVec2(cx, cy + 2.0f),
                                      Col(ink));
            const int ty = f.top + (f.Height() - line) / 2;
            const PixelRect textArea{f.left + 2, f.top + 2, a.left - 1, f.bottom - 2};
            // Guards the index into the items: a combo with nothing selected has a negative
            // selection.
            const bool hasText = c.selection >= 0;
            if (focused && hasText) Fill(textArea, kHighlight);
            if (hasText)
                Text(c.items[static_cast<size_t>(c.selection)], f.left + 3, ty, focused ? kLight : ink);
            break;
        }
        case Kind::Picture: {
            if (!c.hasPicture || c.picture.width <= 0 || c.picture.height <= 0) break;
            auto it = m_textures.find(c.t.id);
            if (it == m_textures.end() || !it->second.id) break;
            // A picture larger than its control is cropped at the right and bottom, not scaled.
            // For a picture 200 wide in a control 150 wide, the texture coordinate ends at 150 /
            // 200 = 0.75.
            const int w = std::min(c.picture.width, r.Width()), h = std::min(c.picture.height, r.Height());
            m_list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(it->second.id)), V(r.left, r.top),
                             V(r.left + w, r.top + h), ImVec2(0, 0),
                             ImVec2(static_cast<float>(w) / c.picture.width, static_cast<float>(h) / c.picture.height));
            break;
        }
    }
    m_list->PopClipRect();
}

// Sends a picture to OpenGL only when its version differs from the last one seen, so unchanged
// pictures cost nothing per frame. The window's GL context must be current, which Render sees to.
void DialogWindow::UploadPictures() {
    for (const Control& c : m_dlg.Controls()) {
        if (c.t.kind != Kind::Picture) continue;
        Texture& t = m_textures[c.t.id];
        if (t.version == c.pictureVersion) continue;
        // Noted before the check for an empty picture, so that an empty one is passed over until
        // its version changes. DrawControl tests hasPicture itself and does not show the older
        // texture meanwhile.
        t.version = c.pictureVersion;
        if (!c.hasPicture || c.picture.width <= 0 || c.picture.height <= 0) continue;
        if (!t.id) glGenTextures(1, &t.id);
        // Pixels are 0xRRGGBB with the top byte ignored: 0x0A246A becomes the bytes 0A 24 6A FF.
        // The pixel vector has to hold width times height entries, because glTexImage2D reads that
        // many.
        std::vector<uint8_t> rgba(c.picture.pixels.size() * 4);
        for (size_t i = 0; i < c.picture.pixels.size(); ++i) {
            const uint32_t p = c.picture.pixels[i];
            rgba[i * 4 + 0] = static_cast<uint8_t>(p >> 16);
            rgba[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
            rgba[i * 4 + 2] = static_cast<uint8_t>(p);
            rgba[i * 4 + 3] = 0xFF;
        }
        glBindTexture(GL_TEXTURE_2D, t.id);
        // Only one level is uploaded. OpenGL's default minifying filter wants mipmaps and would
        // treat the texture as incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c.picture.width, c.picture.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.data());
    }
}

// Draws into the back buffer without showing it; Frame and WriteShot do the swap. Both contexts
// are made current first, because the game's own window may have used others since the last frame.
void DialogWindow::Render() {
    SDL_GL_MakeCurrent(m_sdl, m_gl);
    ImGui::SetCurrentContext(m_imgui);
    UploadPictures();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(m_width), static_cast<float>(m_height));
    io.DisplayFramebufferScale = ImVec2(1, 1);
    // Nothing drawn here depends on time, but ImGui wants a positive step for each frame.
    io.DeltaTime = 1.0f / 60.0f;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    // This list needs no ImGui window around it and takes coordinates straight from the top left
    // of the display, the same ones MapDialogRect gives.
    m_list = ImGui::GetBackgroundDrawList();
    Fill({0, 0, m_width, m_height}, kFace);
    for (const Control& c : m_dlg.Controls()) DrawControl(c);
    // The open list lies over everything.
    if (const Control* c = m_dropped ? m_dlg.Find(m_dropped) : nullptr) {
        const PixelRect list = ListOf(*c);
        Fill(list, kField);
        Frame3D(list, kText, kText);
        const int rows = VisibleRows(*c);
        // Bounded by the items as well as the rows, since an empty list still has one row to show.
        for (int i = 0; i < rows && m_top + i < static_cast<int>(c->items.size()); ++i) {
            const int item = m_top + i;
            const PixelRect row{list.left + 1, list.top + 1 + i * RowHeight(), list.right - 1,
                                list.top + 1 + (i + 1) * RowHeight()};
            const bool chosen = item == c->selection;
            if (chosen) Fill(row, kHighlight);
            m_list->PushClipRect(V(row.left, row.top), V(row.right, row.bottom), true);
            Text(c->items[static_cast<size_t>(item)], row.left + 2, row.top, chosen ? kLight : kText);
            m_list->PopClipRect();
        }
    }
    ImGui::Render();
    int fw = 0, fh = 0;
    SDL_GL_GetDrawableSize(m_sdl, &fw, &fh);
    glViewport(0, 0, fw, fh);
    // glClear obeys the scissor box, so the test is switched off to clear the whole window.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    m_list = nullptr;
}

bool DialogWindow::WriteShot(const std::string& path) {
    if (!m_sdl) return false;
    // Draws a fresh frame and reads it before the swap, because the back buffer's content is
    // undefined afterwards. The shot therefore shows the model as it is now, not the last frame
    // seen.
    Render();
    std::vector<uint8_t> rgba(static_cast<size_t>(m_width) * m_height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    SDL_GL_SwapWindow(m_sdl);
    return WriteBmp(path, m_width, m_height, rgba);
}

}  // namespace

// Returns only when the dialog has its result. Without a script line for it, a headless run or one
// driven by a script gets the automatic answer and no window is made.
int RunModal(const DialogTemplate& t, DialogProc proc, psys::HWND owner) {
    Dialog dlg(t, proc);
    const bool scripted = psys::ScriptWantsDialog();
    if (!scripted && (psys::IsHeadless() || psys::InputScriptRunning())) {
        dlg.BringToTop();
        dlg.Open();
        AnswerAtOnce(dlg);
        dlg.Destroy();
        return dlg.Result();
    }
    DialogWindow window(dlg);
    // A scripted dialog goes on even when this fails: rectangles need only the font units, so
    // clicks and keys still reach the model.
    const bool shown = window.Open(owner);
    if (!shown && !scripted) {
        // Nobody can see it: answered as a headless one.
        dlg.BringToTop();
        dlg.Open();
        AnswerAtOnce(dlg);
        dlg.Destroy();
        return dlg.Result();
    }
    dlg.BringToTop();
    dlg.Open();
    // Handed over after the model is open, so that the first script line meets a running dialog.
    if (scripted) psys::TakeScriptForDialog(&window);
    while (!dlg.Ended()) {
        psys::MSG msg;
        // A dispatched message may end the dialog. Checking before each further message leaves the
        // rest in the queue for whoever reads it next.
        while (!dlg.Ended() && psys::PeekMessage(&msg, nullptr, 0, 0, psys::PM_REMOVE)) {
            if (msg.message == psys::WM_QUIT) {
                // The program is asked to end: the dialog is cancelled.
                dlg.CloseBox();
                // The model decides what the close box does and may stay open, so the end is
                // forced here with the result 0.
                if (!dlg.Ended()) dlg.End(0);
                break;
            }
            psys::TranslateMessage(&msg);
            psys::DispatchMessage(&msg);
        }
        if (dlg.Ended()) break;
        if (scripted && !psys::InputScriptRunning() && (psys::IsHeadless() || !shown)) {
            // The script ended with the dialog open and nobody else can answer it.
            AnswerAtOnce(dlg);
            break;
        }
        if (shown) window.Frame();
        // With a script and a window, the swap in Frame sets the pace. Otherwise the loop rests: 1
        // ms for a script without a window, 10 ms for a person.
        if (!scripted || !shown) psys::Sleep(scripted ? 1 : 10);
    }
    // The script holds a pointer to this local window, so it has to let go before the function
    // returns.
    psys::ReleaseScriptFromDialog(&window);
    dlg.Destroy();
    window.Close();
    return dlg.Result();
}

}  // namespace pdlg
