#pragma once
// Platform-internal: the headless input script, parsed into steps and run
// against the idle-turn count and the clock. The line format is documented at
// the top of tools/headless-input.txt.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace psys {

struct ScriptStep {
    enum Kind {
        WaitFrames, WaitMs, KeyDown, KeyUp, MouseMove, MouseWheel, ButtonDown, ButtonUp, Close,
        Dialog,  // wait for a start-up dialog: the steps after it go to that dialog until it closes
        Click,   // a left click at window pixel (dx, dy) of the dialog
        Type,    // `text` (UTF-8) typed into the dialog
        Shot,    // the dialog as a BMP file named by `text`
    };
    Kind kind = WaitFrames;
    uint64_t amount = 0;  // frames or milliseconds for the waits
    int vk = 0;           // for the keys
    int dx = 0, dy = 0;   // mouse counts for a move; notches in dx for the wheel
    int button = 0;       // 0 left, 1 right, 2 middle, 3 first extra button
    std::string text;     // what a type line types, the file of a shot
    int line = 0;         // source line, for messages
};

// What a running script does to the world: implemented by the window layer.
class ScriptSink {
public:
    virtual ~ScriptSink() = default;
    // False when there is no window to deliver to yet: the step waits.
    virtual bool Key(int vk, bool down) = 0;
    // Relative motion in mouse counts (y grows downwards), wheel notches
    // (positive away from the user), buttons 0-3.
    virtual bool MouseMove(int dx, int dy) = 0;
    virtual bool MouseWheel(int notches) = 0;
    virtual bool MouseButton(int button, bool down) = 0;
    virtual bool CloseWindow() = 0;
    // A dialog line: false while no dialog has taken the script.
    virtual bool Dialog() = 0;
    // The lines only a dialog takes: a click at window pixels, typed UTF-8
    // text, a picture of the dialog written as a BMP file.
    virtual bool Click(int x, int y) = 0;
    virtual bool Type(const std::string& utf8) = 0;
    virtual bool Shot(const std::string& path) = 0;
};

class InputScript {
public:
    // Parses the text; each malformed line is reported to `report` (standard
    // error by default, null for none) as "<name>:<line>: <problem>" and skipped.
    void Load(const std::string& text, const std::string& name, FILE* report = stderr);
    void Clear();
    // Runs every step that is due; `idleTurns` and `nowMs` are monotonic.
    void Advance(uint64_t idleTurns, uint64_t nowMs, ScriptSink& sink);
    bool Running() const { return m_next < m_steps.size(); }
    // The step that runs next is a dialog line; Skip passes over it.
    bool NextIsDialog() const { return Running() && m_steps[m_next].kind == ScriptStep::Dialog; }
    void Skip() {
        if (Running()) ++m_next;
        m_waitStarted = false;
    }
    const std::vector<ScriptStep>& Steps() const { return m_steps; }
    int Errors() const { return m_errors; }
    // Milliseconds until the current millisecond wait ends (0 when a step is
    // due or none waits on the clock), for a caller that sleeps.
    uint64_t MsUntilDue(uint64_t nowMs) const;

private:
    // The rest of a press: hold for a few frames, then the release step.
    void PushRelease(const ScriptStep& down, ScriptStep::Kind up);

    std::vector<ScriptStep> m_steps;
    size_t m_next = 0;
    bool m_waitStarted = false;
    uint64_t m_waitStartTurns = 0;
    uint64_t m_waitStartMs = 0;
    int m_errors = 0;
};

}  // namespace psys
