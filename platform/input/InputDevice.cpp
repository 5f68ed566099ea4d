// The input layer over SDL: the keyboard and mouse devices and the event
// observer that feeds them.
#include "platform/input/InputDevice.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/sys/SdlWindow.h"

namespace pinput {
namespace {

// Turns SDL events into keyboard state and buffered mouse events that callers poll. While at least
// one interface or device is alive, Observe is registered with the window layer; it writes key
// changes into one shared table and queues mouse changes on each acquired mouse, and the read
// methods take them out from there. Devices list themselves in a shared list, which event
// delivery, the relative-mode choice and the interface's release walk. A device needs its data
// format and cooperative level before Acquire, and its settings can change only while it is
// unacquired.
class Device;

// Written whether or not a keyboard is acquired, so a key already held at Acquire shows as down in
// the first read.
uint8_t g_keys[kKeyboardStateSize] = {};
// Pointers are not owned: the constructor adds each device and the destructor removes it, so the
// list holds only live objects.
std::vector<Device*> g_devices;
int g_users = 0;  // interfaces and devices alive: the observer is installed while any is
// The mode last asked for, which SDL may have refused.
bool g_relativeOn = false;

bool Observe(const SDL_Event& event, void* user);

void AddUser() {
    if (g_users++ == 0) psys::AddSdlEventObserver(Observe, nullptr);
}

void DropUser() {
    // Devices can outlive their interface, so the count decides when the observer goes. Without it
    // key releases pass unseen, and the table is zeroed so that no key stays down until the next
    // user.
    if (--g_users == 0) {
        psys::RemoveSdlEventObserver(Observe, nullptr);
        std::memset(g_keys, 0, sizeof g_keys);
    }
}

class Device final : public InputDevice {
public:
    explicit Device(DeviceKind kind) : m_kind(kind) {
        AddUser();
        g_devices.push_back(this);
    }
    ~Device() override {
        g_devices.erase(std::remove(g_devices.begin(), g_devices.end(), this), g_devices.end());
        DropUser();
    }

