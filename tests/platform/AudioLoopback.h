#pragma once
// OpenAL's loopback device for tests: rendered on demand, stereo float at
// 44100 frames/s with no limiter, so what the sources play comes out as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/audio/SoundDevice.h"

namespace audiotest {

// A loopback device at 44100 frames/s, stereo float, no limiter.
struct Loopback {
    paudio::SoundDevice* dev = nullptr;
    Loopback() {
        if (FAILED(paudio::SoundDevice::CreateLoopback(44100, &dev))) dev = nullptr;
        if (dev) dev->SetCooperativeLevel(nullptr, paudio::kCoopPriority);
    }
    ~Loopback() {
        if (dev) dev->Release();
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;
    // Appends `frames` stereo frames to `out`.
    void Render(uint32_t frames, std::vector<float>& out) const {
        const size_t at = out.size();
        out.resize(at + size_t(frames) * 2);
        dev->RenderLoopback(out.data() + at, frames);
    }
};

#define NEEDS_LOOPBACK(lb) \
    if (!(lb).dev) GTEST_SKIP() << "OpenAL's loopback device cannot be opened here"

}  // namespace audiotest
