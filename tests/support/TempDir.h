#pragma once
// A temporary directory that a test works in: made fresh, entered as the
// working directory and as the data directory, and removed afterwards.
#include <filesystem>
#include <string>

namespace testsupport {

class TempDataDir {
public:
    explicit TempDataDir(const char* tag = "test");
    ~TempDataDir();
    TempDataDir(const TempDataDir&) = delete;
    TempDataDir& operator=(const TempDataDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    // Writes a file below the directory (a relative path with '/' separators).
    void write(const std::string& relPath, const std::string& bytes) const;
    std::string read(const std::string& relPath) const;
    bool exists(const std::string& relPath) const;

private:
    std::filesystem::path m_path;
    std::filesystem::path m_previous;
};

// The bytes of any file ("" when it does not open).
std::string ReadFileBytes(const std::filesystem::path& path);

// Copies a file or folder from tests/fixtures into the directory.
void CopyFixture(const TempDataDir& dir, const std::string& fixtureRel, const std::string& destRel);

}  // namespace testsupport
