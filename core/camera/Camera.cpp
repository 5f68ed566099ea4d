// The camera: view, projection, zoom, shake, fog, colours, gamma, listener
// and its save block.
#include "core/camera/Camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/Base.h"
#include "core/console/Console.h"
#include "core/console/ConsoleHooks.h"
#include "core/program/D3DMain.h"
#include "core/engine/EEngine.h"
#include "core/console/GlobalSettings.h"
#include "platform/gfx/GfxDevice.h"

// The object hides the class of the same name, so from here on the type has to be written `class
// Camera` where a plain name is looked up.
class Camera Camera;

namespace {

// A channel value as the byte it becomes: truncated, masked to 8 bits.
// A colour channel given as a float keeps its low byte after truncation (300
// becomes 44). The conversion goes through a 64-bit integer with the value
// held inside its range, since a console value may be as large as FLT_MAX.
uint32_t ChannelByte(float v) {
    // NaN has no integer value and gives 0. Negative values wrap like large ones: -1 gives 255.
    if (!(v == v)) return 0;
    const double d = std::fmax(-9.0e18, std::fmin(9.0e18, static_cast<double>(v)));
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)) & 0xFFu);
}

uint32_t WithChannel(uint32_t argb, int shift, float v) {
    return (argb & ~(0xFFu << shift)) | (ChannelByte(v) << shift);
}

}  // namespace

// This runs during static construction for the global object. Without a device SetProjection only
// stores the matrix, and ApplyDeviceState can send it later.
Camera::Camera() {
    target.FromYawPitchRoll(-D3DX_PI, 0, 0);
    applied = target;
    D3DXMatrixIdentity(&view);
    SetProjection();
}

Camera::~Camera() = default;

// The camera's own device takes precedence over the global one. The result may be null, so callers
// test it; the setters keep their value in the members either way.
pgfx::GfxDevice* Camera::Device() const { return m_pDevice ? m_pDevice : g_pD3DInterface; }

void Camera::SetFloatState(uint32_t state, float value) {
    // Render states are 32-bit integers, so the float's bit pattern is passed, not its converted
    // value.
    if (pgfx::GfxDevice* d = Device())
        d->SetRenderState(static_cast<pgfx::D3DRENDERSTATETYPE>(state), pgfx::GfxFloatBits(value));
}

// ---- view and projection ------------------------------------------------------------

void Camera::RecomputeAxes(Orientation& o) {
    // The results go to the camera's shared axes, whichever orientation is passed in. A
    // zero-length axis is divided by 1 and stays zero instead of becoming NaN.
    auto unit = [](const D3DXVECTOR3* v) {
        float len = D3DXVec3Length(v);
        if (len == 0) len = 1;
        return D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
    };
    forwardAxis = unit(o.GetForward());
    rightAxis = unit(o.GetRight());
    upAxis = unit(o.GetUp());
}

// The view matrix is rebuilt here and not in SetOrientation, so a new orientation shows only after
// the next position is set.
void Camera::SetPosition(const D3DXVECTOR3& p) {
    position = p;
    BuildView();
}

void Camera::SetOrientation(const Orientation& o) {
    target = o;
    // While the camera follows the player, the new orientation waits in `target` until Update
    // copies it to `applied`.
    if (!followPlayer) {
        applied = o;
        RecomputeAxes(applied);
    }
}

void Camera::SetYawPitch(float yaw, float pitch) {
    Orientation o;
    o.FromYawPitchRoll(yaw, pitch, 0);
    SetOrientation(o);
}

void Camera::Update() {
    // The zoom moves by the frameTime stored before this call, as the new value is fetched below.
    if (zoomingIn || zoomingOut) UpdateZoom();
    if (followPlayer) {
        frameTime = Engine.m_fFrameTime;
        applied = target;
        RecomputeAxes(applied);
    }
}

