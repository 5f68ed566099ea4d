// The mouse's buffered reading, its view angles and the mouse-look filter.
#include "core/input/Mouse.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/camera/Camera.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/input/CmdMgr.h"
#include "core/program/D3DMain.h"
#include "core/program/FacusMgr.h"
#include "platform/input/InputDevice.h"
#include "platform/sys/ByteOrder.h"

class Mouse Mouse;
class MouseFilter MouseFilter;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int kFirstMouseFrame = 150;  // the hub's frames of a world before the mouse is heard

}  // namespace

// Four button bytes, then seven floats from byte 4 to 31. Read lists the floats in the same order,
// and the two lists must change together.
void MouseState::Write(uint8_t out[kBytes]) const {
    std::memcpy(out, buttons, 4);
    const float f[7] = {yaw, pitch, wheel, dx, dy, dz, scale};
    for (int i = 0; i < 7; ++i) psys::WriteLeFloat(out + 4 + i * 4, f[i]);
}

void MouseState::Read(const uint8_t in[kBytes]) {
    std::memcpy(buttons, in, 4);
    float* f[7] = {&yaw, &pitch, &wheel, &dx, &dy, &dz, &scale};
    for (int i = 0; i < 7; ++i) *f[i] = psys::ReadLeFloat(in + 4 + i * 4);
}

// The program releases the device before it ends (the input interface's
// release unacquires it); at static destruction the input layer may be gone.
Mouse::~Mouse() = default;

// Starts over with a fresh state facing kPi. `ready` becomes 1 only after the last step, so a
// failure on the way leaves Update and the camera's filter step idle.
void Mouse::Init(psys::HWND hwnd) {
    window = hwnd;
    state = MouseState();
    state.yaw = kPi;
    ready = 0;
    if (device) {
        device->Unacquire();
        device->Release();
        device = nullptr;
    }
    auto* input = static_cast<pinput::InputInterface*>(g_pDirectInput);
    if (!input) return;
    if (FAILED(input->CreateDevice(pinput::DeviceKind::SysMouse, &device)) || !device) {
        device = nullptr;
        return;
    }
    // Update reads buffered events, so the device needs a buffer size, set before it is acquired.
    if (FAILED(device->SetDataFormat(pinput::DataFormat::Mouse)) ||
        FAILED(device->SetCooperativeLevel(hwnd, pinput::DISCL_FOREGROUND | pinput::DISCL_EXCLUSIVE)) ||
        FAILED(device->SetBufferSize(kBufferEvents)))
        return;
    device->Acquire();  // without focus now, the first tick's failed read acquires it again
    if (!psys::SetTimer(hwnd, kTimerId, kTimerMs)) return;
    ready = 1;
}

// Stops the timer before the device goes. The angles and buttons are zeroed, but state.scale is
// kept.
void Mouse::Release() {
    if (window) psys::KillTimer(window, kTimerId);
    if (device) {
        device->Unacquire();
        device->Release();
        device = nullptr;
    }
    ready = 0;
    std::memset(state.buttons, 0, sizeof state.buttons);
    state.yaw = state.pitch = state.wheel = 0;
    state.dx = state.dy = state.dz = 0;
}

