// "scripts\textures.txt" and "scripts\texture_substitutes.txt" (the input is
// the first, a zero byte, then the second) read by the texture manager over
// a small fixed set of pictures on disk; then every picture is loaded, bound
// as the animation clock runs, given a mesh user and its substitutes picked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "platform/fs/FileSystem.h"
#include "tests/world/FakeTextureDevice.h"
#include "world/effects/EffectMgr.h"
#include "world/texture/ETextureMgr.h"

namespace {

const char* const kPictures[] = {"t\\wall.tga",   "t\\floor.tga", "t\\clouds.tga", "t\\grass.tga", "t\\wall_b.tga",
                                 "fx\\fire1.tga", "fx\\fire2.tga", "fx\\fire3.tga", "t\\sub1.tga",  "t\\sub2.tga"};

// A 2 x 2 uncompressed 32-bit picture.
std::string SmallTga() {
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 2;
    t[14] = 2;
    t[16] = 32;
    t[17] = 8;
    for (int i = 0; i < 4; ++i) t += std::string("\x10\x20\x30\xFF", 4);
    return t;
}

void SetUpPictures() {
    const std::string& root = fuzzbase::PrivateDir();
    for (const char* d : {"/t", "/fx", "/scripts"}) mkdir((root + d).c_str(), 0755);
    const std::string tga = SmallTga();
    for (const char* p : kPictures) fuzzbase::WriteInput(p, reinterpret_cast<const uint8_t*>(tga.data()), tga.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    static testgfx::FakeDevice dev;
    static bool ready = false;
    if (!ready) {
        ready = true;
        SetUpPictures();
        g_Settings.g_iMaxTextureBlendStages = 3;  // cloud_shadow lines are read
        g_EffectMgr.SetDevice(&dev);
    }
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t first = split ? size_t(split - data) : size;
    fuzzbase::WriteInput("scripts\\textures.txt", data, first);
    if (split) fuzzbase::WriteInput("scripts\\texture_substitutes.txt", split + 1, size - first - 1);
    else pfs::Delete("scripts\\texture_substitutes.txt");

    {
        ETextureMgr tm;
        tm.SetDevice(&dev);
        tm.Init();
        tm.m_fAnimationStep = 0.04f;
        EMesh* user = reinterpret_cast<EMesh*>(&tm);  // only compared, never used
        uint8_t emboss = 0;
        for (const char* p : kPictures) {
            const char* name = std::strrchr(p, '\\') + 1;
            const int slot = tm.AddMeshUser(name, user, 1, &emboss);
            if (strtexture* r = tm.Record(slot))
                for (int k = 0; k < 4; ++k) tm.BindRecord(k % ETextureMgr::kStages, r);
            tm.PickSubstitute(slot);
        }
        tm.RemoveMesh(user);
        tm.DeleteUnused();
        tm.Shutdown();
    }
    dev.created.clear();
    Engine.m_bQuit = 0;
    fuzzbase::RemoveLogs();
    return 0;
}
