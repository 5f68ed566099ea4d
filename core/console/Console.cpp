/*
 * Keeps the text, the input line and the variable list of the one console, and turns key presses
 * into edits or commands. Static methods fetch the object through Instance and work on its private
 * buffers. Printed text enters at the bottom of a fixed array of lines and pushes the older ones
 * up. A key goes through OnKey, which edits the input line or hands it to Complete or Execute;
 * Execute stores it in the history and then picks an action by its first word. Variables sit in a
 * linked list that pushVar extends at the head and FreeVars empties, both keeping the memory
 * tracker's entries in step.
 */
#include "core/console/Console.h"

#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "platform/sys/VirtualKeys.h"

// Every use in this file tests the hook before calling it, so one that is not installed simply
// does nothing.
ConsoleHooks g_ConsoleHooks;

namespace {

// Copies at most `max` characters of `src` into a field of `max` + 1 bytes.
void CopyBounded(char* dst, const char* src, size_t max) {
    // A null `src` counts as empty, and the terminator is written in every case, so `dst` always
    // ends up a valid string.
    size_t n = src ? strnlen(src, max) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = '\0';
}

// A name shorter than the prefix fails at its terminator. An empty prefix matches every name,
// which is why Complete returns early on an empty input line.
bool StartsWithNoCase(const char* name, const char* prefix) {
    for (; *prefix; ++name, ++prefix) {
        if (!*name || !CharEqualNoCase(*name, *prefix)) return false;
    }
    return true;
}

}  // namespace

// --- construction -----------------------------------------------------------

Console::Console() {
    // The buffers have no initialisers, so they must be cleared before anything reads them. The
    // variable below is added with pushVar and not SetVar, because SetVar goes through Instance,
    // whose static may still be under construction at this point.
    clear();
    // `quit` is a variable from the start so that completion and lookups find it.
    pushVar("quit", 0.0f, 0);
}

Console::~Console() {
    // At program exit: free the nodes without reporting to the tracker, which
    // may already be gone.
    ConsoleVar* v = m_vars;
    while (v) {
        ConsoleVar* next = v->next;
        delete v;
        --g_iLiveDirectA;
        v = next;
    }
    m_vars = nullptr;
}

// Leaves the variable list alone, so Reset has to free it separately.
void Console::clear() {
    memset(m_history, 0, sizeof(m_history));
    memset(m_lines, 0, sizeof(m_lines));
    memset(m_input, 0, sizeof(m_input));
    m_historyPos = 0;
    m_caret = 0;
    m_overlayLines = 5;
    m_open = 0;
}

Console& Console::Instance() {
    // Made on first use and never destroyed, so that code running from static
    // constructors or destructors can still print.
    static Console* console = new Console;
    return *console;
}

void Console::Reset() {
    // Once the list is empty, SetVar below finds no `quit` and makes a fresh node, so the list
    // ends with that one variable.
    FreeVars();
    Console& c = Instance();
    c.clear();
    SetVar("quit", 0.0f, 0);
}

// --- lifecycle ----------------------------------------------------------------

void Console::Init() {
    // Only the input line is reset; lines printed before Init stay in the scroll-back.
    Console& c = Instance();
    memset(c.m_input, 0, sizeof(c.m_input));
    c.m_caret = 0;
    InitDrawing();
}

void Console::Release() {
    ReleaseDrawing();
    // This drops `quit` from the list too. The command itself still works, since Execute compares
    // the typed word and does not look the variable up.
    FreeVars();
}

bool Console::IsOpen() { return Instance().m_open != 0; }

void Console::Close() {
    Instance().m_open = 0;
    if (g_ConsoleHooks.AcquireKeyboard) g_ConsoleHooks.AcquireKeyboard();
}

// --- printing -----------------------------------------------------------------

void Console::scrollUp() {
    memmove(m_lines[0], m_lines[1], sizeof(m_lines) - sizeof(m_lines[0]));
    memset(m_lines[kScrollLines - 1], 0, sizeof(m_lines[0]));
}

