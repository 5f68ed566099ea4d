// A glass pane's block from a saved game: random bytes loaded into a pane on
// a device whose vertex buffers hold exactly the bytes asked for. A block
// that loads saves again at the size it was read, and is updated and drawn
// for a few frames, then must save and load back to the same bytes; a
// refused one may leave the pane partly filled, which must update, draw and
// save as well.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/console/GlobalSettings.h"
#include "core/engine/EEngine.h"
#include "fuzz/FuzzBaseSupport.h"
#include "tests/world/SpriteTestSupport.h"
#include "world/glass/EPaneCrash.h"

namespace {

std::vector<uint8_t> Save(const EPaneCrash& pane) {
    std::vector<uint8_t> out;
    FILE* f = std::tmpfile();
    if (!f || !pane.SaveGame(f)) std::abort();
    out.resize(size_t(std::ftell(f)));
    std::rewind(f);
    if (std::fread(out.data(), 1, out.size(), f) != out.size()) std::abort();
    std::fclose(f);
    return out;
}

void Frames(EPaneCrash& pane) {
    for (int i = 0; i < 3; ++i) {
        pane.Update();
        pane.Render();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static spritetest::SpriteDevice device;
    static const bool ready = [] {
        fuzzbase::UsePrivateDataRoot();
        g_Settings.consolelog = 0;
        g_Settings.raporttechs = 0;
        Engine.m_pDevice = &device;
        Engine.m_fFrameTime = 0.05f;
        return true;
    }();
    (void)ready;
    device.draws.clear();
    device.buffers.clear();

    FILE* f = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb") : std::tmpfile();
    if (!f) return 0;
    EPaneCrash pane;
    const bool loaded = pane.LoadGame(f);
    const long used = std::ftell(f);
    std::fclose(f);
    if (used < 0 || size_t(used) > size) std::abort();
    if (!loaded) {
        Frames(pane);
        Save(pane);
        return 0;
    }
    // What was loaded saves again at the size it was read (the records'
    // padding written as zeros), and that block loads back the same.
    const std::vector<uint8_t> once = Save(pane);
    if (once.size() != size_t(used)) std::abort();
    {
        FILE* h = fmemopen(const_cast<uint8_t*>(once.data()), once.size(), "rb");
        EPaneCrash copy;
        if (!h || !copy.LoadGame(h)) std::abort();
        std::fclose(h);
        if (Save(copy) != once) std::abort();
    }
    Frames(pane);
    const std::vector<uint8_t> moved = Save(pane);
    FILE* g = fmemopen(const_cast<uint8_t*>(moved.data()), moved.size(), "rb");
    EPaneCrash again;
    if (!g || !again.LoadGame(g)) std::abort();
    std::fclose(g);
    if (Save(again) != moved) std::abort();
    return 0;
}
