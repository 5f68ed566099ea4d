#pragma once
// Windows-style paths over the Linux file system.
//
// Every path the game names ("worlds\wioska.w", "save\_quick.sav") is relative
// to the data directory (the working directory unless SetDataRoot changed it).
// '\' and '/' both separate components; each component is matched
// case-insensitively against what is on disk, because the data was made on a
// case-insensitive file system. Paths that would leave the data directory
// ("..", drive letters like "C:", absolute paths) are refused with a line in
// "!error.txt".
#include <cstdio>
#include <string>
#include <vector>

namespace pfs {

// The directory all game paths are relative to. Defaults to the working
// directory at the first call.
void SetDataRoot(const char* hostPath);
const std::string& DataRoot();

// True when the path is acceptable (no "..", drive letter or absolute form).
bool IsSafeGamePath(const char* winPath);

// Maps a game path to a host path. For an existing file or folder the match is
// case-insensitive per component; for a new file the existing folders are
// matched and the last component is kept as given. False (and a log line) for a
// refused path; false without a line when `mustExist` and nothing matches.
bool Resolve(const char* winPath, std::string& hostPath, bool mustExist);

// fopen() on a game path. Modes as the C library's ("rt", "rb", "wb", "a+t");
// 't' is accepted and ignored (line readers drop the '\r' of CRLF themselves).
// Null for a refused or missing path.
FILE* Open(const char* winPath, const char* mode);

// Test seam: while set, Open of this game path (compared case-insensitively)
// for writing fails as a refusing file system would; the tests run as root,
// where a read-only mode does not stop them. Null or "" clears it.
void RefuseWritesForTest(const char* winPath);

bool Exists(const char* winPath);
bool IsDirectory(const char* winPath);
bool Delete(const char* winPath);                       // a file; false when missing
bool Copy(const char* fromWinPath, const char* toWinPath, bool overwrite);
bool Rename(const char* fromWinPath, const char* toWinPath);
bool MakeDirectory(const char* winPath);
long long FileSize(const char* winPath);                // -1 when missing

// Directory search like FindFirstFile: `pattern` is a game path whose last
// component may hold '*' and '?' ("save\*.sav"). Returns the matching names
// (last component only, as stored on disk), sorted case-insensitively, the
// order a Windows file system lists them.
struct FoundFile {
    std::string name;
    bool isDirectory = false;
    long long size = 0;
};
std::vector<FoundFile> FindFiles(const char* pattern);

// Recursive listing of every file below a game folder ("" = the data root),
// as game paths with '\' separators, in the same sorted order, folders before
// their contents.
std::vector<std::string> ListFilesRecursive(const char* winFolder);

// Case-insensitive wildcard match ('*', '?') used by FindFiles.
bool WildcardMatch(const char* pattern, const char* name);

}  // namespace pfs
