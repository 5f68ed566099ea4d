#pragma once
// The texture manager: every texture of the program, handed out as slot
// numbers (1 to 1023, 0 = none) by file name.
//
// At start-up it scans the working directory for ".tga" and ".dds" files, so a
// texture is named by its file name alone wherever it lies; "scripts\textures.txt"
// attaches properties (blending, fog, lighting, material, animation, mip
// levels, companion textures) to those files and "scripts\texture_substitutes.txt"
// lists random variants. Each texture keeps the mesh subsets that use it, so
// that the render passes draw the world sorted by texture.
#include <cstdint>

#include "platform/gfx/GfxDevice.h"

class EMesh;
struct EffectRecord;

// One mesh subset that uses a texture.
struct strlistameshy {
    EMesh* mesh = nullptr;
    int subset = 0;
    strlistameshy* next = nullptr;
    strlistameshy* previous = nullptr;
};

struct strtexturesubstitutes {
    static constexpr int kNameSize = 64;
    static constexpr int kMaxNames = 31;  // room for 32, 31 used
    char base[kNameSize] = {};
    char names[32][kNameSize] = {};
    unsigned count = 0;
    strtexturesubstitutes* previous = nullptr;
    strtexturesubstitutes* next = nullptr;
};

// A texture file found by the disk scan, with its properties from
// "scripts\textures.txt".
struct strtexturepaths {
    static constexpr int kCompanionSize = 128;
    char fileName[256] = {};   // the part after the last backslash
    char fullPath[1024] = {};  // "." and the folders down to the file
    char baseName[256] = {};   // the file name less its last four characters
    uint8_t tga = 0;
    strtexturepaths* twin = nullptr;  // the ".dds" file of the same base name
    uint8_t listed = 0;
    uint8_t transparent = 0, translucent = 0, additive = 0, twoSided = 0, do_not_render = 0, emboss = 0,
            specular = 0, animated = 0;
    float FPS = 30.0f;
    uint8_t priority = 0, no_fog = 0, no_light = 0;
    char bump[kCompanionSize] = {};
    char bumped_specular[kCompanionSize] = {};
    char bump_plus_specular[kCompanionSize] = {};
    char bump_fpp[kCompanionSize] = {};
    char bump_water[kCompanionSize] = {};
    char cloud_shadow[kCompanionSize] = {};
    char weapon[kCompanionSize] = {};
    char grow[kCompanionSize] = {};
    int material = 0;
    int mipmaps = 4;
    strtexturepaths* previous = nullptr;
    strtexturepaths* next = nullptr;
};

// A loaded texture.
struct strtexture {
    static constexpr int kMaxFrames = 128;
    int slot = 0;
    char name[512] = {};  // the requested name without its folders
    unsigned width = 0, height = 0;
    pgfx::D3DFORMAT fileFormat = pgfx::D3DFMT_UNKNOWN;
    uint8_t priority = 0;
    strtexturesubstitutes* substitutes = nullptr;
    pgfx::GfxTexture* texture = nullptr;  // null for an animated texture
    pgfx::GfxTexture* frames[kMaxFrames] = {};
    pgfx::GfxTexture* companionFrames[kMaxFrames] = {};
    pgfx::GfxTexture* companion = nullptr;  // bump map or weapon shine map
    EffectRecord* effect = nullptr;
    strtexture* cloudShadow = nullptr;
    strtexture* grow = nullptr;
    strlistameshy* meshUsers = nullptr;
    uint8_t transparent = 0, translucent = 0, additive = 0, twoSided = 0, emboss = 0, specular = 0, no_fog = 0,
            no_light = 0, weapon = 0, do_not_render = 0, animated = 0;
    float FPS = 0.0f;
    int material = 0;  // 0 cement, 1 metal, 2 wood, 3 sand, 4 snow, 5 grass, 6 water, 7 ice
    unsigned frameCount = 0;
    int grassKind = 0;
    float animationTime = 0.0f;
    strtexture* next = nullptr;
    strtexture* previous = nullptr;
};

