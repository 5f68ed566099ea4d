#pragma once
// PCM conversions shared by the device's buffers.
#include <cstdint>

#include "platform/wave/WaveReader.h"

namespace paudio {

// `frames` frames of 8- or 16-bit PCM with 1 or 2 channels as stereo 16-bit,
// mono going to both channels, with the pan applied: the far channel loses
// |pan| hundredths of a decibel, the near one stays at full level.
void ToStereo16(const uint8_t* src, uint32_t frames, const pwave::WaveFormat& format, int32_t pan, int16_t* out);

}  // namespace paudio
