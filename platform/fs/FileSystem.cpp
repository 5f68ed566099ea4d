// Windows-style game paths on the Linux file system (see FileSystem.h).
#include "platform/fs/FileSystem.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace pfs {

namespace {

// The root lives in function-local statics that are never destroyed, so that
// static constructors and destructors of other objects may resolve paths.
std::mutex& RootMutex() {
    static std::mutex* m = new std::mutex();
    return *m;
}
std::string& Root() {
    static std::string* s = new std::string();
    return *s;
}
bool g_rootSet = false;  // constant-initialised

// Folds only a to z. Other bytes, accented letters among them, stay as they are, so names that
// differ in the case of such letters do not match.
char FoldUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldUpper(a[i]) != FoldUpper(b[i])) return false;
    return true;
}

// The order a Windows file system lists names in: compared after upper-case
// folding, byte values unsigned; names that differ only in case by their bytes.
bool NameLess(const std::string& a, const std::string& b) {
    // The first differing folded byte decides, then the length, so "ab" comes before "ABC". Since
    // '_' lies above 'B', "AB" comes before "a_". The final byte comparison gives names equal but
    // for case a fixed order.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(FoldUpper(a[i]));
        unsigned char y = static_cast<unsigned char>(FoldUpper(b[i]));
        if (x != y) return x < y;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The refusal line goes straight to "!error.txt" in the data directory: this
// layer sits below the game's log writer.
void LogRefusal(const char* what, const char* winPath) {
    std::string line = std::string(what) + ": " + (winPath ? winPath : "(null)");
    if (line.size() > 256) line.resize(256);
    // DataRoot takes the root's mutex, which is not recursive, so this may not be called while
    // that mutex is held. If the log cannot be opened, the line is dropped silently.
    std::string logPath = DataRoot() + "/!error.txt";
    if (FILE* f = std::fopen(logPath.c_str(), "a")) {
        std::fputs(line.c_str(), f);
        std::fputc('\n', f);
        std::fclose(f);
    }
}

// Splits at either slash and drops empty parts and ".", so "a\.\b//c" gives a, b, c. A ".." is
// kept for IsSafeGamePath to find. The path must not be null.
std::vector<std::string> SplitComponents(const char* winPath) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = winPath; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            if (!cur.empty() && cur != ".") parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(*p);
        }
    }
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    return parts;
}

// Finds `name` in the folder `dir`: the exact name when present, else the
// first case-insensitive match in listing order.
bool MatchComponent(const std::string& dir, const std::string& name, std::string& found) {
    std::error_code ec;
    fs::path exact = fs::path(dir) / name;
    // Looks at the entry itself without following links, so a link with a missing target still
    // counts as present.
    if (fs::symlink_status(exact, ec).type() != fs::file_type::not_found && !ec) {
        found = name;
        return true;
    }
    bool any = false;
    std::string best;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        // The disk lists names in no particular order, so the smallest by NameLess is kept. With
        // "Map.txt" and "MAP.TXT" on disk, "map.txt" finds "MAP.TXT", as 'A' sorts before 'a'.
        if (EqualNoCase(entry, name) && (!any || NameLess(entry, best))) {
            best = entry;
            any = true;
        }
    }
    if (any) found = best;
    return any;
}

bool IsDirHost(const std::string& host) {
    std::error_code ec;
    return fs::is_directory(host, ec);
}

bool IsFileHost(const std::string& host) {
    std::error_code ec;
    return fs::is_regular_file(host, ec);
}

// Adds files only, each with its full game path; a folder's contents appear at the folder's own
// place in the sorted order. A folder that cannot be read adds what was listed before the error.
void ListInto(const std::string& host, const std::string& prefix, int depth,
              std::vector<std::string>& out) {
    if (depth > 64) return;  // a link loop ends here
    std::vector<std::pair<std::string, bool>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ec2;
        bool dir = it->is_directory(ec2);
        entries.emplace_back(it->path().filename().string(), dir);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return NameLess(a.first, b.first); });
    for (const auto& [name, dir] : entries) {
        std::string game = prefix.empty() ? name : prefix + "\\" + name;
        if (dir)
            ListInto(host + "/" + name, game, depth + 1, out);
        else
            out.push_back(game);
    }
}

}  // namespace

