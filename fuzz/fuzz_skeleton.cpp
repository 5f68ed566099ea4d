// Random bytes as a model's "physics.txt", its "sockets.txt", a skeleton's
// and a character's saved block: records cut to their fields, a short block
// refused. Nothing is written past a field or read past the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "anim/skeleton/ZMojSzkielet.h"
#include "anim/character/ZCharacterObject.h"
#include "anim/skin/CSkinMesh.h"

namespace {

// Builds a new skeleton for each input on a static four-bone model, then hands the input to one of
// four readers. The low two bits of the first byte choose the reader, and the remaining bytes
// reach it through a scratch file. What was read is then put to use: body axes are computed, the
// skeleton is posed, sockets are looked up or the character is updated. The model and the
// character are static, so they carry over from one input to the next.
const char kModel[] =
    "xof 0302txt 0032\n"
    "Frame Bip01 { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,50,0,1;; }\n"
    " Frame Bip01_L_Thigh { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,-9,0,0,1;; } }\n"
    " Frame Bip01_R_Thigh { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,9,0,0,1;; } }\n"
    " Frame Bip01_Head { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,40,0,1;; } } }\n";

bool Write(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CSkinMesh* model = [] {
        auto* m = new CSkinMesh;
        Write("fuzz_rig.x", kModel, sizeof kModel - 1);
        m->Load("fuzz_rig.x", nullptr);
        return m;
    }();
    ZMojSzkielet skeleton;
    skeleton.Build(nullptr, model);
    // An empty input stops here, before data[0] is read below.
    if (!size || !Write("fuzz_skeleton.in", data + 1, size - 1)) return 0;
    // Create is given fuzz_rig.x, which the model's initialiser above writes, so this must come
    // after it.
    static ZCharacterObject* character = [] {
        auto* c = new ZCharacterObject;
        c->Create("fuzz_rig.x", nullptr);
        return c;
    }();
    switch (data[0] & 3) {
    case 0:
        skeleton.LoadPhysics("fuzz_skeleton.in");
        skeleton.ComputeBodyAxes();
        break;
    case 1:
        if (FILE* f = std::fopen("fuzz_skeleton.in", "rb")) {
            skeleton.LoadGame(f);
            std::fclose(f);
            skeleton.PoseFromTargets();
        }
        break;
    case 2: {
        character->LoadSockets("fuzz_skeleton.in");
        D3DXVECTOR3 p;
        Orientation o;
        for (const strSkinMeshSocket* s = character->m_pSockets; s; s = s->next) {
            character->GetSocket(s->name, &p, &o);
            // One or two sockets are all looked up; with three or more the loop ends after the
            // first.
            if (s->next && s->next->next) break;
        }
        character->RemoveAllSockets();
        break;
    }
    default:
        if (FILE* f = std::fopen("fuzz_skeleton.in", "rb")) {
            character->LoadGame(f);
            std::fclose(f);
            character->UpdateCharacter();
        }
        break;
    }
    return 0;
}