void Console::Print(const char* text) {
    Console& c = Instance();
    c.scrollUp();
    // The scroll has already happened, so null or empty text prints one blank line, and that line
    // is not logged.
    if (!text || !*text) return;
    if (g_Settings.consolelog) WriteLog(text, "!console.txt");
    size_t rest = strnlen(text, 1023);
    const char* p = text;
    // Cuts full rows of 79 while at least 80 characters remain, so a text of exactly 79 or 158
    // leaves no empty row behind. 200 characters give rows of 79, 79 and 42. At most 1023
    // characters are shown.
    while (rest >= static_cast<size_t>(kWrapWidth) + 1) {
        CopyBounded(c.m_lines[kScrollLines - 1], p, kWrapWidth);
        c.scrollUp();
        p += kWrapWidth;
        rest -= kWrapWidth;
    }
    CopyBounded(c.m_lines[kScrollLines - 1], p, rest);
}

// The formatted forms cut their result at 255 characters.
void Console::Print2(const char* a, const char* b) {
    char buf[kPrintBuffer];
    snprintf(buf, sizeof(buf), "%s%s", a ? a : "", b ? b : "");
    Print(buf);
}

void Console::Print3(const char* a, const char* b, const char* c) {
    char buf[kPrintBuffer];
    snprintf(buf, sizeof(buf), "%s%s%s", a ? a : "", b ? b : "", c ? c : "");
    Print(buf);
}

void Console::Print4(const char* a, const char* b, const char* c, const char* d) {
    char buf[kPrintBuffer];
    snprintf(buf, sizeof(buf), "%s%s%s%s", a ? a : "", b ? b : "", c ? c : "", d ? d : "");
    Print(buf);
}

void Console::PrintFloat(const char* text, float x) {
    char buf[kPrintBuffer];
    snprintf(buf, sizeof(buf), "%s%f", text ? text : "", static_cast<double>(x));
    Print(buf);
}

void Console::PrintInt(const char* text, int n) {
    char buf[kPrintBuffer];
    snprintf(buf, sizeof(buf), "%s%d", text ? text : "", n);
    Print(buf);
}

void Console::PrintFloatText(const char* a, float x, const char* b) {
    char buf[kPrintBuffer];
    snprintf(buf, sizeof(buf), "%s%f%s", a ? a : "", static_cast<double>(x), b ? b : "");
    Print(buf);
}

void ConsolePrint(const char* text) { Console::Print(text); }

// --- keys ---------------------------------------------------------------------

void Console::insertChar(char ch) {
    int len = static_cast<int>(strlen(m_input));
    if (len >= kMaxInput) return;
    if (m_caret > len) m_caret = len;
    if (m_caret < 0) m_caret = 0;
    // Shifts the tail together with its terminator. With "ab" and the caret at 1, two bytes move
    // and inserting 'x' gives "axb". The length test above guarantees room for the extra byte.
    memmove(m_input + m_caret + 1, m_input + m_caret, static_cast<size_t>(len - m_caret + 1));
    m_input[m_caret] = ch;
    ++m_caret;
}

