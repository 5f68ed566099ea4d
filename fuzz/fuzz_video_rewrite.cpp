// Random bytes as "vo.cfg" through the launcher's rewrite, with the first
// byte choosing the mode and the six switches: the result has the same lines
// with the same line ends, and every line that changed is one of the nine
// video keys spelled as the launcher writes it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console/GlobalSettings.h"
#include "core/program/VideoModes.h"
#include "fuzz/FuzzBaseSupport.h"

namespace {

// Each element keeps its own '\n', so joining the elements gives the input back byte for byte. A
// last line without a line end is kept too, and empty input gives no lines: "a\r\nb" becomes
// "a\r\n" and "b".
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        lines.push_back(bytes.substr(at, end - at));
        at = end;
    }
    return lines;
}

// The space after each key is part of the match, and so is the letter case: "BitDepth 32" passes,
// while "bitdepth 32" and "BitDepth=32" do not. A line shorter than the key simply compares
// unequal.
bool IsKeyLine(const std::string& line) {
    static const char* const kSpelled[] = {"ScreenWidth ", "ScreenHeight ", "BitDepth ", "ForceSmallerTextures ",
                                           "EnableAntialiasing ", "DisableLensFlares ", "DisableInsects ",
                                           "TrilinearFiltering ", "TreesAlwaysFullDetail "};
    for (const char* k : kSpelled)
        if (line.compare(0, std::strlen(k), k) == 0) return true;
    return false;
}

// A file that cannot be opened reads as empty, which the caller then sees as a different number of
// lines unless the input was empty as well.
std::string ReadBack(const char* path) {
    std::string out;
    FILE* f = pfs::Open(path, "rb");
    if (!f) return out;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return out;
}

std::string LineEnd(const std::string& line) {
    // The two-byte end has to be tested first, since a line ending in "\r\n" also ends in '\n'.
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return "\r\n";
    if (!line.empty() && line.back() == '\n') return "\n";
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    if (size == 0) return 0;
    // Bits 0 to 2 pick the mode and bits 3 to 5 the three switches below. For example 0x2A gives
    // mode 2, antialiasing on, insects kept and trilinear filtering on.
    const launcher::ScreenMode& mode = launcher::kModes[data[0] & 7];
    g_Settings.screenwidth = mode.width;
    g_Settings.screenheight = mode.height;
    g_Settings.bitdepth = mode.bits;
    g_Settings.EnableAntialiasing = (data[0] >> 3) & 1;
    g_Settings.DisableInsects = (data[0] >> 4) & 1;
    g_Settings.TrilinearFiltering = (data[0] >> 5) & 1;
    if (!fuzzbase::WriteInput("vo.cfg", data + 1, size - 1)) return 0;
    const std::string before(reinterpret_cast<const char*>(data + 1), size - 1);
    RewriteVideoSettings();
    const std::string after = ReadBack("vo.cfg");
    const std::vector<std::string> a = Lines(before), b = Lines(after);
    // Lines are compared by position below, so the counts have to agree first. A backup file left
    // behind also counts as a failure.
    if (a.size() != b.size() || pfs::Exists("vo.bak")) std::abort();
    // An unchanged line passes whatever it holds. A changed one must begin with a key in its new
    // form and keep its old line end.
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && (!IsKeyLine(b[i]) || LineEnd(a[i]) != LineEnd(b[i]))) std::abort();
    pfs::Delete("vo.cfg");
    fuzzbase::RemoveLogs();
    return 0;
}