    HRESULT SetDataFormat(DataFormat format) override {
        if (m_acquired) return DIERR_ACQUIRED;
        // Both comparisons must agree: a mouse with the mouse format gives false == false and
        // fits, a mouse with the keyboard format gives false == true and is refused.
        const bool fits = (m_kind == DeviceKind::SysKeyboard) == (format == DataFormat::Keyboard);
        if (!fits) return DIERR_INVALIDPARAM;
        m_formatSet = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(psys::HWND window, uint32_t flags) override {
        if (m_acquired) return DIERR_ACQUIRED;
        const bool fg = flags & DISCL_FOREGROUND, bg = flags & DISCL_BACKGROUND;
        const bool ex = flags & DISCL_EXCLUSIVE, nonex = flags & DISCL_NONEXCLUSIVE;
        // Exactly one flag of each pair must be set: 0x05 passes, 0x04 lacks an exclusivity flag,
        // and 0x0D names both foreground and background.
        if (fg == bg || ex == nonex) return DIERR_INVALIDPARAM;
        if (!psys::IsWindow(window)) return E_HANDLE;
        m_window = window;
        m_flags = flags;
        return DI_OK;
    }

    HRESULT SetBufferSize(uint32_t events) override {
        if (m_acquired) return DIERR_ACQUIRED;
        m_bufferSize = events;
        m_events.clear();
        return DI_OK;
    }

    HRESULT Acquire() override {
        if (!m_formatSet || !m_window) return DIERR_INVALIDPARAM;
        if (m_acquired) return DI_NOEFFECT;
        // The window was live when the level was set but may have been destroyed since.
        if (!psys::IsWindow(m_window)) return DIERR_INVALIDPARAM;
        if ((m_flags & DISCL_FOREGROUND) && !psys::IsWindowFocused(m_window)) return DIERR_OTHERAPPHASPRIO;
        m_acquired = true;
        // Events and the overflow mark start afresh with each acquisition, while m_sequence runs
        // on.
        m_events.clear();
        m_overflow = false;
        // Must follow the change of m_acquired, which the relative-mode choice reads.
        UpdateRelativeMode();
        return DI_OK;
    }

    HRESULT Unacquire() override {
        if (!m_acquired) return DI_NOEFFECT;
        Drop();
        return DI_OK;
    }

    HRESULT GetDeviceState(uint32_t size, void* data) override {
        if (m_kind != DeviceKind::SysKeyboard || size != kKeyboardStateSize || !data) return DIERR_INVALIDPARAM;
        if (!CheckStillAcquired()) return DIERR_INPUTLOST;
        std::memcpy(data, g_keys, kKeyboardStateSize);
        static_cast<uint8_t*>(data)[0] = 0;  // no key has code 0
        return DI_OK;
    }

    HRESULT GetDeviceData(DeviceObjectData* out, uint32_t* count) override {
        // A null `out` is accepted with a count of 0; such a call takes no events but still
        // reports and clears the overflow mark.
        if (!count || (*count > 0 && !out)) return DIERR_INVALIDPARAM;
        if (m_bufferSize == 0) return DIERR_INVALIDPARAM;
        if (!CheckStillAcquired()) {
            *count = 0;
            return DIERR_INPUTLOST;
        }
        // With 3 events queued, a count of 16 takes all 3; a count of 2 leaves the newest for the
        // next call.
        uint32_t n = std::min<uint32_t>(*count, uint32_t(m_events.size()));
        for (uint32_t i = 0; i < n; ++i) {
            out[i] = m_events.front();
            m_events.pop_front();
        }
        *count = n;
        const bool overflow = m_overflow;
        m_overflow = false;
        return overflow ? DI_BUFFEROVERFLOW : DI_OK;
    }

    bool IsAcquired() const override { return m_acquired; }

    void Release() override {
        Unacquire();
        delete this;
    }

    // ---- fed by the observer ----------------------------------------------------
    bool TakesMouse() const { return m_kind == DeviceKind::SysMouse && m_acquired; }
    bool Exclusive() const { return m_flags & DISCL_EXCLUSIVE; }
    bool Foreground() const { return m_flags & DISCL_FOREGROUND; }
    psys::HWND Window() const { return m_window; }

    void Push(uint32_t ofs, uint32_t data, uint32_t time) {
        // A full queue keeps its old events and refuses the new one. With a size of 2, the third
        // unread event only sets the overflow mark and uses up no sequence number.
        if (m_events.size() >= m_bufferSize) {
            m_overflow = true;
            return;
        }
        DeviceObjectData d;
        d.ofs = ofs;
        d.data = data;
        d.timeStamp = time;
        d.sequence = m_sequence++;
        m_events.push_back(d);
    }

    // Focus went away from a foreground device's window.
    void Lose() {
        if (m_acquired) Drop();
    }

private:
    // Unread events are discarded. The flag is cleared first so that this device no longer counts
    // when relative mode is decided.
    void Drop() {
        m_acquired = false;
        m_events.clear();
        UpdateRelativeMode();
    }

    // Checks the focus at read time too, so a foreground device is lost even if no focus event has
    // reached the observer yet. Background devices skip the test.
    bool CheckStillAcquired() {
        if (!m_acquired) return false;
        if (Foreground() && (!psys::IsWindow(m_window) || !psys::IsWindowFocused(m_window))) {
            Drop();
            return false;
        }
        return true;
    }

    static void UpdateRelativeMode();

    DeviceKind m_kind;
    bool m_formatSet = false;
    psys::HWND m_window = nullptr;
    uint32_t m_flags = 0;
    uint32_t m_bufferSize = 0;
    bool m_acquired = false;
    bool m_overflow = false;
    uint32_t m_sequence = 0;
    std::deque<DeviceObjectData> m_events;
};

// Relative mode while an exclusive mouse is acquired: the pointer is hidden
// and held, motion comes as counts. The offscreen driver has no pointer to
// hold; SDL then refuses and events still arrive.
void Device::UpdateRelativeMode() {
    // All devices are asked, since a second exclusive mouse may still need the mode after one is
    // dropped.
    bool want = false;
    for (Device* d : g_devices)
        if (d->TakesMouse() && d->Exclusive()) want = true;
    if (want == g_relativeOn) return;
    g_relativeOn = want;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetRelativeMouseMode(want ? SDL_TRUE : SDL_FALSE);
}

// SDL numbers the middle button before the right one, the offsets put right first, so a plain
// subtraction would swap them. Buttons without an offset give -1 and are ignored.
int ButtonIndex(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        case SDL_BUTTON_X1: return 3;
        default: return -1;
    }
}

// Negative movement keeps its bits in the unsigned field: -3 is stored as 0xFFFFFFFD and reads
// back as -3 when cast to int32_t.
void PushToMice(uint32_t ofs, int32_t value, uint32_t time) {
    for (Device* d : g_devices)
        if (d->TakesMouse()) d->Push(ofs, uint32_t(value), time);
}

bool Observe(const SDL_Event& event, void* /*user*/) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int code = psys::DeviceKeyFromSdl(event.key.keysym.scancode);
            // Key repeat just writes 0x80 again. The range test keeps the index inside the table
            // and slot 0 untouched.
            if (code > 0 && code < int(kKeyboardStateSize)) g_keys[code] = event.type == SDL_KEYDOWN ? 0x80 : 0;
            break;
        }
        case SDL_MOUSEMOTION:
            // SDL also makes mouse events out of touches; those are left out here and below.
            if (event.motion.which == SDL_TOUCH_MOUSEID) break;
            // A diagonal move becomes two events with the same timestamp, X first; an axis that
            // did not move adds none.
            if (event.motion.xrel) PushToMice(DIMOFS_X, event.motion.xrel, event.motion.timestamp);
            if (event.motion.yrel) PushToMice(DIMOFS_Y, event.motion.yrel, event.motion.timestamp);
            break;
        case SDL_MOUSEWHEEL: {
            if (event.wheel.which == SDL_TOUCH_MOUSEID) break;
            int notches = event.wheel.y;
            // Flipped scrolling arrives with its sign reversed. A flipped -1 becomes 1 and is
            // pushed as 120.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
            if (notches) PushToMice(DIMOFS_Z, notches * kWheelNotch, event.wheel.timestamp);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (event.button.which == SDL_TOUCH_MOUSEID) break;
            const int b = ButtonIndex(event.button.button);
            if (b >= 0)
                PushToMice(DIMOFS_BUTTON0 + uint32_t(b), event.type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0,
                           event.button.timestamp);
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST || event.window.event == SDL_WINDOWEVENT_HIDDEN ||
                event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
                const psys::HWND w = psys::WindowFromSdlId(event.window.windowID);
                // A copy: losing a device changes nothing in the list, but stay safe.
                std::vector<Device*> devices = g_devices;
                for (Device* d : devices)
                    if (d->Foreground() && d->Window() == w) d->Lose();
            }
            break;
        default: break;
    }
    return false;  // the window layer turns the same event into messages
}

class Interface final : public InputInterface {
public:
    Interface() { AddUser(); }
    ~Interface() override { DropUser(); }
    HRESULT CreateDevice(DeviceKind kind, InputDevice** out) override {
        if (!out) return DIERR_INVALIDPARAM;
        *out = new Device(kind);
        return DI_OK;
    }
    void Release() override {
        std::vector<Device*> devices = g_devices;
        // Unacquiring also lets go of the pointer. The devices keep their own share of the user
        // count, so the observer stays until the last one is released.
        for (Device* d : devices) d->Unacquire();
        delete this;
    }
};

}  // namespace

HRESULT CreateInputInterface(InputInterface** out) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // `out` is already null here, so a caller sees no stale pointer on failure.
    if (!psys::EnsureVideo()) return DIERR_NOTINITIALIZED;
    *out = new Interface();
    return DI_OK;
}

uint8_t KeyboardKeyState(int code) {
    return code > 0 && code < int(kKeyboardStateSize) ? g_keys[code] : 0;
}

}  // namespace pinput
