/*
 * Finds which listed screen mode matches the current settings and writes that mode and the
 * graphics switches back into the configuration file. The rewrite copies the file to a backup,
 * reads the backup whole, builds the new text line by line in memory and writes it in one go. The
 * backup is the way back if opening or writing fails, so it is deleted only after that point.
 */
#include "core/program/VideoModes.h"

#include <cstdio>
#include <string>

#include "core/base/Base.h"
#include "core/console/GlobalSettings.h"
#include "platform/fs/FileSystem.h"

namespace launcher {

// For example, 1024 by 768 at 32 bits gives index 6. A size that is not listed gives 0, so the
// rewrite then stores 640 by 480 at 16 bits.
int CurrentModeIndex() {
    for (int i = 0; i < kModeCount; ++i)
        if (kModes[i].height == g_Settings.screenheight && kModes[i].width == g_Settings.screenwidth &&
            kModes[i].bits == g_Settings.bitdepth)
            return i;
    return 0;
}

}  // namespace launcher

namespace {

// The rewritten form of a line whose first word is one of the video keys,
// or false for any other line.
bool RewrittenLine(const std::string& content, std::string& out) {
    const launcher::ScreenMode& mode = launcher::kModes[launcher::CurrentModeIndex()];
    const char* line = content.c_str();  // a NUL ends the first word, as it ends the line for the console
    struct Number { const char* key; const char* spelled; int value; };
    // The key is what the line's first word is matched against; the spelled form, with its
    // trailing space, is what gets written. The whole content is replaced, so anything after the
    // old value goes too.
    const Number numbers[] = {
        {"screenwidth", "ScreenWidth ", mode.width},
        {"screenheight", "ScreenHeight ", mode.height},
        {"bitdepth", "BitDepth ", mode.bits},
        {"ForceSmallerTextures", "ForceSmallerTextures ", g_Settings.ForceSmallerTextures ? 1 : 0},
        {"EnableAntialiasing", "EnableAntialiasing ", g_Settings.EnableAntialiasing ? 1 : 0},
        {"DisableLensFlares", "DisableLensFlares ", g_Settings.DisableLensFlares ? 1 : 0},
        {"DisableInsects", "DisableInsects ", g_Settings.DisableInsects ? 1 : 0},
        {"TrilinearFiltering", "TrilinearFiltering ", g_Settings.TrilinearFiltering ? 1 : 0},
        {"TreesAlwaysFullDetail", "TreesAlwaysFullDetail ", g_Settings.TreesAlwaysFullDetail ? 1 : 0},
    };
    for (const Number& n : numbers)
        if (FirstWordIs(line, n.key)) {
            out = std::string(n.spelled) + std::to_string(n.value);
            return true;
        }
    return false;
}

bool ReadAll(FILE* f, std::string& bytes) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, n);
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a partial read
    // is not taken for the whole file.
    return !std::ferror(f);
}

}  // namespace

void RewriteVideoSettings() {
    if (!pfs::Exists("vo.cfg") || !pfs::Copy("vo.cfg", "vo.bak", true)) {
        WriteLog("vo.cfg could not be copied to vo.bak: the video settings are not saved");
        return;
    }
    FILE* in = pfs::Open("vo.bak", "rb");
    std::string bytes;
    const bool read = in && ReadAll(in, bytes);
    if (in) std::fclose(in);
    if (!read) {
        WriteLog("vo.bak could not be read: the video settings are not saved");
        return;
    }
    // Opening with "wb" empties the file, so the old content must already be in memory. Binary
    // mode keeps the line ends unchanged.
    FILE* out = pfs::Open("vo.cfg", "wb");
    if (!out) {
        WriteLog("vo.cfg could not be opened for writing: its previous content is kept");
        pfs::Copy("vo.bak", "vo.cfg", true);
        pfs::Delete("vo.bak");
        return;
    }
    std::string result;
    result.reserve(bytes.size() + 64);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        // end is one past the newline, so "a\r\nb" splits at 0 to 3 and 3 to 4.
        end = (end == std::string::npos) ? bytes.size() : end + 1;
        const std::string line = bytes.substr(at, end - at);
        // The line's end ("\r\n", "\n" or none) stays as it was.
        size_t contentEnd = line.size();
        // The newline is stripped before the carriage return because it comes last: "BitDepth
        // 16\r\n" has 13 characters and contentEnd becomes 11.
        if (contentEnd && line[contentEnd - 1] == '\n') --contentEnd;
        if (contentEnd && line[contentEnd - 1] == '\r') --contentEnd;
        std::string rewritten;
        if (RewrittenLine(line.substr(0, contentEnd), rewritten))
            result += rewritten + line.substr(contentEnd);
        else
            result += line;
        at = end;
    }
    const bool written = std::fwrite(result.data(), 1, result.size(), out) == result.size();
    // fclose stands first so that the file is closed even after a short write. It also flushes
    // buffered data, so it can fail when fwrite did not.
    if (std::fclose(out) != 0 || !written) {
        WriteLog("vo.cfg could not be written: its previous content is restored");
        pfs::Copy("vo.bak", "vo.cfg", true);
    }
    pfs::Delete("vo.bak");
}
