// File access for the reader and the writer, through the game's paths.
#include <cstdio>

#include "platform/fs/FileSystem.h"
#include "platform/xfile/XFile.h"
#include "platform/xfile/XFileWriter.h"

namespace xfile {

bool ReadWholeFile(const char* gamePath, std::vector<uint8_t>& out) {
    out.clear();
    if (!gamePath || !*gamePath) return false;
    FILE* f = pfs::Open(gamePath, "rb");
    if (!f) return false;
    bool ok = true;
    // One read of the size the file has now, then chunks for whatever
    // follows (a file that grows while it is read).
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        std::rewind(f);
        if (size > 0) {
            out.resize(size_t(size));
            out.resize(std::fread(out.data(), 1, out.size(), f));
        }
    }
    uint8_t chunk[65536];
    for (;;) {
        size_t n = std::fread(chunk, 1, sizeof chunk, f);
        out.insert(out.end(), chunk, chunk + n);
        if (n < sizeof chunk) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    return ok;
}

bool ParseFile(const char* gamePath, Document& doc, std::string& error, const Limits& limits) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(gamePath, bytes)) {
        error = std::string("cannot open ") + (gamePath ? gamePath : "(null)");
        return false;
    }
    return Parse(bytes.data(), bytes.size(), doc, error, limits);
}

bool WriteWholeFile(const char* gamePath, const std::vector<uint8_t>& bytes) {
    if (!gamePath || !*gamePath) return false;
    FILE* f = pfs::Open(gamePath, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

}  // namespace xfile