void Camera::UpdateMouseLook() {
    if (Engine.Game().IsMenuOpen()) return;
    if (Engine.Game().MultiRole() != 0 && !Engine.Game().MultiLocalPlayerSpawned()) return;
    float yaw = 0, pitch = 0;
    if (!m_pServices->FilterMouse(&yaw, &pitch)) return;
    // The angles are absolute: SetYawPitch replaces the orientation and does not add to it. The
    // pitch is therefore limited here, before the orientation is built.
    pitch = std::clamp(pitch, -kMaxPitch, kMaxPitch);
    SetYawPitch(yaw, pitch);
}

void Camera::SetFarZ(float z) {
    farZ = z;
    SetProjection();
}

void Camera::SaveOrientation() {
    targetBackup = target;
    appliedBackup = applied;
}

void Camera::RestoreOrientation() {
    target = targetBackup;
    applied = appliedBackup;
}

void Camera::SetProjection() {
    // A smaller zoom narrows the angle and enlarges the picture. With the matrix below, depth is
    // (z - 1) / z: 0 at z = 1, 0.5 at z = 2 and 0.9 at z = 10, so it approaches 1 without a far
    // limit. farZ does not enter it.
    const float fov = zoom * kDefaultFov;
    std::memset(&projection, 0, sizeof projection);
    // Left-handed, near plane at 1, no far plane; the 4/3 widens the angle.
    projection.m[0][0] = 1.0f / std::tan(fov * (4.0f / 3.0f) * 0.5f);
    projection.m[1][1] = 1.0f / std::tan(fov * 0.5f);
    projection.m[2][2] = 1.0f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -1.0f;
    if (pgfx::GfxDevice* d = Device()) d->SetTransform(pgfx::D3DTS_PROJECTION, &projection);
}

void Camera::BuildView() {
    // Dip and kicks turn a copy, so they do not pile up in `applied` from one call to the next.
    // The axes are recomputed after the dip so that the kicks turn about the dipped axes, and
    // again after the kicks because lookAt needs the final forward axis. m_pServices must be set
    // before this runs.
    Orientation o;
    o = applied;
    const float dip = m_pServices->PlayerViewDip();
    if (dip > 0) {
        o.Rotate(rightAxis, -1.1f * dip);
        RecomputeAxes(o);
    }
    bool kicked = false;
    if (kickPitch != 0) {
        o.Rotate(rightAxis, kickPitch);
        kicked = true;
    }
    if (kickYaw != 0) {
        o.Rotate(upAxis, kickYaw);
        kicked = true;
    }
    if (kicked) RecomputeAxes(o);

    lookAt = position + forwardAxis;
    // Only the point looked at moves, not the eye. The phase falls from pi to 0 and fades the
    // swing: at strength 1 the vertical swing is at most about 0.97 at the start and 0.01 at phase
    // 1, the sideways one about 0.03 and 0.01. Each call takes one frameTime off the phase, so
    // building the view twice in a frame shortens the shake.
    if (shakePhase > 0) {
        const float p = shakePhase, s = shakeStrength;
        lookAt.y += 0.01f * s * p * p * p * p * std::sin(32.0f * p);
        const float t = 0.01f * s * p * std::sin(96.0f * p);
        lookAt.x += t;
        lookAt.z -= t;
        shakePhase -= frameTime;
    }
    D3DXMatrixLookAtLH(&view, &position, &lookAt, &worldUp);
    if (pgfx::GfxDevice* d = Device()) d->SetTransform(pgfx::D3DTS_VIEW, &view);
}

// ---- zoom and shake -------------------------------------------------------------------

bool Camera::ZoomIn() {
    // Returns false only when this call starts the zoom; true means that it was already zoomed or
    // still moving.
    if (zoomed || zoomingIn || zoomingOut) return true;
    zoomingIn = 1;
    return false;
}

void Camera::ZoomOut() {
    // This also turns round a zoom-in under way. `zoomed` stays set until UpdateZoom is back at 1,
    // so ZoomIn is refused until then.
    zoomingOut = 1;
    zoomingIn = 0;
}