class ETextureMgr {
public:
    static constexpr int kSlots = 1024;  // slot 0 is never used
    static constexpr int kStages = 8;

    // Empties every list and reads "scripts\texture_substitutes.txt". The
    // global instance, made before the file layer's own statics may exist,
    // defers the reading to Init (the working directory is the same then).
    enum DeferSubstitutes { kDeferSubstitutes };
    ETextureMgr();
    explicit ETextureMgr(DeferSubstitutes);
    virtual ~ETextureMgr();  // frees the path records and substitutes
    ETextureMgr(const ETextureMgr&) = delete;
    ETextureMgr& operator=(const ETextureMgr&) = delete;

    // The device textures are made on (the engine sets it before Init).
    void SetDevice(pgfx::GfxDevice* device) { m_pDevice = device; }
    pgfx::GfxDevice* Device() const { return m_pDevice; }

    // Scan, "scripts\textures.txt", twins, then the four bump effects.
    void Init();
    void Shutdown();

    int GetTexture(const char* fileName, bool noMipmaps = false);
    strtexture* LoadTexture(const char* fileName, bool noMipmaps);
    void SetTexture(int stage, int slot);
    pgfx::GfxTexture* BindRecord(int stage, strtexture* record);
    int AddMeshUser(const char* fileName, EMesh* mesh, int subset, uint8_t* emboss);
    void RemoveMesh(EMesh* mesh);
    void DeleteUnused();
    void DeleteAll();
    int PickSubstitute(int slot);

    // The record of a slot, or null (any int is accepted).
    strtexture* Record(int slot) const { return (slot > 0 && slot < kSlots) ? m_pSlots[slot] : nullptr; }

    // Disk scan and property files (Init runs them; public for the tools and tests).
    void ScanDirectory(const char* dir);
    void AddPath(const char* path);
    strtexturepaths* FindPath(const char* name) const;
    void PairTwins();
    void ReadTexturesTxt();
    void ReadSubstitutes();

    // Render passes (drawn per texture; the texture render passes' file).
    void RenderMeshes();
    void RenderGenericMeshes();
    void RenderEmbossMeshes();
    void RenderTranslucentMeshes();
    void RenderDot3Meshes();
    void RenderTransparentMeshes();
    void RenderAdditiveMeshes();

    // --- state, in the order of the record ---------------------------------
    pgfx::D3DFORMAT m_CompanionFrameFormat = pgfx::D3DFMT_DXT5;
    strtexturesubstitutes* m_pSubstitutes = nullptr;
    strtexturepaths* m_pPaths = nullptr;
    strtexture* m_pTextures = nullptr;
    pgfx::GfxBaseTexture* m_pStageTextures[kStages] = {};
    pgfx::GfxBaseTexture* m_pStageCompanions[kStages] = {};
    strtexture* m_pSlots[kSlots] = {};
    unsigned m_uFreeSlot = 0;
    float m_fAnimationStep = 0.0f;  // the frame time, set at the start of the mesh passes
    EffectRecord* m_hBump = nullptr;
    EffectRecord* m_hBumpedSpecular = nullptr;
    EffectRecord* m_hBumpPlusSpecular = nullptr;
    EffectRecord* m_hBumpWater = nullptr;

private:
    void FreeTexture(strtexture* record);
    void LoadFrames(strtexture* record, const strtexturepaths* path, const char* loadPath);
    void LoadCompanion(strtexture* record, const strtexturepaths* path, const char* name, int frame, int start);
    pgfx::GfxTexture* LoadStill(const char* path, bool reduced, unsigned mipLevels, bool fileFormat,
                                pgfx::D3DFORMAT format, strtexture* sizeRecord);
    void ExtractTexture(const char* path, const char* name);
    void ReleaseTexture(pgfx::GfxTexture*& texture);
    strtexture* FindLoaded(const char* shortName) const;

    pgfx::GfxDevice* m_pDevice = nullptr;
    bool m_bSubstitutesRead = false;
};

extern ETextureMgr TextureMgr;