void Console::OnKey(int vk) {
    using namespace psys;
    Console& c = Instance();
    if (vk == VK_OEM_3) {
        // The console key closes it; the same code is no text key, so nothing follows.
        Close();
        return;
    }
    if (vk == VK_F8) {
        if (g_ConsoleHooks.SaveScreenshot) g_ConsoleHooks.SaveScreenshot();
        return;
    }
    int len = static_cast<int>(strlen(c.m_input));
    if (c.m_caret > len) c.m_caret = len;
    if (c.m_caret < 0) c.m_caret = 0;

    if (vk >= 'A' && vk <= 'Z') {
        // Letter key codes equal the capital letters in ASCII, so typed text always comes out in
        // lower case. Digit and space codes already equal their characters.
        c.insertChar(static_cast<char>(vk - 'A' + 'a'));
    } else if ((vk >= '0' && vk <= '9') || vk == VK_SPACE) {
        c.insertChar(static_cast<char>(vk));
    } else if (vk == VK_OEM_MINUS) {
        c.insertChar('-');
    } else if (vk == VK_OEM_PERIOD) {
        c.insertChar('.');
    } else if (vk == VK_OEM_5) {
        c.insertChar('\\');
    } else if (vk == VK_BACK) {
        if (c.m_caret > 0) {
            // Moves everything from the caret through the terminator one place left, hence the
            // extra 1 in the count.
            memmove(c.m_input + c.m_caret - 1, c.m_input + c.m_caret, static_cast<size_t>(len - c.m_caret + 1));
            --c.m_caret;
        }
    } else if (vk == VK_DELETE) {
        if (c.m_caret < len) {
            memmove(c.m_input + c.m_caret, c.m_input + c.m_caret + 1, static_cast<size_t>(len - c.m_caret));
        }
    } else if (vk == VK_LEFT) {
        if (c.m_caret > 0) --c.m_caret;
    } else if (vk == VK_RIGHT) {
        if (c.m_caret < len) ++c.m_caret;
    } else if (vk == VK_UP) {
        // Entry 1 is the latest command, and higher numbers are older. An empty entry stops the
        // walk: with two commands stored, a third Up looks at entry 3 and changes nothing.
        int pos = c.m_historyPos + 1;
        if (pos > kHistoryEntries - 1) pos = kHistoryEntries - 1;
        if (c.m_history[pos][0]) {
            CopyBounded(c.m_input, c.m_history[pos], kMaxInput);
            c.m_caret = static_cast<int>(strlen(c.m_input));
            c.m_historyPos = pos;
        }
    } else if (vk == VK_DOWN) {
        if (c.m_historyPos > 0) {
            --c.m_historyPos;
            // Going down from entry 1 loads entry 0, which Execute keeps blank, so the input line
            // becomes empty.
            CopyBounded(c.m_input, c.m_history[c.m_historyPos], kMaxInput);
            c.m_caret = static_cast<int>(strlen(c.m_input));
        }
    } else if (vk == VK_TAB) {
        Complete();
    } else if (vk == VK_RETURN) {
        Execute();
    }
}

// --- execution ----------------------------------------------------------------

void Console::Execute() {
    Console& c = Instance();
    // Works on a copy, because the input line is wiped before the command runs.
    std::string line(c.m_input, strnlen(c.m_input, kMaxInput));
    if (!line.empty()) {
        // Entries 1 to 62 move to 2 to 63 and the oldest drops out, leaving entry 1 free for this
        // line. Repeated commands are stored again.
        memmove(c.m_history[2], c.m_history[1], sizeof(c.m_history[0]) * (kHistoryEntries - 2));
        memset(c.m_history[0], 0, sizeof(c.m_history[0]));
        CopyBounded(c.m_history[1], line.c_str(), kMaxInput);
        c.m_historyPos = 0;
    }
    std::string name = NthWord(line.c_str(), 0);
    std::string value = RestOfLine(line.c_str());
    // Cut to 127 characters, the same limit that FindVar and pushVar apply to names.
    if (name.size() > static_cast<size_t>(kVarNameSize - 1)) name.resize(kVarNameSize - 1);
    memset(c.m_input, 0, sizeof(c.m_input));
    c.m_caret = 0;

    if (CompareNames(name.c_str(), "quit") == 0) {
        if (g_ConsoleHooks.RequestQuit) g_ConsoleHooks.RequestQuit();
        return;
    }
    if (CompareNames(name.c_str(), "fuck") == 0) {
        Print("Don't make me e-mail your mom!");
        return;
    }
    if (CompareNames(name.c_str(), "exec") == 0) {
        CmdExec(value.c_str());
        return;
    }
    // A name with a value is an assignment and is echoed first. A name alone shows the variable,
    // or just echoes the line if there is none.
    if (!value.empty()) {
        Print(line.c_str());
        Set(name.c_str(), value.c_str(), 0);
        return;
    }
    if (ConsoleVar* v = FindVar(name.c_str())) {
        char buf[kPrintBuffer];
        snprintf(buf, sizeof(buf), "%s == %f", v->name, static_cast<double>(v->value));
        Print(buf);
    } else {
        Print(line.c_str());
    }
}

