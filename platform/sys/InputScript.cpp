// The headless input script: parsing and running.
#include "platform/sys/InputScript.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <strings.h>

#include "platform/sys/VirtualKeys.h"

namespace psys {
namespace {

// Frames a "press" holds its key down, so that the key is seen by a frame and
// by the polling between frames.
constexpr uint64_t kPressFrames = 2;
// Upper bound of a wait, so that a typo cannot park a run for ever.
constexpr uint64_t kMaxWait = 100000000ull;

// Wants a digit first, since strtoull itself would skip blanks and accept a sign, turning "-1"
// into a huge count. Leaves `out` untouched on failure; 0 is valid.
bool ParseCount(const std::string& word, uint64_t& out) {
    if (word.empty() || word[0] < '0' || word[0] > '9') return false;
    // strtoull sets errno on overflow but never clears it, so an old error would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(word.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v > kMaxWait) return false;
    out = v;
    return true;
}

// Bounds of the mouse lines, far past any real hand.
constexpr long kMaxMove = 100000;
constexpr long kMaxNotches = 1000;
constexpr long kMaxPixel = 100000;

// Accepts one optional sign and then needs a digit: "+5" gives 5, while "-" and "5x" fail. The
// range is symmetric, so a caller that wants no negatives checks that itself. Every limit used
// here fits an int, which keeps the cast below exact.
bool ParseSigned(const std::string& word, long limit, int& out) {
    const char* p = word.c_str();
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(word.c_str(), &end, 10);
    if (errno != 0 || !end || *end != '\0' || v < -limit || v > limit) return false;
    out = int(v);
    return true;
}

}  // namespace

// Resetting m_waitStarted matters as much as m_next: otherwise the first wait of a new script
// would count from the old script's start.
void InputScript::Clear() {
    m_steps.clear();
    m_next = 0;
    m_waitStarted = false;
    m_errors = 0;
}

// Replaces the current script. A bad line is counted and skipped while the good lines around it
// stay, so a script with errors still runs; `report` may be null.
void InputScript::Load(const std::string& text, const std::string& name, FILE* report) {
    Clear();
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    // Captures lineNo by reference, so each message carries the line being read at that moment.
    auto fail = [&](const std::string& problem) {
        ++m_errors;
        if (report) std::fprintf(report, "%s:%d: %s; line skipped\n", name.c_str(), lineNo, problem.c_str());
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // Without a '#', find gives npos and substr keeps the whole line. The cut comes before any
        // command is known, so the text of "type" cannot contain a '#'.
        std::string line = raw.substr(0, raw.find('#'));
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        // Lowers ASCII letters of the command only. Arguments and `line` keep their case, and the
        // length stays the same, which the "type" branch relies on.
        for (char& c : w[0]) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const std::string& cmd = w[0];
        ScriptStep step;
        step.line = lineNo;
        if (cmd == "wait") {
            uint64_t n = 0;
            if (w.size() != 3 || !ParseCount(w[1], n)) {
                fail("expected \"wait <count> frames\" or \"wait <count> ms\"");
                continue;
            }
            const std::string& unit = w[2];
            if (strcasecmp(unit.c_str(), "frames") == 0 || strcasecmp(unit.c_str(), "frame") == 0)
                step.kind = ScriptStep::WaitFrames;
            else if (strcasecmp(unit.c_str(), "ms") == 0)
                step.kind = ScriptStep::WaitMs;
            else {
                fail("unknown unit \"" + unit + "\" (frames or ms)");
                continue;
            }
            step.amount = n;
            m_steps.push_back(step);
        } else if (cmd == "down" || cmd == "up" || cmd == "press") {
            if (w.size() != 2) {
                fail("expected \"" + cmd + " <key>\"");
                continue;
            }
            int vk = VirtualKeyFromName(w[1].c_str());
            if (vk < 0) {
                fail("unknown key \"" + w[1] + "\"");
                continue;
            }
            step.vk = vk;
            // "press" starts as a KeyDown; PushRelease then adds the wait and the KeyUp, so one
            // line becomes three steps.
            step.kind = cmd == "up" ? ScriptStep::KeyUp : ScriptStep::KeyDown;
            m_steps.push_back(step);
            if (cmd == "press") PushRelease(step, ScriptStep::KeyUp);
        } else if (cmd == "move") {
            if (w.size() != 3 || !ParseSigned(w[1], kMaxMove, step.dx) || !ParseSigned(w[2], kMaxMove, step.dy)) {
                fail("expected \"move <dx> <dy>\" (counts from -100000 to 100000)");
                continue;
            }
            step.kind = ScriptStep::MouseMove;
            m_steps.push_back(step);
        } else if (cmd == "wheel") {
            if (w.size() != 2 || !ParseSigned(w[1], kMaxNotches, step.dx)) {
                fail("expected \"wheel <notches>\" (from -1000 to 1000)");
                continue;
            }
            step.kind = ScriptStep::MouseWheel;
            m_steps.push_back(step);
        } else if (cmd == "button") {
            // Stays empty on a wrong word count; the size test below comes first and guards w[1].
            std::string how = w.size() == 3 ? w[2] : "";
            for (char& c : how) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (w.size() != 3 || w[1].size() != 1 || w[1][0] < '0' || w[1][0] > '3' ||
                (how != "down" && how != "up" && how != "press")) {
                fail("expected \"button <0-3> down|up|press\"");
                continue;
            }
            step.button = w[1][0] - '0';
            step.kind = how == "up" ? ScriptStep::ButtonUp : ScriptStep::ButtonDown;
            m_steps.push_back(step);
            if (how == "press") PushRelease(step, ScriptStep::ButtonUp);
        } else if (cmd == "close") {
            if (w.size() != 1) {
                fail("\"close\" takes nothing after it");
                continue;
            }
            step.kind = ScriptStep::Close;
            m_steps.push_back(step);
        } else if (cmd == "dialog") {
            if (w.size() != 1) {
                fail("\"dialog\" takes nothing after it");
                continue;
            }
            step.kind = ScriptStep::Dialog;
            m_steps.push_back(step);
        } else if (cmd == "click") {
            // ParseSigned allows negatives, hence the extra checks. A half-filled step does no
            // harm, as it is dropped on failure.
            if (w.size() != 3 || !ParseSigned(w[1], kMaxPixel, step.dx) || !ParseSigned(w[2], kMaxPixel, step.dy) ||
                step.dx < 0 || step.dy < 0) {
                fail("expected \"click <x> <y>\" (window pixels from 0 to 100000)");
                continue;
            }
            step.kind = ScriptStep::Click;
            m_steps.push_back(step);
        } else if (cmd == "type" || cmd == "shot") {
            // The rest of the line, from the first character after the blanks
            // that follow the command, to the comment or the line's end.
            const size_t start = line.find_first_not_of(" \t", line.find_first_not_of(" \t") + cmd.size());
            // Taken from `line`, not from the split words, so blanks inside the text survive:
            // "type  a  b # x" yields "a  b" once the trailing blanks are gone.
            std::string rest = start == std::string::npos ? "" : line.substr(start);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.pop_back();
            if (rest.empty()) {
                fail(cmd == "type" ? "expected \"type <text>\"" : "expected \"shot <file>\"");
                continue;
            }
            step.kind = cmd == "type" ? ScriptStep::Type : ScriptStep::Shot;
            step.text = rest;
            m_steps.push_back(step);
        } else {
            fail("unknown command \"" + w[0] + "\"");
        }
    }
}

// Copies `down` so that the release keeps its key or button and its source line. `down` must not
// refer to an element of m_steps, because the first push_back may move the elements before the
// second copy.
void InputScript::PushRelease(const ScriptStep& down, ScriptStep::Kind up) {
    ScriptStep hold = down;
    hold.kind = ScriptStep::WaitFrames;
    hold.amount = kPressFrames;
    m_steps.push_back(hold);
    ScriptStep release = down;
    release.kind = up;
    m_steps.push_back(release);
}

// Runs as many steps as it can in one call. It stops at an unfinished wait or when the sink
// returns false; m_next then stays put and the same step is offered again next time. The sink must
// not reload or clear the script, since `s` refers into m_steps.
void InputScript::Advance(uint64_t idleTurns, uint64_t nowMs, ScriptSink& sink) {
    while (m_next < m_steps.size()) {
        const ScriptStep& s = m_steps[m_next];
        if (s.kind == ScriptStep::WaitFrames || s.kind == ScriptStep::WaitMs) {
            if (!m_waitStarted) {
                // The wait starts when Advance first reaches it, not at loading. With amount 2
                // reached at idle turn 10, it ends at turn 12.
                m_waitStarted = true;
                m_waitStartTurns = idleTurns;
                m_waitStartMs = nowMs;
            }
            bool done = s.kind == ScriptStep::WaitFrames ? idleTurns - m_waitStartTurns >= s.amount
                                                         : nowMs - m_waitStartMs >= s.amount;
            if (!done) return;
            // Makes the next wait take its own start; two waits in a row would otherwise overlap.
            m_waitStarted = false;
        } else if (s.kind == ScriptStep::Close) {
            if (!sink.CloseWindow()) return;
        } else if (s.kind == ScriptStep::Dialog) {
            if (!sink.Dialog()) return;
        } else if (s.kind == ScriptStep::Click) {
            if (!sink.Click(s.dx, s.dy)) return;
        } else if (s.kind == ScriptStep::Type) {
            if (!sink.Type(s.text)) return;
        } else if (s.kind == ScriptStep::Shot) {
            if (!sink.Shot(s.text)) return;
        } else if (s.kind == ScriptStep::MouseMove) {
            if (!sink.MouseMove(s.dx, s.dy)) return;
        } else if (s.kind == ScriptStep::MouseWheel) {
            if (!sink.MouseWheel(s.dx)) return;
        } else if (s.kind == ScriptStep::ButtonDown || s.kind == ScriptStep::ButtonUp) {
            if (!sink.MouseButton(s.button, s.kind == ScriptStep::ButtonDown)) return;
        } else {
            // Only KeyDown and KeyUp are left here; a new step kind needs its own branch above or
            // it would be sent as a key.
            if (!sink.Key(s.vk, s.kind == ScriptStep::KeyDown)) return;
        }
        ++m_next;
    }
}

// Gives the time left only for a millisecond wait that Advance has already started: 500 ms with
// 120 elapsed gives 380. Zero also covers a finished script, a frame wait and a step not yet
// begun, so it does not mean the script is over.
uint64_t InputScript::MsUntilDue(uint64_t nowMs) const {
    if (m_next >= m_steps.size() || !m_waitStarted) return 0;
    const ScriptStep& s = m_steps[m_next];
    if (s.kind != ScriptStep::WaitMs) return 0;
    uint64_t elapsed = nowMs - m_waitStartMs;
    // Compared before subtracting, as the unsigned difference would wrap once the wait is overdue.
    return elapsed >= s.amount ? 0 : s.amount - elapsed;
}

}  // namespace psys