void SetDataRoot(const char* hostPath) {
    std::lock_guard<std::mutex> lock(RootMutex());
    std::error_code ec;
    if (hostPath && *hostPath) {
        fs::path p = fs::absolute(hostPath, ec);
        // Normalising is done on the text alone: "/data/x/../" becomes "/data/", and the loop
        // below then takes off the last slash. A root of "/" keeps its slash.
        Root() = ec ? std::string(hostPath) : p.lexically_normal().string();
    } else {
        Root() = fs::current_path(ec).string();
    }
    while (Root().size() > 1 && Root().back() == '/') Root().pop_back();
    g_rootSet = true;
}

const std::string& DataRoot() {
    std::lock_guard<std::mutex> lock(RootMutex());
    // Without an earlier SetDataRoot, the first use fixes the root to the current folder, and
    // later changes of folder no longer move it.
    if (!g_rootSet) {
        std::error_code ec;
        Root() = fs::current_path(ec).string();
        if (ec || Root().empty()) Root() = ".";
        g_rootSet = true;
    }
    return Root();
}

// Judges the text only and does not touch the disk. Any ".." is refused, even in "a\..\b", which
// would stay inside. An empty path passes and means the root itself.
bool IsSafeGamePath(const char* winPath) {
    if (!winPath) return false;
    if (winPath[0] == '\\' || winPath[0] == '/') return false;  // absolute or a share
    if (std::strchr(winPath, ':')) return false;                 // drive letters, streams
    for (const std::string& part : SplitComponents(winPath))
        if (part == "..") return false;
    return true;
}

// Walks down one component at a time, taking each name as it is spelled on disk. With root "/data"
// and a folder "Maps", "maps\new\a.txt" gives "/data/Maps/new/a.txt" if "new" is missing and
// mustExist is false. hostPath is written only on success.
bool Resolve(const char* winPath, std::string& hostPath, bool mustExist) {
    if (!IsSafeGamePath(winPath)) {
        LogRefusal("Path refused (outside the data directory)", winPath);
        return false;
    }
    std::vector<std::string> parts = SplitComponents(winPath);
    std::string cur = DataRoot();
    bool matching = true;  // false once a component is missing: the rest is kept as given
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = parts[i];
        if (matching) {
            std::string found;
            if (MatchComponent(cur, name, found)) {
                name = found;
            } else {
                if (mustExist) return false;
                matching = false;
            }
        }
        cur += "/";
        cur += name;
    }
    hostPath = cur;
    return true;
}

namespace {
std::string g_refusedWritePath;
}

void RefuseWritesForTest(const char* winPath) { g_refusedWritePath = winPath ? winPath : ""; }

FILE* Open(const char* winPath, const char* mode) {
    if (!winPath || !mode || !*mode) return nullptr;
    // The 't' of Windows text mode is removed, so "rt" becomes "r"; line ends are not translated.
    std::string m;
    for (const char* p = mode; *p; ++p)
        if (*p != 't') m.push_back(*p);
    if (m.empty()) return nullptr;
    // Every mode starting with 'r', "r+" included, needs an existing file. The others may name a
    // new one, but its folder must exist, as fopen makes none.
    bool reading = (m[0] == 'r');
    // Compares the path as the caller wrote it, ignoring case but not the kind of slash. Plain
    // reading is not affected, and an empty setting refuses nothing.
    if (!g_refusedWritePath.empty() && (!reading || m.find('+') != std::string::npos) &&
        strcasecmp(g_refusedWritePath.c_str(), winPath) == 0)
        return nullptr;
    std::string host;
    if (!Resolve(winPath, host, reading)) return nullptr;
    if (IsDirHost(host)) return nullptr;  // folders do not open as files
    return std::fopen(host.c_str(), m.c_str());
}

bool Exists(const char* winPath) {
    std::string host;
    return Resolve(winPath, host, true);
}

bool IsDirectory(const char* winPath) {
    std::string host;
    return Resolve(winPath, host, true) && IsDirHost(host);
}

bool Delete(const char* winPath) {
    std::string host;
    // Folders are turned away here because fs::remove would delete an empty one.
    if (!Resolve(winPath, host, true) || IsDirHost(host)) return false;
    std::error_code ec;
    return fs::remove(host, ec) && !ec;
}

