// mkdata OUTDIR: writes the generated part of the sample game data (meshes,
// textures, fonts, pictures, the folders the game writes into) below OUTDIR.
// The hand-written text files (data/) are copied there separately.
// The same bytes come out on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tools/mkdata/MkData.h"

namespace mkdata {

namespace {

std::filesystem::path g_root;
int g_failures = 0;
int g_files = 0;

std::filesystem::path DiskPath(const std::string& gamePath) {
    std::string rel = gamePath;
    for (char& c : rel)
        if (c == '\\') c = '/';
    return g_root / rel;
}

bool WriteRaw(const std::string& gamePath, const void* data, size_t size) {
    const std::filesystem::path p = DiskPath(gamePath);
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    if (f) f.write(static_cast<const char*>(data), std::streamsize(size));
    if (!f) {
        std::fprintf(stderr, "mkdata: cannot write %s\n", p.string().c_str());
        ++g_failures;
        return false;
    }
    ++g_files;
    return true;
}

}  // namespace

bool WriteOut(const std::string& gamePath, const Bytes& bytes) { return WriteRaw(gamePath, bytes.data(), bytes.size()); }

bool WriteOut(const std::string& gamePath, const std::string& text) { return WriteRaw(gamePath, text.data(), text.size()); }

void MakeFolder(const std::string& gamePath) {
    std::error_code ec;
    std::filesystem::create_directories(DiskPath(gamePath), ec);
    if (ec) {
        std::fprintf(stderr, "mkdata: cannot make the folder %s\n", DiskPath(gamePath).string().c_str());
        ++g_failures;
    }
}

}  // namespace mkdata

int main(int argc, char** argv) {
    if (argc != 2 || !argv[1][0]) {
        std::fprintf(stderr, "usage: mkdata OUTDIR\n");
        return 2;
    }
    mkdata::g_root = argv[1];
    mkdata::MakeMeshes();
    mkdata::MakeCollisionMeshes();
    mkdata::MakeSoldier();
    mkdata::MakeDeathFiles();
    mkdata::MakeTextures();
    mkdata::MakePictures();
    mkdata::MakeDialogPictures();
    mkdata::MakeSprites();
    mkdata::MakeWeather();
    mkdata::MakeSounds();
    mkdata::MakeMusic();
    mkdata::MakeActionMeshes();
    mkdata::MakeShadowMeshes();
    mkdata::MakePathMeshes();
    mkdata::MakeWrecks();
    mkdata::MakeEmplacement();
    mkdata::MakePhysicsMeshes();
    if (!mkdata::MakeFonts()) ++mkdata::g_failures;
    // Folders the game writes into but does not create.
    mkdata::MakeFolder("save");
    mkdata::MakeFolder("!opt");
    mkdata::MakeFolder("!textures");
    if (mkdata::g_failures) {
        std::fprintf(stderr, "mkdata: %d step(s) failed\n", mkdata::g_failures);
        return 1;
    }
    std::printf("mkdata: %d files written below %s\n", mkdata::g_files, argv[1]);
    return 0;
}
