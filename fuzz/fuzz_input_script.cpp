// The headless input script reader and runner on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sys/InputScript.h"

namespace {

// Feeds arbitrary text to the script reader, then plays the result into a sink with no window
// behind it. The sink holds codes, distances and strings to their limits and traps on a breach, so
// a looser reader shows up as a crash. Key, MouseWheel and Dialog share one counter and return
// false on some of its counts, so the runner meets both answers.
struct CountingSink : psys::ScriptSink {
    int keys = 0;
    bool Key(int vk, bool) override {
        if (vk < 1 || vk > 255) __builtin_trap();  // the reader only lets real codes through
        return (++keys % 3) != 0;                  // sometimes no window yet
    }
    bool MouseMove(int dx, int dy) override {
        if (dx < -100000 || dx > 100000 || dy < -100000 || dy > 100000) __builtin_trap();
        return true;
    }
    bool MouseWheel(int notches) override {
        if (notches < -1000 || notches > 1000) __builtin_trap();
        return (++keys % 2) != 0;
    }
    bool MouseButton(int button, bool) override {
        if (button < 0 || button > 3) __builtin_trap();
        return true;
    }
    bool CloseWindow() override { return true; }
    bool Dialog() override { return (++keys % 2) != 0; }
    bool Click(int x, int y) override {
        if (x < 0 || x > 100000 || y < 0 || y > 100000) __builtin_trap();
        return true;
    }
    bool Type(const std::string& text) override {
        if (text.empty() || text.find('#') != std::string::npos) __builtin_trap();
        return true;
    }
    bool Shot(const std::string& path) override {
        if (path.empty() || path.back() == ' ') __builtin_trap();
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    psys::InputScript script;
    script.Load(std::string(reinterpret_cast<const char*>(data), size), "fuzz", nullptr);
    CountingSink sink;
    uint64_t turns = 0, ms = 0;
    // Time moves in growing steps: Advance sees turn 0 at 0 ms, turn 1 at 7 ms, then turn 1002 at
    // 100014 ms. The cap ends a script still running.
    for (int i = 0; i < 64 && script.Running(); ++i) {
        script.Advance(turns, ms, sink);
        turns += 1 + uint64_t(i) * 1000;
        ms += 7 + uint64_t(i) * 100000;
        (void)script.MsUntilDue(ms);
    }
    return 0;
}