void Mouse::Update() {
    if (!ready || !FacusMgr.m_bOnFocus) return;
    GlobalSettings& g = g_Settings;
    // The raised value is written back to the settings, so the next SaveCfg stores it too.
    if (g.MouseSensitivity < kMinSensitivity) g.MouseSensitivity = kMinSensitivity;
    const float sensitivity = g.MouseSensitivity;

    // Cleared before the read, so a failed one leaves no old movement behind.
    state.dx = state.dy = state.dz = 0;
    pinput::DeviceObjectData events[kBufferEvents];
    // Goes in as the buffer's capacity and comes back as the number of events read.
    uint32_t n = kBufferEvents;
    if (!device || FAILED(device->GetDeviceData(events, &n))) {
        if (device) {
            // The start value lets the loop run once; it repeats only while the device still
            // reports lost input. This tick's movement is given up.
            HRESULT hr = DIERR_INPUTLOST;
            for (int i = 0; i < kAcquireTries && hr == DIERR_INPUTLOST; ++i) hr = device->Acquire();
        }
        return;
    }

    GameServices& game = Engine.Game();
    const bool menu = game.IsMenuOpen();
    const bool listening =
        menu || (!game.IsSaveLoading() && !game.IsInputBlocked() && game.FrameCounter() >= kFirstMouseFrame);
    // The events were already taken from the device, so clicks made during a load are dropped and
    // not replayed afterwards.
    if (!listening) {
        std::memset(state.buttons, 0, sizeof state.buttons);
        for (int c = CmdMgr::kMouseCode0; c < CmdMgr::kMouseCode0 + 3; ++c) CmdMgr.keyState[c] = 0;
        return;
    }

    const bool aiming = Camera.zoomed || Camera.zoomingIn || Camera.zoomingOut;
    const float z = aiming && !menu ? 0.25f : 1.0f;
    // With scale 1 and sensitivity 0.5, 10 counts in x give 10 * 0.5 * 2 = 10; while zooming
    // outside the menu they give 2.5.
    const float unit = z * state.scale * sensitivity;
    for (uint32_t i = 0; i < n; ++i) {
        const pinput::DeviceObjectData& e = events[i];
        // Movement is signed but arrives unsigned: 0xffffffff means -1.
        const float count = float(int32_t(e.data));
        switch (e.ofs) {
            case pinput::DIMOFS_X: state.dx += count * unit * 2.0f; break;
            case pinput::DIMOFS_Y: {
                const float m = menu || g.Difficulty >= 1 ? 2.0f : 1.0f;
                const float d = count * m * unit;
                if (g.MouseInverted && !menu)
                    state.dy -= d;
                else
                    state.dy += d;
                break;
            }
            case pinput::DIMOFS_Z: state.dz += count * unit * 2.0f; break;
            case pinput::DIMOFS_BUTTON0:
            case pinput::DIMOFS_BUTTON1:
            case pinput::DIMOFS_BUTTON2:
            case pinput::DIMOFS_BUTTON3: {
                const int b = int(e.ofs - pinput::DIMOFS_BUTTON0);
                const uint8_t down = (e.data & 0x80) ? 1 : 0;
                state.buttons[b] = down;
                // Copies the button into the key table, so IsActionDown treats it like a key.
                if (b < 3) CmdMgr.keyState[CmdMgr::kMouseCode0 + b] = down;
                break;
            }
            default: break;
        }
    }
    state.yaw += state.dx;
    state.pitch += state.dy;
    state.wheel += state.dz;
    // In the menu the pitch runs free; the next tick handled outside it brings it back into range.
    if (!menu) state.pitch = std::clamp(state.pitch, -kMaxPitch, kMaxPitch);
}

// ---- filter -------------------------------------------------------------------------

namespace {

// The weighted mean of the newest k ring entries: the newest with weight 1,
// each older one with `w` times the one before.
void Average(const class MouseFilter& f, float w, float out[3]) {
    // `out` keeps its old value when there are no samples. With w = 0.5 and the values 7, 7, 0
    // from the newest on, the sum is 10.5, the total weight 1.75 and the result 6.
    const int k = std::min(f.count, f.samples);
    if (k <= 0) return;
    float sum[3] = {}, total = 0, weight = 1;
    for (int i = 0; i < k; ++i) {
        const float* s = f.ring[(f.writeIndex + i) % f.count];
        for (int c = 0; c < 3; ++c) sum[c] += weight * s[c];
        total += weight;
        weight *= w;
    }
    for (int c = 0; c < 3; ++c) out[c] = sum[c] / total;
}

// Long frames make older samples count less: at a frame time of 0.33334 the factor is 0.5. Up to
// 0.16667, or at zero, the weight is unchanged.
float FrameWeight(float weight) {
    const float frameTime = Engine.m_fFrameTime;
    const float factor = frameTime > 0 ? std::min(1.0f, 0.16667f / frameTime) : 1.0f;
    return weight * factor;
}

}  // namespace

void MouseFilter::Update() {
    // A history of 0.4 gives 2.5, cut to 2 samples; at least one is used.
    samples = std::clamp(int(historySeconds * 6.25f), 1, kRing);
    if (writeIndex > 0)
        --writeIndex;
    else if (count > 0)
        writeIndex = std::min(count - 1, kRing - 1);
    // In a full ring the index moves downwards, so older samples follow at rising indexes, the
    // order in which Average walks.
    ring[writeIndex][0] = Mouse.state.yaw;
    ring[writeIndex][1] = Mouse.state.pitch;
    ring[writeIndex][2] = Mouse.state.wheel;
    count = std::min(count + 1, kRing);
    Average(*this, FrameWeight(weight), out);
}

void MouseFilter::SetSmoothing(float s) {
    // Halved, so a sample weighs at most half as much as the next newer one. At 0 only the newest
    // counts and nothing is smoothed.
    const float w = std::clamp(s, 0.0f, 1.0f) * 0.5f;
    if (w == weight) return;
    weight = w;
    // Recomputes the output from the stored samples without adding one.
    Average(*this, FrameWeight(weight), out);
}
