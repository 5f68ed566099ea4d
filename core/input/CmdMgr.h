#pragma once
// Key bindings and the polled key state.
//
// Each of the 260 actions has two key slots. A key code is a keyboard-device
// code (0 to 255, the input layer's numbering) or a mouse button (256, 257,
// 258 for buttons 0, 1, 2; 259 is never written); 0 is an unbound slot. The
// key state is polled on the 2 ms window timer together with the mouse; the
// bindings and the input and sound options live in "save\keys.cfg".
//
// The global instance shares the class's name: `CmdMgr.IsActionDown(3)`.
#include <cstddef>
#include <cstdint>

#include "platform/sys/SysWindow.h"

namespace pinput {
class InputDevice;
}

class CmdMgr {
public:
    static constexpr int kCodes = 260;
    static constexpr int kActions = 260;
    static constexpr int kNameSize = 64;
    static constexpr int kMouseCode0 = 256;   // mouse button n is code 256 + n
    static constexpr int kEscapeCode = 1;
    static constexpr size_t kFileSize = 2108;
    static constexpr const char* kFileName = "save\\keys.cfg";

    CmdMgr();
    virtual ~CmdMgr();
    CmdMgr(const CmdMgr&) = delete;
    CmdMgr& operator=(const CmdMgr&) = delete;

    // Creates and acquires the keyboard (foreground, exclusive) with the
    // program's input interface (g_pDirectInput); nothing without one. A failing step prints
    // its console line and stops there.
    void Init(psys::HWND window);
    void Release();
    // The 2 ms timer's key poll: nothing without focus or while a saved game
    // loads; clears the Escape entry, then reads the keyboard when it is held.
    void Poll();
    // Either key of the action, each shifted by `offset` (an unbound slot
    // stays unbound), is down. False for actions outside 0..259 and for
    // shifted codes outside 0..259.
    bool IsActionDown(int action, int offset = 0) const;
    // The mouse's button byte for buttons 0 to 3; false for others.
    bool IsMouseButtonDown(int button) const;
    // Key names from text keys and the 24 default bindings.
    void SetDefaultConfig();
    // Reads "save\keys.cfg" (defaults when it is missing) and applies its
    // gamma to the camera and its music options to the sound manager. Each
    // field is read whole or not at all: a short file leaves the fields it
    // does not reach as they are, except the gamma (1 when the file ends
    // before it). Damaged values are refused with one log line per kind,
    // bytes past 2108 are ignored with one too.
    void LoadCfg();
    // Writes "save\keys.cfg" whole; a file that cannot be created is skipped.
    void SaveCfg();
    // A saved game's load ends: no mouse press carries over (codes 256-259).
    void ClearMouseKeys();

    pinput::InputDevice* keyboard = nullptr;
    uint8_t keyState[kCodes] = {};
    char keyNames[kCodes][kNameSize] = {};
    int32_t bindings[kActions][2] = {};
    uint8_t acquired = 0;

private:
    // The file's 2108 bytes from the live bindings and options.
    void WriteCfgBytes(uint8_t out[kFileSize]) const;
    // The first `size` bytes of a file of `fileSize` bytes.
    void ReadFields(const uint8_t* data, size_t size, size_t fileSize);
};

extern class CmdMgr CmdMgr;
