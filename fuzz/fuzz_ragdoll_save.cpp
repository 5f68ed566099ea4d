// Random bytes as a rag-doll's save block, loaded into the sample soldier's
// doll (his three death files, read once, started on a skeleton of his
// shape). A block that loads is stepped for a few frames and then the
// doll's own block puts it back; a refused block must leave the doll as it
// was, byte for byte of its own block. Nothing may crash or read past the data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "anim/ragdoll/RagDoll.h"
#include "core/engine/EEngine.h"
#include "tests/anim/RagDollRig.h"

namespace {

std::string Block(const ragdoll::ECharacterRagDoll& d) {
    FILE* f = std::tmpfile();
    if (!f || !d.SaveGame(f)) std::abort();
    std::string bytes(size_t(std::ftell(f)), '\0');
    std::rewind(f);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return bytes;
}

bool Load(ragdoll::ECharacterRagDoll& d, const uint8_t* data, size_t size) {
    FILE* f = std::tmpfile();
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::rewind(f);
    const bool ok = d.LoadGame(f);
    std::fclose(f);
    return ok;
}

// The soldier's death files, parted by "@@" lines in one text.
ragdoll::ECharacterRagDoll* SampleDoll(ragdolltest::Rig& rig) {
    std::ifstream in(RAGDOLL_SAMPLE_FILES, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    std::filesystem::create_directories("fuzz_save_death");
    const char* const files[3] = {"fuzz_save_death/particles.txt", "fuzz_save_death/distance_constraints.txt",
                                  "fuzz_save_death/selfcollision_constraints.txt"};
    size_t at = 0;
    for (const char* name : files) {
        const size_t end = all.find("\n@@\n", at);
        std::ofstream(name, std::ios::binary) << all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? all.size() : end + 4;
    }
    auto* d = new ragdoll::ECharacterRagDoll;
    if (!d->Load(&rig.owner, "fuzz_save_death")) std::abort();
    d->Start(0.9f, false);
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto* rig = new ragdolltest::Rig(ragdolltest::SoldierPose());
    static ragdoll::ECharacterRagDoll* doll = SampleDoll(*rig);
    static const std::string start = Block(*doll);
    if (!Load(*doll, data, size)) {
        if (Block(*doll) != start) std::abort();  // a refused block changed the doll
        return 0;
    }
    Engine.m_fFrameTime = 1.0f / 30;
    for (int f = 0; f < 5; ++f) doll->Update();
    if (!Load(*doll, reinterpret_cast<const uint8_t*>(start.data()), start.size())) std::abort();
    return 0;
}