void Camera::UpdateZoom() {
    // At 4 units per second, going from 1 to 0.33 takes about 0.17 s, and to 0.87 about 0.03 s.
    // The end value is set exactly, so a long frame cannot overshoot it.
    const float factor = m_pServices->HeldWeaponHasNightVision() ? 0.87f : 0.33f;
    if (zoomingIn) {
        zoom -= 4.0f * frameTime;
        if (zoom < factor) {
            zoom = factor;
            zoomingIn = 0;
            zoomed = 1;
        }
    } else if (zoomingOut) {
        zoom += 4.0f * frameTime;
        if (zoom > 1.0f) {
            zoom = 1.0f;
            zoomingOut = 0;
            zoomed = 0;
        }
    }
    SetProjection();
}

void Camera::Shake(float strength) {
    shakePhase = D3DX_PI;
    shakeStrength = strength;
}

// ---- colours, fog and lighting ------------------------------------------------------------

void Camera::SetFogColor(uint32_t argb) {
    fogColor = argb;
    if (pgfx::GfxDevice* d = Device()) d->SetRenderState(pgfx::D3DRS_FOGCOLOR, argb);
    // The background takes the fog colour too, and the three console variables are updated so that
    // they show the colour in use.
    backgroundColor = argb;
    Console::SetVar("FogR", GetFogR(), 0);
    Console::SetVar("FogG", GetFogG(), 0);
    Console::SetVar("FogB", GetFogB(), 0);
}

// Each channel setter replaces one byte and clears alpha: 128.9 on 0xFF102030 gives 0x00802030.
void Camera::SetFogR(float v) { SetFogColor(WithChannel(fogColor, 16, v) & 0x00FFFFFFu); }
void Camera::SetFogG(float v) { SetFogColor(WithChannel(fogColor, 8, v) & 0x00FFFFFFu); }
void Camera::SetFogB(float v) { SetFogColor(WithChannel(fogColor, 0, v) & 0x00FFFFFFu); }

void Camera::SetFogFar(float d) {
    fogFar = d;
    SetFloatState(pgfx::D3DRS_FOGEND, d);
}

void Camera::SetFogNear(float d) {
    fogNear = d;
    SetFloatState(pgfx::D3DRS_FOGSTART, d);
}

void Camera::FogOn() {
    fogOn = 1;
    if (pgfx::GfxDevice* d = Device()) d->SetRenderState(pgfx::D3DRS_FOGENABLE, 1);
}

void Camera::FogOff() {
    fogOn = 0;
    if (pgfx::GfxDevice* d = Device()) d->SetRenderState(pgfx::D3DRS_FOGENABLE, 0);
}

void Camera::SetAmbientColor(uint32_t argb) {
    ambientColor = argb;
    if (pgfx::GfxDevice* d = Device()) d->SetRenderState(pgfx::D3DRS_AMBIENT, argb);
    // The float copy holds each byte divided by 255, so 0x00800000 gives a red of about 0.502 and
    // an alpha of 0.
    const D3DXCOLOR c(argb);
    ambient[0] = c.r;
    ambient[1] = c.g;
    ambient[2] = c.b;
    ambient[3] = c.a;
}

void Camera::SetAmbientR(float v) { SetAmbientColor(WithChannel(ambientColor, 16, v) & 0x00FFFFFFu); }
void Camera::SetAmbientG(float v) { SetAmbientColor(WithChannel(ambientColor, 8, v) & 0x00FFFFFFu); }
void Camera::SetAmbientB(float v) { SetAmbientColor(WithChannel(ambientColor, 0, v) & 0x00FFFFFFu); }

void Camera::LightingOn() {
    if (pgfx::GfxDevice* d = Device()) d->SetRenderState(pgfx::D3DRS_LIGHTING, 1);
}

void Camera::LightingOff() {
    if (pgfx::GfxDevice* d = Device()) d->SetRenderState(pgfx::D3DRS_LIGHTING, 0);
}

