#pragma once
// The input layer: an interface object that makes two devices, the system
// keyboard and the system mouse.
//
// The keyboard's state is 256 bytes, one per key in the keyboard-device
// numbering (the set-1 scan code of the key's position, 0x80 added for the
// extended keys; see psys::DeviceKeyFromSdl); the high bit is set while the
// key is down. Code 0 is never down.
//
// The mouse is read in buffered mode: each movement, wheel turn and button
// change is one event (DeviceObjectData) in arrival order. A wheel notch is
// 120 counts, Y grows downwards, a button is down when the high bit of its
// data is set. Events past the buffer's size are dropped.
//
// Devices are foreground-exclusive: Acquire fails while the window has no
// focus, losing the focus unacquires them, and a read while unacquired fails
// with DIERR_INPUTLOST and leaves the caller's data as it was. While the
// mouse is acquired SDL's relative mouse mode is on (the pointer is hidden
// and held in the window); it is off whenever the mouse is not acquired.
//
// Both devices are fed by the SDL events the window layer receives, real or
// made by the headless input script: one path for both.
#include <cstdint>

#include "platform/sys/DxResult.h"
#include "platform/sys/SysWindow.h"

namespace pinput {

constexpr uint32_t DISCL_EXCLUSIVE = 0x01;
constexpr uint32_t DISCL_NONEXCLUSIVE = 0x02;
constexpr uint32_t DISCL_FOREGROUND = 0x04;
constexpr uint32_t DISCL_BACKGROUND = 0x08;

enum class DeviceKind { SysKeyboard, SysMouse };
enum class DataFormat { Keyboard, Mouse };

constexpr uint32_t kKeyboardStateSize = 256;
constexpr int kWheelNotch = 120;

// Offsets of the mouse's event kinds (DeviceObjectData::ofs).
constexpr uint32_t DIMOFS_X = 0;
constexpr uint32_t DIMOFS_Y = 4;
constexpr uint32_t DIMOFS_Z = 8;
constexpr uint32_t DIMOFS_BUTTON0 = 12;  // left
constexpr uint32_t DIMOFS_BUTTON1 = 13;  // right
constexpr uint32_t DIMOFS_BUTTON2 = 14;  // middle
constexpr uint32_t DIMOFS_BUTTON3 = 15;  // first extra button

struct DeviceObjectData {
    uint32_t ofs = 0;       // DIMOFS_*
    uint32_t data = 0;      // movement (a signed count) or button state (0x80 = down)
    uint32_t timeStamp = 0; // milliseconds
    uint32_t sequence = 0;  // rises by one per event of the device
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    // The keyboard takes DataFormat::Keyboard, the mouse DataFormat::Mouse.
    virtual HRESULT SetDataFormat(DataFormat format) = 0;
    // A live window and DISCL_FOREGROUND or DISCL_BACKGROUND with
    // DISCL_EXCLUSIVE or DISCL_NONEXCLUSIVE. Not while acquired.
    virtual HRESULT SetCooperativeLevel(psys::HWND window, uint32_t flags) = 0;
    // Events kept for buffered reads (mouse); 0 turns buffering off. Not while acquired.
    virtual HRESULT SetBufferSize(uint32_t events) = 0;
    // DI_OK; DI_NOEFFECT when already acquired; DIERR_INVALIDPARAM before a data
    // format and cooperative level are set; DIERR_OTHERAPPHASPRIO for a
    // foreground device whose window has no focus.
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;  // DI_NOEFFECT when not acquired
    // The keyboard's 256 bytes (size must be kKeyboardStateSize).
    virtual HRESULT GetDeviceState(uint32_t size, void* data) = 0;
    // Takes up to *count of the oldest buffered events into `out` and sets
    // *count to the number taken. DI_BUFFEROVERFLOW once after events were dropped.
    virtual HRESULT GetDeviceData(DeviceObjectData* out, uint32_t* count) = 0;
    virtual bool IsAcquired() const = 0;
    // Unacquires and destroys the device.
    virtual void Release() = 0;
};

class InputInterface {
public:
    virtual ~InputInterface() = default;
    virtual HRESULT CreateDevice(DeviceKind kind, InputDevice** out) = 0;
    // Destroys the interface. Its devices are unacquired (the mouse gives the
    // pointer back) and stay valid objects until released.
    virtual void Release() = 0;
};

// The interface object; DIERR_NOTINITIALIZED (and null) when there is no
// video system to take input from.
HRESULT CreateInputInterface(InputInterface** out);

// The keyboard state every keyboard device reads, for tests: 0x80 while down.
uint8_t KeyboardKeyState(int code);

}  // namespace pinput
