// Key bindings, the polled key state and "save\keys.cfg".
#include "core/input/CmdMgr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/Base.h"
#include "core/base/TextKeys.h"
#include "core/camera/Camera.h"
#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "core/input/Mouse.h"
#include "core/program/D3DMain.h"
#include "core/program/FacusMgr.h"
#include "core/sound/SoundMgr.h"
#include "platform/fs/FileSystem.h"
#include "platform/input/InputDevice.h"
#include "platform/sys/ByteOrder.h"

// The variable hides the class name, so the type must be written `class CmdMgr`; `CmdMgr::` still
// finds the class.
class CmdMgr CmdMgr;

namespace {

// One key code and the text key of its display name. The code indexes keyNames directly, so it
// must stay below kCodes.
struct KeyName {
    int code;
    const char* label;
};

// The codes that have a display name; every other code's name stays empty.
constexpr KeyName kKeyNames[] = {
    {12, ">CMDMinus"}, {13, ">CMDEquals"}, {14, ">CMDBackSpace"}, {16, ">CMDQ"}, {17, ">CMDW"},
    {18, ">CMDE"}, {19, ">CMDR"}, {20, ">CMDT"}, {21, ">CMDY"}, {22, ">CMDU"}, {23, ">CMDI"},
    {24, ">CMDO"}, {25, ">CMDP"}, {26, ">CMDSqBracketLeft"}, {27, ">CMDSqBracketRight"},
    {28, ">CMDEnter"}, {29, ">CMDLeftControl"}, {30, ">CMDA"}, {31, ">CMDS"}, {32, ">CMDD"},
    {33, ">CMDF"}, {34, ">CMDG"}, {35, ">CMDH"}, {36, ">CMDJ"}, {37, ">CMDK"}, {38, ">CMDL"},
    {39, ">CMDSemicolon"}, {40, ">CMDApostrophe"}, {42, ">CMDLeftShift"}, {43, ">CMDBackSlash"},
    {44, ">CMDZ"}, {45, ">CMDX"}, {46, ">CMDC"}, {47, ">CMDV"}, {48, ">CMDB"}, {49, ">CMDN"},
    {50, ">CMDM"}, {51, ">CMDComma"}, {52, ">CMDDot"}, {53, ">CMDSlash"}, {54, ">CMDRightShift"},
    {56, ">CMDAlt"}, {57, ">CMDSpace"}, {71, ">CMDNum7"}, {72, ">CMDNum8"}, {73, ">CMDNum9"},
    {74, ">CMDNumMinus"}, {75, ">CMDNum4"}, {76, ">CMDNum5"}, {77, ">CMDNum6"}, {78, ">CMDNumPlus"},
    {79, ">CMDNum1"}, {80, ">CMDNum2"}, {81, ">CMDNum3"}, {82, ">CMDNum0"}, {83, ">CMDNumDel"},
    {156, ">CMDNumEnter"}, {157, ">CMDRightControl"}, {200, ">CMDUpArrow"}, {203, ">CMDLeftArrow"},
    {205, ">CMDRightArrow"}, {208, ">CMDDownArrow"}, {210, ">CMDInsert"}, {211, ">CMDDelete"},
    {256, ">CMDMButton0"}, {257, ">CMDMButton1"}, {258, ">CMDMButton2"},
};

// An action with its two key codes, 0 for an empty slot. For example {3, 17, 200} puts action 3 on
// W and on the up arrow.
struct DefaultBinding {
    int action, first, second;
};

// Actions from 24 up have no entry and stay unbound after SetDefaultConfig.
constexpr DefaultBinding kDefaults[] = {
    {0, 16, 0},   {1, 42, 54},   {2, 29, 157},  {3, 17, 200},  {4, 31, 208},  {5, 30, 203},
    {6, 32, 205}, {7, 57, 0},    {8, 257, 0},   {9, 2, 0},     {10, 41, 0},   {11, 1, 0},
    {12, 68, 0},  {13, 66, 0},   {14, 19, 0},   {15, 209, 0},  {16, 201, 0},  {17, 258, 0},
    {18, 24, 0},  {19, 256, 0},  {20, 63, 0},   {21, 67, 0},   {22, 199, 0},  {23, 207, 0},
};

// Offsets of the option block after the 2080 bytes of bindings.
constexpr size_t kOffInverted = 2080;
// The block is packed without padding, so this float starts at an odd offset. That is why the
// fields go through the byte-order helpers and not through a struct.
constexpr size_t kOffSensitivity = 2081;
constexpr size_t kOffSmoothing = 2085;
constexpr size_t kOffMusicOn = 2089;
constexpr size_t kOffSoundOn = 2090;
constexpr size_t kOffSwitch5 = 2091;
constexpr size_t kOffMusicVolume = 2092;
constexpr size_t kOffSoundVolume = 2096;
constexpr size_t kOffGamma = 2100;
// The last field: 2104 plus 4 bytes gives kFileSize, so a new field here needs a larger kFileSize
// too.
constexpr size_t kOffDetail = 2104;

void LogCfg(const std::string& text) { WriteLog((std::string("save\\keys.cfg: ") + text).c_str()); }

// Reads the fields of the file that it holds whole, each at its offset.
class CfgReader {
public:
    CfgReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    // With a file of 2083 bytes the byte at 2080 is present, but the float at 2081 would need 2085
    // bytes and counts as missing.
    bool Has(size_t offset, size_t n) const { return offset + n <= m_size; }
    bool Byte(size_t offset, uint8_t* out) const {
        if (!Has(offset, 1)) return false;
        *out = m_data[offset];
        return true;
    }
    bool Int(size_t offset, int32_t* out) const {
        if (!Has(offset, 4)) return false;
        *out = int32_t(psys::ReadLe32(m_data + offset));
        return true;
    }
    // A non-finite value keeps the current one and counts as damaged.
    bool Float(size_t offset, float* out, int* damaged) const {
        if (!Has(offset, 4)) return false;
        const float v = psys::ReadLeFloat(m_data + offset);
        // Returns true although nothing is stored, so the caller can tell a damaged field from a
        // missing one. ReadFields needs this for the gamma.
        if (!std::isfinite(v)) {
            ++*damaged;
            return true;
        }
        *out = v;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
};

pinput::InputInterface* InputInterface() { return static_cast<pinput::InputInterface*>(g_pDirectInput); }

}  // namespace

CmdMgr::CmdMgr() = default;

// The program releases the device before it ends (the input interface's
// release unacquires it); at static destruction the input layer may be gone.
CmdMgr::~CmdMgr() = default;

// Drops any earlier device and builds a new one, so it can be called again for another window. If
// a step after the creation fails, the device is kept but `acquired` stays 0, and Poll then reads
// nothing from it.
void CmdMgr::Init(psys::HWND window) {
    pinput::InputInterface* input = InputInterface();
    if (!input) return;
    if (keyboard) {
        keyboard->Unacquire();
        keyboard->Release();
        keyboard = nullptr;
    }
    acquired = 0;
    if (FAILED(input->CreateDevice(pinput::DeviceKind::SysKeyboard, &keyboard)) || !keyboard) {
        keyboard = nullptr;
        Console::Print("CreateDevice(keyboard) failed!");
        return;
    }
    // The data format and the cooperative level have to be set before Acquire; the input layer
    // does not take them on an acquired device.
    if (FAILED(keyboard->SetDataFormat(pinput::DataFormat::Keyboard))) {
        Console::Print("keyboard SetDataFormat failed");
        return;
    }
    if (FAILED(keyboard->SetCooperativeLevel(window, pinput::DISCL_FOREGROUND | pinput::DISCL_EXCLUSIVE))) {
        Console::Print("keyboard SetCooperativeLevel failed");
        return;
    }
    // Within this class only this line sets the flag, so after a failed Acquire the keyboard stays
    // unread until Init runs again.
    acquired = SUCCEEDED(keyboard->Acquire()) ? 1 : 0;
}

// The pointer is cleared after the release, so a second call, or a later Init, does not release
// the device twice.
void CmdMgr::Release() {
    if (keyboard) {
        keyboard->Unacquire();
        keyboard->Release();
        keyboard = nullptr;
    }
    acquired = 0;
}

// Copies the device's state into keyState, which IsActionDown reads. When it returns early for
// lost focus, a loading save or blocked input, the entries keep their last values.
void CmdMgr::Poll() {
    if (!FacusMgr.m_bOnFocus) return;
    if (Engine.Game().IsSaveLoading() || Engine.Game().IsInputBlocked()) return;
    // Cleared ahead of the keyboard checks, so Escape does not stay down when the device is
    // missing or its read fails. The other keys do keep their last state then.
    keyState[kEscapeCode] = 0;
    if (!keyboard || !acquired) return;
    uint8_t state[pinput::kKeyboardStateSize];
    if (FAILED(keyboard->GetDeviceState(sizeof state, state))) return;  // the entries stay as they were
    // The high bit of a state byte marks a held key. The mouse codes from 256 up are not touched
    // here; Mouse::Update writes them.
    for (int i = 0; i < int(pinput::kKeyboardStateSize); ++i) keyState[i] = (state[i] & 0x80) ? 1 : 0;
}

// Tests both slots and answers from the last poll, without asking the device. With slots 17 and
// 200 and an offset of 100, code 117 is tested and 300 is skipped as out of range.
bool CmdMgr::IsActionDown(int action, int offset) const {
    if (action < 0 || action >= kActions) return false;
    for (int slot = 0; slot < 2; ++slot) {
        const int32_t code = bindings[action][slot];
        if (code <= 0 || code >= kCodes) continue;  // unbound (and never out of range)
        // Added in 64 bits so that a huge offset cannot overflow before the range check. A sum of
        // 0 is refused as well, because 0 means unbound.
        const int64_t shifted = int64_t(code) + offset;
        if (shifted <= 0 || shifted >= kCodes) continue;
        if (keyState[shifted]) return true;
    }
    return false;
}

// Button 3 can be asked for only here, since Mouse::Update gives key codes to buttons 0 to 2
// alone.
bool CmdMgr::IsMouseButtonDown(int button) const {
    if (button < 0 || button > 3) return false;
    return Mouse.state.buttons[button] != 0;
}

// Replaces all names and bindings but leaves the options in g_Settings alone. No other method here
// fills keyNames, so a LoadCfg that finds its file does not set them.
void CmdMgr::SetDefaultConfig() {
    std::memset(keyNames, 0, sizeof keyNames);
    for (const KeyName& k : kKeyNames) StrCopy(keyNames[k.code], TextKeys::Get(k.label));  // cut to 63
    std::memset(bindings, 0, sizeof bindings);
    for (const DefaultBinding& d : kDefaults) {
        bindings[d.action][0] = d.first;
        bindings[d.action][1] = d.second;
    }
}

// Fills all 2108 bytes. A slot lies at (action * 2 + slot) * 4, so the second key of action 3 is
// at byte 28.
void CmdMgr::WriteCfgBytes(uint8_t out[kFileSize]) const {
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < 2; ++s) psys::WriteLe32(out + (a * 2 + s) * 4, uint32_t(bindings[a][s]));
    const GlobalSettings& g = g_Settings;
    out[kOffInverted] = g.MouseInverted;
    psys::WriteLeFloat(out + kOffSensitivity, g.MouseSensitivity);
    psys::WriteLeFloat(out + kOffSmoothing, g.MouseSmoothing);
    out[kOffMusicOn] = g.MusicOn;
    out[kOffSoundOn] = g.sound;
    out[kOffSwitch5] = g.OptionsSwitch5;
    psys::WriteLeFloat(out + kOffMusicVolume, g.MusicVolume);
    psys::WriteLeFloat(out + kOffSoundVolume, g.SoundVolume);
    // Taken from the camera and not from g.Gamma, so the file gets the gamma in use.
    psys::WriteLeFloat(out + kOffGamma, Camera.GetGamma());
    psys::WriteLe32(out + kOffDetail, uint32_t(g.DetailLevel));
}

