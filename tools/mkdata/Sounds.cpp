// The sample sounds: RIFF WAVE files below "sounds\courtyard\", made from
// tones and seeded noise so that every run writes the same bytes.
//   hum.wav     mono 16-bit, 22050 Hz, 2 s: the house's loop (a low hum whose
//               length holds whole periods, so the loop has no click)
//   glass.wav   mono 16-bit, 22050 Hz: a burst of decaying noise (breaking glass)
//   switch.wav  mono 8-bit, 11025 Hz: a short click (a light switch)
//   wind.wav    stereo 16-bit, 22050 Hz: slow noise, its channels apart (2-D)
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/mkdata/MkData.h"

namespace mkdata {

Bytes WaveFile(uint16_t channels, uint32_t rate, uint16_t bits, const std::vector<float>& samples) {
    Bytes data;
    for (float s : samples) {
        float c = s < -1 ? -1 : (s > 1 ? 1 : s);
        if (bits == 8)
            Put8(data, uint32_t(std::lround(c * 127.0f) + 128));
        else
            Put16(data, uint32_t(uint16_t(int16_t(std::lround(c * 32767.0f)))));
    }
    const uint16_t align = uint16_t(channels * bits / 8);
    Bytes b;
    PutText(b, "RIFF");
    Put32(b, uint32_t(4 + 8 + 16 + 8 + data.size() + (data.size() & 1)));
    PutText(b, "WAVE");
    PutText(b, "fmt ");
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, rate * align);
    Put16(b, align);
    Put16(b, bits);
    PutText(b, "data");
    Put32(b, uint32_t(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) Put8(b, 0);
    return b;
}

namespace {

// A seeded noise source (-1 .. 1), the same on every run.
struct Noise {
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 23) - 1.0f;
    }
};

constexpr double kTwoPi = 6.283185307179586;

}  // namespace

void MakeSounds() {
    const uint32_t rate = 22050;
    {
        // 110 Hz with two overtones; 2 s holds 220 whole periods.
        std::vector<float> s(rate * 2);
        for (size_t i = 0; i < s.size(); ++i) {
            double t = double(i) / rate;
            s[i] = float(0.45 * std::sin(kTwoPi * 110 * t) + 0.2 * std::sin(kTwoPi * 220 * t) +
                         0.1 * std::sin(kTwoPi * 330 * t));
        }
        WriteOut("sounds\\courtyard\\hum.wav", WaveFile(1, rate, 16, s));
    }
    {
        Noise n{1234567u};
        std::vector<float> s(rate * 6 / 10);
        for (size_t i = 0; i < s.size(); ++i) {
            double t = double(i) / rate;
            s[i] = float(0.8 * std::exp(-7.0 * t) * n.Next() + 0.15 * std::exp(-12.0 * t) * std::sin(kTwoPi * 3100 * t));
        }
        WriteOut("sounds\\courtyard\\glass.wav", WaveFile(1, rate, 16, s));
    }
    {
        const uint32_t r8 = 11025;
        std::vector<float> s(r8 / 20);
        for (size_t i = 0; i < s.size(); ++i) {
            double t = double(i) / r8;
            s[i] = float(0.7 * std::exp(-90.0 * t) * std::sin(kTwoPi * 1800 * t));
        }
        WriteOut("sounds\\courtyard\\switch.wav", WaveFile(1, r8, 8, s));
    }
    {
        Noise left{42u}, right{4242u};
        float l = 0, r = 0;
        std::vector<float> s(size_t(rate) * 3 * 2);
        for (size_t i = 0; i < s.size(); i += 2) {
            double t = double(i / 2) / rate;
            // Low-passed noise, swelling at different paces on each side.
            l += 0.02f * (left.Next() - l);
            r += 0.02f * (right.Next() - r);
            s[i] = float(l * 3.0 * (0.6 + 0.4 * std::sin(kTwoPi * 0.3 * t)));
            s[i + 1] = float(r * 3.0 * (0.6 + 0.4 * std::cos(kTwoPi * 0.45 * t)));
        }
        WriteOut("sounds\\courtyard\\wind.wav", WaveFile(2, rate, 16, s));
    }
}

}  // namespace mkdata
