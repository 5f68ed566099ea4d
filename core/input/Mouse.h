#pragma once
// The mouse: buffered movement turned into view angles (yaw, pitch and a
// wheel angle) and four button bytes, three of which are also the key codes
// 256 to 258 of the key bindings. The 2 ms window timer drives the reading.
// MouseFilter averages the angles over recent readings for mouse look.
//
// The global instances share their classes' names: `Mouse.state.yaw`.
#include <cstddef>
#include <cstdint>

#include "platform/sys/SysWindow.h"

namespace pinput {
class InputDevice;
}

// The 32 bytes that saved games store, in this order.
struct MouseState {
    static constexpr size_t kBytes = 32;
    uint8_t buttons[4] = {};  // 1 while button 0-3 is down
    float yaw = 0, pitch = 0, wheel = 0;  // accumulated angles (radians for yaw and pitch)
    float dx = 0, dy = 0, dz = 0;         // the angle changes of the last reading
    float scale = 0.005f;                 // angle per mouse count

    void Write(uint8_t out[kBytes]) const;
    void Read(const uint8_t in[kBytes]);
};

class Mouse {
public:
    static constexpr uint32_t kBufferEvents = 256;
    static constexpr uintptr_t kTimerId = 0;
    static constexpr uint32_t kTimerMs = 2;
    static constexpr float kMaxPitch = 1.5393804f;
    static constexpr float kMinSensitivity = 0.01f;
    // Re-acquiring after a failed read gives up after this many tries; the
    // next tick tries again.
    static constexpr int kAcquireTries = 10;

    Mouse() = default;
    virtual ~Mouse();
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;

    // Yaw π, the rest of the state cleared; creates and acquires the mouse
    // (foreground, exclusive, 256 buffered events) with the program's input
    // interface and starts the window's 2 ms timer 0. A failing step leaves
    // `ready` clear.
    void Init(psys::HWND window);
    // Stops the timer and the device; clears `ready`, the buttons and the angles.
    void Release();
    // One timer tick.
    void Update();
    void SaveState() { saved = state; }
    void RestoreState() { state = saved; }

    pinput::InputDevice* device = nullptr;
    psys::HWND window = nullptr;
    MouseState state;
    MouseState saved;
    uint8_t ready = 0;
};

class MouseFilter {
public:
    static constexpr int kRing = 30;

    // Runs one filter step on the mouse's angles; the result is in `out`.
    void Update();
    // weight = clamp(s, 0, 1) × 0.5.
    void SetSmoothing(float s);

    float weight = 0.65f;
    float historySeconds = 0.1f;
    int samples = 1;
    float ring[kRing][3] = {};
    float out[3] = {};
    int writeIndex = 0;
    int count = 0;
};

extern class Mouse Mouse;
extern class MouseFilter MouseFilter;
