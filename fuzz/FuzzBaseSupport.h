#pragma once
// Shared set-up of the line-reader and text-key fuzz targets: a private data
// directory (the loader's duplicate report goes there and is removed after
// every input) and memory-backed files.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/fs/FileSystem.h"

namespace fuzzbase {

// Reads the input a byte at a time; past its end every byte is 0.
struct ByteCursor {
    const uint8_t* p;
    size_t n;
    uint8_t U8() {
        if (!n) return 0;
        --n;
        return *p++;
    }
};

inline void RemoveLogs() {
    pfs::Delete("!labels.txt");
    pfs::Delete("!error.txt");
}

inline std::string& PrivateDir() {
    static std::string dir;
    return dir;
}

inline void RemovePrivateDir() {
    RemoveLogs();
    if (!PrivateDir().empty()) rmdir(PrivateDir().c_str());
}

inline void UsePrivateDataRoot() {
    static bool done = false;
    if (done) return;
    done = true;
    char tmpl[] = "/tmp/fuzz-base-XXXXXX";
    if (char* dir = mkdtemp(tmpl)) {
        PrivateDir() = dir;
        pfs::SetDataRoot(dir);
        std::atexit(RemovePrivateDir);
    }
}

// Writes the input as a file at a game path below the private directory.
inline bool WriteInput(const char* path, const uint8_t* data, size_t size) {
    FILE* f = pfs::Open(path, "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    std::fclose(f);
    return ok;
}

// A read-only FILE over the bytes (copied, so the stream owns a stable buffer).
struct MemFile {
    std::string bytes;
    FILE* f = nullptr;
    MemFile(const uint8_t* data, size_t size) : bytes(reinterpret_cast<const char*>(data), size) {
        if (bytes.empty()) bytes.push_back('\n');  // an empty memory stream cannot be opened
        f = fmemopen(bytes.data(), bytes.size(), "r");
    }
    ~MemFile() {
        if (f) std::fclose(f);
    }
};

}  // namespace fuzzbase
