#pragma once
// The input suites' device set-up: a mouse made the way the game makes its
// own (foreground, exclusive, 256 buffered events), not yet acquired.
#include <gtest/gtest.h>

#include "platform/input/InputDevice.h"

namespace inputtest {

// Null (with a test failure) when a step fails.
inline pinput::InputDevice* MakeGameMouse(pinput::InputInterface* input, psys::HWND window) {
    pinput::InputDevice* mouse = nullptr;
    EXPECT_EQ(input->CreateDevice(pinput::DeviceKind::SysMouse, &mouse), DI_OK);
    if (!mouse) return nullptr;
    const bool ok = mouse->SetDataFormat(pinput::DataFormat::Mouse) == DI_OK &&
                    mouse->SetCooperativeLevel(window, pinput::DISCL_FOREGROUND | pinput::DISCL_EXCLUSIVE) == DI_OK &&
                    mouse->SetBufferSize(256) == DI_OK;
    EXPECT_TRUE(ok) << "the mouse's set-up";
    return mouse;
}

}  // namespace inputtest
