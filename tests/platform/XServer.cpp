/*
 * Runs a private virtual X server for tests, starts programs on it and turns its screen into
 * packed RGB pixels. Start must succeed first: it picks the display number and writes the cookie
 * file that Environment then hands to child processes through Spawn. Run waits for a child and
 * collects its output, while Launch leaves it running and records it for the destructor. Capture
 * has xwd dump the root window to a file and passes the bytes to ReadXwd.
 */
#include "tests/platform/XServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace xtest {

namespace fs = std::filesystem;

namespace {

// Big-endian read; the caller must ensure that at + 3 is inside b. Bytes 00 00 00 64 (hex) give
// 100. The uint8_t casts stop a signed char from spreading its sign bit over the higher bytes.
uint32_t Be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

// The mask's value scaled to 0..255.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
    // Without this an empty mask would keep the shift loop below from ending properly.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1u)) ++shift;
    // The largest value the channel can hold. For mask 0xF800 the shift is 11 and max is 31, so a
    // stored 31 becomes 255 and a stored 16 becomes 131.
    const uint32_t max = mask >> shift;
    return ((pixel & mask) >> shift) * 255u / max;
}

std::string ReadAll(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // Zero is end of file and negative is an error; both end the loop and keep what has been
        // read so far.
        if (n <= 0) break;
        out.append(buf, size_t(n));
    }
    return out;
}

// With WNOHANG, waitpid returns 0 only while the child is still running. A child that has exited
// is reaped by this call.
bool Alive(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Asks politely first, polling for about two seconds (200 times 10 ms), then kills. The final wait
// blocks so that no zombie is left. A pid of zero or less is ignored, because kill would treat it
// as a process group.
void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
}

}  // namespace

bool ReadXwd(const std::string& b, ScreenImage& out, std::string& error) {
    // The fixed header fields read below all lie within the first 100 bytes.
    if (b.size() < 100) {
        error = "shorter than an XWD header";
        return false;
    }
    const uint32_t headerSize = Be32(b, 0), format = Be32(b, 8), width = Be32(b, 16), height = Be32(b, 20);
    const uint32_t byteOrder = Be32(b, 28), bitsPerPixel = Be32(b, 44), bytesPerLine = Be32(b, 48);
    const uint32_t visualClass = Be32(b, 52), redMask = Be32(b, 56), greenMask = Be32(b, 60), blueMask = Be32(b, 64);
    const uint32_t colours = Be32(b, 76);
    // A direct-colour visual (the screen's while an OpenGL window of that
    // kind is mapped) passes each channel through the dumped colour map.
    const bool direct = visualClass == 5;
    if (format != 2 || (visualClass != 4 && !direct) || (bitsPerPixel != 24 && bitsPerPixel != 32) ||
        (direct && colours < 256)) {
        error = "not a true- or direct-colour ZPixmap of 24 or 32 bits";
        return false;
    }
    // The size limit also keeps width times bytes per pixel within 32 bits: 16384 * 4 is 65536.
    // Rows may be longer than their pixels because of padding.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || bytesPerLine < width * (bitsPerPixel / 8)) {
        error = "bad size";
        return false;
    }
    // Pixels follow the header and a colour map of 12 bytes per entry. The length check below
    // therefore covers the map reads too, since a direct visual has at least 256 entries.
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    if (start + size_t(bytesPerLine) * height > b.size()) {
        error = "pixel data cut short";
        return false;
    }
    uint32_t map[3][256];
    // Each entry holds a 4-byte pixel, then 16-bit red, green and blue; the high byte of each is
    // taken. True colour gets an identity map, so the pixel loop needs no special case.
    for (uint32_t i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            map[c][i] = direct ? (uint32_t(uint8_t(b[headerSize + i * 12 + 4 + 2 * c])) & 0xFF) : i;
    out.width = int(width);
    out.height = int(height);
    out.rgb.assign(size_t(width) * height, 0);
    const uint32_t bytes = bitsPerPixel / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const size_t row = start + size_t(y) * bytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t p = 0;
            for (uint32_t k = 0; k < bytes; ++k) {
                const uint32_t v = uint8_t(b[row + size_t(x) * bytes + k]);
                // Byte order 0 puts the lowest byte first. The bytes 10 20 30 (hex) become
                // 0x302010 with order 0 and 0x102030 otherwise.
                p |= byteOrder == 0 ? v << (8 * k) : v << (8 * (bytes - 1 - k));
            }
            out.rgb[size_t(y) * width + x] = map[0][Channel(p, redMask) & 0xFF] << 16 |
                                             map[1][Channel(p, greenMask) & 0xFF] << 8 |
                                             map[2][Channel(p, blueMask) & 0xFF];
        }
    }
    return true;
}

// Returns the first executable match, or an empty string. An empty PATH entry means the current
// directory, so "/a::/b" tries /a, then ".", then /b.
std::string FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        const fs::path p = fs::path(dir.empty() ? "." : dir) / name;
        if (access(p.c_str(), X_OK) == 0) return p.string();
    }
    return "";
}