bool Camera::IsLightingOn() const {
    // The answer comes from the device, not from a stored flag; without a device it is false.
    pgfx::DWORD v = 0;
    if (pgfx::GfxDevice* d = Device()) d->GetRenderState(pgfx::D3DRS_LIGHTING, &v);
    return v != 0;
}

void Camera::ApplyDeviceState() {
    // Sends the stored values again through their setters; SetFarZ is the one that resends the
    // projection. The view, the fog and lighting switches and the gamma ramp are not included.
    SetAmbientColor(ambientColor);
    SetFarZ(farZ);
    SetFogColor(fogColor);
    SetFogFar(fogFar);
    SetFogNear(fogNear);
}

// ---- gamma ------------------------------------------------------------------------------

void Camera::SetGamma(float g) {
    // Only this common setter limits the value to 0.2 to 3. The single-channel setters store what
    // they get and leave `gamma` as it is.
    g = std::clamp(g, 0.2f, 3.0f);
    gamma = gammaR = gammaG = gammaB = g;
    BuildGammaRamp();
}

void Camera::SetGammaR(float g) {
    gammaR = g;
    BuildGammaRamp();
}
void Camera::SetGammaG(float g) {
    gammaG = g;
    BuildGammaRamp();
}
void Camera::SetGammaB(float g) {
    gammaB = g;
    BuildGammaRamp();
}

void Camera::BuildGammaRamp() {
    const float channels[3] = {gammaR, gammaG, gammaB};
    pgfx::WORD* tables[3] = {m_Ramp.red, m_Ramp.green, m_Ramp.blue};
    for (int c = 0; c < 3; ++c) {
        // The floor keeps 1 / g finite for a gamma of 0 or below. Entry 128 is about 32896 at
        // gamma 1 and about 46431 at gamma 2, so a higher gamma brightens the middle tones while 0
        // and 65535 stay fixed.
        const double g = std::max(channels[c], 0.01f);
        for (int i = 0; i < 256; ++i) {
            const double x = i / 255.0;
            const double e = std::min(65535.0, std::pow(x, 1.0 / g) * 65535.0);
            tables[c][i] = static_cast<pgfx::WORD>(e);
        }
    }
    if (pgfx::GfxDevice* d = Device()) d->SetGammaRamp(pgfx::D3DSGR_CALIBRATE, &m_Ramp);
}

// ---- listener ------------------------------------------------------------------------------

void Camera::UpdateListener() {
    if (!g_Settings.sound) return;
    // The listener is placed at most about 20 times a second; frames longer than 0.05 s place it
    // every time.
    listenerCountdown -= Engine.m_fFrameTime;
    if (listenerCountdown > 0) return;
    listenerCountdown = 0.05f;
    m_pServices->PlaceListener(position, forwardAxis, worldUp);
}

// ---- save block ------------------------------------------------------------------------------

bool Camera::SaveGame(FILE* f) const {
    if (!f) return false;
    // A failed write does not stop the rest, but the result stays false. Order and sizes must
    // match LoadGame, which reads the fields by position alone.
    bool ok = true;
    for (uint8_t b : {fogOn, followPlayer, orthographic, zoomingOut, zoomingIn, zoomed}) ok &= WriteBool(f, b);
    for (uint32_t v : {backgroundColor, fogColor, ambientColor}) ok &= WriteInt(f, static_cast<int32_t>(v));
    for (float v : {recoil, shakePhase, shakeStrength, farZ, fogNear, fogFar, recoilMax, orthoHeight, zoom})
        ok &= WriteFloat(f, v);
    for (const Orientation* o : {&applied, &appliedBackup, &appliedBackup, &target, &targetBackup})
        ok &= WriteOrientation(f, o);
    for (const D3DXVECTOR3* v : {&forwardAxis, &lookAt, &recoilDirection, &position, &rightAxis, &upAxis})
        ok &= WriteVec3(f, &v->x);
    return ok;
}