bool Copy(const char* fromWinPath, const char* toWinPath, bool overwrite) {
    std::string from, to;
    if (!Resolve(fromWinPath, from, true) || !IsFileHost(from)) return false;
    if (!Resolve(toWinPath, to, false)) return false;
    std::error_code ec;
    if (fs::exists(to, ec)) {
        if (!overwrite || IsDirHost(to)) return false;
        // Two spellings can lead to the same file. It already has the wanted content, so this
        // counts as success and the file is not copied onto itself.
        if (fs::equivalent(from, to, ec)) return true;
    }
    fs::copy_file(from, to,
                  overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
    return !ec;
}

bool Rename(const char* fromWinPath, const char* toWinPath) {
    std::string from, to;
    if (!Resolve(fromWinPath, from, true)) return false;
    if (!Resolve(toWinPath, to, false)) return false;
    std::error_code ec;
    if (fs::exists(to, ec)) {
        // Only a change of case of the same entry may land on an existing name.
        if (!fs::equivalent(from, to, ec)) return false;
        std::vector<std::string> parts = SplitComponents(toWinPath);
        if (parts.empty()) return false;
        // Resolve has replaced the new name by the spelling on disk, so for "a.txt" to "A.TXT"
        // both paths are equal by now. Putting the last part back as requested makes the rename
        // change the case.
        to = fs::path(to).parent_path().string() + "/" + parts.back();
    }
    fs::rename(from, to, ec);
    return !ec;
}

// An existing folder counts as success. Only the last level is created, so a missing parent makes
// the call fail.
bool MakeDirectory(const char* winPath) {
    std::string host;
    if (!Resolve(winPath, host, false)) return false;
    if (IsDirHost(host)) return true;
    std::error_code ec;
    fs::create_directory(host, ec);
    return !ec && IsDirHost(host);
}

long long FileSize(const char* winPath) {
    std::string host;
    if (!Resolve(winPath, host, true) || !IsFileHost(host)) return -1;
    std::error_code ec;
    auto size = fs::file_size(host, ec);
    return ec ? -1 : static_cast<long long>(size);
}

// Matches the whole name, ignoring ASCII case. On a mismatch it returns to the latest '*' and lets
// that take one more character: for "*b" and "abb" the star takes "a", then "ab", before the final
// b fits. '?' needs exactly one character.
bool WildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            starP = p++;
            starN = n;
        } else if (*p && (*p == '?' || FoldUpper(*p) == FoldUpper(*n))) {
            ++p;
            ++n;
        } else if (starP) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

std::vector<FoundFile> FindFiles(const char* pattern) {
    std::vector<FoundFile> result;
    if (!pattern) return result;
    // The whole pattern is checked before it is cut, since cutting "\*" would leave an empty
    // folder, which means the root. Wildcards work only in the last part; the folder is looked up
    // by name.
    if (!IsSafeGamePath(pattern)) {
        LogRefusal("Path refused (outside the data directory)", pattern);
        return result;
    }
    std::string pat(pattern);
    size_t cut = pat.find_last_of("\\/");
    std::string folder = (cut == std::string::npos) ? std::string() : pat.substr(0, cut);
    std::string mask = (cut == std::string::npos) ? pat : pat.substr(cut + 1);
    if (mask.empty()) return result;
    std::string host;
    if (!Resolve(folder.c_str(), host, true) || !IsDirHost(host)) return result;
    // As on Windows, "*.*" also finds names without a dot, which WildcardMatch alone would reject.
    bool all = (mask == "*.*" || mask == "*");
    std::error_code ec;
    for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!all && !WildcardMatch(mask.c_str(), name.c_str())) continue;
        FoundFile f;
        f.name = name;
        std::error_code ec2;
        f.isDirectory = it->is_directory(ec2);
        if (!f.isDirectory) {
            auto size = it->file_size(ec2);
            // A size that cannot be read is given as 0 and the entry stays in the result.
            f.size = ec2 ? 0 : static_cast<long long>(size);
        }
        result.push_back(std::move(f));
    }
    std::sort(result.begin(), result.end(),
              [](const FoundFile& a, const FoundFile& b) { return NameLess(a.name, b.name); });
    return result;
}

std::vector<std::string> ListFilesRecursive(const char* winFolder) {
    std::vector<std::string> out;
    std::string host;
    if (!Resolve(winFolder ? winFolder : "", host, true) || !IsDirHost(host)) return out;
    // Game paths are relative to the data root, as the names stand on disk.
    std::string root = DataRoot();
    std::string prefix;
    if (host.size() > root.size()) {
        // The extra 1 skips the slash: root "/data" and host "/data/Maps/a" give "Maps/a", which
        // then becomes "Maps\a". For the root itself the prefix stays empty.
        prefix = host.substr(root.size() + 1);
        std::replace(prefix.begin(), prefix.end(), '/', '\\');
    }
    ListInto(host, prefix, 0, out);
    return out;
}

}  // namespace pfs
