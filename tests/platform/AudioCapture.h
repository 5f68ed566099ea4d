#pragma once
// Captures what a piece of code plays: the code runs in a child process whose
// OpenAL writes its stereo 16-bit output at 44100 Hz to a wave file (the
// "wave" back end), and the parent reads that file once the child has closed
// its device. The driver list and the settings file are read once per
// process, which is why the child is a fresh process and why the parent
// must not have opened a sound device of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wave/WaveReader.h"
#include "tests/support/ProgramRun.h"

namespace audiotest {

struct Captured {
    bool ok = false;
    std::string why;
    std::vector<double> left, right;  // samples scaled to -1 .. 1
    uint32_t rate = 0;

    static double Energy(const std::vector<double>& s, size_t from = 0, size_t to = SIZE_MAX) {
        double e = 0;
        for (size_t i = from; i < s.size() && i < to; ++i) e += s[i] * s[i];
        return e;
    }
    double LeftEnergy() const { return Energy(left); }
    double RightEnergy() const { return Energy(right); }
    double Total() const { return LeftEnergy() + RightEnergy(); }
};

// The settings file of the wave back end, writing to `out`.
inline std::string WaveConfig(const std::string& out) {
    return "[general]\nchannels=stereo\nfrequency=44100\nsample-type=int16\nhrtf=false\n"
           "[wave]\nfile=" + out + "\n";
}

// Reads a stereo 16-bit capture (any file the wave writer made).
inline Captured ReadCapture(const std::string& path) {
    Captured c;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    pwave::WaveReader r;
    if (!r.OpenMemory(bytes.data(), bytes.size())) {
        c.why = std::string("capture unreadable: ") + pwave::WaveErrorText(r.Error());
        return c;
    }
    const auto& f = r.Format();
    if (f.channels != 2 || f.bitsPerSample != 16) {
        c.why = "capture is not stereo 16-bit";
        return c;
    }
    std::vector<uint8_t> data(r.DataSize());
    uint32_t n = 0;
    r.Read(data.data(), uint32_t(data.size()), &n);
    for (uint32_t i = 0; i + 3 < n; i += 4) {
        c.left.push_back(int16_t(data[i] | (data[i + 1] << 8)) / 32768.0);
        c.right.push_back(int16_t(data[i + 2] | (data[i + 3] << 8)) / 32768.0);
    }
    c.rate = f.samplesPerSec;
    c.ok = true;
    return c;
}

// Runs `body` in a child with the wave back end writing into `dir`; `body`
// returns false when something it needed failed.
inline Captured Capture(const std::filesystem::path& dir, const std::function<bool()>& body) {
    static int serial = 0;
    std::string stem = "capture" + std::to_string(serial++);
    std::string out = (dir / (stem + ".wav")).string();
    std::string conf = (dir / (stem + ".conf")).string();
    std::ofstream(conf) << WaveConfig(out);
    pid_t pid = fork();
    if (pid < 0) return Captured{false, "fork failed", {}, {}, 0};
    if (pid == 0) {
        setenv("ALSOFT_DRIVERS", "wave", 1);
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        bool ok = body();
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Captured{false, "the playing child failed (status " + std::to_string(status) + ")", {}, {}, 0};
    return ReadCapture(out);
}

// Runs the program in `dir` (its data directory) with `script` as its input
// and the wave writer as its sound output; the program's exit status (as
// testsupport::WaitProgram gives it) and the capture file's path.
struct ProgramHeard {
    int status = -1;
    std::string out;
};
inline ProgramHeard RunProgramHeard(const std::string& program, const std::filesystem::path& dir,
                                    const std::string& script, int seconds = 240) {
    std::ofstream(dir / "input.txt") << script;
    ProgramHeard r;
    r.out = (dir / "out.wav").string();
    const std::string conf = (dir / "alsoft.conf").string();
    std::ofstream(conf) << WaveConfig(r.out);
    const pid_t pid = testsupport::StartProgram(program, (dir / "input.txt").string(),
                                                {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf});
    r.status = testsupport::WaitProgram(pid, seconds);
    return r;
}

inline double Db(double amplitudeRatio) { return 20.0 * std::log10(amplitudeRatio); }

}  // namespace audiotest