// Clients stop before the server, so they don't lose their display while still running.
XServer::~XServer() {
    for (pid_t c : clients_) Stop(c);
    Stop(server_);
}

std::vector<std::string> XServer::Environment() const {
    return {"DISPLAY=:" + std::to_string(number_), "XAUTHORITY=" + (dir_ / "Xauthority").string()};
}

// Returns the child's pid, or -1 if the program isn't found or can't be spawned. The inherited
// display variables are dropped even when number_ is negative, so a child can't reach the user's
// own screen through them.
pid_t XServer::Spawn(const std::vector<std::string>& argv, int outFd) const {
    const std::string program = argv.empty() ? "" : FindOnPath(argv[0]);
    if (program.empty()) return -1;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "XAUTHORITY=", 11) != 0) env.push_back(*e);
    if (number_ >= 0)
        for (const std::string& e : Environment()) env.push_back(e);
    // These arrays point into the strings of env and copy, so neither may change until posix_spawn
    // has returned.
    std::vector<char*> envp, args;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    for (std::string& s : copy) args.push_back(s.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// Returns standard output without trailing newlines and spaces. *ok becomes true only on a normal
// exit with status 0, and stays false on every early failure.
std::string XServer::Run(const std::vector<std::string>& argv, bool* ok) const {
    int fds[2];
    if (ok) *ok = false;
    if (pipe(fds) != 0) return "";
    const pid_t pid = Spawn(argv, fds[1]);
    // The parent must drop its write end, or ReadAll would never see end of file. Reading comes
    // before waiting because a child blocked on a full pipe would never exit.
    close(fds[1]);
    std::string out = pid > 0 ? ReadAll(fds[0]) : "";
    close(fds[0]);
    if (pid > 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        if (ok) *ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

pid_t XServer::Launch(const std::vector<std::string>& argv) {
    const pid_t pid = Spawn(argv, -1);
    if (pid > 0) clients_.push_back(pid);
    return pid;
}

bool XServer::Start(const std::string& geometry, const fs::path& workDir) {
    for (const char* tool : {"Xvfb", "xauth", "xdotool", "xwd", "xlogo"}) {
        if (FindOnPath(tool).empty()) {
            reason_ = std::string("no ") + tool + " on PATH (tools/deps installs xvfb, xauth, xdotool, x11-apps)";
            return false;
        }
    }
    dir_ = workDir;
    std::random_device rd;
    char cookie[33];
    // Sixteen random bytes become 32 hex digits; each call's terminator is overwritten by the
    // next, and the last one fills cookie[32].
    for (int i = 0; i < 16; ++i) std::snprintf(cookie + 2 * i, 3, "%02x", unsigned(rd() & 0xFF));
    // A display number nobody holds, away from the usual ones; a server that
    // loses the race for it exits and the next number is tried.
    for (int attempt = 0; attempt < 20 && server_ < 0; ++attempt) {
        // Stays within 100 to 499. Process 1000 tries 300 first, then 307, then 314.
        const int n = 100 + int((getpid() + attempt * 7) % 400);
        if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
            fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            continue;
        // Set before the server exists, because Run and Spawn build DISPLAY from it for the probe
        // below. Failure paths put it back to -1.
        number_ = n;
        const std::string auth = (dir_ / "Xauthority").string();
        bool added = false;
        Run({"xauth", "-q", "-f", auth, "add", ":" + std::to_string(n), ".", cookie}, &added);
        if (!added) {
            reason_ = "xauth could not write the cookie";
            number_ = -1;
            return false;
        }
        // -noreset keeps the server from resetting when its last client leaves, as each probe
        // does.
        const pid_t pid = Spawn({"Xvfb", ":" + std::to_string(n), "-screen", "0", geometry, "-nolisten", "tcp",
                                 "-auth", auth, "-noreset"},
                                -1);
        if (pid <= 0) break;
        // Ready once a client can ask for the screen's size.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until && Alive(pid)) {
            bool ok = false;
            Run({"xdotool", "getdisplaygeometry"}, &ok);
            if (ok) {
                server_ = pid;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (server_ < 0) Stop(pid);
    }
    if (server_ < 0) {
        number_ = -1;
        reason_ = "Xvfb did not start with a " + geometry + " screen";
        return false;
    }
    return true;
}

// Overwrites the same dump file on each call. out is filled only once ReadXwd has accepted the
// header and length.
bool XServer::Capture(ScreenImage& out, std::string& error) const {
    const fs::path file = dir_ / "screen.xwd";
    bool ok = false;
    Run({"xwd", "-root", "-silent", "-out", file.string()}, &ok);
    if (!ok) {
        error = "xwd failed";
        return false;
    }
    std::ifstream f(file, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ReadXwd(ss.str(), out, error);
}

}  // namespace xtest