// `size` limits what is read and is at most kFileSize; `fileSize` serves only the last log line.
void CmdMgr::ReadFields(const uint8_t* data, size_t size, size_t fileSize) {
    CfgReader r(data, size);
    GlobalSettings& g = g_Settings;
    int badCodes = 0;
    for (int a = 0; a < kActions; ++a)
        for (int s = 0; s < 2; ++s) {
            int32_t code = 0;
            // A slot past the end of a short file keeps its current binding: a 6-byte file changes
            // only the first slot of action 0.
            if (!r.Int(size_t(a * 2 + s) * 4, &code)) continue;
            // Codes index keyState and keyNames, so one outside the tables must not be stored.
            if (code < 0 || code >= kCodes) {
                ++badCodes;
                code = 0;
            }
            bindings[a][s] = code;
        }
    int badFloats = 0;
    r.Byte(kOffInverted, &g.MouseInverted);
    // Only finiteness is checked. A sensitivity that is too low is raised later by Mouse::Update.
    r.Float(kOffSensitivity, &g.MouseSensitivity, &badFloats);
    r.Float(kOffSmoothing, &g.MouseSmoothing, &badFloats);
    r.Byte(kOffMusicOn, &g.MusicOn);
    r.Byte(kOffSoundOn, &g.sound);
    r.Byte(kOffSwitch5, &g.OptionsSwitch5);
    r.Float(kOffMusicVolume, &g.MusicVolume, &badFloats);
    r.Float(kOffSoundVolume, &g.SoundVolume, &badFloats);
    float gamma = Camera.GetGamma();
    // A missing gamma gives 1, a damaged one keeps the camera's current value, and a finite one is
    // used as read.
    if (!r.Float(kOffGamma, &gamma, &badFloats)) gamma = 1.0f;
    g.Gamma = gamma;
    int32_t detail = 0;
    if (r.Int(kOffDetail, &detail)) {
        if (detail >= 0 && detail <= 2)
            g.DetailLevel = detail;
        else
            LogCfg("detail level " + std::to_string(detail) + " outside 0..2; kept " + std::to_string(g.DetailLevel));
    }
    if (badCodes) LogCfg(std::to_string(badCodes) + " key codes outside 0..259 loaded as unbound");
    if (badFloats) LogCfg(std::to_string(badFloats) + " values that are not finite numbers kept as they were");
    if (fileSize > kFileSize) LogCfg(std::to_string(fileSize - kFileSize) + " bytes past 2108 ignored");
}

