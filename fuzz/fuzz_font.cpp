// Font layout and width files: any bytes give a font whose cells lie inside
// the 16 x 16 grid (or are missing) and whose widths measure finite,
// non-negative texts. The input is split in two: its first byte gives the
// length of the layout file, the rest is the width file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/draw/EFont.h"
#include "fuzz/FuzzBaseSupport.h"

namespace {

// A texture that is only named, never drawn (there is no device here).
class NamedTexture : public pgfx::GfxBaseTexture {
public:
    pgfx::ULONG AddRef() override { return 1; }
    pgfx::ULONG Release() override { return 1; }
    pgfx::HRESULT GetDevice(pgfx::GfxDevice** device) override {
        if (device) *device = nullptr;
        return pgfx::D3DERR_INVALIDCALL;
    }
    pgfx::D3DRESOURCETYPE GetType() override { return pgfx::D3DRTYPE_TEXTURE; }
    pgfx::DWORD SetPriority(pgfx::DWORD) override { return 0; }
    pgfx::DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    pgfx::DWORD SetLOD(pgfx::DWORD) override { return 0; }
    pgfx::DWORD GetLOD() override { return 0; }
    pgfx::DWORD GetLevelCount() override { return 1; }
};

class OneTexture : public ScreenTextures {
public:
    int GetTexture(const char* name) override { return name && *name ? 1 : 0; }
    pgfx::GfxBaseTexture* Texture(int slot) override { return slot == 1 ? &texture : nullptr; }
    void SetTexture(int, int) override {}
    NamedTexture texture;
};

void Write(const char* name, const uint8_t* data, size_t size) {
    if (FILE* f = pfs::Open(name, "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzbase::UsePrivateDataRoot();
    static OneTexture textures;
    SetScreenTextures(&textures);
    const size_t split = size ? std::min<size_t>(data[0], size - 1) : 0;
    const uint8_t* layout = size ? data + 1 : data;
    Write("f.txt", layout, split);
    Write("f_s.txt", layout + split, size ? size - 1 - split : 0);

    EFont::LoadFont(0, "f.tga", "f.txt", 16.0f, 0.5f);
    EFont::LoadWidths(0, "f_s.txt");
    const EFont::Slot& s = EFont::GetSlot(0);
    if (!s.loaded) std::abort();
    for (int c = 0; c < 256; ++c) {
        const bool missing = s.u[c] == EFont::kMissing;
        if (missing != (s.v[c] == EFont::kMissing)) std::abort();
        if (!missing && !(s.u[c] >= 0.0f && s.u[c] < 1.0f && s.v[c] >= 0.0f && s.v[c] < 1.0f)) std::abort();
        if (!(s.width[c] >= 0.0f) || !std::isfinite(s.width[c])) std::abort();
    }
    std::string all;
    for (int c = 1; c < 256; ++c) all.push_back(char(c));
    const float w = EFont::GetTextWidth(all.c_str(), 0, 1.0f);
    if (!(w >= 0.0f) || !std::isfinite(w)) std::abort();
    if (EFont::CreateText(all.c_str(), 0, 0, 0xFFFFFFFFu, 0, 1.0f)) std::abort();  // no device: no text
    EFont::Release();
    pfs::Delete("f.txt");
    pfs::Delete("f_s.txt");
    fuzzbase::RemoveLogs();
    return 0;
}
