// Random bytes into the RIFF WAVE reader, from memory and from a file: refused
// or read, never a read outside the input or past its data chunk.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fs/FileSystem.h"
#include "platform/wave/WaveReader.h"

namespace {

void ReadThrough(pwave::WaveReader& r) {
    std::vector<uint8_t> buf(257);
    uint32_t total = 0, n = 0;
    while (r.Read(buf.data(), uint32_t(buf.size()), &n) && n) total += n;
    if (total != r.DataSize()) std::abort();
    r.Reset();
    r.Read(buf.data(), 3, &n);
}

std::string g_folder;

void RemoveFolder() {
    std::remove((g_folder + "/in.wav").c_str());
    rmdir(g_folder.c_str());
}

// A scratch folder of this run, removed at exit.
const std::string& Folder() {
    if (g_folder.empty()) {
        char tmpl[] = "/tmp/fuzz_wave_XXXXXX";
        const char* d = mkdtemp(tmpl);
        g_folder = d ? d : "/tmp";
        if (d) std::atexit(RemoveFolder);
    }
    return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pwave::WaveReader r;
    if (r.OpenMemory(data, size)) ReadThrough(r);

    pfs::SetDataRoot(Folder().c_str());
    std::string path = Folder() + "/in.wav";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        pwave::WaveReader fr;
        if (fr.OpenFile("in.wav")) ReadThrough(fr);
    }
    return 0;
}
