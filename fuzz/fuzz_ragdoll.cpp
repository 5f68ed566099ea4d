// Random bytes as a rag-doll's three death files ("particles.txt", then
// "distance_constraints.txt" and "selfcollision_constraints.txt", parted by
// lines of "@@"), loaded for a skeleton of the soldier's shape; a doll that
// loads is started in precise mode and stepped for 100 frames over a floor.
// Nothing may crash, read or write past a field, or loop without end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "anim/ragdoll/RagDoll.h"
#include "core/engine/EEngine.h"
#include "tests/anim/RagDollRig.h"
#include "tests/core/QueriesSupport.h"

namespace {

void Write(const char* path, const std::string& text) {
    if (FILE* f = std::fopen(path, "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

// A floor of two triangles, 200 across, at y = 0, registered for gathering.
struct Floor {
    EWorldObject object;
    TestMesh mesh;
    Floor() {
        TestMesh::Subset s;
        s.vertices = {{-200, 0, -200}, {-200, 0, 200}, {200, 0, 200}, {200, 0, -200}};
        s.indices = {0, 1, 2, 0, 2, 3};
        mesh.subsets = {s};
        object.m_bActive = 1;
        object.m_iType = OBJ_MESH;
        object.m_dwState = 0x5 | 0x8;
        object.m_pObject = &mesh;
        mesh.Place(&object, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
        CatchTriangles.AddWorldObject(&object);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Floor* floor = new Floor;
    static ragdolltest::Rig* rig = [] {
        auto* r = new ragdolltest::Rig(ragdolltest::SoldierPose());
        r->owner.m_vBoxMin = {-60, -10, -60};
        r->owner.m_vBoxMax = {60, 130, 60};
        return r;
    }();
    (void)floor;
    const std::string in(reinterpret_cast<const char*>(data), size);
    static const char* const kFiles[3] = {"fuzz_death/particles.txt", "fuzz_death/distance_constraints.txt",
                                          "fuzz_death/selfcollision_constraints.txt"};
    static const bool made = std::filesystem::create_directories("fuzz_death") || true;
    (void)made;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        std::remove(kFiles[i]);
        if (at > in.size()) continue;
        const size_t end = in.find("\n@@\n", at);
        Write(kFiles[i], in.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? in.size() + 1 : end + 4;
    }
    ragdoll::ECharacterRagDoll doll;
    if (!doll.Load(&rig->owner, "fuzz_death")) return 0;
    doll.Start(0.9f, true);
    doll.DragTo(doll.m_vPinPoint + D3DXVECTOR3(0, 40, 0));
    doll.Hit("glowa", {1, 0, 0});
    Engine.m_fFrameTime = 1.0f / 30;
    for (int f = 0; f < 100; ++f) doll.Update();
    return 0;
}
