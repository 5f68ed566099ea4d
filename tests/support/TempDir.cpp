/*
 * Gives a test a folder of its own below the system's temporary directory. The constructor points
 * both the working directory and the pfs data root at it; the destructor returns to the earlier
 * working directory, makes that the data root and deletes the folder. Both settings belong to the
 * whole process, so the lifetimes of two such objects must nest.
 */
#include "tests/support/TempDir.h"

#include <fstream>
#include <sstream>
#include <random>
#include <unistd.h>

#include "platform/fs/FileSystem.h"

namespace testsupport {

TempDataDir::TempDataDir(const char* tag) {
    m_previous = std::filesystem::current_path();
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto p = base / (std::string("dravik-") + tag + "-" + std::to_string(getpid()) + "-" +
                         std::to_string(rd() % 1000000));
        // False means the folder already existed, so a taken name draws another number instead of
        // sharing the folder; a real error throws and ends the loop.
        if (std::filesystem::create_directories(p)) {
            m_path = p;
            break;
        }
    }
    std::filesystem::current_path(m_path);
    pfs::SetDataRoot(m_path.string().c_str());
}

TempDataDir::~TempDataDir() {
    std::error_code ec;
    // Leaves the folder before it is deleted. The error_code overloads keep a failed step from
    // throwing out of the destructor.
    std::filesystem::current_path(m_previous, ec);
    pfs::SetDataRoot(m_previous.string().c_str());
    std::filesystem::remove_all(m_path, ec);
}

void TempDataDir::write(const std::string& relPath, const std::string& bytes) const {
    auto p = m_path / relPath;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDataDir::read(const std::string& relPath) const { return ReadFileBytes(m_path / relPath); }

bool TempDataDir::exists(const std::string& relPath) const {
    return std::filesystem::exists(m_path / relPath);
}

void CopyFixture(const TempDataDir& dir, const std::string& fixtureRel, const std::string& destRel) {
    auto src = std::filesystem::path(GAME_FIXTURES_DIR_PATH) / fixtureRel;
    auto dst = dir.path() / destRel;
    std::filesystem::create_directories(dst.parent_path());
    std::filesystem::copy(src, dst,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace testsupport