void Console::Complete() {
    Console& c = Instance();
    // An empty line would match every variable and flood the scroll-back.
    if (!c.m_input[0]) return;
    int matches = 0;
    ConsoleVar* only = nullptr;
    for (ConsoleVar* v = c.m_vars; v; v = v->next) {
        if (StartsWithNoCase(v->name, c.m_input)) {
            ++matches;
            only = v;
        }
    }
    if (matches == 0) return;
    if (matches == 1) {
        // Names from a settings file can be longer than the input line: cut them.
        CopyBounded(c.m_input, only->name, kMaxInput);
        c.m_caret = static_cast<int>(strlen(c.m_input));
        return;
    }
    // Copy the prefix first: printing does not touch the input, but keep it stable.
    std::string prefix = c.m_input;
    for (ConsoleVar* v = c.m_vars; v; v = v->next) {
        if (StartsWithNoCase(v->name, prefix.c_str())) {
            std::string text = v->name;
            text += " == ";
            text += FloatText(v->value, 2);
            Print(text.c_str());
        }
    }
}

void Console::CmdExec(const char* fileName) {
    if (fileName && *fileName) Exec(fileName);
}

// --- the variable list ----------------------------------------------------------

ConsoleVar* Console::FindVar(const char* name) {
    if (!name) return nullptr;
    char cut[kVarNameSize];
    // Cuts the name just as pushVar does, so a variable made with an overlong name can still be
    // found by it. The search starts at the newest node, so among duplicates the latest wins.
    CopyBounded(cut, name, kVarNameSize - 1);
    for (ConsoleVar* v = Instance().m_vars; v; v = v->next) {
        if (CompareNames(v->name, cut) == 0) return v;
    }
    return nullptr;
}

ConsoleVar* Console::pushVar(const char* name, float value, int fromConfig) {
    ConsoleVar* v = new ConsoleVar;
    CopyBounded(v->name, name, kVarNameSize - 1);
    v->value = value;
    v->fromConfig = fromConfig;
    // The list as a whole is tracked once, when its first node arrives; FreeVars takes that entry
    // off again after the last node.
    if (!m_vars) MemTracker::Add("m_pZmienne");
    MemTracker::Add("zmienna konsoli");
    ++g_iLiveDirectA;
    v->next = m_vars;
    if (m_vars) m_vars->prev = v;
    m_vars = v;
    return v;
}

// Does not look for an existing node, so calling it twice with one name makes duplicates. SetVar
// is the form that updates in place.
ConsoleVar* Console::NewVar(const char* name, float value, int fromConfig) {
    return Instance().pushVar(name ? name : "", value, fromConfig);
}

void Console::SetVar(const char* name, float value, int fromConfig) {
    if (!name) return;
    if (ConsoleVar* v = FindVar(name)) {
        v->value = value;  // the node keeps its fromConfig flag
        return;
    }
    NewVar(name, value, fromConfig);
}

bool Console::GetVar(const char* name, float& value) {
    ConsoleVar* v = FindVar(name);
    // When the name is unknown, `value` keeps what the caller put there, so a default can be set
    // beforehand.
    if (!v) return false;
    value = v->value;
    return true;
}

void Console::FreeVars() {
    Console& c = Instance();
    // With no nodes there is no list entry in the tracker to remove, so a second call does
    // nothing. Pointers obtained earlier from FindVar, NewVar or FirstVar are invalid after this.
    if (!c.m_vars) return;
    ConsoleVar* v = c.m_vars;
    while (v) {
        ConsoleVar* next = v->next;
        MemTracker::Remove("zmienna konsoli");
        --g_iLiveDirectA;
        delete v;
        v = next;
    }
    c.m_vars = nullptr;
    MemTracker::Remove("m_pZmienne");
}

bool Console::GetVar(const char* name, float* value) {
    ConsoleVar* v = FindVar(name);
    if (!v) return false;
    if (value) *value = v->value;
    return true;
}

ConsoleVar* Console::FirstVar() { return Instance().m_vars; }

// --- state for the renderer -------------------------------------------------------

const char* Console::Line(int index) {
    if (index < 0 || index >= kScrollLines) return "";
    // Points into the live buffer, so the next Print changes the text behind it; copy it to keep
    // it.
    return Instance().m_lines[index];
}

const char* Console::Input() { return Instance().m_input; }
int Console::Caret() { return Instance().m_caret; }
int Console::OverlayLines() { return Instance().m_overlayLines; }
int Console::HistoryPos() { return Instance().m_historyPos; }

const char* Console::HistoryEntry(int index) {
    if (index < 0 || index >= kHistoryEntries) return "";
    return Instance().m_history[index];
}