bool Camera::LoadGame(FILE* file) {
    if (!file) return false;
    // The whole block is read first, so that a short file leaves the camera
    // as it was.
    constexpr int kBlockSize = 6 + 3 * 4 + 9 * 4 + 5 * 52 + 6 * 12;
    // The sum is 386 bytes: flags, colours, floats, orientations of 52 bytes and vectors of 12. A
    // field added to SaveGame must be added here as well, or the read stops short of the block's
    // end.
    unsigned char block[kBlockSize];
    if (ReadBytes(file, block, kBlockSize) != kBlockSize) return false;
    FILE* f = fmemopen(block, kBlockSize, "rb");
    if (!f) return false;
    bool ok = true;
    auto byte = [&](uint8_t& out) {
        unsigned char b = 0;
        if (ReadBytes(f, &b, 1) == 1) out = b ? 1 : 0;
        else ok = false;
    };
    byte(fogOn);
    byte(followPlayer);
    byte(orthographic);
    byte(zoomingOut);
    byte(zoomingIn);
    byte(zoomed);
    for (uint32_t* v : {&backgroundColor, &fogColor, &ambientColor}) {
        int32_t i = static_cast<int32_t>(*v);
        ok &= ReadInt(f, &i);
        *v = static_cast<uint32_t>(i);
    }
    for (float* v : {&recoil, &shakePhase, &shakeStrength, &farZ, &fogNear, &fogFar, &recoilMax, &orthoHeight, &zoom})
        ok &= ReadFloat(f, v);
    for (Orientation* o : {&applied, &appliedBackup, &appliedBackup, &target, &targetBackup})
        ok &= ReadOrientation(f, o);
    for (D3DXVECTOR3* v : {&forwardAxis, &lookAt, &recoilDirection, &position, &rightAxis, &upAxis})
        ok &= ReadVec3(f, &v->x);
    std::fclose(f);
    // The backups just read are replaced by the loaded orientations, so a later RestoreOrientation
    // returns to the loaded view. Nothing has been sent to the device yet; ApplyDeviceState does
    // that for colours, fog range and projection.
    SaveOrientation();
    return ok;
}

// ---- console hooks -----------------------------------------------------------------------------

void Camera::WireConsoleHooks() {
    // The hooks capture this camera by pointer, so it must outlive their use, and wiring another
    // camera replaces them. Going through the setters makes a console change reach the device as
    // well as the member.
    ConsoleHooks& h = g_ConsoleHooks;
    h.SetFarZ = [this](float v) { SetFarZ(v); };
    h.SetFogFar = [this](float v) { SetFogFar(v); };
    h.SetFogNear = [this](float v) { SetFogNear(v); };
    h.SetFogR = [this](float v) { SetFogR(v); };
    h.SetFogG = [this](float v) { SetFogG(v); };
    h.SetFogB = [this](float v) { SetFogB(v); };
    h.SetAmbientR = [this](float v) { SetAmbientR(v); };
    h.SetAmbientG = [this](float v) { SetAmbientG(v); };
    h.SetAmbientB = [this](float v) { SetAmbientB(v); };
    h.SetGamma = [this](float v) { SetGamma(v); };
    h.SetGammaR = [this](float v) { SetGammaR(v); };
    h.SetGammaG = [this](float v) { SetGammaG(v); };
    h.SetGammaB = [this](float v) { SetGammaB(v); };
    h.GetFarZ = [this] { return GetFarZ(); };
    h.GetFogFar = [this] { return GetFogFar(); };
    h.GetFogNear = [this] { return GetFogNear(); };
    h.GetFogR = [this] { return GetFogR(); };
    h.GetFogG = [this] { return GetFogG(); };
    h.GetFogB = [this] { return GetFogB(); };
    h.GetAmbientR = [this] { return GetAmbientR(); };
    h.GetAmbientG = [this] { return GetAmbientG(); };
    h.GetAmbientB = [this] { return GetAmbientB(); };
    h.GetGamma = [this] { return GetGamma(); };
}
