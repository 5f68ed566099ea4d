#pragma once
// A private X server for the desktop tests: Xvfb with one screen, its own
// authorisation cookie, and the X clients the tests drive it with (xdotool,
// xwd, xlogo).
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace xtest {

// A capture of the X screen (xwd's dump of the root window), as 0xRRGGBB.
struct ScreenImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Decodes an XWD dump of a true-colour visual (24 or 32 bits a pixel).
// False with `error` set for anything else or a short file.
bool ReadXwd(const std::string& bytes, ScreenImage& out, std::string& error);

class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer();

    // Starts Xvfb with one screen of `geometry` ("1280x1024x24") on a free
    // display number. False with Reason() set when it cannot (no Xvfb, no
    // xauth, it does not come up).
    bool Start(const std::string& geometry, const std::filesystem::path& workDir);
    const std::string& Reason() const { return reason_; }
    // DISPLAY=... and XAUTHORITY=... for the programs that use this server.
    std::vector<std::string> Environment() const;

    // Runs an X client to its end; its standard output, trimmed. `ok` tells
    // whether it ended with code 0.
    std::string Run(const std::vector<std::string>& argv, bool* ok = nullptr) const;
    // Starts an X client in the background; its id (killed by the destructor).
    pid_t Launch(const std::vector<std::string>& argv);
    // The X screen now.
    bool Capture(ScreenImage& out, std::string& error) const;

private:
    pid_t Spawn(const std::vector<std::string>& argv, int outFd) const;

    pid_t server_ = -1;
    std::vector<pid_t> clients_;
    int number_ = -1;
    std::filesystem::path dir_;
    std::string reason_;
};

// The path of a program on PATH, empty if there is none.
std::string FindOnPath(const std::string& name);

}  // namespace xtest
