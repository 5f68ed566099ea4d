// Settings-file and console-line parser: random bytes as a "vo.cfg" / `exec`
// file, or as virtual-key codes typed into the console.
//
// First byte: bit 0 = the file counts as "vo.cfg", bit 1 = type the rest as
// keys instead. Everything the console writes ("!console.txt", "!error.txt")
// goes to a private data directory that is emptied after every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/console/Console.h"
#include "core/console/GlobalSettings.h"
#include "core/console/MemTracker.h"
#include "platform/fs/FileSystem.h"

namespace {

char g_dir[] = "/tmp/fuzz_console-XXXXXX";

void UsePrivateDataDirectory() {
    static bool done = false;
    if (done) return;
    done = true;
    if (mkdtemp(g_dir)) {
        pfs::SetDataRoot(g_dir);
        atexit([] { rmdir(g_dir); });  // emptied after every input
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    UsePrivateDataDirectory();
    if (size == 0) return 0;
    g_Settings = GlobalSettings{};
    const int fromConfig = data[0] & 1;
    const bool asKeys = (data[0] & 2) != 0;
    ++data;
    --size;

    if (asKeys) {
        for (size_t i = 0; i < size; ++i) Console::OnKey(data[i]);
        Console::OnKey(0x0D);  // run what is left on the line
    } else {
        // A private copy: fmemopen wants a writable buffer and a size above 0.
        std::string text(reinterpret_cast<const char*>(data), size);
        text.push_back('\0');
        if (FILE* f = fmemopen(text.data(), text.size() - 1 ? text.size() - 1 : 1, "r")) {
            Console::ExecStream(f, fromConfig);
            fclose(f);
        }
    }

    const bool trackerUsed = g_Settings.SystemDebug != 0;
    Console::Reset();
    if (trackerUsed) MemTracker::Reset();
    pfs::Delete("!console.txt");
    pfs::Delete("!error.txt");
    return 0;
}
