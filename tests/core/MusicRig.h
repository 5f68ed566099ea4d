#pragma once
// What the music tests share: a loopback sound device rendered on demand,
// our own tunes written into a temporary data directory, and their decode
// as the bytes the music buffer is expected to play.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/files/FileStream.h"
#include "core/sound/OggStreamDecoder.h"
#include "platform/audio/SoundDevice.h"
#include "tests/platform/AudioLoopback.h"
#include "tests/support/TempDir.h"
#include "tools/mkdata/VorbisTune.h"

namespace musictest {

using audiotest::Loopback;

// The tunes: the sample and the fixtures, all from the sample's encoder.
inline mkdata::TuneDesc Sample() { return mkdata::TuneDesc{}; }
inline mkdata::TuneDesc Mono() { return {1, 44100, 1.0, 0x1234, 0.4f}; }
inline mkdata::TuneDesc HalfRate() { return {2, 22050, 1.0, 0x2205, 0.3f}; }
inline mkdata::TuneDesc Short() { return {2, 44100, 0.01, 0x51, 0.4f}; }

// The decoded tune as 16-bit samples, channels interleaved (what the player
// writes into its buffer).
inline std::vector<int16_t> Decode(const std::string& file) {
    std::vector<int16_t> out;
    FileStream s;
    if (!s.Open(file.c_str(), "rb")) return out;
    OggStreamDecoder d(&s);
    std::vector<uint8_t> buf(4096);
    for (int guard = 0; guard < 100000; ++guard) {
        const int n = d.Read(buf.data(), int(buf.size()));
        if (n <= 0) break;
        for (int i = 0; i + 1 < n; i += 2) out.push_back(int16_t(buf[size_t(i)] | (buf[size_t(i) + 1] << 8)));
    }
    return out;
}

// Writes the tune as `file` (a game path below the directory) and gives its decode.
inline std::vector<int16_t> WriteTune(const testsupport::TempDataDir& dir, const std::string& relPath,
                                      const mkdata::TuneDesc& t) {
    dir.write(relPath, mkdata::EncodeTune(t));
    return Decode(relPath);
}

// Samples of `channels` channels as the stereo frames the device plays:
// a mono sample goes to both channels at full level.
inline std::vector<float> AsStereo(const std::vector<int16_t>& s, int channels, float gain = 1.0f) {
    std::vector<float> out;
    out.reserve(channels == 1 ? s.size() * 2 : s.size());
    for (size_t i = 0; i + size_t(channels) <= s.size(); i += size_t(channels)) {
        const float l = s[i] / 32768.0f * gain, r = s[i + size_t(channels) - 1] / 32768.0f * gain;
        out.push_back(l);
        out.push_back(r);
    }
    return out;
}

// Stereo frames without the silent ones (both channels exactly 0).
inline std::vector<float> WithoutSilence(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<float> out;
    for (size_t i = from * 2; i + 1 < s.size() && i < to * 2; i += 2)
        if (s[i] != 0 || s[i + 1] != 0) {
            out.push_back(s[i]);
            out.push_back(s[i + 1]);
        }
    return out;
}

// The first frame where two stereo sequences differ (the shorter one's
// length when one is a prefix of the other).
inline size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    const size_t n = std::min(a.size(), b.size()) / 2;
    for (size_t f = 0; f < n; ++f)
        if (a[2 * f] != b[2 * f] || a[2 * f + 1] != b[2 * f + 1]) return f;
    return n;
}

}  // namespace musictest
