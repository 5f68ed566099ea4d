// The per-directory instance lock: an exclusive flock on a file.
#include "platform/sys/InstanceLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace psys {
namespace {

// Keeps one process-wide descriptor whose open state is the lock. Acquiring builds a file name in
// the working directory, opens that file and tries a non-blocking flock; the descriptor is stored
// only when that succeeds. A refusal is reported only when the lock is already taken elsewhere,
// and other failures let the caller go on without it, so the query function, not the acquire
// result, tells whether a lock is held.
int g_lockFd = -1;

}  // namespace

const char* InstanceLockFileName(const char* name, char* buffer, int bufferSize) {
    if (!buffer || bufferSize <= 0) return "";
    if (!name) name = "";
    int n = 0;
    // Leaves room for the terminator and drops what does not fit: a bufferSize of 4 and the name
    // "ab" give ".ab".
    auto put = [&](char c) {
        if (n < bufferSize - 1) buffer[n++] = c;
    };
    put('.');
    for (const char* p = name; *p; ++p) {
        char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '_' || c == '.';
        put(plain ? c : '_');
    }
    for (const char* p = ".lock"; *p; ++p) put(*p);
    buffer[n] = '\0';
    return buffer;
}

bool AcquireInstanceLock(const char* name) {
    if (g_lockFd >= 0) return true;
    char file[256];
    InstanceLockFileName(name, file, sizeof file);
    int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "instance lock: cannot create \"%s\" (%s); starting without it\n", file,
                     std::strerror(errno));
        return true;
    }
    int r;
    do {
        r = flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // close may overwrite errno, so the flock error is kept first.
        int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return false;
        std::fprintf(stderr, "instance lock: cannot lock \"%s\" (%s); starting without it\n", file,
                     std::strerror(err));
        return true;
    }
    g_lockFd = fd;
    return true;
}

void ReleaseInstanceLock() {
    if (g_lockFd < 0) return;
    flock(g_lockFd, LOCK_UN);
    close(g_lockFd);
    g_lockFd = -1;
}

bool HoldsInstanceLock() { return g_lockFd >= 0; }

}  // namespace psys
