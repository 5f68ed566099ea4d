// Random bytes as a binary animation file and as "animations_desc.txt" of a
// small model: the records, their tracks and one looping and one held sample
// of every animation. Nothing is read past the file or a field.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "anim/animation/SkinAnimation.h"
#include "anim/skin/CSkinMesh.h"

namespace {

const char kModel[] =
    "xof 0302txt 0032\n"
    "Frame A { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1;; } Frame B { } }\n";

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
        Write("fuzz_model.x", kModel, sizeof kModel - 1);
        m->Load("fuzz_model.x", nullptr);
        return m;
    }();
    static D3DXMATRIX targetA, targetB;
    model->FindFrame("A")->m_pAnimTarget = &targetA;
    model->FindFrame("B")->m_pAnimTarget = &targetB;
    // The first byte picks the reader.
    if (size && data[0] & 1) {
        model->FreeBinAnimations();
        if (!Write("fuzz_anim.bin", data + 1, size - 1)) return 0;
        model->LoadBinAnimation("fuzz_anim.bin");
    } else {
        if (!model->m_pAnimations) {
            static const uint8_t one[128 + 128 + 4 + 4 + 64] = {'w', 'a', 'l', 'k'};
            Write("fuzz_anim.bin", one, sizeof one);
            model->LoadBinAnimation("fuzz_anim.bin");
        }
        if (!Write("fuzz_desc.txt", size ? data + 1 : data, size ? size - 1 : 0)) return 0;
        model->LoadAnimationsDesc("fuzz_desc.txt");
    }
    for (const ZSkinMeshVoAnimation* a = model->m_pAnimations; a; a = a->next) {
        bool end = true;
        model->SampleAnimation(123456, a, true, end);
        model->SampleAnimation(77, a, false, end);
        model->FindAnimation(a->name);
    }
    return 0;
}