void CmdMgr::LoadCfg() {
    FILE* f = pfs::Open(kFileName, "rb");
    if (!f) {
        // This path ends before the options are applied, so camera and music stay as they are.
        SetDefaultConfig();
        return;
    }
    // One byte more than the file's size tells a longer file apart.
    uint8_t data[kFileSize];
    const size_t size = std::fread(data, 1, sizeof data, f);
    // The rest of a longer file is only counted, for its log line.
    size_t fileSize = size;
    // `size` does not change, so a short file skips the loop and a full one leaves it by the
    // break. A file of 2120 bytes ends with fileSize 2120, logged as 12 extra bytes.
    for (uint8_t skip[512]; size == kFileSize;) {
        const size_t n = std::fread(skip, 1, sizeof skip, f);
        if (n == 0) break;
        fileSize += n;
    }
    std::fclose(f);
    ReadFields(data, size, fileSize);
    // ReadFields only stores the gamma. Without this call the screen would keep the old one, and
    // SaveCfg, which asks the camera, would write it back.
    Camera.SetGamma(g_Settings.Gamma);
    SoundMgr.SetMusicVolume(g_Settings.MusicVolume);
    if (g_Settings.MusicOn)
        SoundMgr.ResumeMusic();
    else
        SoundMgr.PauseMusic();
}

void CmdMgr::SaveCfg() {
    // The bytes are complete before the file is opened, because "wb" empties the old file at once.
    uint8_t data[kFileSize] = {};
    WriteCfgBytes(data);
    FILE* f = pfs::Open(kFileName, "wb");
    if (!f) return;  // the bindings stay as they are in memory
    std::fwrite(data, 1, sizeof data, f);
    std::fclose(f);
}

// Clears the key entries only. Mouse.state.buttons is a separate copy, and IsMouseButtonDown still
// answers from it.
void CmdMgr::ClearMouseKeys() {
    for (int c = kMouseCode0; c < kCodes; ++c) keyState[c] = 0;
}
